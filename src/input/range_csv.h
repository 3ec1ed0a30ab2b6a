#pragma once

// Range CSV rows, "first,last,country": the IP to Country Lite files and the
// country files of other IP location databases with the same three columns.
// Both addresses are dotted quads or both are decimal numbers; or both are
// IPv6 addresses, which give IPv6 blocks to a set that keeps them.

#include <string>
#include <string_view>

#include "input/csv_fields.h"
#include "input/line_verdict.h"

namespace quarnel {

// The block of a line split into exactly three fields, appended to `out`.
// Kind `range` when the line is a range row (with or without a block: no
// country, or IPv6 addresses and a set that does not keep IPv6 blocks),
// otherwise `unknown`. Only a set that keeps IPv6 blocks reads IPv6
// addresses: a row whose addresses do not read, or whose first lies above
// its last, is invalid then.
LineVerdict convert_range_row(const CsvFields& fields, ConvertedBlocks& out);
// The same for the three fields given apart.
LineVerdict convert_range_row(std::string_view first, std::string_view last, std::string_view country,
                              ConvertedBlocks& out);

}  // namespace quarnel
