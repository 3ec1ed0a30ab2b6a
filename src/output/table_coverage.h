#pragma once

// How many addresses a location table gives to countries: the sum, over its
// block lines "first|last|LABEL", of last - first + 1, leaving out the lines
// under a reserved label (the gap blocks of /F, the special-use blocks of
// /R). The new table and the GEOLOC.DAT it would replace are counted by
// the same rule, so that a run can tell how much smaller the new one is.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "table/block_table.h"

namespace quarnel {

// The count for the finished block table, by the labels GEOLOC.DAT shows.
std::uint64_t covered_addresses(const BlockTable& table);

// The count for a table's text, taken in pieces cut anywhere. Lines that
// are not "a.b.c.d|a.b.c.d|LABEL" with the first address not above the
// last (the comment line, empty lines, anything else) count nothing.
class TableCoverage {
public:
    void take(std::string_view bytes);
    // The count, once the last piece is taken.
    std::uint64_t finish();

private:
    void count_line(std::string_view line);

    std::string partial_;  // a line that the last piece cut
    std::uint64_t addresses_ = 0;
};

// The count for the table file at `path`: nothing when there is no plain
// file there; a failure when it cannot be read. The file is read in parts
// of at least `min_part` bytes shared out on `workers`, each counting the
// lines that begin in it.
Result<std::optional<std::uint64_t>> table_file_coverage(Platform& platform, std::string_view path, Workers& workers,
                                                         std::uint64_t min_part = 4 << 20);

}  // namespace quarnel
