/*
 * Writes an nftables script that replaces the table inet quarnel with sets of address blocks,
 * split by country and family. For each family the blocks are indexed by country and cut into
 * pieces, whose text is rendered through the workers and then added to the sink. The table's
 * opening and closing braces are written outside the pieces.
 */
#include "table_tool/export_text.h"

namespace quarnel::table_tool {

void write_nft_export(const ExportTable& table, Workers& workers, TextSink& out) {
    // Declaring the table first makes the delete succeed on the first load;
    // nft -f applies the whole file as one transaction.
    out.text() +=
        "#!/usr/sbin/nft -f\n"
        "# Country sets of the quarnel location tables.\n"
        "table inet quarnel\n"
        "delete table inet quarnel\n"
        "table inet quarnel {\n";
    for_each_family(table, [&](Family family, const auto& blocks) {
        CountryIndex index = index_by_country(blocks, table.countries.size());
        std::vector<CountryPiece> pieces = country_pieces(index, kPieceBlocks);
        render_pieces(
            workers, pieces.size(),
            [&](std::size_t k, std::string& text) {
                const CountryPiece& piece = pieces[k];
                // Only a country's opening piece writes the set header; the interval flag lets
                // elements be prefixes or ranges.
                if (piece.opens)
                    text += "\tset country_" + lower_case(table.countries[piece.country]) + "_" +
                            std::string(family_suffix(family)) + " {\n\t\ttype " +
                            (family == Family::ipv4 ? "ipv4_addr" : "ipv6_addr") +
                            "\n\t\tflags interval\n\t\telements = {";
                for (std::uint32_t e = piece.begin; e < piece.end; ++e) {
                    const auto& block = blocks[index.order[e]];
                    // Compared with the country's start, not the piece's, so a later piece of the
                    // same country continues the list with a comma.
                    text += e == index.starts[piece.country] ? "\n\t\t\t" : ",\n\t\t\t";
                    int length = single_prefix_length(family, block.first, block.last);
                    if (length >= 0) {
                        append_prefix(text, family, block.first, length);
                    } else {
                        append_address(text, family, block.first);
                        text += '-';
                        append_address(text, family, block.last);
                    }
                }
                if (piece.closes) text += "\n\t\t}\n\t}\n";
            },
            [&](std::size_t, std::string& text) { out.add(text); });
    });
    out.text() += "}\n";
}

}  // namespace quarnel::table_tool
