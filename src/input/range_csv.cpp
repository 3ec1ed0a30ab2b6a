#include "input/range_csv.h"

#include <cstdint>
#include <string>

#include "input/csv_address.h"
#include "input/ipv6_address.h"
#include "platform/byte_case.h"

namespace quarnel {
namespace {

// Empty, "-" and "ZZ" stand for no country. Inline: every row asks it.
[[gnu::always_inline]] inline bool names_no_country(std::string_view label) {
    return label.empty() || label == "-" ||
           (label.size() == 2 && to_upper_byte(label[0]) == 'Z' && to_upper_byte(label[1]) == 'Z');
}

// Kept apart, so that the reading of IPv4 rows stays as small as it was,
// and as fast.
[[gnu::noinline]] void convert_ipv6_row(std::string_view first_text, std::string_view last_text,
                                        std::string_view country, ConvertedBlocks& out, LineVerdict& verdict) {
    Address6 first = 0, last = 0;
    if (!read_ipv6_address(first_text, first) || !read_ipv6_address(last_text, last) || first > last) {
        verdict.invalid = true;
        return;
    }
    std::string scratch;
    const std::string_view label = cleaned_label(country, scratch);
    if (!names_no_country(label)) out.add6(first, last, label);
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
        if (looks_like_ipv6(first_text) && looks_like_ipv6(last_text)) {
            // An IPv6 row, read only by a set that keeps IPv6 blocks.
            verdict.kind = LineVerdict::range;
            if (out.keeps_ipv6()) convert_ipv6_row(first_text, last_text, country, out, verdict);
        }
        return verdict;
    }
    if (first > last) return verdict;
    verdict.kind = LineVerdict::range;
    // The label as the record would hold it tells whether it names a country.
    std::string scratch;
    const std::string_view label = cleaned_label(country, scratch);
    if (!names_no_country(label)) add_block_record(verdict, out, first, last, label);
    return verdict;
}

}  // namespace quarnel
