#pragma once

// Letter case as the tool sees it: a fixed byte table, never the system
// locale. a-z map to A-Z, and seven accented small letters of code page 437
// map to their capitals; every other byte maps to itself.

#include <array>
#include <string>
#include <string_view>

namespace quarnel {

namespace detail {
constexpr std::array<unsigned char, 256> make_upper_table() {
    std::array<unsigned char, 256> table{};
    for (int b = 0; b < 256; ++b) table[b] = static_cast<unsigned char>(b);
    for (int b = 'a'; b <= 'z'; ++b) table[b] = static_cast<unsigned char>(b - 'a' + 'A');
    table[0x81] = 0x9A;
    table[0x82] = 0x90;
    table[0x84] = 0x8E;
    table[0x86] = 0x8F;
    table[0x87] = 0x80;
    table[0x94] = 0x99;
    table[0xA4] = 0xA5;
    return table;
}

constexpr std::array<unsigned char, 256> make_lower_table() {
    std::array<unsigned char, 256> table{};
    for (int b = 0; b < 256; ++b) table[b] = static_cast<unsigned char>(b);
    auto upper = make_upper_table();
    for (int b = 0; b < 256; ++b)
        if (upper[b] != b) table[upper[b]] = static_cast<unsigned char>(b);
    return table;
}
}  // namespace detail

inline constexpr std::array<unsigned char, 256> kUpperCase = detail::make_upper_table();
inline constexpr std::array<unsigned char, 256> kLowerCase = detail::make_lower_table();

inline char to_upper_byte(char c) {
    return static_cast<char>(kUpperCase[static_cast<unsigned char>(c)]);
}
inline char to_lower_byte(char c) {
    return static_cast<char>(kLowerCase[static_cast<unsigned char>(c)]);
}

inline std::string to_upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = to_upper_byte(c);
    return result;
}
inline std::string to_lower(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = to_lower_byte(c);
    return result;
}

}  // namespace quarnel
