/*
 * Turns address text into numbers and back, and makes arbitrary text fit to show in messages. The
 * strict readers take a single spelling per address and refuse the rest, while
 * parse_ipv6_address() tries the strict IPv6 form first and then falls back to the general reader.
 * The range writers build their text in a buffer on the stack and append it in one call.
 */
#include "table_tool/dotted_quad.h"

#include "input/dotted_quad.h"

namespace quarnel::table_tool {

std::size_t read_canonical_quad(std::string_view text, std::uint32_t& address) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* at = begin;
    // The bounds test comes first, so the byte at the end is not read. A byte below '0' wraps to a
    // large unsigned value and fails the same comparison.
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
        // At most three digits were taken, so octet cannot exceed 999. A digit still waiting means
        // a leading zero, as in "01", or a fourth digit, as in "1234".
        if (octet > 255 || digit(at)) return 0;
        value = value << 8 | octet;
    }
    // Set only after all four fields are read, so a failed call leaves the caller's value as it
    // was.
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
    // Two quads of at most 15 characters and the dash take 31.
    char text[32];
    char* end = write_dotted(text, first);
    *end++ = '-';
    end = write_dotted(end, last);
    out.append(text, static_cast<std::size_t>(end - text));
}

namespace {

// The value of each lower-case hex digit, 16 for any other byte.
struct HexValues {
    unsigned char values[256];
};
constexpr HexValues make_hex_values() {
    HexValues hex{};
    for (unsigned char& value : hex.values) value = 16;
    for (int k = 0; k < 10; ++k) hex.values['0' + k] = static_cast<unsigned char>(k);
    for (int k = 0; k < 6; ++k) hex.values['a' + k] = static_cast<unsigned char>(10 + k);
    return hex;
}
constexpr HexValues kLowerHex = make_hex_values();

}  // namespace

std::optional<Address6> parse_canonical_ipv6(std::string_view text) {
    // Eight groups of four digits and seven colons at the longest.
    if (text.size() < 2 || text.size() > 39) return std::nullopt;
    const char* at = text.data();
    const char* const end = at + text.size();
    std::uint32_t groups[8] = {};
    int count = 0;
    int gap = -1;  // the group where "::" stands
    if (*at == ':') {
        if (at[1] != ':') return std::nullopt;
        gap = 0;
        at += 2;
    }
    while (at != end) {
        if (count == 8) return std::nullopt;
        const char* const group_start = at;
        std::uint32_t value = 0;
        // Reads up to five digits, one more than a group may have, so that an overlong group is
        // noticed below.
        for (; at != end && at - group_start < 5; ++at) {
            const std::uint32_t digit = kLowerHex.values[static_cast<unsigned char>(*at)];
            if (digit > 15) break;
            value = value << 4 | digit;
        }
        const auto digits = at - group_start;
        // No leading zero: a group that starts with 0 is just "0".
        if (digits == 0 || digits > 4 || (digits > 1 && *group_start == '0')) return std::nullopt;
        groups[count++] = value;
        if (at == end) break;
        // A single colon may not end the text: "1:" fails here, while "1::" goes on to record its
        // gap.
        if (*at++ != ':' || at == end) return std::nullopt;
        if (*at == ':') {
            if (gap >= 0) return std::nullopt;
            gap = count;
            ++at;
        }
    }
    // The zero groups that "::" stands for. 2001:db8::ff has three groups and its gap at 2, so
    // gap_length is 5 and ff moves from index 2 to 7.
    const int gap_length = 8 - count;
    if (gap < 0 ? count != 8 : gap_length < 2) return std::nullopt;
    std::uint32_t full[8] = {};
    for (int k = 0; k < count; ++k) full[k < gap || gap < 0 ? k : k + gap_length] = groups[k];
    // The canonical "::" is the first of the longest runs of two or more zero groups.
    const ZeroRun run = longest_zero_run(full);
    // The gap must match the run found in the full address. 1:0:0:2:3:4:5:6 fails for having no
    // gap, and 1::2:0:0:0:3 fails because its longest run starts at group 4.
    if (gap < 0 ? run.start != 8 : run.start != gap || run.length != gap_length) return std::nullopt;
    Address6 address = 0;
    for (std::uint32_t group : full) address = address << 16 | group;
    return address;
}

void append_range6(std::string& out, Address6 first, Address6 last) {
    char text[2 * kIpv6TextRoom];
    char* end = write_ipv6_address(text, first);
    *end++ = '-';
    end = write_ipv6_address(end, last);
    out.append(text, static_cast<std::size_t>(end - text));
}

std::optional<Address6> parse_ipv6_address(std::string_view text) {
    if (std::optional<Address6> canonical = parse_canonical_ipv6(text)) return canonical;
    Address6 address = 0;
    if (!read_ipv6_address(text, address)) return std::nullopt;
    return address;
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
    // The limit counts bytes of the input; each can grow to four characters, so up to 240 may
    // stand between the quotes.
    append_escaped(out, text.substr(0, kShown));
    out += '"';
    if (text.size() > kShown) out += "...";
    return out;
}

}  // namespace quarnel::table_tool
