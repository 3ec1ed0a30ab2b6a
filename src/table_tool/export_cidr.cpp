/*
 * Writes each block as a list of prefixes, one per line, into the sink's own buffer, and calls
 * sent_some() once after each block.
 */
#include "table_tool/export_text.h"

namespace quarnel::table_tool {

void write_cidr_list(Family family, const std::vector<ExportBlock>& blocks, TextSink& out) {
    for (const ExportBlock& block : blocks) {
        for_each_prefix(family, block.first, block.last, [&](Address128 first, int length) {
            append_prefix(out.text(), family, first, length);
            out.text() += '\n';
        });
        out.sent_some();
    }
}

}  // namespace quarnel::table_tool
