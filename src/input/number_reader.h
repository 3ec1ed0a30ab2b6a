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

}  // namespace quarnel
