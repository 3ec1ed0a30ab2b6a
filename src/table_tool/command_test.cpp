// The program's commands on the in-memory platform: what goes to standard
// output and standard error, and the exit status.

#include "table_tool/command.h"

#include <gtest/gtest.h>

#include "fake_platform.h"
#include "platform/version.h"

namespace quarnel::table_tool {
namespace {

using testing::FakePlatform;

const std::string kTable = "# AU,CN\r\n1.0.0.0|1.0.0.255|AU\r\n1.0.1.0|1.0.3.255|CN";
// RESERVED is not in the comment line, yet check is expected to call this table sound, so that
// label is exempt from the rule that "CN" breaks in kEdited. The first block holds a single
// address, and the last spans 2^80 of them, more than a 64-bit count can hold.
const std::string kTable6 =
    "# AU,CN\r\n::|::|RESERVED\r\n2001:db8::|2001:db8::ffff|AU\r\n2001:db8:1::|2001:db8:1:ffff:ffff:ffff:ffff:ffff|CN";
const std::string kOverlapping = "# AU,CN\r\n1.0.0.0|1.0.0.255|AU\r\n1.0.0.128|1.0.3.255|CN";
// The table with its comment line edited by hand: a label missing from it.
const std::string kEdited = "# AU\r\n1.0.0.0|1.0.0.255|AU\r\n1.0.1.0|1.0.3.255|CN";
// What lookup and diff write to standard error for kEdited: the problem itself, then a line saying
// that the table is used anyway. The check command reports the same problem on standard output
// without the program's name and counts it as a failure. Changing the wording of the message
// therefore means changing the Check cases too.
const std::string kEditedWarning =
    "quarnel-table: warning: EDITED.DAT:3: label \"CN\" is missing from the comment line\n"
    "quarnel-table: warning: EDITED.DAT is read all the same: 1 problem outside its blocks (quarnel-table check "
    "EDITED.DAT shows them)\n";

// One run of the program with what it must produce. The cases below fill the fields by position,
// so a field added or moved here changes the meaning of their braces. Both output texts are
// compared whole, line ends included.
struct Case {
    // Also becomes the last part of the test's name through the lambda given to each
    // INSTANTIATE_TEST_SUITE_P. GoogleTest accepts only letters, digits and underscores there, and
    // the name must be unique within its instantiation.
    const char* name;
    // Begins with the subcommand; the program's own name is left out, as run_table_tool expects.
    std::vector<std::string> arguments;
    std::string input;  // standard input
    std::string output;
    std::string errors;
    // Where several outcomes meet in one run, the gravest decides: in
    // bad_argument_the_others_answered one address is not found, which alone gives 1, and one is
    // malformed, so 2 is expected.
    int status;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing test would show the struct as raw bytes instead of the case's name.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// The four instantiations Lookup, Diff, Check and Usage share this suite and its single body, so a
// new case is normally just another entry in one of their lists.
class TableTool : public ::testing::TestWithParam<Case> {};

// Builds a fresh platform with the same files for each case, so no state passes from one case to
// the next. A file added or altered here is visible to all four groups.
TEST_P(TableTool, Run) {
    const Case& c = GetParam();
    FakePlatform platform;
    platform.add_file("GEOLOC.DAT", kTable);
    platform.add_file("NEW.DAT", "# AU,JP\r\n1.0.0.0|1.0.0.255|AU\r\n1.0.1.0|1.0.1.255|JP\r\n1.0.4.0|1.0.4.255|JP");
    platform.add_file("BAD.DAT", kOverlapping);
    platform.add_file("EDITED.DAT", kEdited);
    platform.add_file("EMPTY.DAT", "");
    platform.add_file("GEOLOC6.DAT", kTable6);
    // There is deliberately no sub/GEOLOC6.DAT beside it. When only --table is given, the IPv6
    // table is sought next to the IPv4 one, and ipv6_table_beside_the_ipv4_table_missing relies on
    // that name not being found.
    platform.add_file("sub/GEOLOC.DAT", kTable);
    platform.add_file("sub/OTHER6.DAT", "2001:db8::|2001:db8::ffff|JP");
    platform.add_file("MIXED6.DAT", kTable6 + "\r\n1.0.0.0|1.0.0.255|AU\r\n2001:db8:2::|2001:db8:2::|AU");
    platform.add_file("DIR", "");
    platform.files["DIR"].directory = true;
    platform.input = c.input;
    platform.read_limit = 5;  // lines reach across reads
    EXPECT_EQ(run_table_tool(platform, c.arguments), c.status);
    EXPECT_EQ(platform.console, c.output);
    EXPECT_EQ(platform.errors, c.errors);
    // Holds for the failing cases too: a file opened before an error was found must have been
    // closed by the time the program returns.
    EXPECT_EQ(platform.open_files(), 0);
}

// Ends the message for a usage error, such as a missing file name or an unknown option. Unreadable
// and unsound tables do not get it, which the exact comparison of standard error enforces.
const std::string kSeeHelp = "quarnel-table: see quarnel-table --help\n";

INSTANTIATE_TEST_SUITE_P(
    Lookup, TableTool,
    ::testing::Values(
        Case{"all_found",
             {"lookup", "1.0.0.0", "1.0.3.255"},
             "",
             "1.0.0.0 AU 1.0.0.0-1.0.0.255\n1.0.3.255 CN 1.0.1.0-1.0.3.255\n",
             "",
             0},
        Case{"one_not_found",
             {"lookup", "1.0.0.1", "1.0.4.0"},
             "",
             "1.0.0.1 AU 1.0.0.0-1.0.0.255\n1.0.4.0 - -\n",
             "",
             1},
        Case{"bad_argument_the_others_answered",
             {"lookup", "1.0.4.0", "1.0.0.256", "1.0.0.1"},
             "",
             "1.0.4.0 - -\n1.0.0.1 AU 1.0.0.0-1.0.0.255\n",
             "quarnel-table: not an address: \"1.0.0.256\"\n",
             2},
        Case{"other_table", {"lookup", "--table", "NEW.DAT", "1.0.1.0"}, "", "1.0.1.0 JP 1.0.1.0-1.0.1.255\n", "", 0},
        Case{"other_table_after_the_addresses",
             {"lookup", "1.0.1.0", "--table=NEW.DAT"},
             "",
             "1.0.1.0 JP 1.0.1.0-1.0.1.255\n",
             "",
             0},
        Case{"standard_input",
             {"lookup"},
             "1.0.0.9\r\n\t1.0.2.0  \n\n   \n1.0.9.9",
             "1.0.0.9 AU 1.0.0.0-1.0.0.255\n1.0.2.0 CN 1.0.1.0-1.0.3.255\n1.0.9.9 - -\n",
             "",
             1},
        Case{"standard_input_bad_line",
             {"lookup"},
             "1.0.0.9\nhello world\n1.0.2.0\n",
             "1.0.0.9 AU 1.0.0.0-1.0.0.255\nhello world - -\n1.0.2.0 CN 1.0.1.0-1.0.3.255\n",
             "quarnel-table: standard input:2: not an address: \"hello world\"\n",
             2},
        Case{"standard_input_bad_line_with_terminal_controls",
             {"lookup"},
             "\x1b]0;title\x07\x9b"
             "31m\n",
             "\\x1B]0;title\\x07\\x9B31m - -\n",
             "quarnel-table: standard input:1: not an address: \"\\x1B]0;title\\x07\\x9B31m\"\n",
             2},
        Case{"table_whose_comment_line_misses_a_label",
             {"lookup", "--table", "EDITED.DAT", "1.0.1.0"},
             "",
             "1.0.1.0 CN 1.0.1.0-1.0.3.255\n",
             kEditedWarning,
             0},
        Case{"table_without_blocks",
             {"lookup", "--table", "EMPTY.DAT", "1.0.1.0"},
             "",
             "1.0.1.0 - -\n",
             "quarnel-table: warning: EMPTY.DAT:1: no address blocks\n"
             "quarnel-table: warning: EMPTY.DAT is read all the same: 1 problem outside its blocks (quarnel-table "
             "check EMPTY.DAT shows them)\n",
             1},
        Case{"empty_standard_input", {"lookup"}, "", "", "", 0},
        Case{"missing_table",
             {"lookup", "--table", "OLD.DAT", "1.0.0.0"},
             "",
             "",
             "quarnel-table: cannot read OLD.DAT (No such file or directory)\n",
             2},
        Case{"directory_as_table",
             {"lookup", "--table", "DIR", "1.0.0.0"},
             "",
             "",
             "quarnel-table: cannot read DIR (Is a directory)\n",
             2},
        Case{"unsound_table",
             {"lookup", "--table", "BAD.DAT", "1.0.0.0"},
             "",
             "",
             "quarnel-table: BAD.DAT:3: blocks overlap: 1.0.0.0-1.0.0.255 and 1.0.0.128-1.0.3.255\n"
             "quarnel-table: BAD.DAT is not a sound table: 1 problem (quarnel-table check BAD.DAT shows them)\n",
             2},
        Case{"both_families",
             {"lookup", "2001:db8::", "1.0.0.1", "2001:DB8:0:0:0:0:0:ffff", "2001:db8:1::ff:0:1", "::1",
              "::", "1.0.4.0"},
             "",
             "2001:db8:: AU 2001:db8::-2001:db8::ffff\n1.0.0.1 AU 1.0.0.0-1.0.0.255\n"
             "2001:db8::ffff AU 2001:db8::-2001:db8::ffff\n"
             "2001:db8:1::ff:0:1 CN 2001:db8:1::-2001:db8:1:ffff:ffff:ffff:ffff:ffff\n::1 - -\n"
             ":: RESERVED ::-::\n1.0.4.0 - -\n",
             "",
             1},
        Case{"ipv6_text_forms",
             {"lookup", "2001:0DB8::0001", "2001:db8::1.2.3.4", "2001:db8:0:0::1"},
             "",
             "2001:db8::1 AU 2001:db8::-2001:db8::ffff\n2001:db8::102:304 - -\n"
             "2001:db8::1 AU 2001:db8::-2001:db8::ffff\n",
             "",
             1},
        Case{"ipv6_bad_argument",
             {"lookup", "2001:db8::1::", "2001:db8::g", "2001:db8::1/128", "2001:db8::1"},
             "",
             "2001:db8::1 AU 2001:db8::-2001:db8::ffff\n",
             "quarnel-table: not an address: \"2001:db8::1::\"\nquarnel-table: not an address: \"2001:db8::g\"\n"
             "quarnel-table: not an address: \"2001:db8::1/128\"\n",
             2},
        Case{"standard_input_both_families",
             {"lookup"},
             "2001:db8::9\r\n1.0.0.9\n  2001:db8:1::  \n\n::ffff:1.0.0.9\n2001:db8::x\n",
             "2001:db8::9 AU 2001:db8::-2001:db8::ffff\n1.0.0.9 AU 1.0.0.0-1.0.0.255\n"
             "2001:db8:1:: CN 2001:db8:1::-2001:db8:1:ffff:ffff:ffff:ffff:ffff\n::ffff:100:9 - -\n"
             "2001:db8::x - -\n",
             "quarnel-table: standard input:6: not an address: \"2001:db8::x\"\n",
             2},
        Case{"table6_option",
             {"lookup", "--table6", "sub/OTHER6.DAT", "2001:db8::1", "1.0.0.1"},
             "",
             "2001:db8::1 JP 2001:db8::-2001:db8::ffff\n1.0.0.1 AU 1.0.0.0-1.0.0.255\n",
             "",
             0},
        Case{"table6_option_with_equals",
             {"lookup", "2001:db8::1", "--table6=sub/OTHER6.DAT"},
             "",
             "2001:db8::1 JP 2001:db8::-2001:db8::ffff\n",
             "",
             0},
        Case{"ipv6_table_beside_the_ipv4_table_missing",
             {"lookup", "--table", "sub/GEOLOC.DAT", "1.0.0.1", "2001:db8::1", "1.0.1.1", "2001:db8::2"},
             "",
             "1.0.0.1 AU 1.0.0.0-1.0.0.255\n1.0.1.1 CN 1.0.1.0-1.0.3.255\n",
             "quarnel-table: cannot read sub/GEOLOC6.DAT (No such file or directory)\n",
             2},
        Case{"ipv6_table_missing_for_standard_input",
             {"lookup", "--table6", "MISSING6.DAT"},
             "2001:db8::1\n1.0.0.1\n2001:db8::2\n",
             "2001:db8::1 - -\n1.0.0.1 AU 1.0.0.0-1.0.0.255\n2001:db8::2 - -\n",
             "quarnel-table: cannot read MISSING6.DAT (No such file or directory)\n",
             2},
        // The IPv4 table is read first, as a lookup of IPv4 addresses alone
        // always did: without it nothing is answered.
        Case{"a_missing_ipv4_table_answers_nothing",
             {"lookup", "--table", "MISSING.DAT", "2001:db8::1"},
             "",
             "",
             "quarnel-table: cannot read MISSING.DAT (No such file or directory)\n",
             2},
        Case{"ipv4_table_as_table6",
             {"lookup", "--table6", "NEW.DAT", "2001:db8::1", "1.0.0.1"},
             "",
             "1.0.0.1 AU 1.0.0.0-1.0.0.255\n",
             "quarnel-table: NEW.DAT is an IPv4 table; IPv6 addresses are looked up in an IPv6 table (--table6 FILE)\n",
             2},
        Case{"ipv6_table_as_table",
             {"lookup", "--table", "GEOLOC6.DAT", "1.0.0.1", "2001:db8::1"},
             "",
             "",
             "quarnel-table: GEOLOC6.DAT is an IPv6 table; IPv4 addresses are looked up in an IPv4 table (--table "
             "FILE)\n",
             2},
        Case{"unsound_ipv6_table",
             {"lookup", "--table6", "MIXED6.DAT", "2001:db8::1"},
             "",
             "",
             "quarnel-table: MIXED6.DAT:5: first address is IPv4 in an IPv6 table (as line 2 tells): \"1.0.0.0\"\n"
             "quarnel-table: MIXED6.DAT is not a sound table: 2 problems (quarnel-table check MIXED6.DAT shows them)\n",
             2},
        Case{"table_option_without_file",
             {"lookup", "--table"},
             "",
             "",
             "quarnel-table: --table needs a file name\n" + kSeeHelp,
             2},
        Case{"table6_option_without_file",
             {"lookup", "1.0.0.1", "--table6"},
             "",
             "",
             "quarnel-table: --table6 needs a file name\n" + kSeeHelp,
             2},
        Case{"unknown_option", {"lookup", "-x"}, "", "", "quarnel-table: unknown option \"-x\"\n" + kSeeHelp, 2}),
    [](const auto& info) { return info.param.name; });

// Status 0 means no change, 1 means changes and 2 a failure. For GEOLOC.DAT and NEW.DAT the ranges
// hold 256 + 512 + 256 = 1024 addresses. By label, "-" gains the 512 no longer covered and loses
// the 256 newly covered, CN loses 768 and JP gains 512; AU is unchanged and gets no line. The IPv6
// total is 1 + 65536 + 2^80, so the count must be wider than 64 bits. A table without blocks has
// no family to clash and can be compared with an IPv6 one.
INSTANTIATE_TEST_SUITE_P(
    Diff, TableTool,
    ::testing::Values(
        Case{"same", {"diff", "GEOLOC.DAT", "GEOLOC.DAT"}, "", "0 addresses changed in 0 ranges\n", "", 0},
        Case{"changes",
             {"diff", "GEOLOC.DAT", "NEW.DAT"},
             "",
             "1.0.1.0-1.0.1.255 CN -> JP\n1.0.2.0-1.0.3.255 CN -> -\n1.0.4.0-1.0.4.255 - -> JP\n"
             "1024 addresses changed in 3 ranges\n",
             "",
             1},
        Case{"by_label",
             {"diff", "--by-label", "GEOLOC.DAT", "NEW.DAT"},
             "",
             "- +512 -256\nCN +0 -768\nJP +512 -0\n1024 addresses changed in 3 ranges\n",
             "",
             1},
        Case{"unsound_new_table",
             {"diff", "GEOLOC.DAT", "BAD.DAT"},
             "",
             "",
             "quarnel-table: BAD.DAT:3: blocks overlap: 1.0.0.0-1.0.0.255 and 1.0.0.128-1.0.3.255\n"
             "quarnel-table: BAD.DAT is not a sound table: 1 problem (quarnel-table check BAD.DAT shows them)\n",
             2},
        Case{"table_whose_comment_line_misses_a_label",
             {"diff", "GEOLOC.DAT", "EDITED.DAT"},
             "",
             "0 addresses changed in 0 ranges\n",
             kEditedWarning,
             0},
        Case{"missing_old_table",
             {"diff", "OLD.DAT", "GEOLOC.DAT"},
             "",
             "",
             "quarnel-table: cannot read OLD.DAT (No such file or directory)\n",
             2},
        Case{"ipv6_tables",
             {"diff", "GEOLOC6.DAT", "sub/OTHER6.DAT"},
             "",
             "::-:: RESERVED -> -\n2001:db8::-2001:db8::ffff AU -> JP\n"
             "2001:db8:1::-2001:db8:1:ffff:ffff:ffff:ffff:ffff CN -> -\n"
             "1208925819614629174771713 addresses changed in 3 ranges\n",
             "",
             1},
        Case{"ipv6_table_against_an_empty_one",
             {"diff", "--by-label", "EMPTY.DAT", "sub/OTHER6.DAT"},
             "",
             "- +0 -65536\nJP +65536 -0\n65536 addresses changed in 1 ranges\n",
             "quarnel-table: warning: EMPTY.DAT:1: no address blocks\n"
             "quarnel-table: warning: EMPTY.DAT is read all the same: 1 problem outside its blocks (quarnel-table "
             "check EMPTY.DAT shows them)\n",
             1},
        Case{"ipv4_against_ipv6",
             {"diff", "GEOLOC.DAT", "GEOLOC6.DAT"},
             "",
             "",
             "quarnel-table: GEOLOC.DAT is an IPv4 table and GEOLOC6.DAT an IPv6 table: diff compares two tables of "
             "one family\n",
             2},
        Case{"one_table",
             {"diff", "GEOLOC.DAT"},
             "",
             "",
             "quarnel-table: diff needs two tables, OLD and NEW\n" + kSeeHelp,
             2}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Check, TableTool,
    ::testing::Values(
        Case{"sound_default_table", {"check"}, "", "GEOLOC.DAT: sound, 2 blocks\n", "", 0},
        Case{"unsound",
             {"check", "BAD.DAT"},
             "",
             "BAD.DAT:3: blocks overlap: 1.0.0.0-1.0.0.255 and 1.0.0.128-1.0.3.255\nBAD.DAT: 1 problem\n",
             "",
             1},
        Case{"comment_line_missing_a_label",
             {"check", "EDITED.DAT"},
             "",
             "EDITED.DAT:3: label \"CN\" is missing from the comment line\nEDITED.DAT: 1 problem\n",
             "",
             1},
        Case{"empty_file", {"check", "EMPTY.DAT"}, "", "EMPTY.DAT:1: no address blocks\nEMPTY.DAT: 1 problem\n", "", 1},
        Case{"sound_ipv6_table", {"check", "GEOLOC6.DAT"}, "", "GEOLOC6.DAT: sound, 3 blocks\n", "", 0},
        Case{"ipv4_block_in_an_ipv6_table",
             {"check", "MIXED6.DAT"},
             "",
             "MIXED6.DAT:5: first address is IPv4 in an IPv6 table (as line 2 tells): \"1.0.0.0\"\n"
             "MIXED6.DAT:5: last address is IPv4 in an IPv6 table (as line 2 tells): \"1.0.0.255\"\n"
             "MIXED6.DAT: 2 problems\n",
             "",
             1},
        Case{"missing",
             {"check", "OLD.DAT"},
             "",
             "",
             "quarnel-table: cannot read OLD.DAT (No such file or directory)\n",
             2},
        Case{"two_tables",
             {"check", "GEOLOC.DAT", "NEW.DAT"},
             "",
             "",
             "quarnel-table: check takes one table\n" + kSeeHelp,
             2}),
    [](const auto& info) { return info.param.name; });

// These runs end before any table matters. QUARNEL_VERSION must be a string literal, since it is
// joined to its neighbours at compile time.
INSTANTIATE_TEST_SUITE_P(
    Usage, TableTool,
    ::testing::Values(
        Case{"no_command", {}, "", "", "quarnel-table: which command: lookup, diff or check?\n" + kSeeHelp, 2},
        Case{"unknown_command", {"find"}, "", "", "quarnel-table: unknown command \"find\"\n" + kSeeHelp, 2},
        Case{"version", {"--version"}, "", "quarnel-table " QUARNEL_VERSION "\n", "", 0}),
    [](const auto& info) { return info.param.name; });

TEST(TableToolCheck, ShowsTheFirstHundredProblemsAndCountsThem) {
    FakePlatform platform;
    platform.add_file("GEOLOC.DAT", "1.0.0.0|1.0.0.255|AU" + std::string(150, '\n') + "1.0.1.0|1.0.1.255|AU");
    EXPECT_EQ(run_table_tool(platform, {"check"}), 1);
    // 25 is the length of the expected message with its line end; adjust it when the text changes.
    EXPECT_EQ(platform.console.substr(0, 25), "GEOLOC.DAT:2: empty line\n");
    // Searching for both lines as one string proves that the summary directly follows the
    // hundredth problem.
    EXPECT_NE(platform.console.find("GEOLOC.DAT:101: empty line\nGEOLOC.DAT: 149 problems, the first 100 shown\n"),
              std::string::npos);
}

TEST(TableToolFailures, ReadAndWriteFailuresEndWithStatusTwo) {
    {
        FakePlatform platform;
        platform.add_file("GEOLOC.DAT", kTable);
        // The file exists but reading it fails, so status 2 must win over the 1 that check gives
        // for a table with problems, and the open file must still be closed.
        platform.fail(testing::FileOp::read, "GEOLOC.DAT", 1, "Input/output error");
        EXPECT_EQ(run_table_tool(platform, {"check"}), 2);
        EXPECT_EQ(platform.errors, "quarnel-table: cannot read GEOLOC.DAT (Input/output error)\n");
        EXPECT_EQ(platform.open_files(), 0);
    }
    {
        FakePlatform platform;
        platform.add_file("GEOLOC.DAT", kTable);
        platform.input = "1.0.0.1\n";
        // The table is sound here and only standard input fails, so the message must name standard
        // input, not a file.
        platform.input_failure = "Input/output error";
        EXPECT_EQ(run_table_tool(platform, {"lookup"}), 2);
        EXPECT_EQ(platform.errors, "quarnel-table: cannot read standard input (Input/output error)\n");
    }
    // With a working console these three runs would end with 0, so the 2 can only come from the
    // failed write. An exit status of 0 would tell a script that the output is complete.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"lookup", "1.0.0.1"}, {"diff", "GEOLOC.DAT", "GEOLOC.DAT"}, {"check"}}) {
        FakePlatform platform;
        platform.add_file("GEOLOC.DAT", kTable);
        platform.console_failure = "No space left on device";
        EXPECT_EQ(run_table_tool(platform, arguments), 2) << arguments[0];
        EXPECT_EQ(platform.errors, "quarnel-table: cannot write the output (No space left on device)\n")
            << arguments[0];
    }
}

TEST(TableToolLookup, ManyBadInputLinesAreCounted) {
    FakePlatform platform;
    platform.add_file("GEOLOC.DAT", kTable);
    for (int k = 0; k < 120; ++k) platform.input += "x\n";
    // A good address after the bad ones shows that reading goes on once the limit on messages is
    // reached.
    platform.input += "1.0.0.1\n";
    EXPECT_EQ(run_table_tool(platform, {"lookup"}), 2);
    std::string answers;
    for (int k = 0; k < 120; ++k) answers += "x - -\n";
    // The limit applies to the messages alone: all 120 bad lines are still answered on standard
    // output.
    EXPECT_EQ(platform.console, answers + "1.0.0.1 AU 1.0.0.0-1.0.0.255\n");
    EXPECT_NE(platform.errors.find("standard input:100: not an address: \"x\"\nquarnel-table: 120 lines of standard "
                                   "input are not addresses, the first 100 shown\n"),
              std::string::npos);
    // Together with the search above, this pins the cut exactly between the hundredth and the
    // hundred-and-first message.
    EXPECT_EQ(platform.errors.find("standard input:101:"), std::string::npos);
}

TEST(TableToolFailures, AClosedPipeEndsTheProgramWithoutAMessage) {
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"lookup", "1.0.0.1"},
                                                      {"lookup"},
                                                      {"diff", "GEOLOC.DAT", "NEW.DAT"},
                                                      {"check"},
                                                      {"--help"}}) {
        FakePlatform platform;
        platform.add_file("GEOLOC.DAT", kTable);
        // Has the same blocks as GEOLOC.DAT, so diff has only its summary line to write, and that
        // write must still notice the closed pipe. The table also causes warnings on standard
        // error.
        platform.add_file("NEW.DAT", kEdited);
        platform.input = "1.0.0.1\n";
        platform.console_failure = "Broken pipe";
        // This flag is what separates a reader that has gone away from other write failures: the
        // full-device runs above set only the failure text and expect a message and status 2.
        platform.console_reader_gone = true;
        // 141 is 128 + 13, the status a shell reports for a program ended by SIGPIPE, so pipelines
        // see the usual value.
        EXPECT_EQ(run_table_tool(platform, arguments), 141) << arguments[0];
        // Standard error cannot be required to be empty, because the diff run may warn about
        // NEW.DAT; only the message about the pipe must be absent.
        EXPECT_EQ(platform.errors.find("Broken pipe"), std::string::npos) << arguments[0];
        EXPECT_EQ(platform.open_files(), 0);
    }
}

