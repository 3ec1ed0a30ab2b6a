#pragma once

// IPv6 addresses as 128-bit numbers, read from the text forms that the
// registries and the country CSV files write and written in the canonical
// text form: lower-case hex, the longest run of two or more zero groups as
// "::", the first such run on a tie.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarnel {

__extension__ typedef unsigned __int128 Address6;

inline constexpr Address6 kLastAddress6 = ~Address6(0);

// Eight groups of one to four hex digits joined by ":", one run of them
// replaced by "::", the last two groups possibly written as a dotted quad.
// No zone, no prefix length, no blanks.
bool read_ipv6_address(std::string_view text, Address6& address);

// An IPv6 network ADDRESS/n with n from 0 to 128 (one to three digits) and
// the host bits clear: its first and last address.
bool read_ipv6_network(std::string_view text, Address6& first, Address6& last);

// The last address of the prefix of `length` bits (0 to 128) at `first`,
// whose host bits need not be clear: first + 2^(128 - length) - 1. False
// when that lies past the top of the address space.
bool prefix_end(Address6 first, int length, Address6& last);

// The first of the longest runs of two or more zero groups among the
// address's eight groups (each below 2^16): where it starts and how long it
// is; start 8 when there is none. The canonical text writes it "::".
struct ZeroRun {
    int start = 8;
    int length = 0;
};
ZeroRun longest_zero_run(const std::uint32_t (&groups)[8]);

// Writes the address in canonical text at `out`, which has room for
// kIpv6TextRoom bytes; returns the end of the text.
inline constexpr std::size_t kIpv6TextRoom = 40;
char* write_ipv6_address(char* out, Address6 address);

// Appends the address in canonical text.
void append_ipv6_address(std::string& out, Address6 address);
std::string ipv6_address_text(Address6 address);

}  // namespace quarnel
