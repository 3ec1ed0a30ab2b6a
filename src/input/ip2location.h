#pragma once

// IP2Location LITE DB1 rows: "from","to","CC","Country name", the addresses
// as decimal numbers. The IPv6 edition has numbers above 4294967295: its
// IPv4 blocks as IPv4-mapped addresses (::ffff:0:0/96), and IPv6 blocks.

#include <string>
#include <string_view>

#include "input/csv_fields.h"
#include "input/line_verdict.h"

namespace quarnel {

// The block of a line split into exactly four fields, appended to `out`.
// Kind `ip2location` when the line is such a row (with or without a block:
// "-" for the country, or IPv6 numbers), otherwise `unknown`. A row whose
// numbers both lie in ::ffff:0:0/96 gives the IPv4 block they map; any
// other row that ends past 4294967295 gives the IPv6 block of its numbers,
// whole, to a set that keeps IPv6 blocks.
LineVerdict convert_ip2location_row(const CsvFields& fields, ConvertedBlocks& out);
// The same for the first three fields given apart.
LineVerdict convert_ip2location_row(std::string_view from, std::string_view to, std::string_view code,
                                    ConvertedBlocks& out);

}  // namespace quarnel
