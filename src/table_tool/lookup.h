#pragma once

// Finding the block that holds an address, and the line that answers it.

#include <cstdint>
#include <string>

#include "table_tool/table_reader.h"

namespace quarnel::table_tool {

// The block of a sound table that holds `address`, or nullptr.
const TableBlock* find_block(const LoadedTable& table, std::uint32_t address);

// Appends "ADDRESS LABEL FIRST-LAST" and LF, or "ADDRESS - -" and LF when
// `block` is nullptr.
void append_lookup_line(std::string& out, const LoadedTable& table, std::uint32_t address, const TableBlock* block);

// The same for an IPv6 table, the addresses in canonical text.
const TableBlock6* find_block6(const LoadedTable& table, Address6 address);
void append_lookup_line6(std::string& out, const LoadedTable& table, Address6 address, const TableBlock6* block);

}  // namespace quarnel::table_tool
