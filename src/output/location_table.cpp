#include "output/location_table.h"

#include "input/address.h"

namespace quarnel {

std::string render_location_table(const BlockTable& table) {
    std::string text;
    std::size_t lines = 0;
    for (const BlockEntry& entry : table.entries) lines += !entry.empty();
    text.reserve(lines * 36);
    bool first = true;
    for (const BlockEntry& entry : table.entries) {
        if (entry.empty()) continue;
        if (!first) text += "\r\n";
        first = false;
        append_dotted(text, table.start_of(entry));
        text += '|';
        append_dotted(text, table.end_of(entry));
        text += '|';
        text += table.label_of(entry);
    }
    return text;
}

Status write_location_table(File& staging, std::string_view table_text, std::string_view country_codes,
                            bool no_comment_line, Console& console) {
    console.line("Writing GEOLOC.DAT file...");
    console.title("Writing");
    Status status = staging.seek(0);
    if (status.ok()) status = staging.truncate();
    if (status.ok() && !no_comment_line) {
        std::string comment = "# ";
        comment += country_codes;
        comment += "\r\n";
        status = staging.write(comment);
    }
    if (status.ok()) status = staging.write(table_text);
    if (status.ok()) status = staging.close();
    return status;
}

}  // namespace quarnel
