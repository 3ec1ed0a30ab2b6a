/*
 * Tests reading a table from its text, and the address parsers and quoting that the reader's
 * messages rest on. Most table checks are data: a Case pairs a table with the exact problem lines
 * expected, and one parameterized test runs them for sound and unsound tables of both families.
 * The tests after them cover what such text cannot show: the family, the label indexes, pieces of
 * different sizes, the cut to the first problems and the line limit. read_table takes the table as
 * a string, so most tests need no reader of their own; those that feed pieces drive TableReader
 * directly.
 */
#include "table_tool/table_reader.h"

#include <gtest/gtest.h>

#include "loaded_table.h"
#include "table_tool/dotted_quad.h"

namespace quarnel::table_tool {
namespace {

// The strictness matters because the reader takes just the form that quarnel writes. Leading zeros
// are refused, which some programs read as octal, and so are signs, blanks and a trailing CR,
// which the reader strips from the line before it parses.
TEST(DottedQuad, OnlyStrictQuadsAreAddresses) {
    struct Case {
        std::string_view text;
        std::optional<std::uint32_t> address;
    };
    const Case cases[] = {
        {"0.0.0.0", 0u},
        {"255.255.255.255", 4294967295u},
        {"1.2.3.4", 16909060u},
        {"10.0.0.1", 167772161u},
        {"192.168.100.200", 3232261320u},
        {"", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1.2.3.", std::nullopt},
        {".1.2.3", std::nullopt},
        {"1..2.3", std::nullopt},
        {"256.0.0.0", std::nullopt},
        {"1.2.3.1000", std::nullopt},
        {"01.2.3.4", std::nullopt},
        {"1.2.3.00", std::nullopt},
        {"+1.2.3.4", std::nullopt},
        {"-1.2.3.4", std::nullopt},
        {" 1.2.3.4", std::nullopt},
        {"1.2.3.4 ", std::nullopt},
        {"1.2.3.4\r", std::nullopt},
        {"0x1.2.3.4", std::nullopt},
        {"16909060", std::nullopt},
        {"1.2.3.4/24", std::nullopt},
    };
    // Quoting the text in the failure message makes blanks and the CR visible.
    for (const Case& c : cases) EXPECT_EQ(parse_dotted_quad(c.text), c.address) << in_quotes(c.text);
}

// One address has one canonical text, so the refused forms include many that other parsers take.
// For a table this means that a sound address field can be compared as text.
TEST(CanonicalIpv6, OnlyTheCanonicalTextIsAnAddress) {
    struct Case {
        std::string_view text;
        std::optional<Address6> address;
    };
    const Address6 db8 = Address6(0x20010db8) << 96;
    // The shift of a group is 16 times the number of groups behind it. In "1::2:0:0:3:4" the
    // groups are 1, 0, 0, 2, 0, 0, 3, 4, so the 2 has four behind it and is shifted by 64. The two
    // zero runs are equally long and the first is compressed; in "1:0:0:2::3" the second run has
    // three zeros against two and wins.
    const Case cases[] = {
        {"::", Address6(0)},
        {"::1", Address6(1)},
        {"1::", Address6(1) << 112},
        {"2001:db8::", db8},
        {"2001:db8::ff00:42:8329", db8 | Address6(0xff00) << 32 | Address6(0x42) << 16 | 0x8329},
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", kLastAddress6},
        {"1:0:2:3:4:5:6:7", Address6(0x0001000000020003) << 64 | Address6(0x0004000500060007)},
        {"1::2:0:0:3:4", Address6(1) << 112 | Address6(2) << 64 | Address6(3) << 16 | 4},  // the first of two runs
        {"1:0:0:2::3", Address6(1) << 112 | Address6(2) << 64 | 3},                        // the longer run
        {"::ffff:102:304", Address6(0xffff) << 32 | 0x01020304},
        {"2001:DB8::", std::nullopt},            // upper case
        {"2001:0db8::", std::nullopt},           // a leading zero
        {"2001:db8:0:0:0:0:0:0", std::nullopt},  // the zero run not compressed
        {"2001:db8::0:0", std::nullopt},         // a part of the zero run outside "::"
        {"1::2:3:4:5:6:7", std::nullopt},        // "::" for one zero group
        {"1:0:0:2::3:4", std::nullopt},          // "::" on the second of two equal runs
        {"1::2:0:0:0:3", std::nullopt},          // "::" on the shorter run
        {"::ffff:1.2.3.4", std::nullopt},        // a dotted quad
        {"1:2:3:4:5:6:7:8:9", std::nullopt},
        {"1:2:3:4:5:6:7", std::nullopt},
        {"1::2::3", std::nullopt},
        {":::", std::nullopt},
        {":1::", std::nullopt},
        {"1:", std::nullopt},
        {"12345::", std::nullopt},
        {"g::", std::nullopt},
        {" ::1", std::nullopt},
        {"::1 ", std::nullopt},
        {"::1/128", std::nullopt},
        {"fe80::1%eth0", std::nullopt},
        {"", std::nullopt},
        {":", std::nullopt},
        {"1.2.3.4", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_canonical_ipv6(c.text), c.address) << in_quotes(c.text);
}

// Holds two writers against each other, ipv6_address_text and write_ipv6_address, and then reads
// the text back with both parsers, so a mistake in one of them shows as a difference.
TEST(CanonicalIpv6, WrittenAsTheCanonicalWriterWritesAndReadBack) {
    // Addresses of groups 0, 1, 0xabc and 0xffff in every mix: zero runs of
    // every length at every place, ties among them.
    static constexpr std::uint32_t kGroups[] = {0, 1, 0xabc, 0xffff};
    // Two bits of `mix` choose each of the eight groups, which makes 4^8 = 65536 addresses.
    for (std::uint32_t mix = 0; mix < (1u << 16); ++mix) {
        Address6 address = 0;
        // The lowest two bits become the highest group, since later groups shift it up: mix 1
        // gives the address 1::.
        for (int k = 0; k < 8; ++k) address = address << 16 | kGroups[(mix >> (2 * k)) & 3];
        const std::string expected = ipv6_address_text(address);
        char text[kIpv6TextRoom];
        // The end of the text comes from what write_ipv6_address returns; the buffer is not
        // initialized, and no terminating zero is relied on.
        const std::string written(text, write_ipv6_address(text, address));
        // ASSERT ends the test at the first difference, where EXPECT could print tens of
        // thousands.
        ASSERT_EQ(written, expected);
        ASSERT_EQ(parse_canonical_ipv6(written), address) << written;
        ASSERT_EQ(parse_ipv6_address(written), address) << written;
    }
    // Other forms of an address are read by parse_ipv6_address alone.
    for (std::string_view other : {"2001:DB8::1", "2001:0db8::1", "2001:db8:0:0:0:0:0:1", "2001:db8::0.0.0.1"}) {
        EXPECT_EQ(parse_canonical_ipv6(other), std::nullopt) << other;
        EXPECT_EQ(parse_ipv6_address(other), Address6(0x20010db8) << 96 | 1) << other;
    }
    // The looser parser still wants an IPv6 address: a bad digit fails, and so does a bare dotted
    // quad.
    EXPECT_EQ(parse_ipv6_address("2001:db8::g"), std::nullopt);
    EXPECT_EQ(parse_ipv6_address("1.2.3.4"), std::nullopt);
}

TEST(DottedQuad, QuotedShowsAnyBytesOnOneLine) {
    // Messages are one line each, so a line end or control byte from a table must not get into
    // them raw. The quote and the backslash are escaped too, which keeps the end of the quoted
    // text and the escapes themselves unambiguous. The next check passes a length of 9 because its
    // text holds a zero byte, where a length taken from the literal would end after five bytes.
    EXPECT_EQ(in_quotes("AU"), "\"AU\"");
    // Bytes from 0x80 up too: no terminal control sequence (CSI is 0x9B) passes.
    EXPECT_EQ(in_quotes(std::string_view("a\"\\\r\n\0\x7f\xe9\x9b", 9)),
              "\"a\\x22\\x5C\\x0D\\x0A\\x00\\x7F\\xE9\\x9B\"");
    // Of 70 bytes 60 are shown. The dots stand outside the quotes, so they cannot be taken for
    // part of the text.
    EXPECT_EQ(in_quotes(std::string(70, 'x')), "\"" + std::string(60, 'x') + "\"...");
}

// Puts the kept problems into the form of Case::problems, so one comparison covers their lines,
// texts, order and number.
std::string problems_of(const LoadedTable& table) {
    std::string text;
    for (const TableProblem& problem : table.problems)
        text += std::to_string(problem.line) + ": " + problem.text + "\n";
    return text;
}

// `name` becomes part of the test's name, so it must be made of letters, digits and underscores
// and be unique within its suite.
struct Case {
    const char* name;
    std::string table;
    std::string problems;  // "LINE: text" and LF each
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a parameter, in place
// of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// The suites below share this one test. Their prefixes keep equal case names apart, such as
// as_quarnel_writes_it in Sound and Sound6.
class TableCheck : public ::testing::TestWithParam<Case> {};

TEST_P(TableCheck, FindsEveryProblemWithItsLine) {
    const Case& c = GetParam();
    LoadedTable table = read_table(c.table);
    EXPECT_EQ(problems_of(table), c.problems);
    // Holds as long as a case has at most kKeptProblems problems; beyond that, problem_count goes
    // on while the list is cut.
    EXPECT_EQ(table.problem_count, static_cast<std::int64_t>(table.problems.size()));
    EXPECT_EQ(table.sound(), c.problems.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Sound, TableCheck,
    ::testing::Values(Case{"as_quarnel_writes_it", "# AU,CN\r\n1.0.0.0|1.0.0.255|AU\r\n1.0.1.0|1.0.3.255|CN", ""},
                      Case{"lf_line_ends_and_a_final_line_end", "# AU,CN\n1.0.0.0|1.0.0.255|AU\n1.0.1.0|1.0.3.255|CN\n",
                           ""},
                      Case{"final_crlf", "1.0.0.0|1.0.0.255|AU\r\n", ""},
                      Case{"without_comment_line", "1.0.0.0|1.0.0.255|AU\r\n1.0.1.0|1.0.3.255|CN", ""},
                      Case{"empty_file", "", "1: no address blocks\n"},
                      Case{"empty_table_with_comment_line", "# \r\n", "1: no address blocks\n"},
                      Case{"whole_address_space", "# \r\n0.0.0.0|255.255.255.255|00", ""},
                      Case{"single_addresses_at_both_ends",
                           "# \r\n0.0.0.0|0.0.0.0|RESERVED\r\n255.255.255.255|255.255.255.255|BROADCAST", ""},
                      Case{"reserved_and_empty_labels_stay_out_of_the_comment",
                           "# AU\r\n0.0.0.0|0.0.0.0|RESERVED\r\n1.0.0.0|1.0.0.255|AU\r\n1.0.1.0|1.0.1.255|\r\n"
                           "10.0.0.0|10.255.255.255|PRIVATE\r\n11.0.0.0|11.0.0.255|00",
                           ""},
                      Case{"digits_before_letters_and_a_prefix_first",
                           "# 1A,A,AB\r\n1.0.0.0|1.0.0.0|AB\r\n1.0.0.1|1.0.0.1|A\r\n"
                           "1.0.0.2|1.0.0.2|1A",
                           ""},
                      Case{"labels_with_commas_listed_as_quarnel_lists_them",
                           "# A,B,C\r\n1.0.0.0|1.0.0.0|A,B\r\n1.0.0.1|1.0.0.1|C,", ""},
                      Case{"touching_blocks_of_one_label", "# AU\r\n1.0.0.0|1.0.0.255|AU\r\n1.0.1.0|1.0.1.255|AU", ""}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Unsound, TableCheck,
    ::testing::Values(
        Case{"empty_line_between_blocks", "1.0.0.0|1.0.0.255|AU\r\n\r\n1.0.1.0|1.0.3.255|CN", "2: empty line\n"},
        Case{"empty_first_line", "\n1.0.0.0|1.0.0.255|AU", "1: empty line\n"},
        Case{"two_final_line_ends", "1.0.0.0|1.0.0.255|AU\n\n", "2: empty line\n"},
        Case{"two_fields", "1.0.0.0|1.0.0.255", "1: not first|last|LABEL: \"1.0.0.0|1.0.0.255\"\n"},
        Case{"four_fields", "1.0.0.0|1.0.0.255|AU|x", "1: not first|last|LABEL: \"1.0.0.0|1.0.0.255|AU|x\"\n"},
        Case{"no_bars", "hello", "1: not first|last|LABEL: \"hello\"\n"},
        Case{"block_records_of_the_staging_file", "0016777216|0016777471|AU",
             "1: first address is not a dotted quad: \"0016777216\"\n"
             "1: last address is not a dotted quad: \"0016777471\"\n"},
        Case{"leading_zero", "1.0.0.0|1.0.0.0255|AU", "1: last address is not a dotted quad: \"1.0.0.0255\"\n"},
        Case{"blank_around_an_address", " 1.0.0.0|1.0.0.255|AU",
             "1: first address is not a dotted quad: \" 1.0.0.0\"\n"},
        Case{"bytes_after_an_address", "1.0.0.0x|1.0.0.255|AU",
             "1: first address is not a dotted quad: \"1.0.0.0x\"\n"},
        Case{"empty_address", "1.0.0.0||AU", "1: last address is not a dotted quad: \"\"\n"},
        Case{"three_octets", "1.0.0|1.0.0.255|AU", "1: first address is not a dotted quad: \"1.0.0\"\n"},
        Case{"octet_above_255", "1.0.0.0|1.0.0.256|AU", "1: last address is not a dotted quad: \"1.0.0.256\"\n"},
        Case{"first_above_last", "1.0.1.0|1.0.0.255|AU", "1: first address above last: 1.0.1.0-1.0.0.255\n"},
        Case{"out_of_order", "1.0.1.0|1.0.1.255|CN\r\n1.0.0.0|1.0.0.255|AU",
             "2: blocks out of order: 1.0.0.0-1.0.0.255 after 1.0.1.0-1.0.1.255\n"},
        Case{"overlap", "1.0.0.0|1.0.0.255|AU\r\n1.0.0.128|1.0.1.255|CN",
             "2: blocks overlap: 1.0.0.0-1.0.0.255 and 1.0.0.128-1.0.1.255\n"},
        Case{"overlap_by_one_address", "1.0.0.0|1.0.0.255|AU\r\n1.0.0.255|1.0.1.255|CN",
             "2: blocks overlap: 1.0.0.0-1.0.0.255 and 1.0.0.255-1.0.1.255\n"},
        Case{"duplicate", "1.0.0.0|1.0.0.255|AU\r\n1.0.0.0|1.0.0.255|AU",
             "2: blocks overlap: 1.0.0.0-1.0.0.255 and 1.0.0.0-1.0.0.255\n"},
        Case{"inside_an_earlier_block_and_past_its_neighbour",
             "1.0.0.0|1.255.255.255|AU\r\n1.1.0.0|1.1.0.255|CN\r\n1.2.0.0|1.2.0.255|JP",
             "2: blocks overlap: 1.0.0.0-1.255.255.255 and 1.1.0.0-1.1.0.255\n"
             "3: blocks overlap: 1.0.0.0-1.255.255.255 and 1.2.0.0-1.2.0.255\n"},
        Case{"comment_line_below_the_first", "1.0.0.0|1.0.0.255|AU\r\n# AU",
             "2: comment line below the first line: \"# AU\"\n"},
        Case{"comment_line_without_blank", "#AU\r\n1.0.0.0|1.0.0.255|AU",
             "1: comment line does not start with \"# \"\n"},
        Case{"comment_out_of_byte_order", "# CN,AU\r\n1.0.0.0|1.0.0.255|AU\r\n1.0.1.0|1.0.3.255|CN",
             "1: comment line lists \"AU\" after \"CN\", out of byte order\n"},
        Case{"comment_label_twice", "# AU,AU\r\n1.0.0.0|1.0.0.255|AU", "1: comment line lists \"AU\" twice\n"},
        Case{"comment_reserved_label", "# AU,PRIVATE\r\n1.0.0.0|1.0.0.255|AU\r\n10.0.0.0|10.255.255.255|PRIVATE",
             "1: comment line lists the reserved label \"PRIVATE\"\n"},
        Case{"comment_empty_label", "# AU,,CN\r\n1.0.0.0|1.0.0.255|AU\r\n1.0.1.0|1.0.3.255|CN",
             "1: comment line lists an empty label\n"},
        Case{"comment_label_of_no_block", "# AU,ZZ\r\n1.0.0.0|1.0.0.255|AU",
             "1: comment line lists \"ZZ\", no block's label\n"},
        Case{"label_missing_from_the_comment", "# AU\r\n1.0.0.0|1.0.0.255|AU\r\n1.0.1.0|1.0.3.255|CN",
             "3: label \"CN\" is missing from the comment line\n"},
        Case{"comment_lower_case", "# au\r\n1.0.0.0|1.0.0.255|AU",
             "1: comment line lists \"au\", no block's label\n"
             "2: label \"AU\" is missing from the comment line\n"},
        Case{"comma_labels_listed_otherwise", "# A,B\r\n1.0.0.0|1.0.0.0|A,B\r\n1.0.0.1|1.0.0.1|C",
             "1: comment line does not list the labels as \"# A,B,C\"\n"},
        Case{"problems_in_line_order", "# AU\r\n1.0.0.0|1.0.0.255|AU\r\n\r\n1.0.1.0|1.0.3.255|CN\r\nx",
             "3: empty line\n"
             "4: label \"CN\" is missing from the comment line\n"
             "5: not first|last|LABEL: \"x\"\n"}),
    [](const auto& info) { return info.param.name; });

// The IPv6 path splits and parses lines in code of its own, so the edges are tried again here:
// both ends of the 128-bit space, where last + 1 would wrap to 0, and blocks that touch, with
// 2001:db8::ff followed by 2001:db8::100. The empty label needs no place in the comment line here
// either.
INSTANTIATE_TEST_SUITE_P(
    Sound6, TableCheck,
    ::testing::Values(
        Case{"as_quarnel_writes_it", "# AU,CN\r\n2001:db8::|2001:db8::ffff|AU\r\n2001:db8:1::|2001:db8:1:ffff::|CN",
             ""},
        Case{"whole_address_space", "# \r\n::|ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff|00\n", ""},
        Case{"single_addresses_at_both_ends",
             "::|::|RESERVED\r\nffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff|ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff|TEST",
             ""},
        Case{"touching_blocks_and_an_empty_label",
             "# AU\r\n2001:db8::|2001:db8::ff|AU\r\n2001:db8::100|2001:db8::1ff|AU\r\n2001:db8::200|2001:db8::200|",
             ""}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Unsound6, TableCheck,
    ::testing::Values(
        Case{"first_above_last", "2001:db8::1|2001:db8::|AU", "1: first address above last: 2001:db8::1-2001:db8::\n"},
        Case{"out_of_order", "2001:db8:1::|2001:db8:1::ff|CN\r\n2001:db8::|2001:db8::ff|AU",
             "2: blocks out of order: 2001:db8::-2001:db8::ff after 2001:db8:1::-2001:db8:1::ff\n"},
        Case{"overlap_by_one_address", "2001:db8::|2001:db8::ff|AU\r\n2001:db8::ff|2001:db8::1ff|CN",
             "2: blocks overlap: 2001:db8::-2001:db8::ff and 2001:db8::ff-2001:db8::1ff\n"},
        Case{"inside_an_earlier_block_and_past_its_neighbour",
             "2001::|2001:ffff:ffff:ffff:ffff:ffff:ffff:ffff|AU\r\n2001:1::|2001:1::ff|CN\r\n2001:2::|2001:2::|JP",
             "2: blocks overlap: 2001::-2001:ffff:ffff:ffff:ffff:ffff:ffff:ffff and 2001:1::-2001:1::ff\n"
             "3: blocks overlap: 2001::-2001:ffff:ffff:ffff:ffff:ffff:ffff:ffff and 2001:2::-2001:2::\n"},
        Case{"not_canonical", "2001:DB8::|2001:0db8::ff|AU\r\n2001:db8:1:0:0:0:0:0|2001:db8:1::0:ff|AU",
             "1: first address is not canonical IPv6 text: \"2001:DB8::\" (canonical: 2001:db8::)\n"
             "1: last address is not canonical IPv6 text: \"2001:0db8::ff\" (canonical: 2001:db8::ff)\n"
             "2: first address is not canonical IPv6 text: \"2001:db8:1:0:0:0:0:0\" (canonical: 2001:db8:1::)\n"
             "2: last address is not canonical IPv6 text: \"2001:db8:1::0:ff\" (canonical: 2001:db8:1::ff)\n"},
        Case{"dotted_quad_tail", "::ffff:1.0.0.0|::ffff:1.0.0.255|AU",
             "1: first address is not canonical IPv6 text: \"::ffff:1.0.0.0\" (canonical: ::ffff:100:0)\n"
             "1: last address is not canonical IPv6 text: \"::ffff:1.0.0.255\" (canonical: ::ffff:100:ff)\n"},
        Case{"not_an_address", "2001:db8::g|2001:db8::ff|AU\r\n2001:db8:1::|2001:db8:1::1::|AU",
             "1: first address is not an IPv6 address: \"2001:db8::g\"\n"
             "2: last address is not an IPv6 address: \"2001:db8:1::1::\"\n"},
        Case{"ipv4_block_in_an_ipv6_table", "# AU\r\n2001:db8::|2001:db8::ff|AU\r\n1.0.0.0|1.0.0.255|AU",
             "3: first address is IPv4 in an IPv6 table (as line 2 tells): \"1.0.0.0\"\n"
             "3: last address is IPv4 in an IPv6 table (as line 2 tells): \"1.0.0.255\"\n"},
        Case{"ipv6_block_in_an_ipv4_table", "1.0.0.0|1.0.0.255|AU\r\n2001:db8::|2001:db8::ff|AU\r\n::|1.0.1.0|AU",
             "2: first address is IPv6 in an IPv4 table (as line 1 tells): \"2001:db8::\"\n"
             "2: last address is IPv6 in an IPv4 table (as line 1 tells): \"2001:db8::ff\"\n"
             "3: first address is IPv6 in an IPv4 table (as line 1 tells): \"::\"\n"},
        Case{"empty_line_and_fields", "2001:db8::|2001:db8::ff|AU\r\n\r\n2001:db8:1::|2001:db8:1::ff\r\n",
             "2: empty line\n3: not first|last|LABEL: \"2001:db8:1::|2001:db8:1::ff\"\n"},
        Case{"comment_line_checked_alike", "# AU,CN\r\n2001:db8::|2001:db8::ff|AU\r\n2001:db8:1::|2001:db8:1::ff|JP",
             "1: comment line lists \"CN\", no block's label\n3: label \"JP\" is missing from the comment line\n"}),
    [](const auto& info) { return info.param.name; });

TEST(TableReader, TheFirstBlockLineTellsTheFamily) {
    struct Family {
        std::string table;
        bool ipv6;
        std::size_t blocks;
        std::size_t blocks6;
    };
    // The last two rows show that a malformed line settles the family too: "x" has no ":" and
    // makes the table IPv4, so the sound IPv6 line after it is refused, and the other way round.
    // With a comment line alone the family stays IPv4.
    const Family cases[] = {
        {"# AU\r\n1.0.0.0|1.0.0.255|AU", false, 1, 0},
        {"# AU\r\n2001:db8::|2001:db8::ff|AU\r\n2001:db8:1::|2001:db8:1::ff|AU", true, 0, 2},
        {"# \r\n", false, 0, 0},
        {"x|y|AU\r\n2001:db8::|2001:db8::ff|AU", false, 0, 0},
        {"2001:db8::x|y|AU\r\n1.0.0.0|1.0.0.255|AU", true, 0, 0},
    };
    for (const Family& c : cases) {
        LoadedTable table = read_table(c.table);
        EXPECT_EQ(table.ipv6, c.ipv6) << c.table;
        EXPECT_EQ(table.blocks.size(), c.blocks) << c.table;
        EXPECT_EQ(table.blocks6.size(), c.blocks6) << c.table;
    }
    // The comment line lists AU first, but indexes follow the first use in a block: CN gets 0 and
    // AU gets 1.
    LoadedTable table = read_table("# AU,CN\r\n2001:db8::|2001:db8::ff|CN\r\n2001:db8:1::|2001:db8:1::ff|AU");
    ASSERT_EQ(table.blocks6.size(), 2u);
    EXPECT_EQ(table.labels, (std::vector<std::string>{"CN", "AU"}));
    // 2001:db8:1 is three groups or 48 bits, so it is shifted by 128 - 48 = 80.
    EXPECT_EQ(table.blocks6[1].first, Address6(0x20010db80001) << 80);
    EXPECT_EQ(table.blocks6[1].last, (Address6(0x20010db80001) << 80) + 0xff);
    EXPECT_EQ(table.blocks6[1].label, 1u);
}

// The name of the given table plays no part, just its directory. The separator is kept as it was
// written, and a path that ends in one is taken as the directory itself.
TEST(TableReader, TheIpv6TableIsBesideTheIpv4Table) {
    EXPECT_EQ(ipv6_table_beside("GEOLOC.DAT"), "GEOLOC6.DAT");
    EXPECT_EQ(ipv6_table_beside("TONIGHT.DAT"), "GEOLOC6.DAT");
    EXPECT_EQ(ipv6_table_beside("/etc/firewall/GEOLOC.DAT"), "/etc/firewall/GEOLOC6.DAT");
    EXPECT_EQ(ipv6_table_beside("./tables/"), "./tables/GEOLOC6.DAT");
    EXPECT_EQ(ipv6_table_beside("C:\\fw\\GEOLOC.DAT"), "C:\\fw\\GEOLOC6.DAT");
}

TEST(TableReader, PiecesOfAnySizeReadAlike) {
    // The text holds an empty line and an overlapping last block, so the comparison below covers
    // problems with their line numbers and not just blocks.
    const std::string text = "# AU,CN\r\n1.0.0.0|1.0.0.255|AU\r\n\r\n1.0.1.0|1.0.3.255|CN\r\n1.0.2.0|1.0.2.0|CN";
    LoadedTable whole = read_table(text);
    // Pieces of one byte part each CR from its LF and carry a line over many calls; the larger
    // ones can end one line and begin the next in the same call.
    for (std::size_t piece : {1, 2, 3, 7, 20}) {
        TableReader reader;
        // substr stops at the end of the text, so the last piece may be shorter.
        for (std::size_t at = 0; at < text.size(); at += piece) reader.add(std::string_view(text).substr(at, piece));
        LoadedTable table = reader.finish();
        EXPECT_EQ(problems_of(table), problems_of(whole)) << piece;
        ASSERT_EQ(table.blocks.size(), whole.blocks.size()) << piece;
        EXPECT_EQ(table.labels, whole.labels) << piece;
    }
    ASSERT_EQ(whole.blocks.size(), 3u);
    EXPECT_EQ(whole.labels, (std::vector<std::string>{"AU", "CN"}));
    EXPECT_EQ(whole.blocks[2].first, 16777728u);
    EXPECT_EQ(whole.blocks[2].label, 1u);
}

TEST(TableReader, KeepsTheFirstHundredProblemsAndCountsAll) {
    // 150 empty lines, then a label missing from the comment line: that
    // one, found last, belongs among the first hundred.
    std::string text = "# AU\r\n1.0.0.0|1.0.0.255|CN\r\n" + std::string(150, '\n') + "1.0.1.0|1.0.1.0|AU";
    LoadedTable table = read_table(text);
    EXPECT_EQ(table.problem_count, 151);
    ASSERT_EQ(table.problems.size(), kKeptProblems);
    EXPECT_EQ(table.problems[0].line, 2);
    EXPECT_EQ(table.problems[0].text, "label \"CN\" is missing from the comment line");
    EXPECT_EQ(table.problems[1].line, 3);
    EXPECT_EQ(table.problems[99].line, 101);
}

// Each table has a problem, so sound() is false throughout and usable() alone tells the rows
// apart.
TEST(TableReader, ProblemsOutsideTheBlocksLeaveThemUsable) {
    struct Usable {
        std::string table;
        bool usable;
    };
    // Comment line problems and a lack of blocks leave a table usable, however many there are. One
    // problem in the block lines is enough to end that: the last row has two of the comment line
    // and one bad address, so three problems stand against two usable ones.
    const Usable cases[] = {
        {"# AU\r\n1.0.0.0|1.0.0.255|AU\r\n1.0.1.0|1.0.3.255|CN", true},  // a label missing from the comment
        {"# CN,AU,XX\r\n1.0.0.0|1.0.0.255|AU\r\n1.0.1.0|1.0.3.255|CN", true},
        {"#AU\r\n1.0.0.0|1.0.0.255|AU", true},
        {"", true},
        {"# \r\n", true},
        {"1.0.0.0|1.0.0.255|AU\r\n\r\n1.0.1.0|1.0.3.255|CN", false},
        {"# AU\r\n1.0.0.0|1.0.0.255|AU\r\n1.0.0.0|1.0.3.255|CN", false},
        {"# XX\r\n1.0.0.0|1.0.0.255|AU\r\n1.0.0.256|1.0.3.255|AU", false},
    };
    for (const Usable& c : cases) {
        LoadedTable table = read_table(c.table);
        EXPECT_FALSE(table.sound()) << c.table;
        EXPECT_EQ(table.usable(), c.usable) << c.table;
    }
}

TEST(TableReader, ALineOverTheLimitEndsTheReading) {
    // A line of exactly the limit is read (and is no block); one byte more,
    // in one piece or in many, ends the reading there.
    {
        TableReader reader;
        // The long line holds no bars, so it gives the one problem counted below. The block after
        // it shows that reading went on.
        reader.add("1.0.0.0|1.0.0.255|AU\n" + std::string(kLineLimit, '0') + "\n1.0.1.0|1.0.1.255|AU\n");
        EXPECT_FALSE(reader.stopped());
        LoadedTable table = reader.finish();
        EXPECT_EQ(table.problem_count, 1);
        EXPECT_EQ(table.blocks.size(), 2u);
    }
    // The first size passes the limit within one call. The second is 65536 bytes: 16 pieces make
    // exactly 1048576, which is still allowed, and the 17th goes over while the line is pending.
    // The two sizes thus reach different length checks in add.
    for (std::size_t piece : {kLineLimit + 1, std::size_t{1} << 16}) {
        TableReader reader;
        reader.add("1.0.0.0|1.0.0.255|AU\n");
        for (std::size_t added = 0; added <= kLineLimit && !reader.stopped(); added += piece)
            reader.add(std::string(piece, '\0'));
        EXPECT_TRUE(reader.stopped()) << piece;
        // Bytes after the stop are ignored. Were they read, this would close the long line and add
        // a second block.
        reader.add("\n1.0.1.0|1.0.1.255|AU\n");
        LoadedTable table = reader.finish();
        // The line is number 2 although it was not read to its end. No other problem follows,
        // since finish leaves out its closing checks after a stop.
        EXPECT_EQ(problems_of(table), "2: line longer than 1048576 bytes; the rest is not read\n") << piece;
        EXPECT_EQ(table.blocks.size(), 1u);
    }
}

}  // namespace
}  // namespace quarnel::table_tool
