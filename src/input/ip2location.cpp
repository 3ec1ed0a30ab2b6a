#include "input/ip2location.h"

#include <cstdint>

#include "input/csv_address.h"

namespace quarnel {
namespace {

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The IPv6 edition's numbers go up to 2^128 - 1.
bool is_ip_number(std::string_view text) {
    return is_decimal(text) && !decimal_above(text, "340282366920938463463374607431768211455");
}

}  // namespace

LineVerdict convert_ip2location_row(const CsvFields& fields, ConvertedBlocks& out) {
    return convert_ip2location_row(fields[0], fields[1], fields[2], out);
}

LineVerdict convert_ip2location_row(std::string_view from, std::string_view to, std::string_view code,
                                    ConvertedBlocks& out) {
    LineVerdict verdict;
    verdict.kind = LineVerdict::unknown;
    if (!is_ip_number(from) || !is_ip_number(to) || decimal_above(from, to)) return verdict;
    if (!(code == "-" || (code.size() == 2 && is_letter(code[0]) && is_letter(code[1])))) return verdict;
    verdict.kind = LineVerdict::ip2location;
    std::uint32_t first = 0, last = 0;
    if (code == "-" || !read_address_number(from, first) || !read_address_number(to, last)) return verdict;
    add_block_record(verdict, out, first, last, code);
    return verdict;
}

}  // namespace quarnel
