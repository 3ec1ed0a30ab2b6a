/*
 * Builds a table of disjoint IPv6 blocks from the converted sets and writes it as text. The
 * builder sorts the blocks, cuts overlaps, then joins neighbours of one label and gathers the
 * country codes. The writer keeps that order and finds each block's label by its index into the
 * table's labels.
 */
#pragma once

// Stand-in for the IPv6 table until its own code lands; removed then.

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "input/converted_blocks.h"
#include "input/ipv6_address.h"
#include "platform/platform.h"
#include "platform/workers.h"

namespace quarnel {

struct Ipv6Table {
    struct Block {
        Address6 start = 0;
        Address6 end = 0;
        std::uint32_t label = 0;
    };
    std::vector<Block> blocks;
    std::vector<std::string> labels;
    std::string country_codes;
    std::int64_t block_total = 0;
};

inline Ipv6Table build_ipv6_table(const std::vector<const ConvertedBlocks*>& sets, Workers&) {
    struct Named {
        Address6 start, end;
        std::string label;
    };
    std::vector<Named> all;
    for (const ConvertedBlocks* set : sets)
        for (const ConvertedBlock6& b : set->blocks6()) all.push_back({b.start, b.end, set->labels().name(b.label)});
    std::sort(all.begin(), all.end(),
              [](const Named& a, const Named& b) { return a.start != b.start ? a.start < b.start : a.end < b.end; });
    Ipv6Table table;
    std::vector<Named> kept;
    for (const Named& n : all) {
        // The last kept block has the highest end so far, so comparing with it alone finds every
        // overlap. After 1-10, a block 5-8 is dropped and 5-20 becomes 11-20.
        if (!kept.empty() && n.start <= kept.back().end) {
            if (n.end <= kept.back().end) continue;
            Named clipped = n;
            clipped.start = kept.back().end + 1;
            kept.push_back(clipped);
        } else {
            kept.push_back(n);
        }
        ++table.block_total;
    }
    std::set<std::string> codes;
    for (const Named& n : kept) {
        // Clipped blocks join too: with one label, 1-10 and 11-20 become 1-20, and the count taken
        // above drops by one, so it ends equal to the number of blocks.
        if (!table.blocks.empty() && table.labels[table.blocks.back().label] == n.label &&
            table.blocks.back().end + 1 == n.start) {
            table.blocks.back().end = n.end;
            --table.block_total;
            continue;
        }
        auto at = std::find(table.labels.begin(), table.labels.end(), n.label);
        if (at == table.labels.end()) at = table.labels.insert(table.labels.end(), n.label);
        table.blocks.push_back({n.start, n.end, static_cast<std::uint32_t>(at - table.labels.begin())});
        // The bars on both sides make only a whole label match, so "0" does not pass for "00".
        if (std::string("|PRIVATE|LOCAL|BROADCAST|TEST|LOOPBACK|00|").find("|" + n.label + "|") == std::string::npos)
            codes.insert(n.label);
    }
    for (const std::string& code : codes) table.country_codes += (table.country_codes.empty() ? "" : ",") + code;
    return table;
}

inline Status write_ipv6_location_table(Replacement& file, const Ipv6Table& table, bool no_comment_line) {
    std::string text;
    if (!no_comment_line) text = "# " + table.country_codes + "\r\n";
    for (std::size_t k = 0; k < table.blocks.size(); ++k) {
        // CR LF goes between blocks only, so the last line has no line end.
        if (k > 0) text += "\r\n";
        append_ipv6_address(text, table.blocks[k].start);
        text += '|';
        append_ipv6_address(text, table.blocks[k].end);
        text += '|' + table.labels[table.blocks[k].label];
    }
    return file.write(text);
}

}  // namespace quarnel
