#include "output/location_table.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "input/dotted_quad.h"

namespace quarnel {
namespace {

// Renders the block lines of the blocks from `next` on into `text`, with
// CR LF between lines, until it holds about `piece` bytes or the blocks
// run out; returns the index to go on from. `first` is true until a line has
// been rendered.
// The labels as the table shows them: up to a "|" a label may hold.
std::vector<std::string_view> shown_labels(const BlockTable& table) {
    std::vector<std::string_view> shown;
    for (std::uint32_t id = 0; id < table.labels.size(); ++id) {
        std::string_view name = table.labels.name(id);
        shown.push_back(name.substr(0, name.find('|')));
    }
    return shown;
}

std::size_t render_piece(const BlockTable& table, const std::vector<std::string_view>& labels, std::size_t next,
                         std::size_t piece, bool& first, std::string& text) {
    // Sized for the longest lines first, then cut to what was written.
    std::size_t room = 0;
    std::size_t end = next;
    for (; end < table.blocks.size() && room < piece; ++end) room += 34 + labels[table.blocks[end].label].size();
    text.resize(room);
    char* out = text.data();
    for (std::size_t k = next; k < end; ++k) {
        const Block& block = table.blocks[k];
        if (!first) {
            *out++ = '\r';
            *out++ = '\n';
        }
        first = false;
        out = write_dotted(out, block.start);
        *out++ = '|';
        out = write_dotted(out, block.end);
        *out++ = '|';
        const std::string_view label = labels[block.label];
        if (!label.empty()) std::memcpy(out, label.data(), label.size());
        out += label.size();
    }
    text.resize(static_cast<std::size_t>(out - text.data()));
    return end;
}

// The pieces of the location table written one after the other: each goes
// to the disk while the next is rendered.
constexpr std::size_t kPiece = 1 << 20;

}  // namespace

std::string render_location_table(const BlockTable& table) {
    std::string text;
    bool first = true;
    render_piece(table, shown_labels(table), 0, SIZE_MAX, first, text);
    return text;
}

Status write_location_table(Replacement& table_file, const BlockTable& table, std::string_view country_codes,
                            bool no_comment_line) {
    Status status;
    if (!no_comment_line) {
        std::string comment = "# ";
        comment += country_codes;
        comment += "\r\n";
        status = table_file.write(comment);
    }
    std::string text;
    bool first = true;
    const std::vector<std::string_view> labels = shown_labels(table);
    for (std::size_t next = 0; status.ok() && next < table.blocks.size();) {
        next = render_piece(table, labels, next, kPiece, first, text);
        status = table_file.write(text);
    }
    if (status.ok()) status = table_file.finish();
    return status;
}

}  // namespace quarnel
