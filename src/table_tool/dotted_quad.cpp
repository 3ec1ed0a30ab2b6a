#include "table_tool/dotted_quad.h"

#include "input/address.h"

namespace quarnel {

std::optional<std::uint32_t> parse_dotted_quad(std::string_view text) {
    std::uint32_t address = 0;
    std::size_t at = 0;
    for (int field = 0; field < 4; ++field) {
        if (field > 0) {
            if (at >= text.size() || text[at] != '.') return std::nullopt;
            ++at;
        }
        std::size_t begin = at;
        unsigned value = 0;
        while (at < text.size() && at - begin < 4 && text[at] >= '0' && text[at] <= '9')
            value = value * 10 + static_cast<unsigned>(text[at++] - '0');
        std::size_t digits = at - begin;
        if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[begin] == '0')) return std::nullopt;
        address = address << 8 | value;
    }
    if (at != text.size()) return std::nullopt;
    return address;
}

void append_range(std::string& out, std::uint32_t first, std::uint32_t last) {
    char text[31];
    char* end = write_dotted(text, first);
    *end++ = '-';
    end = write_dotted(end, last);
    out.append(text, static_cast<std::size_t>(end - text));
}

std::string in_quotes(std::string_view text) {
    constexpr std::size_t kShown = 60;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (char c : text.substr(0, kShown)) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || c == '"' || c == '\\') {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += c;
        }
    }
    out += '"';
    if (text.size() > kShown) out += "...";
    return out;
}

}  // namespace quarnel
