/*
 * Checks both directions between dotted text and 32-bit numbers: fixed examples for reading, fixed
 * examples for writing, then round trips through both. The reading examples cover the lenient
 * rules, where fields may be missing, negative, fractional or above 255 and the sum wraps modulo
 * 2^32. The writing test also guards the bytes behind the 16 that write_dotted may use.
 */
#include "input/dotted_quad.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "record_forms.h"

namespace quarnel {
namespace {

TEST(DottedToNumber, Examples) {
    const struct {
        std::string text;
        std::uint32_t number;
    } cases[] = {
        {"192.168.0.0", 3232235520u},
        {"255.255.255.255", 4294967295u},
        {"0.0.0.0", 0},
        {"", 0},
        {"1.2.3", 16909056},
        {"1.2.3.4", 16909060},
        {"1.2.3.4.5", 16909060},
        {" 1.2.3.4", 16909060},
        {"1.2.3.4.", 16909060},
        {"1.256.0.0", 33554432},
        {"256.0.0.0", 0},
        {"-1.0.0.0", 4278190080u},
        {"10", 167772160},
        {"10.1", 167837696},
        {"1..3.4", 16777988},
        {"a.b.c.d", 0},
        {"0.0.0.4294967295", 4294967295u},
        {"0.0.0.4294967296", 0},
        {"4294967296.0.0.1", 1},
        {"0.0.0.-1", 4294967295u},
        {"0.0.1.-1", 255},
        {"0.0.0.1E1", 10},
        {"0.0.0.&HFF", 255},
        {"0.0.0.5E-1", 0},     // 0.5: halves go to even
        {"0.0.0.15E-1", 2},    // 1.5
        {"0.0.0.25E-1", 2},    // 2.5
        {"0.0.1.-5E-1", 256},  // 255.5
        {"1e400.0.0.1", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(dotted_to_number(c.text), c.number) << '"' << c.text << '"';
    // Out-of-range fields give some value and no failure.
    dotted_to_number("99999999999999999999999.1e308.-1e308.&H" + std::string(500, 'F'));
    // The tenth digit ends the quick pass, so the whole text goes to read_number as the first
    // field.
    dotted_to_number(std::string(100000, '9'));
}

TEST(NumberToDotted, Examples) {
    const struct {
        std::uint32_t number;
        const char* text;
    } cases[] = {
        {0, "0.0.0.0"},        {4294967295u, "255.255.255.255"}, {167772161, "10.0.0.1"}, {3232235777u, "192.168.1.1"},
        {16909060, "1.2.3.4"}, {0x00FF00FF, "0.255.0.255"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(number_to_dotted(c.number), c.text) << c.number;
        // In place: the quad, its end returned, nothing touched past 16 bytes.
        char room[20];
        // A known filler makes any write into the last four bytes visible.
        std::memset(room, '#', sizeof room);
        char* end = write_dotted(room, c.number);
        EXPECT_EQ(std::string(room, end), c.text) << c.number;
        // The longest quad takes 15 bytes, and its last four-byte copy reaches the 16th, so the
        // filler must be whole from there on.
        EXPECT_EQ(std::string(room + 16, 4), "####") << c.number;
    }
}

TEST(DottedNotation, RoundTripsOnASampleOfAddresses) {
    // ASSERT_EQ returns from the lambda only, so the loops go on after a mismatch.
    auto check = [](std::uint32_t n) { ASSERT_EQ(dotted_to_number(number_to_dotted(n)), n) << n; };
    check(0);
    check(4294967295u);
    // Shifting the top bit out gives 0 and ends the loop after 32 rounds. bit - 1 gives runs of
    // ones, such as 65535 for 0.0.255.255.
    for (std::uint32_t bit = 1; bit != 0; bit <<= 1) {
        check(bit);
        check(bit - 1);
    }
    std::uint32_t n = 12345;
    for (int i = 0; i < 200000; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, and the fixed start gives the same addresses on
        // every run.
        n = n * 1664525u + 1013904223u;
        check(n);
    }
}

}  // namespace
}  // namespace quarnel
