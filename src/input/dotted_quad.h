#pragma once

// Dotted quads: read as the input files write them, written as GEOLOC.DAT
// holds them.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace quarnel {

// a.b.c.d as a*16777216 + b*65536 + c*256 + d, modulo 2^32; fields are not
// limited to 0-255, missing or non-numeric ones count 0.
std::uint32_t dotted_to_number(std::string_view text);

// Writes the address as four decimal bytes joined by "." at `out`, which has
// room for 16 bytes (the quad and one more, which may be written over);
// returns the end of the quad. Both programs write their tables through it.
inline char* write_dotted(char* out, std::uint32_t address);

// Appends the address as four decimal bytes joined by "." to `out`.
void append_dotted(std::string& out, std::uint32_t address);

namespace dotted_quad_detail {

// Every byte value in decimal, in the first 1 to 3 of four bytes, and how
// many of them it takes.
struct Octets {
    std::array<std::array<char, 4>, 256> digits{};
    std::array<unsigned char, 256> length{};
};

constexpr Octets make_octets() {
    Octets octets;
    for (unsigned value = 0; value < 256; ++value) {
        unsigned char n = 0;
        if (value >= 100) octets.digits[value][n++] = static_cast<char>('0' + value / 100);
        if (value >= 10) octets.digits[value][n++] = static_cast<char>('0' + value / 10 % 10);
        octets.digits[value][n++] = static_cast<char>('0' + value % 10);
        octets.length[value] = n;
    }
    return octets;
}

inline constexpr Octets kOctets = make_octets();

}  // namespace dotted_quad_detail

// Each byte's digits are copied four bytes wide and what follows writes over
// the spare ones: nothing past the quad's 16th byte is touched. Inline: the
// table writer calls it twice a line.
inline char* write_dotted(char* out, std::uint32_t address) {
    using dotted_quad_detail::kOctets;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned octet = (address >> shift) & 0xFF;
        std::memcpy(out, kOctets.digits[octet].data(), 4);
        out += kOctets.length[octet];
        if (shift > 0) *out++ = '.';
    }
    return out;
}

}  // namespace quarnel