TEST(TableToolFailures, OverlongLinesAreProblemsNotAborts) {
    {
        FakePlatform platform;
        // 3 << 20 is 3145728 bytes in one line, three times the limit of 1048576. The check
        // command treats this as a problem in the table, status 1, and stops there, so no second
        // problem about missing blocks is expected.
        platform.add_file("GEOLOC.DAT", std::string(3 << 20, '1'));
        EXPECT_EQ(run_table_tool(platform, {"check"}), 1);
        EXPECT_EQ(platform.console,
                  "GEOLOC.DAT:1: line longer than 1048576 bytes; the rest is not read\nGEOLOC.DAT: 1 problem\n");
        EXPECT_EQ(platform.open_files(), 0);
    }
    {
        FakePlatform platform;
        platform.add_file("GEOLOC.DAT", kTable);
        // The count-and-character constructor keeps the NUL bytes, so the long line really has its
        // full length. The address after it must get no answer, since reading ends at the overlong
        // line; the one before it is still answered. Here the status is 2, as the input was not
        // read to its end.
        platform.input = "1.0.0.1\n" + std::string(3 << 20, '\0') + "\n1.0.0.2\n";
        EXPECT_EQ(run_table_tool(platform, {"lookup"}), 2);
        EXPECT_EQ(platform.console, "1.0.0.1 AU 1.0.0.0-1.0.0.255\n");
        EXPECT_EQ(platform.errors,
                  "quarnel-table: standard input:2: line longer than 1048576 bytes; the rest is not read\n");
    }
}

TEST(TableToolUsage, EveryCommandTakesHelp) {
    FakePlatform help;
    // ASSERT rather than EXPECT, because this output is the yardstick for the runs below, and
    // comparing them with a wrong one would prove nothing.
    ASSERT_EQ(run_table_tool(help, {"--help"}), 0);
    ASSERT_NE(help.console.find("Usage: quarnel-table lookup"), std::string::npos);
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"lookup", "--help"},
                                                      {"lookup", "1.0.0.1", "--help"},
                                                      {"diff", "--help"},
                                                      {"diff", "A", "B", "--help"},
                                                      {"check", "--help"},
                                                      {"check", "GEOLOC.DAT", "--help"}}) {
        // No files are added, so a run can succeed only if --help is honoured before any table is
        // opened, even when it comes after file names such as A and B.
        FakePlatform platform;
        EXPECT_EQ(run_table_tool(platform, arguments), 0) << arguments[0];
        EXPECT_EQ(platform.console, help.console) << arguments[0];
        EXPECT_EQ(platform.errors, "") << arguments[0];
    }
}

}  // namespace
}  // namespace quarnel::table_tool
