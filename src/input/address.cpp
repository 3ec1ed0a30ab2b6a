/*
 * Converts 32-bit addresses to and from text, as dotted quads and as fields of a block record.
 * Reading a record chains field, read_number and low_32_bits, so text becomes a double before it
 * becomes 32 bits. dotted_to_number tries integer arithmetic first and turns to read_number and
 * exact_weighted_sum when a field is not a short run of digits. Writing fills buffers sized
 * beforehand through write_dotted and put_ten_digits. The functions share no mutable state and can
 * be called in any order.
 */
#include "input/address.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/byte_case.h"

namespace quarnel {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Accumulates in a double, so a very long literal grows to infinity instead of wrapping round.
// Reading stops at the first character that is no digit of the base, and no digits at all give 0.
double read_radix(std::string_view digits, int base) {
    double value = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else break;
        // Letters were decoded as 10 to 15 whatever the base, so this test also ends a binary or
        // octal literal: "102" in base 2 stops at the 2 and gives 2.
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
    // Without a point, find returns npos and min puts the point at the end of the mantissa: for
    // "120e3" it is 3, the first digit is at 0, so the order is 2 before the exponent adds 3.
    std::size_t point = std::min(number.find('.'), mantissa_end);
    std::size_t first = number.find_first_of("123456789");
    // A mantissa of zeros has no significant digit; a hit at or past its end belongs to the
    // exponent.
    if (first >= mantissa_end) return 0;
    std::int64_t order =
        first < point ? static_cast<std::int64_t>(point - first) - 1 : -static_cast<std::int64_t>(first - point);
    if (e != std::string::npos) {
        std::int64_t exponent = 0;
        // The cap at 2^30 keeps the multiplication by ten inside 64 bits however many exponent
        // digits follow.
        for (std::size_t j = e + 1; j < number.size(); ++j)
            if (is_digit(number[j])) exponent = std::min<std::int64_t>(exponent * 10 + (number[j] - '0'), 1 << 30);
        // Reading one past the "e" is in range because read_number appends an exponent only when
        // it has a digit.
        order += number[e + 1] == '-' ? -exponent : exponent;
    }
    return order;
}

}  // namespace

double read_number(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    // Tested before the sign, so "-&H10" is not a radix literal and reads as zero.
    if (i < n && text[i] == '&') {
        std::string_view rest = text.substr(i + 1);
        if (rest.empty()) return 0;
        switch (rest[0]) {
            case 'H': case 'h': return read_radix(rest.substr(1), 16);
            case 'O': case 'o': case 'Q': case 'q': return read_radix(rest.substr(1), 8);
            case 'B': case 'b': return read_radix(rest.substr(1), 2);
            // No base letter: the first character is itself a digit candidate, so it is passed on,
            // and "&17" gives 15 while "&X1" gives 0.
            default: return read_radix(rest, 8);
        }
    }

    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Whole numbers of up to 18 digits, the usual case, are read exactly here.
    std::size_t digits_begin = i;
    std::uint64_t whole = 0;
    while (i < n && is_digit(text[i]) && i - digits_begin < 18) whole = whole * 10 + (text[i++] - '0');
    // The fast path ends here unless a nineteenth digit, a point or an exponent letter follows.
    // Text without digits, such as "abc", also leaves here with 0.
    if (i == n || (!is_digit(text[i]) && text[i] != '.' && text[i] != 'E' && text[i] != 'e' &&
                   text[i] != 'D' && text[i] != 'd')) {
        double value = static_cast<double>(whole);
        return negative ? -value : value;
    }

    // Anything else: collect the number's text and let from_chars round it.
    i = digits_begin;
    // The text is rebuilt because from_chars does not know D as an exponent letter; the sign is
    // kept apart in `negative`.
    std::string number;
    std::size_t mantissa_digits = 0;
    while (i < n && is_digit(text[i])) { number += text[i++]; ++mantissa_digits; }
    if (i < n && text[i] == '.') {
        number += text[i++];
        while (i < n && is_digit(text[i])) { number += text[i++]; ++mantissa_digits; }
    }
    if (mantissa_digits == 0) return 0;
    if (i < n && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
        // Looks ahead with its own index, so an exponent letter without digits is dropped and
        // "1e+" reads 1.
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < n && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
        std::size_t exponent_begin = j;
        while (j < n && is_digit(text[j])) exponent += text[j++];
        if (j > exponent_begin) number += exponent;
    }
    double value = 0;
    auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // from_chars leaves `value` untouched in this case and does not say which way the range was
    // missed.
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: the magnitude decides.
        value = decimal_order(number) < 0 ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return negative ? -value : value;
}

