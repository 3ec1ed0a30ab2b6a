#include "input/ip2location.h"

#include <cstdint>

#include "input/csv_address.h"
#include "input/ipv6_address.h"

namespace quarnel {
namespace {

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The IPv6 edition's numbers go up to 2^128 - 1.
bool is_ip_number(std::string_view text) {
    return is_decimal(text) && !decimal_above(text, "340282366920938463463374607431768211455");
}

// ::ffff:0:0, where the IPv4-mapped addresses begin.
constexpr std::uint64_t kMappedIpv4 = 0xFFFF00000000;

// A decimal number of ::ffff:0:0/96 (is_ip_number() passed).
bool read_mapped_ipv4(std::string_view text, std::uint64_t& address) {
    while (text.size() > 1 && text[0] == '0') text.remove_prefix(1);
    if (text.size() > 15) return false;  // past ::ffff:ffff:ffff, a number of 15 digits
    std::uint64_t value = 0;
    for (char c : text) value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value < kMappedIpv4 || value > kMappedIpv4 + 0xFFFFFFFF) return false;
    address = value;
    return true;
}

// The value of a decimal number that is_ip_number() passed.
Address6 read_decimal6(std::string_view text) {
    Address6 value = 0;
    for (char c : text) value = value * 10 + static_cast<unsigned>(c - '0');
    return value;
}

// A row of the IPv6 edition that ends past 4294967295: the IPv4 block of
// IPv4-mapped addresses, or an IPv6 block. Kept apart, so that the reading
// of IPv4 rows stays as small as it was, and as fast.
[[gnu::noinline]] void convert_ipv6_edition_row(std::string_view from, std::string_view to, std::string_view code,
                                                ConvertedBlocks& out, LineVerdict& verdict) {
    std::uint64_t mapped_from = 0, mapped_to = 0;
    if (read_mapped_ipv4(from, mapped_from) && read_mapped_ipv4(to, mapped_to)) {
        add_block_record(verdict, out, static_cast<std::uint32_t>(mapped_from - kMappedIpv4),
                         static_cast<std::uint32_t>(mapped_to - kMappedIpv4), code);
        return;
    }
    if (out.keeps_ipv6()) out.add6(read_decimal6(from), read_decimal6(to), code);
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
    if (code == "-") return verdict;
    std::uint32_t first = 0, last = 0;
    if (read_address_number(to, last)) {
        // `from` lies below `to`.
        read_address_number(from, first);
        add_block_record(verdict, out, first, last, code);
        return verdict;
    }
    convert_ipv6_edition_row(from, to, code, out, verdict);
    return verdict;
}

}  // namespace quarnel
