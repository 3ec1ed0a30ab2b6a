#pragma once

// Comparing two tables of one family address by address, by walking both once.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "table_tool/table_reader.h"

namespace quarnel::table_tool {

// A maximal run of addresses that one label held in the old table and
// another in the new one; no label means no block.
template <typename Address>
struct BasicLabelChange {
    Address first = 0;
    Address last = 0;
    std::optional<std::string_view> old_label;  // views into the tables' labels
    std::optional<std::string_view> new_label;
};
using LabelChange = BasicLabelChange<std::uint32_t>;
using LabelChange6 = BasicLabelChange<Address6>;

// The changes from `old_table` to `new_table` in address order; both must be
// sound IPv4 tables (diff_tables) or IPv6 tables (diff_tables6); a table
// without blocks is either.
std::vector<LabelChange> diff_tables(const LoadedTable& old_table, const LoadedTable& new_table);
std::vector<LabelChange6> diff_tables6(const LoadedTable& old_table, const LoadedTable& new_table);

// How many addresses the changes cover (up to 2^32).
std::uint64_t changed_addresses(const std::vector<LabelChange>& changes);

// "FIRST-LAST OLD -> NEW" and LF per change, "-" standing for no block.
std::string change_lines(const std::vector<LabelChange>& changes);
std::string change_lines(const std::vector<LabelChange6>& changes);

// Per label in byte order, "LABEL +GAINED -LOST" and LF, for every label
// that gained or lost addresses; "-" stands for addresses in no block.
std::string label_lines(const std::vector<LabelChange>& changes);
std::string label_lines(const std::vector<LabelChange6>& changes);

// "N addresses changed in M ranges" and LF.
std::string summary_line(const std::vector<LabelChange>& changes);
std::string summary_line(const std::vector<LabelChange6>& changes);

}  // namespace quarnel::table_tool