std::uint32_t low_32_bits(double value) {
    // Must come first: fmod of an infinity is NaN, and casting that to an integer is undefined.
    if (!std::isfinite(value)) return 0;
    double rounded = std::nearbyint(value);
    double low = std::fmod(rounded, 4294967296.0);
    // fmod keeps the sign of its first argument, so -1 stays -1 here and becomes 4294967295. The
    // cast then sees a value from 0 to below 2^32.
    if (low < 0) low += 4294967296.0;
    return static_cast<std::uint32_t>(low);
}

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
        // Scaling by a power of two loses no bits; an overflow becomes infinity and fails the next
        // test.
        const double term = std::ldexp(values[k], kWeightBits[k]);
        if (std::fabs(term) >= 0x1p63) return false;
        int exponent = 0;
        // frexp gives a fraction from 0.5 to below 1, so 53 more bits make the significand a whole
        // number.
        auto significand = static_cast<std::int64_t>(std::ldexp(std::frexp(term, &exponent), 53));
        // Places the significand in fixed point: 0.5 has exponent 0 and significand 2^52, and a
        // shift of 11 gives 2^63, half of one unit.
        int shift = exponent - 53 + 64;
        // Trailing zero bits can go without loss. For 2^-64 the shift starts at -52, and 52
        // halvings leave 1 with shift 0.
        while (shift < 0 && significand % 2 == 0) {
            significand /= 2;
            ++shift;
        }
        if (shift < 0) return false;
        const auto magnitude = static_cast<unsigned __int128>(significand < 0 ? -significand : significand) << shift;
        // Negation wraps modulo 2^128, so the upper half holds the sum rounded down and the
        // fraction stays positive: 256 - 0.5 is 255 and a half, which rounds to the even 256.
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
    {
        static constexpr std::int64_t kWeight[4] = {16777216, 65536, 256, 1};
        std::int64_t sum = 0, value = 0;
        int field_index = 0, digits = 0;
        bool plain = true;
        for (char c : text) {
            if (c >= '0' && c <= '9' && digits < 9) {
                value = value * 10 + (c - '0');
                ++digits;
            } else if (c == '.' && field_index < 3) {
                // An empty field adds 0, so "1..3.4" keeps its later fields in place.
                sum += value * kWeight[field_index++];
                value = 0;
                digits = 0;
            } else {
                plain = false;
                break;
            }
        }
        if (plain) {
            // The last field has no dot after it and is added here; "10" becomes 10 * 16777216 =
            // 167772160.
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
    // Plain digit fields of up to nine digits: exact integer arithmetic.
    std::int64_t sum = 0;
    bool plain = true;
    static constexpr std::int64_t kWeights[4] = {16777216, 65536, 256, 1};
    for (int k = 0; k < 4 && plain; ++k) {
        std::string_view f = fields[k];
        if (f.size() > 9) { plain = false; break; }
        std::int64_t v = 0;
        for (char c : f) {
            // Leaves the digit loop only; the partial value still enters `sum`, which is then
            // discarded because `plain` is false.
            if (!is_digit(c)) { plain = false; break; }
            v = v * 10 + (c - '0');
        }
        sum += v * kWeights[k];
    }
    if (plain) return static_cast<std::uint32_t>(static_cast<std::uint64_t>(sum) & 0xFFFFFFFFu);

    double values[4];
    // Dots separate fields, so a fraction can arise only from a negative exponent, as in "5E-1".
    for (int k = 0; k < 4; ++k) values[k] = read_number(fields[k]);
    std::uint32_t exact = 0;
    if (exact_weighted_sum(values, exact)) return exact;

    // Terms past 2^63 or with bits below 2^-64: as near as a long double gets.
    long double total = 0;
    for (int k = 0; k < 4; ++k) total += static_cast<long double>(values[k]) * kWeights[k];
    if (!std::isfinite(total)) return 0;
    long double rounded = std::nearbyint(total);
    long double low = std::fmod(rounded, 4294967296.0L);
    if (low < 0) low += 4294967296.0L;
    return static_cast<std::uint32_t>(low);
}

// Writes no terminating NUL, so the returned end is the one record of the length.
char* write_dotted(char* out, std::uint32_t address) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        unsigned octet = (address >> shift) & 0xFF;
        if (octet >= 100) *out++ = static_cast<char>('0' + octet / 100);
        // Tests the octet, not the digit, so the inner zero of 105 is written.
        if (octet >= 10) *out++ = static_cast<char>('0' + octet / 10 % 10);
        *out++ = static_cast<char>('0' + octet % 10);
        if (shift > 0) *out++ = '.';
    }
    return out;
}

