/*
 * Checks the strict address readers with texts they must take and near misses they must refuse.
 * Accepted texts are checked together with the numbers they give, and refused ones by the return
 * value alone. The variables a and b are shared by all the checks, so a value left by one call is
 * still there at the next.
 */
#include "input/csv_address.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quarnel {
namespace {

TEST(CsvAddress, StrictNotations) {
    std::uint32_t a = 7, b = 7;
    EXPECT_TRUE(read_dotted_quad("1.2.3.4", a) && a == 0x01020304u);
    EXPECT_TRUE(read_dotted_quad("255.255.255.255", a) && a == 0xFFFFFFFFu);
    EXPECT_TRUE(read_dotted_quad("001.0.0.0", a) && a == 0x01000000u);
    // These fail at different steps: "1.2.3" is too short, "16777216" has a digit where the first
    // dot is due, and "1.2.3.4." has text left after the fourth number.
    for (const char* bad :
         {"", "1.2.3", "1.2.3.4.", "1.2.3.256", "1.2.3.0004", "1..3.4", "1.2.3.4 ", "-1.2.3.4", "1.2.3.x", "16777216"})
        EXPECT_FALSE(read_dotted_quad(bad, a)) << bad;

    EXPECT_TRUE(read_address_number("0", a) && a == 0);
    EXPECT_TRUE(read_address_number("4294967295", a) && a == 4294967295u);
    EXPECT_TRUE(read_address_number("0004294967295", a) && a == 4294967295u);
    // 4294967296 is one above the limit at equal length; 99999999999 is refused for its eleven
    // digits alone.
    for (const char* bad : {"", "4294967296", "99999999999", "+1", "1e3", "1.0", " 1"})
        EXPECT_FALSE(read_address_number(bad, a)) << bad;

    EXPECT_TRUE(decimal_above("10", "9"));
    EXPECT_TRUE(decimal_above("0010", "9"));
    EXPECT_FALSE(decimal_above("9", "009"));
    EXPECT_FALSE(decimal_above("12", "13"));

    EXPECT_TRUE(read_ipv4_network("1.0.0.0/24", a, b) && a == 0x01000000u && b == 0x010000FFu);
    EXPECT_TRUE(read_ipv4_network("0.0.0.0/0", a, b) && a == 0 && b == 0xFFFFFFFFu);
    EXPECT_TRUE(read_ipv4_network("1.2.3.4/32", a, b) && a == 0x01020304u && b == a);
    EXPECT_TRUE(read_ipv4_network("128.0.0.0/1", a, b) && a == 0x80000000u && b == 0xFFFFFFFFu);
    for (const char* bad :
         {"1.0.0.1/24", "1.0.0.0/33", "1.0.0.0/", "1.0.0.0", "1.0.0.0/024", "1.0.0.0/2a", "/24", "1.0.0/24"})
        EXPECT_FALSE(read_ipv4_network(bad, a, b)) << bad;

    // Any text that holds ":" looks like IPv6, whatever else it holds.
    for (const char* ipv6 : {"2001:db8::", "::ffff:1.2.3.4", "2001:200::/32", "a:b:g", " :", ":\t", "x:y/z"})
        EXPECT_TRUE(looks_like_ipv6(ipv6)) << ipv6;
    for (const char* other : {"1.2.3.4", "1.0.0.0/24", "2001", ""}) EXPECT_FALSE(looks_like_ipv6(other)) << other;
}

}  // namespace
}  // namespace quarnel
