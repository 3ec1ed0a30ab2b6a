#pragma once

// Finding the block that holds an address, and the line that answers it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "table_tool/table_reader.h"

namespace quarnel::table_tool {

// The block of a sound table that holds `address`, or nullptr.
const TableBlock* find_block(const LoadedTable& table, std::uint32_t address);

// Appends "ADDRESS LABEL FIRST-LAST" and LF, or "ADDRESS - -" and LF when
// `block` is nullptr.
void append_lookup_line(std::string& out, const LoadedTable& table, std::uint32_t address, const TableBlock* block);

// Finds the blocks of a sound IPv6 table that hold addresses. The searches
// of many addresses go on side by side, step by step, so that the memory
// fetches of one address overlap with those of the others: a table of a
// million blocks does not fit the processor's caches, and the time of a
// search is that of its fetches.
class BlockFinder6 {
public:
    explicit BlockFinder6(const LoadedTable& table);
    // The block that holds `address`, or nullptr.
    const TableBlock6* find(Address6 address) const;
    // blocks[k] = find(addresses[k]) for k below count.
    void find(const Address6* addresses, std::size_t count, const TableBlock6** blocks) const;

private:
    const std::vector<TableBlock6>& blocks_;
    std::vector<Address6> firsts_;  // each block's first address, ascending
};

// Appends "ADDRESS LABEL FIRST-LAST" and LF, or "ADDRESS - -" and LF when
// `block` is nullptr, the addresses in canonical IPv6 text.
void append_lookup_line6(std::string& out, const LoadedTable& table, Address6 address, const TableBlock6* block);

}  // namespace quarnel::table_tool
