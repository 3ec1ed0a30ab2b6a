/*
 * Formats numbers as text for messages, without using a locale. plain_number() takes the digits
 * and exponent from scientific notation and places the point itself; grouped_number() inserts
 * commas into an integer's digits.
 */
#include "console/number_form.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace quarnel {

std::string plain_number(double value) {
    // Negative zero, NaN and the infinities also come out as "0".
    if (value == 0 || !std::isfinite(value)) return "0";
    // Round to 15 significant digits: d.dddddddddddddde+x
    char buffer[64];
    // Precision 14 plus the digit before the point makes 15 significant digits.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::abs(value), std::chars_format::scientific, 14);
    std::string scientific(buffer, end);
    std::size_t e = scientific.find('e');
    // Skips the point at index 1: 1234.5 gives "1.23450000000000e+03", so digits end as "12345"
    // with exponent 3.
    std::string digits = scientific.substr(0, 1) + scientific.substr(2, e - 2);
    int exponent = std::atoi(scientific.c_str() + e + 1);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string result = value < 0 ? "-" : "";
    int integer_digits = exponent + 1;
    // Zero or less means a whole number lacking that many zeros: 1200 has digits "12", four
    // integer digits, so -2 appends "00".
    int fraction_digits = static_cast<int>(digits.size()) - integer_digits;
    if (fraction_digits <= 0 && integer_digits <= 15) {
        result += digits;
        result.append(static_cast<std::size_t>(-fraction_digits), '0');
    } else if (fraction_digits > 0 && fraction_digits <= 15) {
        if (integer_digits > 0) {
            result += digits.substr(0, static_cast<std::size_t>(integer_digits));
            result += '.';
            result += digits.substr(static_cast<std::size_t>(integer_digits));
        } else {
            result += '.';
            // For 0.05, integer_digits is -1, so one zero precedes the "5": ".05".
            result.append(static_cast<std::size_t>(-integer_digits), '0');
            result += digits;
        }
    } else {
        result += digits[0];
        if (digits.size() > 1) {
            result += '.';
            result.append(digits, 1, std::string::npos);
        }
        result += exponent < 0 ? "E-" : "E+";
        result += std::to_string(std::abs(exponent));
    }
    return result;
}

std::string grouped_number(std::int64_t value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string result;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // For 1234567 commas fall before i = 1 and i = 4, where 6 and 3 digits remain; i > 0 keeps
        // "123" from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) result += ',';
        result += digits[i];
    }
    return value < 0 ? "-" + result : result;
}

}  // namespace quarnel
