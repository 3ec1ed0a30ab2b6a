/*
 * Turns the record of past downloads into TAB-separated text and back. render_state drops control
 * bytes from each field, so the TABs and line ends in the text are those it writes itself, and
 * parse_state can split on them.
 */
#include "fetch/fetch_state.h"

#include <vector>

namespace quarnel::fetch {
namespace {

constexpr std::string_view kHeading =
    "# quarnel-fetch: name, URL, ETag, Last-Modified and MD5 of each file's last download";

// Empty fields are kept, so an entry without a digest still ends in a fifth, empty field. The
// views point into the caller's text.
std::vector<std::string_view> split_tabs(std::string_view line) {
    std::vector<std::string_view> fields;
    while (true) {
        std::size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return fields;
        line.remove_prefix(tab + 1);
    }
}

// A field as it may stand on a line: no TAB, CR, LF or other control byte.
std::string field(std::string_view text) {
    std::string out;
    for (char c : text) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and would
        // be dropped.
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
    return out;
}

}  // namespace

FetchState parse_state(std::string_view text) {
    FetchState state;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string_view> fields = split_tabs(line);
        // Name and URL must be filled; the other three may be empty.
        if (fields.size() != 5 || fields[0].empty() || fields[1].empty()) continue;
        // A name met twice keeps its last line.
        state[std::string(fields[0])] =
            Validators{std::string(fields[1]), std::string(fields[2]), std::string(fields[3]), std::string(fields[4])};
    }
    return state;
}

std::string render_state(const FetchState& state) {
    std::string text(kHeading);
    text += '\n';
    for (const auto& [name, validators] : state) {
        text += field(name) + '\t' + field(validators.url) + '\t' + field(validators.etag) + '\t' +
                field(validators.last_modified) + '\t' + field(validators.digest) + '\n';
    }
    return text;
}

}  // namespace quarnel::fetch
