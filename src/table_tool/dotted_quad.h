#pragma once

// Addresses as the location table and the operator write them: strict dotted
// quads, four decimal numbers 0 to 255 without leading zeros; IPv6 addresses
// in their canonical text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "input/ipv6_address.h"

namespace quarnel::table_tool {

// The address a strict dotted quad stands for; nothing for any other text
// (a missing or fifth field, a sign, a blank, a leading zero, a field above 255).
std::optional<std::uint32_t> parse_dotted_quad(std::string_view text);

// Reads a strict dotted quad at the front of `text` into `address`; returns
// the number of bytes it took, 0 when the text does not start with one (the
// byte after it may be anything but a digit).
std::size_t read_canonical_quad(std::string_view text, std::uint32_t& address);

// Appends first + "-" + last in dotted quads.
void append_range(std::string& out, std::uint32_t first, std::uint32_t last);

// The address that IPv6 text in the canonical form stands for: groups of
// lower-case hex digits without leading zeros, the longest run of two or
// more zero groups written "::" (the first such run on a tie), no dotted
// quad; nothing for any other text, even another form of an address.
std::optional<Address6> parse_canonical_ipv6(std::string_view text);

// Appends first + "-" + last in the canonical IPv6 text.
void append_range6(std::string& out, Address6 first, Address6 last);

// The address of any IPv6 text that read_ipv6_address() takes; canonical
// text is read faster.
std::optional<Address6> parse_ipv6_address(std::string_view text);

// Appends the text with control bytes, bytes from 0x7F up, '"' and '\'
// written as \xNN, so that no terminal control sequence passes through.
void append_escaped(std::string& out, std::string_view text);

// The text escaped so, in double quotes, at most 60 of its bytes, so that
// any line can be shown in a message.
std::string in_quotes(std::string_view text);

}  // namespace quarnel::table_tool
