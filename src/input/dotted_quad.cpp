#include "input/dotted_quad.h"

#include <cmath>

#include "input/number_reader.h"

namespace quarnel {
namespace {

// The four fields weighted by 2^24, 2^16, 2^8 and 1, summed exactly and
// brought to the nearest integer, halves to even, modulo 2^32. Each term is
// held in fixed point with 64 fraction bits, modulo 2^128, which keeps the
// low 32 bits of the whole part and the fraction exact. False when a term is
// not finite, reaches 2^63, or has bits below 2^-64.
bool exact_weighted_sum(const double (&values)[4], std::uint32_t& result) {
    static constexpr int kWeightBits[4] = {24, 16, 8, 0};
    unsigned __int128 sum = 0;
    for (int k = 0; k < 4; ++k) {
        if (!std::isfinite(values[k])) return false;
        if (values[k] == 0) continue;
        const double term = std::ldexp(values[k], kWeightBits[k]);
        if (std::fabs(term) >= 0x1p63) return false;
        int exponent = 0;
        auto significand = static_cast<std::int64_t>(std::ldexp(std::frexp(term, &exponent), 53));
        int shift = exponent - 53 + 64;
        while (shift < 0 && significand % 2 == 0) {
            significand /= 2;
            ++shift;
        }
        if (shift < 0) return false;
        const auto magnitude = static_cast<unsigned __int128>(significand < 0 ? -significand : significand) << shift;
        sum += significand < 0 ? -magnitude : magnitude;
    }
    const std::uint64_t fraction = static_cast<std::uint64_t>(sum);
    auto whole = static_cast<std::uint64_t>(sum >> 64);
    constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
    if (fraction > kHalf || (fraction == kHalf && (whole & 1) != 0)) ++whole;
    result = static_cast<std::uint32_t>(whole);
    return true;
}

}  // namespace

std::uint32_t dotted_to_number(std::string_view text) {
    // The usual dotted quad: digits and at most three dots, no field longer
    // than nine digits, read in one pass.
    static constexpr std::int64_t kWeight[4] = {16777216, 65536, 256, 1};
    {
        std::int64_t sum = 0, value = 0;
        int field_index = 0, digits = 0;
        bool plain = true;
        for (char c : text) {
            if (c >= '0' && c <= '9' && digits < 9) {
                value = value * 10 + (c - '0');
                ++digits;
            } else if (c == '.' && field_index < 3) {
                sum += value * kWeight[field_index++];
                value = 0;
                digits = 0;
            } else {
                plain = false;
                break;
            }
        }
        if (plain) {
            sum += value * kWeight[field_index];
            return static_cast<std::uint32_t>(static_cast<std::uint64_t>(sum) & 0xFFFFFFFFu);
        }
    }
    std::string_view fields[4];
    std::size_t pos = 0;
    for (int k = 0; k < 4; ++k) {
        std::size_t dot = text.find('.', pos);
        if (dot == std::string_view::npos) {
            if (pos <= text.size()) fields[k] = text.substr(pos);
            pos = text.size() + 1;
            break;
        }
        fields[k] = text.substr(pos, dot - pos);
        pos = dot + 1;
    }
    double values[4];
    for (int k = 0; k < 4; ++k) values[k] = read_number(fields[k]);
    std::uint32_t exact = 0;
    if (exact_weighted_sum(values, exact)) return exact;

    // Terms past 2^63 or with bits below 2^-64: as near as a long double gets.
    long double total = 0;
    for (int k = 0; k < 4; ++k) total += static_cast<long double>(values[k]) * kWeight[k];
    if (!std::isfinite(total)) return 0;
    long double rounded = std::nearbyint(total);
    long double low = std::fmod(rounded, 4294967296.0L);
    if (low < 0) low += 4294967296.0L;
    return static_cast<std::uint32_t>(low);
}

void append_dotted(std::string& out, std::uint32_t address) {
    char text[16];
    out.append(text, static_cast<std::size_t>(write_dotted(text, address) - text));
}

}  // namespace quarnel
