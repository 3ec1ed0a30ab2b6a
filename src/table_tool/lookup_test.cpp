/*
 * Checks the text that a lookup prints for an address, for IPv4 and IPv6 tables. Each test reads a
 * small table from a string through read_table; answer and answer6 then parse an address, find its
 * block and return the printed line, so parsing, search and output are compared as one string. The
 * last test goes a layer lower: it compares the block pointers of BlockFinder6, asked in bulk and
 * singly, with those of a plain scan over the blocks.
 */
#include "table_tool/lookup.h"

#include <gtest/gtest.h>

#include "loaded_table.h"
#include "table_tool/dotted_quad.h"

namespace quarnel::table_tool {
namespace {

// The result of find_block goes straight on to append_lookup_line, the no-block case included. The
// address must be a strict dotted quad: value() throws on an empty optional.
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
    // The one block ends at the highest 32-bit number, so a search that computed last + 1 would
    // wrap to 0 and miss it.
    const LoadedTable whole = read_table("0.0.0.0|255.255.255.255|00");
    EXPECT_EQ(answer(whole, "0.0.0.0"), "0.0.0.0 00 0.0.0.0-255.255.255.255\n");
    EXPECT_EQ(answer(whole, "255.255.255.255"), "255.255.255.255 00 0.0.0.0-255.255.255.255\n");
}

// The finder is a temporary that lives to the end of the statement, long enough for the line to be
// appended. The block found lies in the table, not in the finder.
std::string answer6(const LoadedTable& table, std::string_view address) {
    Address6 number = parse_canonical_ipv6(address).value();
    std::string line;
    append_lookup_line6(line, table, number, BlockFinder6(table).find(number));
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
    // The ":" in the first block line makes this an IPv6 table. Without it the blocks would not be
    // in blocks6, where the finder looks.
    ASSERT_TRUE(table.ipv6);
    const std::string top = "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff";
    // The addresses just past an end need a carry into the next group: 2001:db8::ffff plus one is
    // 2001:db8::1:0. 2001:db8:1:8000::1 lies inside the CN block with its upper 64 bits different
    // from those of both ends.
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
    // No block line tells a family here, so ipv6 stays false and blocks6 is empty; the finder must
    // still answer with no block.
    const LoadedTable empty = read_table("# \r\n");
    EXPECT_EQ(answer6(empty, "::"), ":: - -\n");
    EXPECT_EQ(answer6(empty, top), top + " - -\n");
}

TEST(Lookup6, ManyAddressesFoundSideBySideAsOneByOne) {
    // Blocks of 1 to 4096 addresses with gaps between some, and addresses
    // at, around and between their ends, asked in one call.
    std::string text;
    std::vector<std::pair<Address6, Address6>> blocks;
    Address6 at = Address6(0x20010db8) << 96;
    // A fixed seed gives the same blocks on every run, so a failure can be repeated.
    std::uint64_t random = 1;
    // A linear congruential generator modulo 2^64. Its low bits repeat after short periods, which
    // is why the callers shift down the high ones.
    auto next = [&random] { return random = random * 6364136223846793005u + 1442695040888963407u; };
    for (int k = 0; k < 1000; ++k) {
        at += next() >> 62;  // a gap of 0 to 3 addresses
        // The top 12 bits give 0 to 4095, so with both ends counted a block holds 1 to 4096
        // addresses.
        const Address6 last = at + (next() >> 52);
        blocks.emplace_back(at, last);
        text += ipv6_address_text(at) + "|" + ipv6_address_text(last) + "|AU\n";
        at = last + 1;
    }
    const LoadedTable table = read_table(text);
    ASSERT_TRUE(table.sound());
    std::vector<Address6> asked;
    // For a block of one address this asks first - 1, first, first + 1 and then the same three
    // again, so the list holds repeats and steps backwards: the bulk search must not count on
    // sorted input.
    for (const auto& [first, last] : blocks)
        for (Address6 address : {first - 1, first, first + 1, last - 1, last, last + 1}) asked.push_back(address);
    asked.push_back(0);
    asked.push_back(kLastAddress6);
    std::vector<const TableBlock6*> found(asked.size());
    BlockFinder6 finder(table);
    finder.find(asked.data(), asked.size(), found.data());
    for (std::size_t k = 0; k < asked.size(); ++k) {
        const TableBlock6* expected = nullptr;
        // The slow but plain answer. Blocks do not overlap, as sound() showed, so at most one
        // matches, and comparing pointers tells the very block and not just an equal one.
        for (const TableBlock6& block : table.blocks6)
            if (block.first <= asked[k] && asked[k] <= block.last) expected = &block;
        ASSERT_EQ(found[k], expected) << ipv6_address_text(asked[k]);
        ASSERT_EQ(finder.find(asked[k]), expected) << ipv6_address_text(asked[k]);
    }
}

}  // namespace
}  // namespace quarnel::table_tool
