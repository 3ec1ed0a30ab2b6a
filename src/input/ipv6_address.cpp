/*
 * Turns IPv6 text into a 128-bit number and back, and works out where prefixes end. Reading splits
 * the text at "::", has read_groups() parse each side into 16-bit groups and shifts these into one
 * number from the highest down; a network adds a host mask made from its length. Writing takes the
 * number apart into eight groups and asks longest_zero_run() where "::" belongs. The readers set
 * their results only on success, and no state is kept between calls.
 */
#include "input/ipv6_address.h"

#include "input/csv_address.h"

namespace quarnel {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads groups "h:h:...:h" (possibly none) of `text` into `groups`, the
// last two possibly as a dotted quad when `quad_allowed`; returns the
// number of groups, or -1.
int read_groups(std::string_view text, std::uint16_t (&groups)[8], bool quad_allowed) {
    if (text.empty()) return 0;
    int count = 0;
    std::size_t at = 0;
    while (true) {
        const std::size_t colon = text.find(':', at);
        const std::string_view group = text.substr(at, colon == std::string_view::npos ? colon : colon - at);
        if (colon == std::string_view::npos && quad_allowed && group.find('.') != std::string_view::npos) {
            std::uint32_t quad = 0;
            if (count > 6 || !read_dotted_quad(group, quad)) return -1;
            groups[count++] = static_cast<std::uint16_t>(quad >> 16);
            groups[count++] = static_cast<std::uint16_t>(quad & 0xFFFF);
            return count;
        }
        // A stray colon at either end gives an empty group. Four digits at most keep the value
        // within 16 bits, and the count is checked before the write, so the array cannot overrun.
        if (group.empty() || group.size() > 4 || count == 8) return -1;
        unsigned value = 0;
        for (char c : group) {
            const int digit = hex_value(c);
            if (digit < 0) return -1;
            value = value << 4 | static_cast<unsigned>(digit);
        }
        groups[count++] = static_cast<std::uint16_t>(value);
        if (colon == std::string_view::npos) return count;
        at = colon + 1;
    }
}

}  // namespace

bool read_ipv6_address(std::string_view text, Address6& address) {
    // The longest text: eight groups of four digits and seven colons, or
    // six groups and a dotted quad.
    if (text.size() < 2 || text.size() > 45) return false;
    std::uint16_t head[8] = {}, tail[8] = {};
    int head_count = 0, tail_count = 0;
    const std::size_t gap = text.find("::");
    if (gap == std::string_view::npos) {
        head_count = read_groups(text, head, true);
        if (head_count != 8) return false;
    } else {
        const std::string_view before = text.substr(0, gap), after = text.substr(gap + 2);
        if (after.find("::") != std::string_view::npos) return false;
        // A quad may only end the whole address, so the part before "::" cannot have one.
        head_count = read_groups(before, head, false);
        tail_count = read_groups(after, tail, true);
        // "::" stands for one group at least.
        if (head_count < 0 || tail_count < 0 || head_count + tail_count > 7) return false;
    }
    Address6 value = 0;
    for (int k = 0; k < head_count; ++k) value = value << 16 | head[k];
    // The zero groups that "::" stands for: 2001:db8::1 has two groups in the head and one in the
    // tail, so five go between. Without "::" the head has all eight and this loop does not run.
    for (int k = head_count; k < 8 - tail_count; ++k) value <<= 16;
    for (int k = 0; k < tail_count; ++k) value = value << 16 | tail[k];
    address = value;
    return true;
}

bool prefix_end(Address6 first, int length, Address6& last) {
    if (length < 0 || length > 128) return false;
    // Shifting a 128-bit number by 128 is undefined, so length 0 is handled apart; only address 0
    // has the whole space ahead of it.
    if (length == 0) {
        if (first != 0) return false;
        last = kLastAddress6;
        return true;
    }
    const Address6 span = length == 128 ? 0 : (Address6(1) << (128 - length)) - 1;
    // Compared by subtraction, since first + span could wrap round to a small number.
    if (first > kLastAddress6 - span) return false;
    last = first + span;
    return true;
}

bool read_ipv6_network(std::string_view text, Address6& first, Address6& last) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view length_text = text.substr(slash + 1);
    if (length_text.empty() || length_text.size() > 3 || !is_decimal(length_text)) return false;
    int length = 0;
    for (char c : length_text) length = length * 10 + (c - '0');
    if (length > 128) return false;
    Address6 address = 0;
    if (!read_ipv6_address(text.substr(0, slash), address)) return false;
    const Address6 host = length == 0 ? kLastAddress6 : length == 128 ? 0 : (Address6(1) << (128 - length)) - 1;
    // For /32 the mask has its low 96 bits set, so 2001:db8::1/32 is refused for its last bit.
    if ((address & host) != 0) return false;
    first = address;
    last = address | host;
    return true;
}

ZeroRun longest_zero_run(const std::uint32_t (&groups)[8]) {
    ZeroRun best;
    for (int k = 0; k < 8;) {
        if (groups[k] != 0) {
            ++k;
            continue;
        }
        int end = k;
        while (end < 8 && groups[end] == 0) ++end;
        // Strictly longer, so the earlier run wins a tie: 2001:db8:0:0:1:0:0:1 gives start 2,
        // length 2.
        if (end - k > 1 && end - k > best.length) best = ZeroRun{k, end - k};
        k = end;
    }
    return best;
}

char* write_ipv6_address(char* out, Address6 address) {
    std::uint32_t groups[8];
    for (int k = 0; k < 8; ++k) groups[k] = static_cast<std::uint32_t>(address >> (112 - 16 * k)) & 0xFFFF;
    const ZeroRun run = longest_zero_run(groups);
    static constexpr char kHex[] = "0123456789abcdef";
    auto write_group = [&](std::uint32_t group) {
        // The digits from the first that is not 0, at least one.
        const int digits = group >= 0x1000 ? 4 : group >= 0x100 ? 3 : group >= 0x10 ? 2 : 1;
        for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) *out++ = kHex[(group >> shift) & 0xF];
    };
    // Without a run, start is 8: this loop writes all eight groups and the function returns before
    // the "::".
    for (int k = 0; k < run.start; ++k) {
        if (k > 0) *out++ = ':';
        write_group(groups[k]);
    }
    if (run.start == 8) return out;
    *out++ = ':';
    *out++ = ':';
    for (int k = run.start + run.length; k < 8; ++k) {
        if (k > run.start + run.length) *out++ = ':';
        write_group(groups[k]);
    }
    return out;
}

void append_ipv6_address(std::string& out, Address6 address) {
    // The longest text has 39 characters, eight groups of four and seven colons. No NUL is
    // written; the returned end marks where the text stops.
    char text[kIpv6TextRoom];
    out.append(text, write_ipv6_address(text, address));
}

std::string ipv6_address_text(Address6 address) {
    std::string text;
    append_ipv6_address(text, address);
    return text;
}

}  // namespace quarnel