void append_dotted(std::string& out, std::uint32_t address) {
    // Four octets of three digits and three dots are the longest result.
    char text[15];
    out.append(text, static_cast<std::size_t>(write_dotted(text, address) - text));
}

std::string number_to_dotted(std::uint32_t address) {
    std::string result;
    append_dotted(result, address);
    return result;
}

namespace {

// Fills from the right, two digits a step. 167772160 yields 60, 21, 77, 67 and 01; once the value
// runs out, the remaining pairs are "00", which gives the leading zeros.
void put_ten_digits(char* text, std::uint32_t value) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    for (int k = 8; k >= 0; k -= 2) {
        unsigned pair = value % 100;
        value /= 100;
        text[k] = kPairs[2 * pair];
        text[k + 1] = kPairs[2 * pair + 1];
    }
}

}  // namespace

void append_ten_digits(std::string& out, std::uint32_t address) {
    char text[10];
    put_ten_digits(text, address);
    out.append(text, 10);
}

void append_block_record(std::string& out, std::uint32_t start, std::uint32_t end, std::string_view label) {
    const std::size_t at = out.size();
    // Two ten-digit numbers and two bars make 22. The pointer is taken after the resize, which may
    // move the buffer, so `label` must not view `out`.
    out.resize(at + 22 + label.size());
    char* p = out.data() + at;
    put_ten_digits(p, start);
    p[10] = '|';
    put_ten_digits(p + 11, end);
    p[21] = '|';
    for (std::size_t k = 0; k < label.size(); ++k) p[22 + k] = to_upper_byte(label[k]);
}

std::string form_block_record(std::uint32_t start, std::uint32_t end, std::string_view label) {
    std::string record;
    append_block_record(record, start, end, label);
    return record;
}

// Returns a view into `text` without copying. An n below 1 acts like 1.
std::string_view field(std::string_view text, char delimiter, int n) {
    std::size_t begin = 0;
    for (int k = 1; k < n; ++k) {
        std::size_t at = text.find(delimiter, begin);
        if (at == std::string_view::npos) return {};
        begin = at + 1;
    }
    std::size_t at = text.find(delimiter, begin);
    return text.substr(begin, at == std::string_view::npos ? std::string_view::npos : at - begin);
}

// The label is a view into `record`, which must outlive the result. A fourth field is ignored.
BlockFields read_block_record(std::string_view record) {
    BlockFields fields;
    fields.start = low_32_bits(read_number(field(record, '|', 1)));
    fields.end = low_32_bits(read_number(field(record, '|', 2)));
    fields.label = field(record, '|', 3);
    return fields;
}

}  // namespace quarnel
