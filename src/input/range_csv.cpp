#include "input/range_csv.h"

#include <cstdint>

#include "input/csv_address.h"
#include "platform/byte_case.h"

namespace quarnel {
namespace {

// Empty, "-" and "ZZ" stand for no country.
bool names_no_country(std::string_view label) {
    return label.empty() || label == "-" ||
           (label.size() == 2 && to_upper_byte(label[0]) == 'Z' && to_upper_byte(label[1]) == 'Z');
}

}  // namespace

LineVerdict convert_range_row(const CsvFields& fields, ConvertedBlocks& out) {
    return convert_range_row(fields[0], fields[1], fields[2], out);
}

LineVerdict convert_range_row(std::string_view first_text, std::string_view last_text, std::string_view country,
                              ConvertedBlocks& out) {
    LineVerdict verdict;
    verdict.kind = LineVerdict::unknown;
    std::uint32_t first = 0, last = 0;
    const bool dotted = read_dotted_quad(first_text, first) && read_dotted_quad(last_text, last);
    if (!dotted && !(read_address_number(first_text, first) && read_address_number(last_text, last))) {
        if (is_ipv6_text(first_text, false) && is_ipv6_text(last_text, false)) verdict.kind = LineVerdict::range;
        return verdict;
    }
    if (first > last) return verdict;
    verdict.kind = LineVerdict::range;
    if (!names_no_country(country)) add_block_record(verdict, out, first, last, country);
    return verdict;
}

}  // namespace quarnel
