/*
 * Turns address text into 32-bit numbers or refuses it, without trimming spaces or accepting
 * trailing text. read_ipv4_network cuts its text at the slash and hands the front to
 * read_dotted_quad, while read_address_number runs is_decimal and then decimal_above before it
 * does any arithmetic. Output parameters are written only after the last check, so a false return
 * leaves the caller's values as they were.
 */
#include "input/csv_address.h"

namespace quarnel {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The last digit stays, so "000" becomes "0" and not an empty text.
std::string_view without_leading_zeros(std::string_view digits) {
    while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
    return digits;
}

}  // namespace

bool read_dotted_quad(std::string_view text, std::uint32_t& address) {
    // Shortest and longest: 0.0.0.0 and 255.255.255.255.
    if (text.size() < 7 || text.size() > 15) return false;
    const char* p = text.data();
    const char* const end = p + text.size();
    std::uint32_t value = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (p == end || *p != '.') return false;
            ++p;
        }
        std::uint32_t octet = 0;
        int digits = 0;
        for (; digits < 3 && p != end; ++digits, ++p) {
            // A character below '0' wraps round to a huge unsigned value, so the one test against
            // 9 refuses both sides of the digit range.
            const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
            if (digit > 9) break;
            octet = octet * 10 + digit;
        }
        if (digits == 0 || octet > 255) return false;
        value = value << 8 | octet;
    }
    // A fourth digit, as in 1.2.3.0004, is left unread by the loop and refused here.
    if (p != end) return false;
    address = value;
    return true;
}

bool is_decimal(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!is_digit(c)) return false;
    return true;
}

bool decimal_above(std::string_view a, std::string_view b) {
    a = without_leading_zeros(a);
    b = without_leading_zeros(b);
    // Without leading zeros the longer number is the greater, and equal lengths compare digit by
    // digit, so no length can overflow.
    if (a.size() != b.size()) return a.size() > b.size();
    return a > b;
}

bool read_address_number(std::string_view text, std::uint32_t& address) {
    if (!is_decimal(text) || decimal_above(text, "4294967295")) return false;
    std::uint64_t value = 0;
    for (char c : text) value = value * 10 + static_cast<std::uint64_t>(c - '0');
    address = static_cast<std::uint32_t>(value);
    return true;
}

bool read_ipv4_network(std::string_view text, std::uint32_t& first, std::uint32_t& last) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view length_text = text.substr(slash + 1);
    std::uint32_t address = 0;
    if (!read_dotted_quad(text.substr(0, slash), address)) return false;
    if (length_text.empty() || length_text.size() > 2 || !is_decimal(length_text)) return false;
    const int length =
        length_text.size() == 1 ? length_text[0] - '0' : (length_text[0] - '0') * 10 + length_text[1] - '0';
    if (length > 32) return false;
    // For /24 this is (1 << 8) - 1 = 255, the low eight bits. Length 0 stands apart because
    // shifting a 32-bit value by 32 is undefined.
    const std::uint32_t host = length == 0 ? 0xFFFFFFFFu : (std::uint32_t{1} << (32 - length)) - 1;
    if ((address & host) != 0) return false;
    first = address;
    last = address | host;
    return true;
}

bool looks_like_ipv6(std::string_view text) {
    return text.find(':') != std::string_view::npos;
}

}  // namespace quarnel
