/*
 * Checks the text that plain_number makes of doubles and grouped_number of 64-bit integers. Both
 * tests walk a table of values paired with the exact text expected, and a failing row prints its
 * value while the rows after it still run.
 */
#include "console/number_form.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace quarnel {
namespace {

struct PlainCase {
    double value;
    const char* text;
};

// Size alone does not choose the form: 1e-5 / 3 is far above 1e-15 but takes an exponent, as its
// 15 digits would need 20 places after the point.
TEST(PlainNumber, WholeFractionAndExponentForms) {
    const PlainCase cases[] = {
        {0, "0"},
        {1, "1"},
        {-7, "-7"},
        {20101201, "20101201"},
        {123456789012345.0, "123456789012345"},  // 15 digits: still whole
        {0.25, ".25"},
        {-0.25, "-.25"},
        {0.75, ".75"},
        {12.5, "12.5"},
        {-1234.5, "-1234.5"},
        {0.001, ".001"},
        {0.1 + 0.2, ".3"},  // rounded to 15 significant digits first
        {1.0 / 3, ".333333333333333"},
        {2.0 / 3, ".666666666666667"},
        {123456.7890123456789, "123456.789012346"},
        {99999999999999.99, "100000000000000"},  // the rounding carries into a 15th digit
        {1e-15, ".000000000000001"},             // 15 digits after the point
        {1e-16, "1E-16"},
        {1e15, "1E+15"},  // 16 digits
        {1234567890123456.0, "1.23456789012346E+15"},
        {-2.5e20, "-2.5E+20"},
        {1.23e-20, "1.23E-20"},
        {1e-5 / 3, "3.33333333333333E-6"},
    };
    for (const PlainCase& c : cases) EXPECT_EQ(plain_number(c.value), c.text) << c.value;
}

// 999 and 1000 stand on the two sides of the first comma.
TEST(GroupedNumber, CommasBetweenGroupsOfThree) {
    const struct {
        std::int64_t value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {12, "12"},
        {999, "999"},
        {1000, "1,000"},
        {100000, "100,000"},
        {1234567, "1,234,567"},
        {std::numeric_limits<std::int64_t>::max(), "9,223,372,036,854,775,807"},
    };
    for (const auto& c : cases) EXPECT_EQ(grouped_number(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace quarnel
