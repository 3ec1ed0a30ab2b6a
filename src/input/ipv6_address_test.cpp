/*
 * Checks the IPv6 reader, the network and prefix arithmetic and the canonical writer against
 * tables of texts and addresses. The groups() helper builds the expected numbers on its own,
 * without the reader, so a mistake in the parser cannot hide in both sides of a comparison. The
 * writer's table is also read back, which ties the two directions together.
 */
#include "input/ipv6_address.h"

#include <gtest/gtest.h>

#include <string>

namespace quarnel {
namespace {

// Builds an address from its eight groups.
Address6 groups(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d, std::uint16_t e, std::uint16_t f,
                std::uint16_t g, std::uint16_t h) {
    // Each step moves the earlier groups up by 16 bits, so `a` ends in the top bits and `h` in the
    // lowest.
    Address6 value = 0;
    for (std::uint16_t group : {a, b, c, d, e, f, g, h}) value = value << 16 | group;
    return value;
}

TEST(Ipv6Address, ReadsEveryTextForm) {
    struct Case {
        const char* text;
        Address6 address;
    };
    const Case cases[] = {
        {"::", 0},
        {"::1", 1},
        {"1::", groups(1, 0, 0, 0, 0, 0, 0, 0)},
        {"2001:db8::ff00:42:8329", groups(0x2001, 0xdb8, 0, 0, 0, 0xff00, 0x42, 0x8329)},
        {"2001:0DB8:0000:0000:0000:FF00:0042:8329", groups(0x2001, 0xdb8, 0, 0, 0, 0xff00, 0x42, 0x8329)},
        {"1:2:3:4:5:6:7::", groups(1, 2, 3, 4, 5, 6, 7, 0)},
        {"::2:3:4:5:6:7:8", groups(0, 2, 3, 4, 5, 6, 7, 8)},
        {"::ffff:1.2.3.4", groups(0, 0, 0, 0, 0, 0xffff, 0x0102, 0x0304)},
        {"1:2:3:4:5:6:255.255.255.255", groups(1, 2, 3, 4, 5, 6, 0xffff, 0xffff)},
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", kLastAddress6},
    };
    for (const Case& c : cases) {
        // No case expects 12345, so a reader that returned true without setting the address would
        // fail, even for "::", whose value is 0.
        Address6 read = 12345;
        EXPECT_TRUE(read_ipv6_address(c.text, read)) << c.text;
        EXPECT_TRUE(read == c.address) << c.text;
    }
}

TEST(Ipv6Address, RefusesWhatIsNoAddress) {
    for (const char* text : {"",
                             ":",
                             ":::",
                             "1:2:3:4:5:6:7",
                             "1:2:3:4:5:6:7:8:9",
                             "1::2::3",
                             ":1::",
                             "1::2:",
                             "12345::",
                             "g::",
                             "1:2:3:4:5:6:7:8::",
                             "::1.2.3",
                             "1.2.3.4",
                             "::1.2.3.4:5",
                             "1:2:3:4:5:6:7:1.2.3.4",
                             "::256.0.0.0",
                             " ::1",
                             "::1%eth0",
                             "::/0",
                             "1:2:3:4:5:6:7::8"}) {
        Address6 read = 0;
        EXPECT_FALSE(read_ipv6_address(text, read)) << text;
    }
}

TEST(Ipv6Address, ReadsNetworksWithTheirHostBitsClear) {
    // At /0 and /128 the host mask is all ones and zero, the two ends where a plain shift formula
    // needs the most care.
    Address6 first = 0, last = 0;
    ASSERT_TRUE(read_ipv6_network("2001:db8::/32", first, last));
    EXPECT_TRUE(first == groups(0x2001, 0xdb8, 0, 0, 0, 0, 0, 0));
    EXPECT_TRUE(last == groups(0x2001, 0xdb8, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff));
    ASSERT_TRUE(read_ipv6_network("::/0", first, last));
    EXPECT_TRUE(first == 0 && last == kLastAddress6);
    ASSERT_TRUE(read_ipv6_network("::1/128", first, last));
    EXPECT_TRUE(first == 1 && last == 1);
    // In turn: a host bit set, a length past 128, an empty length, no slash, a length of four
    // digits, and a sign.
    for (const char* text : {"2001:db8::1/32", "2001:db8::/129", "2001:db8::/", "2001:db8::", "::/0128", "::/-1"})
        EXPECT_FALSE(read_ipv6_network(text, first, last)) << text;
}

TEST(Ipv6Address, PrefixEndsStopAtTheTop) {
    Address6 last = 0;
    ASSERT_TRUE(prefix_end(groups(0x2001, 0xdb8, 0, 0, 0, 0, 0, 0), 32, last));
    EXPECT_TRUE(last == groups(0x2001, 0xdb8, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff));
    ASSERT_TRUE(prefix_end(5, 128, last));
    EXPECT_TRUE(last == 5);
    ASSERT_TRUE(prefix_end(0, 0, last));
    EXPECT_TRUE(last == kLastAddress6);
    // The whole space holds 2^128 addresses, so starting at 1 it would end one past the top.
    EXPECT_FALSE(prefix_end(1, 0, last));
    // A /1 spans 2^127 addresses, so it fits only from a start of 8000:: or below, and ffff::1
    // lies above that.
    EXPECT_FALSE(prefix_end(groups(0xffff, 0, 0, 0, 0, 0, 0, 1), 1, last));
    EXPECT_FALSE(prefix_end(0, 129, last));
    EXPECT_FALSE(prefix_end(0, -1, last));
}

TEST(Ipv6Address, WritesTheCanonicalText) {
    struct Case {
        Address6 address;
        const char* text;
    };
    // Leading zeros go, so 0x0042 is written "42", and an IPv4-mapped address is written in hex
    // groups, not as a dotted quad.
    const Case cases[] = {
        {0, "::"},
        {1, "::1"},
        {groups(0x2001, 0xdb8, 0, 0, 0, 0xff00, 0x42, 0x8329), "2001:db8::ff00:42:8329"},
        {groups(0x2001, 0xdb8, 0, 1, 1, 1, 1, 1), "2001:db8:0:1:1:1:1:1"},  // one zero group stays
        {groups(0x2001, 0, 0, 1, 0, 0, 0, 1), "2001:0:0:1::1"},             // the longest run
        {groups(0x2001, 0xdb8, 0, 0, 1, 0, 0, 1), "2001:db8::1:0:0:1"},     // the first of two
        {groups(0, 0, 0, 0, 0, 0xffff, 0x0102, 0x0304), "::ffff:102:304"},
        {groups(0xABCD, 0, 0, 0, 0, 0, 0, 0), "abcd::"},
        {kLastAddress6, "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ipv6_address_text(c.address), c.text);
        // The canonical text must read back to the same number, so that writing loses nothing.
        Address6 back = 0;
        ASSERT_TRUE(read_ipv6_address(c.text, back)) << c.text;
        EXPECT_TRUE(back == c.address) << c.text;
    }
}

}  // namespace
}  // namespace quarnel
