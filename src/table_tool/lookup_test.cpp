#include "table_tool/lookup.h"

#include <gtest/gtest.h>

#include "loaded_table.h"
#include "table_tool/dotted_quad.h"

namespace quarnel::table_tool {
namespace {

std::string answer(const LoadedTable& table, std::string_view address) {
    std::uint32_t number = parse_dotted_quad(address).value();
    std::string line;
    append_lookup_line(line, table, number, find_block(table, number));
    return line;
}

TEST(Lookup, AnswersAtEdgesBetweenBlocksAndAtBothEndsOfTheSpace) {
    const LoadedTable table = read_table(
        "# AU,CN,US\r\n0.0.0.0|0.0.0.0|RESERVED\r\n1.0.0.0|1.0.0.255|AU\r\n1.0.1.0|1.0.3.255|CN\r\n"
        "1.0.8.0|1.0.8.0|\r\n3.0.0.0|4.255.255.255|US\r\n255.255.255.255|255.255.255.255|BROADCAST");
    ASSERT_TRUE(table.sound());
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"0.0.0.0", "0.0.0.0 RESERVED 0.0.0.0-0.0.0.0\n"},
        {"0.0.0.1", "0.0.0.1 - -\n"},
        {"0.255.255.255", "0.255.255.255 - -\n"},
        {"1.0.0.0", "1.0.0.0 AU 1.0.0.0-1.0.0.255\n"},
        {"1.0.0.77", "1.0.0.77 AU 1.0.0.0-1.0.0.255\n"},
        {"1.0.0.255", "1.0.0.255 AU 1.0.0.0-1.0.0.255\n"},
        {"1.0.1.0", "1.0.1.0 CN 1.0.1.0-1.0.3.255\n"},
        {"1.0.3.255", "1.0.3.255 CN 1.0.1.0-1.0.3.255\n"},
        {"1.0.4.0", "1.0.4.0 - -\n"},
        {"1.0.8.0", "1.0.8.0  1.0.8.0-1.0.8.0\n"},
        {"2.255.255.255", "2.255.255.255 - -\n"},
        {"3.0.0.0", "3.0.0.0 US 3.0.0.0-4.255.255.255\n"},
        {"4.255.255.255", "4.255.255.255 US 3.0.0.0-4.255.255.255\n"},
        {"5.0.0.0", "5.0.0.0 - -\n"},
        {"255.255.255.254", "255.255.255.254 - -\n"},
        {"255.255.255.255", "255.255.255.255 BROADCAST 255.255.255.255-255.255.255.255\n"},
    };
    for (const auto& [address, line] : cases) EXPECT_EQ(answer(table, address), line) << address;
}

TEST(Lookup, EmptyTableAndWholeSpace) {
    const LoadedTable empty = read_table("");
    EXPECT_EQ(answer(empty, "0.0.0.0"), "0.0.0.0 - -\n");
    EXPECT_EQ(answer(empty, "255.255.255.255"), "255.255.255.255 - -\n");
    const LoadedTable whole = read_table("0.0.0.0|255.255.255.255|00");
    EXPECT_EQ(answer(whole, "0.0.0.0"), "0.0.0.0 00 0.0.0.0-255.255.255.255\n");
    EXPECT_EQ(answer(whole, "255.255.255.255"), "255.255.255.255 00 0.0.0.0-255.255.255.255\n");
}

std::string answer6(const LoadedTable& table, std::string_view address) {
    Address6 number = parse_canonical_ipv6(address).value();
    std::string line;
    append_lookup_line6(line, table, number, find_block6(table, number));
    return line;
}

TEST(Lookup6, AnswersAtEdgesBetweenBlocksAndAtBothEndsOfTheSpace) {
    const LoadedTable table = read_table(
        "# "
        "AU,CN,US\r\n::|::|RESERVED\r\n2001:db8::|2001:db8::ffff|AU\r\n2001:db8:1::|2001:db8:1:ffff:ffff:ffff:ffff:"
        "ffff|CN\r\n"
        "2001:db8:2::|2001:db8:2::|\r\n2001:db8:3::|2001:db8:3::|US\r\n"
        "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff|ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff|TEST");
    ASSERT_TRUE(table.sound());
    ASSERT_TRUE(table.ipv6);
    const std::string top = "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff";
    const std::pair<std::string, std::string> cases[] = {
        {"::", ":: RESERVED ::-::\n"},
        {"::1", "::1 - -\n"},
        {"2001:db7:ffff:ffff:ffff:ffff:ffff:ffff", "2001:db7:ffff:ffff:ffff:ffff:ffff:ffff - -\n"},
        {"2001:db8::", "2001:db8:: AU 2001:db8::-2001:db8::ffff\n"},
        {"2001:db8::ffff", "2001:db8::ffff AU 2001:db8::-2001:db8::ffff\n"},
        {"2001:db8::1:0", "2001:db8::1:0 - -\n"},
        {"2001:db8:1::", "2001:db8:1:: CN 2001:db8:1::-2001:db8:1:ffff:ffff:ffff:ffff:ffff\n"},
        {"2001:db8:1:8000::1", "2001:db8:1:8000::1 CN 2001:db8:1::-2001:db8:1:ffff:ffff:ffff:ffff:ffff\n"},
        {"2001:db8:1:ffff:ffff:ffff:ffff:ffff",
         "2001:db8:1:ffff:ffff:ffff:ffff:ffff CN 2001:db8:1::-2001:db8:1:ffff:ffff:ffff:ffff:ffff\n"},
        {"2001:db8:2::", "2001:db8:2::  2001:db8:2::-2001:db8:2::\n"},
        {"2001:db8:2::1", "2001:db8:2::1 - -\n"},
        {"2001:db8:3::", "2001:db8:3:: US 2001:db8:3::-2001:db8:3::\n"},
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:fffe", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:fffe - -\n"},
        {top, top + " TEST " + top + "-" + top + "\n"},
    };
    for (const auto& [address, line] : cases) EXPECT_EQ(answer6(table, address), line) << address;
    const LoadedTable empty = read_table("# \r\n");
    EXPECT_EQ(answer6(empty, "::"), ":: - -\n");
    EXPECT_EQ(answer6(empty, top), top + " - -\n");
}

}  // namespace
}  // namespace quarnel::table_tool
