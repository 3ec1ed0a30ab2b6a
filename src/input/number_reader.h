#pragma once

// The number reader that every decimal field of an input line goes through.

#include <cstdint>
#include <string_view>

namespace quarnel {

// Reads a number from the front of a text: leading blanks, tabs and LFs are
// skipped; then an optional sign, digits with an optional fraction and an
// optional exponent (E, e, D or d). "&H", "&O"/"&Q", "&B" and "&" + digits
// read hexadecimal, octal and binary. Reading stops at the first byte that
// cannot continue the number; a text without digits reads 0.
double read_number(std::string_view text);

// A number stored in a 32-bit field: rounded to the nearest integer (halves
// to even), keeping its low 32 bits. Values that are not finite give 0.
std::uint32_t low_32_bits(double value);

}  // namespace quarnel
