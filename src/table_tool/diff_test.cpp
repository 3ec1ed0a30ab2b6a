/*
 * Checks the table comparison from text to text: each case reads two tables, compares them and
 * matches the change lines, the summary and the totals per label against exact strings. One case
 * type serves two suites, IPv4 and IPv6, whose bodies differ only in the diff function and the
 * type of change. The cases dwell on the edges of runs, on joins and gaps, and on the first and
 * last address, where a walk could split a run, stop early or wrap.
 */
#include "table_tool/diff.h"

#include <gtest/gtest.h>

#include "loaded_table.h"

namespace quarnel::table_tool {
namespace {

struct Case {
    // Becomes part of the test's name, so it must be unique within its suite and hold only
    // letters, digits and underscores.
    const char* name;
    // Both tables are in the text form that read_table() takes, a FIRST|LAST|LABEL line per block.
    std::string old_table;
    std::string new_table;
    std::string changes;   // change_lines, then summary_line
    std::string by_label;  // label_lines
};

// GoogleTest finds this through the namespace of Case, so it must stay beside the struct; failures
// then show the case name instead of raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class Diff : public ::testing::TestWithParam<Case> {};

TEST_P(Diff, PrintsMaximalRunsOfChangedAddresses) {
    const Case& c = GetParam();
    // The changes will hold views into the labels of these tables, so both must live until the
    // last comparison.
    LoadedTable old_table = read_table(c.old_table), new_table = read_table(c.new_table);
    // Stops the test at once, since a table that failed to load would make the comparisons below
    // meaningless.
    ASSERT_TRUE(old_table.usable() && new_table.usable());
    std::vector<LabelChange> changes = diff_tables(old_table, new_table);
    // Joining both texts lets a case state the whole output, with its order and line ends, as one
    // string.
    EXPECT_EQ(change_lines(changes) + summary_line(changes), c.changes);
    EXPECT_EQ(label_lines(changes), c.by_label);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Diff,
    ::testing::Values(
        Case{"identical", "1.0.0.0|1.0.0.255|AU", "1.0.0.0|1.0.0.255|AU", "0 addresses changed in 0 ranges\n", ""},
        Case{"same_mapping_written_otherwise", "# AU\r\n1.0.0.0|1.0.0.127|AU\r\n1.0.0.128|1.0.0.255|AU",
             "1.0.0.0|1.0.0.255|AU\n", "0 addresses changed in 0 ranges\n", ""},
        Case{"both_empty", "", "# \r\n", "0 addresses changed in 0 ranges\n", ""},
        Case{"label_changed", "5.8.0.0|5.8.255.255|GB", "5.8.0.0|5.8.255.255|DE",
             "5.8.0.0-5.8.255.255 GB -> DE\n65536 addresses changed in 1 ranges\n", "DE +65536 -0\nGB +0 -65536\n"},
        Case{"block_added_and_removed", "1.0.0.0|1.0.0.255|AU", "2.0.0.0|2.0.0.255|FR",
             "1.0.0.0-1.0.0.255 AU -> -\n2.0.0.0-2.0.0.255 - -> FR\n512 addresses changed in 2 ranges\n",
             "- +256 -256\nAU +0 -256\nFR +256 -0\n"},
        Case{"block_split_in_the_middle", "1.0.0.0|1.0.3.255|CN",
             "1.0.0.0|1.0.0.255|CN\r\n1.0.1.0|1.0.1.255|JP\r\n1.0.2.0|1.0.3.255|CN",
             "1.0.1.0-1.0.1.255 CN -> JP\n256 addresses changed in 1 ranges\n", "CN +0 -256\nJP +256 -0\n"},
        Case{"neighbours_joined_into_one_run", "1.0.0.0|1.0.0.255|GB\r\n1.0.1.0|1.0.1.255|GB", "1.0.0.0|1.0.1.255|DE",
             "1.0.0.0-1.0.1.255 GB -> DE\n512 addresses changed in 1 ranges\n", "DE +512 -0\nGB +0 -512\n"},
        Case{"run_splits_where_the_old_label_changes", "1.0.0.0|1.0.0.255|GB\r\n1.0.1.0|1.0.1.255|FR",
             "1.0.0.0|1.0.1.255|DE",
             "1.0.0.0-1.0.0.255 GB -> DE\n1.0.1.0-1.0.1.255 FR -> DE\n512 addresses changed in 2 ranges\n",
             "DE +512 -0\nFR +0 -256\nGB +0 -256\n"},
        Case{"block_grown_at_both_edges", "1.0.1.0|1.0.1.255|AU", "1.0.0.255|1.0.2.0|AU",
             "1.0.0.255-1.0.0.255 - -> AU\n1.0.2.0-1.0.2.0 - -> AU\n2 addresses changed in 2 ranges\n",
             "- +0 -2\nAU +2 -0\n"},
        Case{"unchanged_between_changes", "1.0.0.0|1.0.0.0|A\r\n1.0.0.1|1.0.0.1|B\r\n1.0.0.2|1.0.0.2|C",
             "1.0.0.0|1.0.0.0|X\r\n1.0.0.1|1.0.0.1|B\r\n1.0.0.2|1.0.0.2|X",
             "1.0.0.0-1.0.0.0 A -> X\n1.0.0.2-1.0.0.2 C -> X\n2 addresses changed in 2 ranges\n",
             "A +0 -1\nC +0 -1\nX +2 -0\n"},
        Case{"whole_space_from_nothing", "", "0.0.0.0|255.255.255.255|00",
             "0.0.0.0-255.255.255.255 - -> 00\n4294967296 addresses changed in 1 ranges\n",
             "- +0 -4294967296\n00 +4294967296 -0\n"},
        Case{"both_ends_of_the_space", "0.0.0.0|0.0.0.0|RESERVED\r\n255.255.255.255|255.255.255.255|BROADCAST",
             "0.0.0.0|0.0.0.0|00\r\n255.255.255.255|255.255.255.255|00",
             "0.0.0.0-0.0.0.0 RESERVED -> 00\n255.255.255.255-255.255.255.255 BROADCAST -> 00\n"
             "2 addresses changed in 2 ranges\n",
             "00 +2 -0\nBROADCAST +0 -1\nRESERVED +0 -1\n"},
        Case{"empty_label_is_a_label", "1.0.0.0|1.0.0.255|", "",
             "1.0.0.0-1.0.0.255  -> -\n256 addresses changed in 1 ranges\n", " +0 -256\n- +256 -0\n"}),
    [](const auto& info) { return info.param.name; });

// Needs a fixture class of its own: cases instantiated on Diff would run through the IPv4 body as
// well.
class Diff6 : public ::testing::TestWithParam<Case> {};

TEST_P(Diff6, PrintsMaximalRunsOfChangedAddresses) {
    const Case& c = GetParam();
    LoadedTable old_table = read_table(c.old_table), new_table = read_table(c.new_table);
    ASSERT_TRUE(old_table.usable() && new_table.usable());
    // Selects the overloads for LabelChange6 in the calls below, so the wide counter and the IPv6
    // range text are what is tested.
    std::vector<LabelChange6> changes = diff_tables6(old_table, new_table);
    EXPECT_EQ(change_lines(changes) + summary_line(changes), c.changes);
    EXPECT_EQ(label_lines(changes), c.by_label);
}

// The large numbers are powers of two. The range from 2001:db8:: to the end of its last six groups
// holds 2^96 addresses, and the single address 2001:db9:: brings the total to
// 79228162514264337593543950337. The two halves of the space hold 2^127 each; adding the second
// takes the counter to 2^128 - 1 and the final increment over the edge, so C gains 2^128. The
// cases at both ends check that the walk neither skips :: nor runs past the highest address.
INSTANTIATE_TEST_SUITE_P(
    Cases, Diff6,
    ::testing::Values(
        Case{"identical", "2001:db8::|2001:db8::ff|AU", "2001:db8::|2001:db8::ff|AU",
             "0 addresses changed in 0 ranges\n", ""},
        Case{"block_split_in_the_middle", "2001:db8::|2001:db8::3ff|CN",
             "2001:db8::|2001:db8::ff|CN\r\n2001:db8::100|2001:db8::1ff|JP\r\n2001:db8::200|2001:db8::3ff|CN",
             "2001:db8::100-2001:db8::1ff CN -> JP\n256 addresses changed in 1 ranges\n", "CN +0 -256\nJP +256 -0\n"},
        Case{"neighbours_joined_and_split_where_the_old_label_changes",
             "2001:db8::|2001:db8::ff|GB\r\n2001:db8::100|2001:db8::1ff|GB\r\n2001:db8::200|2001:db8::2ff|FR",
             "2001:db8::|2001:db8::2ff|DE",
             "2001:db8::-2001:db8::1ff GB -> DE\n2001:db8::200-2001:db8::2ff FR -> DE\n"
             "768 addresses changed in 2 ranges\n",
             "DE +768 -0\nFR +0 -256\nGB +0 -512\n"},
        Case{"added_and_removed_counts_past_64_bits", "2001:db8::|2001:db8:ffff:ffff:ffff:ffff:ffff:ffff|AU",
             "2001:db9::|2001:db9::|FR",
             "2001:db8::-2001:db8:ffff:ffff:ffff:ffff:ffff:ffff AU -> -\n2001:db9::-2001:db9:: - -> FR\n"
             "79228162514264337593543950337 addresses changed in 2 ranges\n",
             "- +79228162514264337593543950336 -1\nAU +0 -79228162514264337593543950336\nFR +1 -0\n"},
        Case{"whole_space_from_nothing", "# \r\n", "::|ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff|00",
             "::-ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff - -> 00\n"
             "340282366920938463463374607431768211456 addresses changed in 1 ranges\n",
             "- +0 -340282366920938463463374607431768211456\n00 +340282366920938463463374607431768211456 -0\n"},
        Case{
            "whole_space_in_two_halves",
            "::|7fff:ffff:ffff:ffff:ffff:ffff:ffff:ffff|A\r\n8000::|ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff|B",
            "::|ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff|C",
            "::-7fff:ffff:ffff:ffff:ffff:ffff:ffff:ffff A -> C\n8000::-ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff B -> C\n"
            "340282366920938463463374607431768211456 addresses changed in 2 ranges\n",
            "A +0 -170141183460469231731687303715884105728\nB +0 -170141183460469231731687303715884105728\n"
            "C +340282366920938463463374607431768211456 -0\n"},
        Case{"both_ends_of_the_space",
             "::|::|RESERVED\r\nffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff|ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff|TEST",
             "::|::|00\r\nffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff|ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff|00",
             "::-:: RESERVED -> 00\nffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff-ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff "
             "TEST -> 00\n2 addresses changed in 2 ranges\n",
             "00 +2 -0\nRESERVED +0 -1\nTEST +0 -1\n"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quarnel::table_tool
