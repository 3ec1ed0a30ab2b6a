/*
 * Writes a FIRST,LAST,COUNTRY line per block, one family after the other, with the text rendered
 * in pieces by the workers and then added to the sink.
 */
#include "table_tool/export_text.h"

namespace quarnel::table_tool {

void write_csv_export(const ExportTable& table, Workers& workers, TextSink& out) {
    for_each_family(table, [&](Family family, const auto& blocks) {
        const std::size_t pieces = (blocks.size() + kPieceBlocks - 1) / kPieceBlocks;
        render_pieces(
            workers, pieces,
            [&](std::size_t piece, std::string& text) {
                // The last piece may be short: with 10 blocks to a piece, 25 blocks make 3 pieces,
                // and the last covers 20 to 24.
                const std::size_t end = std::min(blocks.size(), (piece + 1) * kPieceBlocks);
                for (std::size_t k = piece * kPieceBlocks; k < end; ++k) {
                    append_address(text, family, blocks[k].first);
                    text += ',';
                    append_address(text, family, blocks[k].last);
                    text += ',';
                    text += table.countries[blocks[k].country];
                    text += '\n';
                }
            },
            [&](std::size_t, std::string& text) { out.add(text); });
    });
}

}  // namespace quarnel::table_tool
