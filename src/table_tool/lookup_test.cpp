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

}  // namespace
}  // namespace quarnel::table_tool
