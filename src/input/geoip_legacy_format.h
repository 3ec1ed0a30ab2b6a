#pragma once

// Legacy GeoIP country CSV lines ("first","last","n1","n2","CC","Name"),
// read after cleaning has taken the quotes out.

#include <string>
#include <string_view>

#include "input/line_verdict.h"

namespace quarnel {

// Adds the block of a cleaned line without "|" to
// `out`: a line with at least five commas whose first field is an address
// (not a network) is a legacy GeoIP line; any other is unknown.
LineVerdict convert_geoip_line(std::string_view cleaned, ConvertedBlocks& out);

}  // namespace quarnel
