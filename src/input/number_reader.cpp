/*
 * Turns the front of a text into a double along one of three paths. After leading blanks, an
 * ampersand leads to read_radix, which sums digits in the given base; a number of at most 18
 * digits without fraction or exponent is built as an integer; the rest is rewritten into text that
 * from_chars accepts. When from_chars finds that number out of range, decimal_order decides
 * between zero and infinity.
 */
#include "input/number_reader.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <string>

namespace quarnel {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The sum is kept as a double, so a long run of digits grows to infinity where an integer would
// wrap.
double read_radix(std::string_view digits, int base) {
    double value = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        // In base 2 the digits 102 stop at the 2 and give 1 * 2 + 0 = 2.
        if (d >= base) break;
        value = value * base + d;
    }
    return value;
}

// The power of ten of the first significant digit of a decimal text as
// read_number collects it ("0.012" gives -2, "120e3" gives 5).
std::int64_t decimal_order(const std::string& number) {
    std::size_t e = number.find('e');
    std::size_t mantissa_end = e == std::string::npos ? number.size() : e;
    std::size_t point = std::min(number.find('.'), mantissa_end);
    std::size_t first = number.find_first_of("123456789");
    // The mantissa is all zeros: in "0e5" the first hit is the 5, which belongs to the exponent.
    if (first >= mantissa_end) return 0;
    std::int64_t order =
        first < point ? static_cast<std::int64_t>(point - first) - 1 : -static_cast<std::int64_t>(first - point);
    if (e != std::string::npos) {
        std::int64_t exponent = 0;
        // The cap keeps a very long exponent from overflowing the integer, while staying huge
        // enough to decide the sign of the order for ordinary mantissa lengths.
        for (std::size_t j = e + 1; j < number.size(); ++j)
            if (is_digit(number[j])) exponent = std::min<std::int64_t>(exponent * 10 + (number[j] - '0'), 1 << 30);
        order += number[e + 1] == '-' ? -exponent : exponent;
    }
    return order;
}

}  // namespace

double read_number(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    if (i < n && text[i] == '&') {
        std::string_view rest = text.substr(i + 1);
        if (rest.empty()) return 0;
        switch (rest[0]) {
            case 'H':
            case 'h':
                return read_radix(rest.substr(1), 16);
            case 'O':
            case 'o':
            case 'Q':
            case 'q':
                return read_radix(rest.substr(1), 8);
            case 'B':
            case 'b':
                return read_radix(rest.substr(1), 2);
            default:
                // No base letter to skip, so the first byte is read too: "&17" gives 1 * 8 + 7 =
                // 15.
                return read_radix(rest, 8);
        }
    }

    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Whole numbers of up to 18 digits, the usual case, are read exactly here.
    std::size_t digits_begin = i;
    // Eighteen digits stay below 10^18 and fit; a 19th digit fails the test below and sends the
    // text to from_chars.
    std::uint64_t whole = 0;
    while (i < n && is_digit(text[i]) && i - digits_begin < 18) whole = whole * 10 + (text[i++] - '0');
    if (i == n || (!is_digit(text[i]) && text[i] != '.' && text[i] != 'E' && text[i] != 'e' && text[i] != 'D' &&
                   text[i] != 'd')) {
        double value = static_cast<double>(whole);
        return negative ? -value : value;
    }

    // Anything else: collect the number's text and let from_chars round it.
    i = digits_begin;
    // The sign stays out of this text, since from_chars takes no leading plus; it is applied at
    // the end.
    std::string number;
    std::size_t mantissa_digits = 0;
    while (i < n && is_digit(text[i])) {
        number += text[i++];
        ++mantissa_digits;
    }
    if (i < n && text[i] == '.') {
        number += text[i++];
        while (i < n && is_digit(text[i])) {
            number += text[i++];
            ++mantissa_digits;
        }
    }
    if (mantissa_digits == 0) return 0;
    if (i < n && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
        std::size_t j = i + 1;
        // D and d become e here, because from_chars does not know them as exponent letters.
        std::string exponent = "e";
        if (j < n && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
        std::size_t exponent_begin = j;
        while (j < n && is_digit(text[j])) exponent += text[j++];
        // Without digits the exponent is dropped, so "1e+" reads as 1.
        if (j > exponent_begin) number += exponent;
    }
    double value = 0;
    auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: the magnitude decides.
        value = decimal_order(number) < 0 ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return negative ? -value : value;
}

}  // namespace quarnel
