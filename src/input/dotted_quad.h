#pragma once

// Dotted quads: read as the input files write them, written as GEOLOC.DAT
// holds them.

#include <cstdint>
#include <string>
#include <string_view>

namespace quarnel {

// a.b.c.d as a*16777216 + b*65536 + c*256 + d, modulo 2^32; fields are not
// limited to 0-255, missing or non-numeric ones count 0.
std::uint32_t dotted_to_number(std::string_view text);

// Appends the address as four decimal bytes joined by "." to `out`.
void append_dotted(std::string& out, std::uint32_t address);
// Writes it at `out`, which has room for 15 bytes; returns the end.
char* write_dotted(char* out, std::uint32_t address);

}  // namespace quarnel
