/*
 * Appends a block record to a string by growing it once and writing the digits, bars and
 * upper-cased label in place.
 */
#include "input/block_record.h"

#include "platform/byte_case.h"

namespace quarnel {
namespace {

void put_ten_digits(char* text, std::uint32_t value) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    // Works from the last pair to the first, so 5 gives "05" and then four times "00".
    for (int k = 8; k >= 0; k -= 2) {
        unsigned pair = value % 100;
        value /= 100;
        text[k] = kPairs[2 * pair];
        text[k + 1] = kPairs[2 * pair + 1];
    }
}

}  // namespace

void append_block_record(std::string& out, std::uint32_t start, std::uint32_t end, std::string_view label) {
    const std::size_t at = out.size();
    // Ten digits, a bar, ten digits and a bar take 22 bytes.
    out.resize(at + 22 + label.size());
    char* p = out.data() + at;
    put_ten_digits(p, start);
    p[10] = '|';
    put_ten_digits(p + 11, end);
    p[21] = '|';
    for (std::size_t k = 0; k < label.size(); ++k) p[22 + k] = to_upper_byte(label[k]);
}

}  // namespace quarnel
