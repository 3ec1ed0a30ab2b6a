// The number reader and the dotted-quad conversions on arbitrary text.
//
// Besides running clean under the sanitizers, the results are checked
// against models that share no code with the reader: decimal numbers
// against strtod on the same digits, radix literals against plain integer
// arithmetic, dotted quads against exact 128-bit arithmetic.

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "record_forms.h"

namespace quarnel::fuzz {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

std::size_t skip_leading(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    return i;
}

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// "&H1F", "&O17", "&Q17", "&B101", "&17": the digits valid in the base, up
// to the first one that is not.
void check_radix(std::string_view text, double value) {
    std::string_view rest = text.substr(1);
    int base = 8;
    if (!rest.empty()) {
        switch (rest[0]) {
            case 'H':
            case 'h':
                base = 16;
                rest.remove_prefix(1);
                break;
            case 'O':
            case 'o':
            case 'Q':
            case 'q':
                base = 8;
                rest.remove_prefix(1);
                break;
            case 'B':
            case 'b':
                base = 2;
                rest.remove_prefix(1);
                break;
            default:
                break;
        }
    }
    std::uint64_t exact = 0;
    bool fits = true;
    for (char c : rest) {
        int d = digit_value(c);
        if (d >= base) break;
        if (exact > (std::uint64_t{1} << 52) / static_cast<unsigned>(base)) fits = false;
        exact = exact * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    }
    require(value >= 0, "a radix literal read as a negative number", shown(text));
    // Below 2^52 every step of the accumulation is exact.
    if (fits && exact < (std::uint64_t{1} << 52))
        require(value == static_cast<double>(exact), "radix literal misread",
                shown(text) + " read " + std::to_string(value) + ", expected " + std::to_string(exact));
}

// Sign, digits with an optional fraction, an optional exponent (E, e, D or
// d, then an optional sign and at least one digit): the same text handed to
// strtod gives the value the reader must give.
void check_decimal(std::string_view text, double value) {
    std::size_t i = 0;
    std::string number;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) number += text[i++];
    std::size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) number += text[i++], ++digits;
    if (i < text.size() && text[i] == '.') {
        number += text[i++];
        while (i < text.size() && is_digit(text[i])) number += text[i++], ++digits;
    }
    if (digits == 0) {
        require(value == 0, "a text without digits read as a number", shown(text));
        return;
    }
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
        std::size_t exponent_digits = 0;
        while (j < text.size() && is_digit(text[j])) exponent += text[j++], ++exponent_digits;
        if (exponent_digits > 0) number += exponent;
    }
    errno = 0;
    const double expected = std::strtod(number.c_str(), nullptr);
    const std::string detail = shown(text) + " read " + std::to_string(value) + ", strtod(\"" + number + "\") gives " +
                               std::to_string(expected);
    if (std::isinf(expected)) {
        require(value == expected, "a number too large for a double must read as infinite", detail);
    } else if (expected != 0 && std::fabs(expected) < DBL_MIN) {
        // Below the normal range the reader may give 0 or the denormal.
        require(value == 0 || value == expected, "a tiny number misread", detail);
    } else {
        require(value == expected, "decimal number misread", detail);
    }
}

void check_read_number(std::string_view text) {
    const double value = read_number(text);
    require(!std::isnan(value), "read_number gave NaN", shown(text));
    low_32_bits(value);
    std::string_view rest = text.substr(skip_leading(text));
    if (!rest.empty() && rest[0] == '&')
        check_radix(rest, value);
    else
        check_decimal(rest, value);
}

// The significant digits of a field's mantissa, from its first to its last
// digit that is not 0.
std::size_t significant_digits(std::string_view field) {
    std::string_view rest = field.substr(skip_leading(field));
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) rest.remove_prefix(1);
    std::size_t first = std::string_view::npos, last = 0, count = 0;
    for (std::size_t i = 0; i < rest.size() && (is_digit(rest[i]) || rest[i] == '.'); ++i) {
        if (rest[i] == '.' || rest[i] == '0') continue;
        if (first == std::string_view::npos) first = i;
        last = i;
    }
    for (std::size_t i = first; first != std::string_view::npos && i <= last; ++i) count += is_digit(rest[i]);
    return count;
}

