#include "table_tool/export_text.h"

namespace quarnel::table_tool {

std::string ipset_name(std::string_view country, Family family) {
    return "quarnel-" + lower_case(country) + "-" + std::string(family_suffix(family));
}

void write_ipset_export(const ExportTable& table, TextSink& out) {
    for_each_family(table, [&](Family family, const auto& blocks) {
        CountryIndex index = index_by_country(blocks, table.countries.size());
        for (std::uint32_t country = 0; country < table.countries.size(); ++country) {
            if (index.count(country) == 0) continue;
            const std::uint32_t begin = index.starts[country];
            const std::uint32_t end = index.starts[country + 1];
            std::uint64_t prefixes = 0;
            for (std::uint32_t k = begin; k < end; ++k)
                for_each_prefix(family, blocks[index.order[k]].first, blocks[index.order[k]].last,
                                [&](Address128, int length) { prefixes += length == 0 ? 2 : 1; });
            const std::string name = ipset_name(table.countries[country], family);
            const std::string filling = name + "-new";
            const std::string parameters = std::string(" hash:net family ") +
                                           (family == Family::ipv4 ? "inet" : "inet6") + " maxelem " +
                                           std::to_string(std::max(kIpsetElements, prefixes)) + " -exist\n";
            std::string& text = out.text();
            // A set left by a run that stopped halfway is emptied first.
            text += "create " + name + parameters;
            text += "create " + filling + parameters;
            text += "flush " + filling + "\n";
            for (std::uint32_t k = begin; k < end; ++k) {
                const auto& block = blocks[index.order[k]];
                for_each_prefix(family, block.first, block.last, [&](Address128 first, int length) {
                    // A hash:net set takes no prefix of length 0: its two halves stand for it.
                    for (int half = 0; half < (length == 0 ? 2 : 1); ++half) {
                        std::string& line = out.text();
                        line += "add ";
                        line += filling;
                        line += ' ';
                        Address128 start = half == 0 ? first : Address128(1) << (address_bits(family) - 1);
                        append_prefix(line, family, start, length == 0 ? 1 : length);
                        line += '\n';
                    }
                });
                out.sent_some();
            }
            out.text() += "swap " + filling + " " + name + "\ndestroy " + filling + "\n";
        }
    });
}

}  // namespace quarnel::table_tool
