#include "table_tool/dotted_quad.h"

#include "input/dotted_quad.h"

namespace quarnel::table_tool {

std::size_t read_canonical_quad(std::string_view text, std::uint32_t& address) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* at = begin;
    auto digit = [&](const char* p) { return p < end && static_cast<unsigned char>(*p - '0') <= 9; };
    std::uint32_t value = 0;
    for (int field = 0; field < 4; ++field) {
        if (field > 0) {
            if (at == end || *at != '.') return 0;
            ++at;
        }
        if (!digit(at)) return 0;
        unsigned octet = static_cast<unsigned>(*at++ - '0');
        // No leading zero: a field that starts with 0 is just "0".
        if (octet != 0) {
            if (digit(at)) octet = octet * 10 + static_cast<unsigned>(*at++ - '0');
            if (digit(at)) octet = octet * 10 + static_cast<unsigned>(*at++ - '0');
        }
        if (octet > 255 || digit(at)) return 0;
        value = value << 8 | octet;
    }
    address = value;
    return static_cast<std::size_t>(at - begin);
}

std::optional<std::uint32_t> parse_dotted_quad(std::string_view text) {
    std::uint32_t address = 0;
    std::size_t used = read_canonical_quad(text, address);
    if (used == 0 || used != text.size()) return std::nullopt;
    return address;
}

void append_range(std::string& out, std::uint32_t first, std::uint32_t last) {
    char text[32];
    char* end = write_dotted(text, first);
    *end++ = '-';
    end = write_dotted(end, last);
    out.append(text, static_cast<std::size_t>(end - text));
}

void append_escaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char c : text) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7F || c == '"' || c == '\\') {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += c;
        }
    }
}

std::string in_quotes(std::string_view text) {
    constexpr std::size_t kShown = 60;
    std::string out = "\"";
    append_escaped(out, text.substr(0, kShown));
    out += '"';
    if (text.size() > kShown) out += "...";
    return out;
}

}  // namespace quarnel::table_tool