// The exact dotted-quad value: the four fields' numbers, weighted, summed
// without rounding and then brought to the nearest integer, halves to even.
// Each term m * 2^e (m the 53-bit significand) is held in 128-bit fixed point
// with 62 fraction bits. Not compared: inputs whose terms do not fit that,
// whose sum leaves the signed 64-bit range, or with a field of more than 18
// significant digits (there any 32-bit value will do).
void check_dotted(std::string_view text) {
    const std::uint32_t got = dotted_to_number(text);

    std::string_view fields[4];
    std::size_t pos = 0;
    for (int k = 0; k < 4 && pos <= text.size(); ++k) {
        std::size_t dot = text.find('.', pos);
        fields[k] = text.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
        pos = dot == std::string_view::npos ? text.size() + 1 : dot + 1;
    }
    constexpr int kFractionBits = 62;
    static constexpr int kWeightBits[4] = {24, 16, 8, 0};
    __int128 sum = 0;
    for (int k = 0; k < 4; ++k) {
        if (significant_digits(fields[k]) > 18) return;
        const double v = read_number(fields[k]);
        if (!std::isfinite(v) || std::fabs(std::ldexp(v, kWeightBits[k])) >= 0x1p62) return;
        if (v == 0) continue;
        int exponent = 0;
        auto significand = static_cast<std::int64_t>(std::ldexp(std::frexp(v, &exponent), 53));
        exponent -= 53;
        while (significand % 2 == 0) significand /= 2, ++exponent;
        const int shift = exponent + kWeightBits[k] + kFractionBits;
        if (shift < 0) return;
        sum += static_cast<__int128>(significand) * (static_cast<__int128>(1) << shift);
    }
    const __int128 unit = static_cast<__int128>(1) << kFractionBits;
    __int128 whole = sum >= 0 ? sum / unit : -((-sum + unit - 1) / unit);  // floor
    const __int128 fraction = sum - whole * unit;
    if (fraction * 2 > unit || (fraction * 2 == unit && (whole & 1) != 0)) ++whole;
    if (whole >= (static_cast<__int128>(1) << 63) || whole < -(static_cast<__int128>(1) << 63)) return;
    const auto expected = static_cast<std::uint32_t>(static_cast<unsigned __int128>(whole) & 0xFFFFFFFFu);
    require(got == expected, "dotted_to_number misread",
            shown(text) + " gave " + std::to_string(got) + ", expected " + std::to_string(expected));
}

// Any four bytes as an address: the dotted quad is canonical and reads back.
void check_round_trip(const std::uint8_t* data, std::size_t size) {
    std::uint32_t address = 0;
    for (std::size_t k = 0; k < 4 && k < size; ++k) address = address << 8 | data[k];
    const std::string dotted = number_to_dotted(address);
    std::uint32_t rebuilt = 0;
    int octets = 0;
    std::size_t i = 0;
    while (i <= dotted.size()) {
        std::size_t dot = dotted.find('.', i);
        std::string octet = dotted.substr(i, dot == std::string::npos ? std::string::npos : dot - i);
        require(!octet.empty() && octet.size() <= 3 && (octet.size() == 1 || octet[0] != '0'),
                "number_to_dotted wrote an octet that is not canonical", dotted);
        for (char c : octet) require(is_digit(c), "number_to_dotted wrote a non-digit", dotted);
        const int value = std::stoi(octet);
        require(value <= 255, "number_to_dotted wrote an octet above 255", dotted);
        rebuilt = rebuilt << 8 | static_cast<std::uint32_t>(value);
        ++octets;
        if (dot == std::string::npos) break;
        i = dot + 1;
    }
    require(octets == 4 && rebuilt == address, "number_to_dotted lost the address", dotted);
    require(dotted_to_number(dotted) == address, "dotted_to_number(number_to_dotted(n)) is not n", dotted);
    std::string ten;
    append_ten_digits(ten, address);
    require(ten.size() == 10 && read_number(ten) == address, "the ten-digit form does not read back", ten);
}

}  // namespace
}  // namespace quarnel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarnel::fuzz;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_read_number(text);
    check_dotted(text);
    check_round_trip(data, size);
    return 0;
}
