#pragma once

// IP2Location LITE DB1 rows: "from","to","CC","Country name", the addresses
// as decimal numbers. The IPv6 edition has numbers above 4294967295.

#include <string>
#include <string_view>

#include "input/csv_fields.h"
#include "input/line_verdict.h"

namespace quarnel {

// The block of a line split into exactly four fields, appended to `out`.
// Kind `ip2location` when the line is such a row (with or without a block:
// "-" for the country, or IPv6 numbers), otherwise `unknown`.
LineVerdict convert_ip2location_row(const CsvFields& fields, ConvertedBlocks& out);
// The same for the first three fields given apart.
LineVerdict convert_ip2location_row(std::string_view from, std::string_view to, std::string_view code,
                                    ConvertedBlocks& out);

}  // namespace quarnel
