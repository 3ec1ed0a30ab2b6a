#include "table_tool/table_reader.h"

#include <gtest/gtest.h>

#include "loaded_table.h"
#include "table_tool/dotted_quad.h"

namespace quarnel::table_tool {
namespace {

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
    for (const Case& c : cases) EXPECT_EQ(parse_dotted_quad(c.text), c.address) << in_quotes(c.text);
}

TEST(DottedQuad, QuotedShowsAnyBytesOnOneLine) {
    EXPECT_EQ(in_quotes("AU"), "\"AU\"");
    // Bytes from 0x80 up too: no terminal control sequence (CSI is 0x9B) passes.
    EXPECT_EQ(in_quotes(std::string_view("a\"\\\r\n\0\x7f\xe9\x9b", 9)),
              "\"a\\x22\\x5C\\x0D\\x0A\\x00\\x7F\\xE9\\x9B\"");
    EXPECT_EQ(in_quotes(std::string(70, 'x')), "\"" + std::string(60, 'x') + "\"...");
}

std::string problems_of(const LoadedTable& table) {
    std::string text;
    for (const TableProblem& problem : table.problems)
        text += std::to_string(problem.line) + ": " + problem.text + "\n";
    return text;
}

struct Case {
    const char* name;
    std::string table;
    std::string problems;  // "LINE: text" and LF each
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class TableCheck : public ::testing::TestWithParam<Case> {};

TEST_P(TableCheck, FindsEveryProblemWithItsLine) {
    const Case& c = GetParam();
    LoadedTable table = read_table(c.table);
    EXPECT_EQ(problems_of(table), c.problems);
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

TEST(TableReader, PiecesOfAnySizeReadAlike) {
    const std::string text = "# AU,CN\r\n1.0.0.0|1.0.0.255|AU\r\n\r\n1.0.1.0|1.0.3.255|CN\r\n1.0.2.0|1.0.2.0|CN";
    LoadedTable whole = read_table(text);
    for (std::size_t piece : {1, 2, 3, 7, 20}) {
        TableReader reader;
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

TEST(TableReader, ProblemsOutsideTheBlocksLeaveThemUsable) {
    struct Usable {
        std::string table;
        bool usable;
    };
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
        reader.add("1.0.0.0|1.0.0.255|AU\n" + std::string(kLineLimit, '0') + "\n1.0.1.0|1.0.1.255|AU\n");
        EXPECT_FALSE(reader.stopped());
        LoadedTable table = reader.finish();
        EXPECT_EQ(table.problem_count, 1);
        EXPECT_EQ(table.blocks.size(), 2u);
    }
    for (std::size_t piece : {kLineLimit + 1, std::size_t{1} << 16}) {
        TableReader reader;
        reader.add("1.0.0.0|1.0.0.255|AU\n");
        for (std::size_t added = 0; added <= kLineLimit && !reader.stopped(); added += piece)
            reader.add(std::string(piece, '\0'));
        EXPECT_TRUE(reader.stopped()) << piece;
        reader.add("\n1.0.1.0|1.0.1.255|AU\n");
        LoadedTable table = reader.finish();
        EXPECT_EQ(problems_of(table), "2: line longer than 1048576 bytes; the rest is not read\n") << piece;
        EXPECT_EQ(table.blocks.size(), 1u);
    }
}

}  // namespace
}  // namespace quarnel::table_tool
