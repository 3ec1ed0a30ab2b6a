#pragma once

// Address notation: dotted quads, the number reader that every decimal field
// goes through, and the block record line "start|end|LABEL" with both
// addresses as exactly ten decimal digits.

#include <cstdint>
#include <string>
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

// a.b.c.d as a*16777216 + b*65536 + c*256 + d, modulo 2^32; fields are not
// limited to 0-255, missing or non-numeric ones count 0.
std::uint32_t dotted_to_number(std::string_view text);

// The four bytes of the address in decimal, joined by ".".
std::string number_to_dotted(std::uint32_t address);
// Appends number_to_dotted(address) to `out`.
void append_dotted(std::string& out, std::uint32_t address);
// Writes it at `out`, which has room for 15 bytes; returns the end.
char* write_dotted(char* out, std::uint32_t address);

// Appends the address as exactly ten decimal digits with leading zeros.
void append_ten_digits(std::string& out, std::uint32_t address);

// The block record of a block: start and end in ten digits, then the label
// upper-cased by the fixed byte table, joined by "|".
std::string form_block_record(std::uint32_t start, std::uint32_t end, std::string_view label);
void append_block_record(std::string& out, std::uint32_t start, std::uint32_t end, std::string_view label);

// Field n (from 1) of a delimited text: the text between the (n-1)-th and the
// n-th delimiter; a field that does not exist is empty.
std::string_view field(std::string_view text, char delimiter, int n);

struct BlockFields {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::string_view label;
};

// Reads a block record: fields 1 and 2 through the number reader into 32
// bits, field 3 as the label. An empty text reads 0, 0 and an empty label.
BlockFields read_block_record(std::string_view record);

}  // namespace quarnel
