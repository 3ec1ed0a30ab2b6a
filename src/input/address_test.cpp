/*
 * Checks number reading, 32-bit rounding, dotted notation, block records and field splitting,
 * largely through tables of inputs and expected results. Most loops stream the input into the
 * assertion, so a failing row can be told from the others. The tests share the NumberCase row type
 * but no state, and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "record_forms.h"

namespace quarnel {
namespace {

// A row for the two table tests of read_number; the expected value is compared exactly, without
// tolerance.
struct NumberCase {
    std::string text;
    double value;
};

// The rows cover both paths of the reader: the 18-digit number is read as an integer, while the
// longer ones and those with a point or exponent go through from_chars. Malformed tails such as
// "1e+" must leave the number before them intact.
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

// Digits outside the base end the literal: "&B102" gives 2, and "&O8" gives 0 because nothing
// valid precedes the 8.
TEST(ReadNumber, RadixLiterals) {
    const NumberCase cases[] = {
        {"&HFF", 255}, {"&hff", 255}, {"&H1f", 31}, {"&HFFG", 255}, {"&H", 0},  {" &H10", 16},
        {"&O17", 15},  {"&o17", 15},  {"&Q17", 15}, {"&q17", 15},   {"&O8", 0}, {"&17", 15},
        {"&8", 0},     {"&B101", 5},  {"&b101", 5}, {"&B102", 2},   {"&", 0},   {"&X1", 0},
    };
    for (const NumberCase& c : cases) EXPECT_EQ(read_number(c.text), c.value) << '"' << c.text << '"';
}

// Despite the name, each row expects a definite result: infinity, zero or the number itself.
TEST(ReadNumber, HugeAndOddTextsGiveSomeValue) {
    const double infinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ(read_number(std::string(10000, '9')), infinity);
    EXPECT_EQ(read_number("-1e999999999999999999999"), -infinity);
    EXPECT_EQ(read_number("1e-400"), 0);
    // The magnitude, not the sign of the exponent, tells an overflow from an underflow.
    EXPECT_EQ(read_number("0." + std::string(400, '0') + "1"), 0);
    // The first significant digit stands at 10^-401, and the exponent lifts it to 10^-396, still
    // far below the smallest double.
    EXPECT_EQ(read_number("0." + std::string(400, '0') + "1e5"), 0);
    // Here the order is 400 - 1 = 399, above the double range in spite of the negative exponent.
    EXPECT_EQ(read_number("1" + std::string(400, '0') + "e-1"), infinity);
    EXPECT_EQ(read_number("&H" + std::string(1000, 'F')), infinity);
    EXPECT_EQ(read_number(std::string(100000, ' ')), 0);
    EXPECT_DOUBLE_EQ(read_number("1" + std::string(30, '0')), 1e30);
    // The leading zeros use up the 18 digits of the integer path, so the text is collected whole
    // and the fraction still counts.
    EXPECT_DOUBLE_EQ(read_number(std::string(2000, '0') + ".5"), 0.5);
    // The length 3 is passed because a NUL sits between 7 and 8; without it the string would end
    // at the NUL and the row would not test that reading stops there.
    EXPECT_EQ(read_number(std::string("7\0008", 3)), 7);
}

// Rounding comes before the reduction: 4294967297.5 goes to the even 4294967298, whose low 32 bits
// are 2. Negative values wrap, so -4294967297 ends as 4294967295.
TEST(Low32Bits, RoundsHalvesToEvenAndKeepsLowBits) {
    const struct {
        double value;
        std::uint32_t bits;
    } cases[] = {
        {0, 0},
        {0.5, 0},
        {1.5, 2},
        {2.5, 2},
        {-0.5, 0},
        {-1, 4294967295},
        {4294967295, 4294967295},
        {4294967296, 0},
        {4294967297.5, 2},
        {-4294967297.0, 4294967295},
        {1e300, 0},
        {std::nan(""), 0},
        {std::numeric_limits<double>::infinity(), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(low_32_bits(c.value), c.bits) << c.value;
}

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
    // One field of 100000 digits reads as infinity; the result is not compared, so the call merely
    // has to return.
    dotted_to_number(std::string(100000, '9'));
}

// The last row has zero octets between full ones, which must appear as a single "0".
TEST(NumberToDotted, Examples) {
    const struct {
        std::uint32_t number;
        const char* text;
    } cases[] = {
        {0, "0.0.0.0"},        {4294967295u, "255.255.255.255"}, {167772161, "10.0.0.1"}, {3232235777u, "192.168.1.1"},
        {16909060, "1.2.3.4"}, {0x00FF00FF, "0.255.0.255"},
    };
    for (const auto& c : cases) EXPECT_EQ(number_to_dotted(c.number), c.text) << c.number;
}

TEST(DottedNotation, RoundTripsOnASampleOfAddresses) {
    // ASSERT_EQ returns from the lambda, not from the test, so later addresses are still checked
    // after a failure.
    auto check = [](std::uint32_t n) { ASSERT_EQ(dotted_to_number(number_to_dotted(n)), n) << n; };
    check(0);
    check(4294967295u);
    // Covers the powers of two and the runs of one bits below them. The loop ends when the shift
    // pushes the top bit out and leaves 0.
    for (std::uint32_t bit = 1; bit != 0; bit <<= 1) {
        check(bit);
        check(bit - 1);
    }
    std::uint32_t n = 12345;
    for (int i = 0; i < 200000; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, and the fixed start value gives the same sequence
        // on each run.
        n = n * 1664525u + 1013904223u;
        check(n);
    }
}

// The rows with bytes above 0x7F pin the case table: \x81 becomes \x9A, while \xA0 and \xE1 stay
// as they are.
TEST(BlockRecord, FormsTenDigitFieldsAndUpperCaseLabel) {
    const struct {
        std::uint32_t start, end;
        std::string label;
        std::string record;
    } cases[] = {
        {0, 0, "RESERVED", "0000000000|0000000000|RESERVED"},
        {167772160, 184549375, "PRIVATE", "0167772160|0184549375|PRIVATE"},
        {4294967295u, 4294967295u, "BROADCAST", "4294967295|4294967295|BROADCAST"},
        {1, 2, "us", "0000000001|0000000002|US"},
        {1, 2, "aZ9-_", "0000000001|0000000002|AZ9-_"},
        {1, 2, "00", "0000000001|0000000002|00"},
        {1, 2, "", "0000000001|0000000002|"},
        {5, 3, "US", "0000000005|0000000003|US"},  // end below start is carried as it is
        {1, 2, "\x81\x82\x84\x86\x87\x94\xA4", "0000000001|0000000002|\x9A\x90\x8E\x8F\x80\x99\xA5"},
        {1, 2, "\xA0\xE1\x9A", "0000000001|0000000002|\xA0\xE1\x9A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(form_block_record(c.start, c.end, c.label), c.record);
        // Text already in the string must survive in front of the record.
        std::string appended = "x";
        append_block_record(appended, c.start, c.end, c.label);
        EXPECT_EQ(appended, "x" + c.record);
    }
}

// Short records must read too: "5" has no second or third field, so the end is 0 and the label
// empty.
TEST(BlockRecord, ReadsBack) {
    const struct {
        std::string record;
        std::uint32_t start, end;
        std::string label;
    } cases[] = {
        {"0167772160|0184549375|PRIVATE", 167772160, 184549375, "PRIVATE"},
        {"4294967295|4294967295|BROADCAST", 4294967295u, 4294967295u, "BROADCAST"},
        {"0000000001|0000000002|", 1, 2, ""},
        {"", 0, 0, ""},
        {"5", 5, 0, ""},
        {"1|2", 1, 2, ""},
    };
    for (const auto& c : cases) {
        // The label views c.record, which lives as long as the table.
        BlockFields fields = read_block_record(c.record);
        EXPECT_EQ(fields.start, c.start) << c.record;
        EXPECT_EQ(fields.end, c.end) << c.record;
        EXPECT_EQ(fields.label, c.label) << c.record;
    }
}

// An empty field and one past the end look the same to the caller, as fields 2 of "a||c" and 4 of
// "a|b|c" show.
TEST(Field, CountsFromOne) {
    EXPECT_EQ(field("a|b|c", '|', 1), "a");
    EXPECT_EQ(field("a|b|c", '|', 2), "b");
    EXPECT_EQ(field("a|b|c", '|', 3), "c");
    EXPECT_EQ(field("a|b|c", '|', 4), "");
    EXPECT_EQ(field("a||c", '|', 2), "");
    EXPECT_EQ(field("", ',', 1), "");
    EXPECT_EQ(field(",x", ',', 1), "");
    EXPECT_EQ(field(",x", ',', 2), "x");
}

}  // namespace
}  // namespace quarnel
