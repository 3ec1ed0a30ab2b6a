#include "output/location_table.h"

#include <cstring>

#include "input/address.h"

namespace quarnel {

std::string render_location_table(const BlockTable& table) {
    // Sized for the longest lines first, then cut to what was written.
    std::size_t room = 0;
    for (const BlockEntry& entry : table.entries)
        if (!entry.empty()) room += 34 + table.label_of(entry).size();
    std::string text(room, '\0');
    char* out = text.data();
    bool first = true;
    for (const BlockEntry& entry : table.entries) {
        if (entry.empty()) continue;
        if (!first) {
            *out++ = '\r';
            *out++ = '\n';
        }
        first = false;
        out = write_dotted(out, table.start_of(entry));
        *out++ = '|';
        out = write_dotted(out, table.end_of(entry));
        *out++ = '|';
        std::string_view label = table.label_of(entry);
        if (!label.empty()) std::memcpy(out, label.data(), label.size());
        out += label.size();
    }
    text.resize(static_cast<std::size_t>(out - text.data()));
    return text;
}

Status write_location_table(Replacement& table_file, std::string_view table_text, std::string_view country_codes,
                            bool no_comment_line) {
    Status status;
    if (!no_comment_line) {
        std::string comment = "# ";
        comment += country_codes;
        comment += "\r\n";
        status = table_file.write(comment);
    }
    if (status.ok()) status = table_file.write(table_text);
    if (status.ok()) status = table_file.finish();
    return status;
}

}  // namespace quarnel
