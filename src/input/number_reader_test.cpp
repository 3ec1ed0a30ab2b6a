/*
 * Checks read_number against tables of texts and expected values, then against texts too long or
 * too extreme for a table. Decimal forms cover both the integer path and the from_chars path,
 * radix literals cover each prefix letter, and the last test covers range errors and very long
 * input.
 */
#include "input/number_reader.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace quarnel {
namespace {

struct NumberCase {
    std::string text;
    double value;
};

// The 18-digit text is the longest that the integer path takes; the longer ones go through
// from_chars. A lone "-" gives negative zero, which compares equal to 0.
TEST(ReadNumber, DecimalForms) {
    const NumberCase cases[] = {
        {"256", 256},
        {"0167772160", 167772160},
        {"12abc", 12},
        {"-1", -1},
        {"+5", 5},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"--5", 0},
        {" \t\n 42", 42},  // blanks, tabs and LFs before the number are skipped
        {"\r5", 0},        // a CR is not
        {"1 2", 1},
        {"1.5", 1.5},
        {".25", 0.25},
        {"-.5", -0.5},
        {"5.", 5},
        {".", 0},
        {"1.2.3", 1.2},
        {"1E3", 1000},
        {"1e3", 1000},
        {"1D3", 1000},
        {"1d-2", 0.01},
        {"2.5e+1", 25},
        {"1e", 1},
        {"1e+", 1},
        {"12e3x", 12000},
        {"e5", 0},
        {"123456789012345678", 123456789012345678.0},
        {"1234567890123456789", 1234567890123456789.0},
        {"18446744073709551616", 18446744073709551616.0},
        {"0000000000000000000000000000001", 1},
    };
    for (const NumberCase& c : cases) EXPECT_EQ(read_number(c.text), c.value) << '"' << c.text << '"';
}

// A digit outside the base ends the number: "&O8" has none left and gives 0, "&B102" keeps 10 and
// gives 2.
TEST(ReadNumber, RadixLiterals) {
    const NumberCase cases[] = {
        {"&HFF", 255}, {"&hff", 255}, {"&H1f", 31}, {"&HFFG", 255}, {"&H", 0},  {" &H10", 16},
        {"&O17", 15},  {"&o17", 15},  {"&Q17", 15}, {"&q17", 15},   {"&O8", 0}, {"&17", 15},
        {"&8", 0},     {"&B101", 5},  {"&b101", 5}, {"&B102", 2},   {"&", 0},   {"&X1", 0},
    };
    for (const NumberCase& c : cases) EXPECT_EQ(read_number(c.text), c.value) << '"' << c.text << '"';
}

TEST(ReadNumber, HugeAndOddTextsGiveSomeValue) {
    const double infinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ(read_number(std::string(10000, '9')), infinity);
    EXPECT_EQ(read_number("-1e999999999999999999999"), -infinity);
    EXPECT_EQ(read_number("1e-400"), 0);
    // The magnitude, not the sign of the exponent, tells an overflow from an underflow.
    EXPECT_EQ(read_number("0." + std::string(400, '0') + "1"), 0);
    // The first significant digit stands at 10^-401, and the exponent lifts it only to 10^-396.
    EXPECT_EQ(read_number("0." + std::string(400, '0') + "1e5"), 0);
    // Here the order is 400 - 1 = 399, still above the range of a double.
    EXPECT_EQ(read_number("1" + std::string(400, '0') + "e-1"), infinity);
    EXPECT_EQ(read_number("&H" + std::string(1000, 'F')), infinity);
    EXPECT_EQ(read_number(std::string(100000, ' ')), 0);
    EXPECT_DOUBLE_EQ(read_number("1" + std::string(30, '0')), 1e30);
    EXPECT_DOUBLE_EQ(read_number(std::string(2000, '0') + ".5"), 0.5);
    // The octal escape ends after three digits, so the bytes are 7, NUL and 8, and reading stops
    // at the NUL.
    EXPECT_EQ(read_number(std::string("7\0008", 3)), 7);
}

}  // namespace
}  // namespace quarnel
