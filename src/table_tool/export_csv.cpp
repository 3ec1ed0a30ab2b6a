#include "table_tool/export_text.h"

namespace quarnel::table_tool {

void write_csv_export(const ExportTable& table, TextSink& out) {
    for_each_family(table, [&](Family family, const auto& blocks) {
        for (const auto& block : blocks) {
            std::string& text = out.text();
            append_address(text, family, block.first);
            text += ',';
            append_address(text, family, block.last);
            text += ',';
            text += table.countries[block.country];
            text += '\n';
            out.sent_some();
        }
    });
}

}  // namespace quarnel::table_tool
