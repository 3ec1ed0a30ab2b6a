/*
 * Answers which block of a loaded table holds an address and writes the answer as a line of text.
 * IPv4 goes through a plain binary search, IPv6 through a finder that keeps its own array of first
 * addresses and searches in batches. Both rely on blocks that ascend and don't overlap, so one
 * candidate per address is enough.
 */
#include "table_tool/lookup.h"

#include <algorithm>
#include <cstring>

#include "input/dotted_quad.h"
#include "table_tool/dotted_quad.h"

namespace quarnel::table_tool {

const TableBlock* find_block(const LoadedTable& table, std::uint32_t address) {
    // The search yields the first block that starts above the address, so only the one before it
    // can hold the address. With blocks 10-19 and 30-39, address 25 lands on 30-39, steps back to
    // 10-19 and fails the check against 19.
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
    // The label is an index into this table's labels, so the block must come from the same table.
    out += table.labels[block->label];
    out += ' ';
    append_range(out, block->first, block->last);
    out += '\n';
}

// Keeps a reference to the table's blocks and copies their first addresses, so the table must
// outlive the finder and its IPv6 blocks must stay unchanged.
BlockFinder6::BlockFinder6(const LoadedTable& table) : blocks_(table.blocks6) {
    firsts_.reserve(blocks_.size());
    for (const TableBlock6& block : blocks_) firsts_.push_back(block.first);
}

const TableBlock6* BlockFinder6::find(Address6 address) const {
    const TableBlock6* block = nullptr;
    find(&address, 1, &block);
    return block;
}

void BlockFinder6::find(const Address6* addresses, std::size_t count, const TableBlock6** blocks) const {
    constexpr std::size_t kSideBySide = 32;
    const Address6* const firsts = firsts_.data();
    // A count of 70 runs as batches of 32, 32 and 6.
    for (std::size_t done = 0; done < count; done += kSideBySide) {
        const std::size_t n = std::min(kSideBySide, count - done);
        const Address6* asked = addresses + done;
        // A binary search for the last first address not above each address,
        // all of them with the same steps; without a branch on the
        // comparisons, which a processor cannot foretell.
        std::size_t at[kSideBySide] = {};
        // The candidate stays within the `left` entries from at[k], so the probe is in bounds.
        // Five blocks take three steps, `left` going 5, 3, 2, 1.
        for (std::size_t left = firsts_.size(); left > 1;) {
            const std::size_t half = left / 2;
            left -= half;
            for (std::size_t k = 0; k < n; ++k) {
                at[k] = firsts[at[k] + half] <= asked[k] ? at[k] + half : at[k];
                // `left` is already reduced here, so this is the entry the next step compares.
                __builtin_prefetch(firsts + at[k] + left / 2);
            }
        }
        for (std::size_t k = 0; k < n; ++k)
            if (!blocks_.empty()) __builtin_prefetch(&blocks_[at[k]].last);
        for (std::size_t k = 0; k < n; ++k) {
            const TableBlock6* block = blocks_.empty() ? nullptr : &blocks_[at[k]];
            // An address below every block leaves at[k] at 0, hence the test against `first` too.
            blocks[done + k] =
                block != nullptr && block->first <= asked[k] && asked[k] <= block->last ? block : nullptr;
        }
    }
}

void append_lookup_line6(std::string& out, const LoadedTable& table, Address6 address, const TableBlock6* block) {
    char text[3 * kIpv6TextRoom + 8];
    char* end = write_ipv6_address(text, address);
    if (block == nullptr) {
        std::memcpy(end, " - -\n", 5);
        out.append(text, static_cast<std::size_t>(end + 5 - text));
        return;
    }
    *end++ = ' ';
    // The label goes straight to `out`, so its length needs no room in `text`, which is then
    // reused for the range.
    out.append(text, static_cast<std::size_t>(end - text));
    out += table.labels[block->label];
    end = text;
    *end++ = ' ';
    end = write_ipv6_address(end, block->first);
    *end++ = '-';
    end = write_ipv6_address(end, block->last);
    *end++ = '\n';
    out.append(text, static_cast<std::size_t>(end - text));
}

}  // namespace quarnel::table_tool
