#pragma once

// Addresses as the country CSV files of today write them, read strictly:
// unlike the number reader, each text must be exactly the notation, or it is
// not an address at all.

#include <cstdint>
#include <string_view>

namespace quarnel {

// Four decimal numbers 0 to 255 of one to three digits, joined by ".".
bool read_dotted_quad(std::string_view text, std::uint32_t& address);

// Decimal digits only, of a value up to 4294967295.
bool read_address_number(std::string_view text, std::uint32_t& address);

// Decimal digits only (any number of them).
bool is_decimal(std::string_view text);
// True when the decimal text `a` stands for a number above that of `b`;
// both must pass is_decimal.
bool decimal_above(std::string_view a, std::string_view b);

// An IPv4 network a.b.c.d/n with n from 0 to 32 and the host bits clear: its
// first and last address.
bool read_ipv4_network(std::string_view text, std::uint32_t& first, std::uint32_t& last);

// True when the text holds ":": an IPv6 address or network, whatever else
// it holds. Such an address gives no block.
bool looks_like_ipv6(std::string_view text);

}  // namespace quarnel
