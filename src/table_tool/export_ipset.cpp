#include "table_tool/export_text.h"

namespace quarnel::table_tool {

std::string ipset_name(std::string_view country, Family family) {
    return "quarnel-" + lower_case(country) + "-" + std::string(family_suffix(family));
}

namespace {

// A hash:net set takes no prefix of length 0: its two halves stand for it.
template <typename Each>
void for_each_set_prefix(Family family, Address128 first, Address128 last, Each each) {
    for_each_prefix(family, first, last, [&](Address128 start, int length) {
        if (length != 0) return each(start, length);
        each(Address128(0), 1);
        each(Address128(1) << (address_bits(family) - 1), 1);
    });
}

}  // namespace

void write_ipset_export(const ExportTable& table, Workers& workers, TextSink& out) {
    for_each_family(table, [&](Family family, const auto& blocks) {
        CountryIndex index = index_by_country(blocks, table.countries.size());
        std::vector<CountryPiece> pieces = country_pieces(index, kPieceBlocks);
        // The size of each set, for its maxelem, before its first line: only
        // counted for a set whose blocks could give more prefixes than
        // kIpsetElements (a block gives at most two per address bit).
        const std::uint64_t most_per_block = 2 * static_cast<std::uint64_t>(address_bits(family));
        std::vector<std::uint64_t> piece_prefixes(pieces.size());
        workers.share_out(pieces.size(), [&](std::size_t k) {
            if (index.count(pieces[k].country) * most_per_block <= kIpsetElements) return;
            for (std::uint32_t e = pieces[k].begin; e < pieces[k].end; ++e) {
                const auto& block = blocks[index.order[e]];
                for_each_set_prefix(family, block.first, block.last, [&](Address128, int) { ++piece_prefixes[k]; });
            }
        });
        std::vector<std::uint64_t> prefixes(table.countries.size());
        for (std::size_t k = 0; k < pieces.size(); ++k) prefixes[pieces[k].country] += piece_prefixes[k];
        render_pieces(
            workers, pieces.size(),
            [&](std::size_t k, std::string& text) {
                const CountryPiece& piece = pieces[k];
                const std::string name = ipset_name(table.countries[piece.country], family);
                const std::string adding = "add " + name + "-new ";
                if (piece.opens) {
                    const std::string parameters =
                        std::string(" hash:net family ") + (family == Family::ipv4 ? "inet" : "inet6") + " maxelem " +
                        std::to_string(std::max(kIpsetElements, prefixes[piece.country])) + " -exist\n";
                    // A set left by a run that stopped halfway is emptied first.
                    text += "create " + name + parameters;
                    text += "create " + name + "-new" + parameters;
                    text += "flush " + name + "-new\n";
                }
                for (std::uint32_t e = piece.begin; e < piece.end; ++e) {
                    const auto& block = blocks[index.order[e]];
                    for_each_set_prefix(family, block.first, block.last, [&](Address128 start, int length) {
                        text += adding;
                        append_prefix(text, family, start, length);
                        text += '\n';
                    });
                }
                if (piece.closes) text += "swap " + name + "-new " + name + "\ndestroy " + name + "-new\n";
            },
            [&](std::size_t, std::string& text) { out.add(text); });
    });
}

}  // namespace quarnel::table_tool
