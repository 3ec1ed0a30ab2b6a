#include "output/ipv6_location_table.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "input/ipv6_address.h"

namespace quarnel {
namespace {

// About this many bytes go to the file in one write.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

}  // namespace

Status write_ipv6_location_table(Replacement& file, const Ipv6Table& table, bool no_comment_line) {
    // The labels as GEOLOC.DAT shows them: up to a "|" a label may hold.
    std::vector<std::string_view> labels;
    for (std::uint32_t id = 0; id < table.labels.size(); ++id) {
        std::string_view name = table.labels.name(id);
        labels.push_back(name.substr(0, name.find('|')));
    }
    std::string text;
    text.reserve(kPieceBytes + 256);
    if (!no_comment_line) {
        text += "# ";
        text += table.country_codes;
        text += "\r\n";
    }
    bool first = true;
    for (const Block6& block : table.blocks) {
        if (!first) text += "\r\n";
        first = false;
        append_ipv6_address(text, block.start);
        text += '|';
        append_ipv6_address(text, block.end);
        text += '|';
        text += labels[block.label];
        if (text.size() >= kPieceBytes) {
            Status status = file.write(text);
            if (!status.ok()) return status;
            text.clear();
        }
    }
    if (text.empty()) return Status::success();
    return file.write(text);
}

}  // namespace quarnel
