#include "table_tool/export_text.h"

namespace quarnel::table_tool {

void write_nft_export(const ExportTable& table, TextSink& out) {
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
        for (std::uint32_t country = 0; country < table.countries.size(); ++country) {
            if (index.count(country) == 0) continue;
            std::string& text = out.text();
            text += "\tset country_" + lower_case(table.countries[country]) + "_" + std::string(family_suffix(family)) +
                    " {\n\t\ttype " + (family == Family::ipv4 ? "ipv4_addr" : "ipv6_addr") +
                    "\n\t\tflags interval\n\t\telements = {";
            for (std::uint32_t k = index.starts[country]; k < index.starts[country + 1]; ++k) {
                const auto& block = blocks[index.order[k]];
                std::string& line = out.text();
                line += k == index.starts[country] ? "\n\t\t\t" : ",\n\t\t\t";
                int length = single_prefix_length(family, block.first, block.last);
                if (length >= 0) {
                    append_prefix(line, family, block.first, length);
                } else {
                    append_address(line, family, block.first);
                    line += '-';
                    append_address(line, family, block.last);
                }
                out.sent_some();
            }
            out.text() += "\n\t\t}\n\t}\n";
        }
    });
    out.text() += "}\n";
}

}  // namespace quarnel::table_tool
