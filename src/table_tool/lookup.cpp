#include "table_tool/lookup.h"

#include <algorithm>

#include "input/dotted_quad.h"
#include "table_tool/dotted_quad.h"

namespace quarnel::table_tool {

const TableBlock* find_block(const LoadedTable& table, std::uint32_t address) {
    auto after = std::upper_bound(table.blocks.begin(), table.blocks.end(), address,
                                  [](std::uint32_t a, const TableBlock& block) { return a < block.first; });
    if (after == table.blocks.begin()) return nullptr;
    const TableBlock& block = *(after - 1);
    return address <= block.last ? &block : nullptr;
}

void append_lookup_line(std::string& out, const LoadedTable& table, std::uint32_t address, const TableBlock* block) {
    append_dotted(out, address);
    if (block == nullptr) {
        out += " - -\n";
        return;
    }
    out += ' ';
    out += table.labels[block->label];
    out += ' ';
    append_range(out, block->first, block->last);
    out += '\n';
}

const TableBlock6* find_block6(const LoadedTable& table, Address6 address) {
    auto after = std::upper_bound(table.blocks6.begin(), table.blocks6.end(), address,
                                  [](Address6 a, const TableBlock6& block) { return a < block.first; });
    if (after == table.blocks6.begin()) return nullptr;
    const TableBlock6& block = *(after - 1);
    return address <= block.last ? &block : nullptr;
}

void append_lookup_line6(std::string& out, const LoadedTable& table, Address6 address, const TableBlock6* block) {
    append_ipv6_address(out, address);
    if (block == nullptr) {
        out += " - -\n";
        return;
    }
    out += ' ';
    out += table.labels[block->label];
    out += ' ';
    append_range6(out, block->first, block->last);
    out += '\n';
}

}  // namespace quarnel::table_tool
