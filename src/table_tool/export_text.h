#pragma once

// The text exports: each writes the blocks of an ExportTable in the form its
// consumer reads, lines ending in LF. The pieces of the text are rendered
// on the workers, and written in order.

#include <string>

#include "platform/workers.h"
#include "table_tool/export_table.h"

namespace quarnel::table_tool {

// "first,last,CC" lines, IPv4 blocks then IPv6 blocks: the range CSV form
// that quarnel reads.
void write_csv_export(const ExportTable& table, Workers& workers, TextSink& out);

// Appends the fewest prefixes that cover the piece's blocks, one
// "address/length" a line, in address order: a part of a CIDR list.
template <typename Block>
void append_cidr_lines(std::string& out, Family family, const BlockVector<Block>& blocks, const CountryIndex& index,
                       const CountryPiece& piece) {
    for (std::uint32_t k = piece.begin; k < piece.end; ++k) {
        const Block& block = blocks[index.order[k]];
        for_each_prefix(family, block.first, block.last, [&](Address128 first, int length) {
            append_prefix(out, family, first, length);
            out += '\n';
        });
    }
}

// An nftables script that replaces the table "inet quarnel" in one
// transaction with one interval set per country and family,
// country_au_v4 and country_au_v6, the blocks as prefixes or ranges.
void write_nft_export(const ExportTable& table, Workers& workers, TextSink& out);

// The ipset name of a country's set of one family: quarnel-au-v4.
std::string ipset_name(std::string_view country, Family family);
// The maxelem of every set, large enough for any country, so that a set
// created again with the same parameters restores over the last one.
constexpr std::uint64_t kIpsetElements = 1 << 24;
// Input for "ipset restore": per country and family a hash:net set, filled
// under a temporary name and swapped in for the set of that name, created
// first where it is missing.
void write_ipset_export(const ExportTable& table, Workers& workers, TextSink& out);

}  // namespace quarnel::table_tool
