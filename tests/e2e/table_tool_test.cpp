// quarnel-table run for real in a scratch directory: standard output,
// standard error and the exit status, compared byte for byte; and on the
// tables quarnel itself writes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "e2e/harness.h"

namespace quarnel::e2e {
namespace {

// The system's reason in "cannot read FILE (reason)" differs between systems.
std::string mask_reason(const std::string& errors) {
    // Works line by line: "cannot read MISSING.DAT (No such file or directory)" becomes "cannot
    // read MISSING.DAT (*)", and lines of another form pass through unchanged, so that they are
    // still compared byte for byte.
    const std::string_view kStart = "cannot read ";
    std::string masked;
    std::string_view rest = errors;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // Steps over the newline as well. The last piece may have none, and then the rest becomes
        // empty and ends the loop.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        std::size_t at = line.find(kStart);
        // The last bracket is taken as the start of the reason, so a bracket earlier in the line,
        // as in a file name, is left alone.
        std::size_t open = line.rfind(" (");
        // There has to be at least one character of a file name between the words and the bracket.
        // The test of `at` comes first, which also means that the line is not empty when back() is
        // called. A line without its newline is not masked.
        if (at != std::string_view::npos && open != std::string_view::npos && open > at + kStart.size() &&
            line.back() == ')' && end != std::string_view::npos)
            line = line.substr(0, open + 2);
        masked += line;
        // The open bracket at the end is the mark of a line that was cut above; the star and the
        // closing bracket complete it.
        if (line.ends_with(" (")) masked += "*)";
        // Adds a newline only where one was read, so a missing newline at the end of the output
        // still fails the comparison.
        if (end != std::string_view::npos) masked += '\n';
    }
    return masked;
}

// CR LF line ends and none after the last line, where kTonight has bare newlines and one at the
// end; the tool has to read both forms as sound. The blocks hold 256 and 768 addresses.
const std::string kTable = "# AU,CN\r\n1.0.0.0|1.0.0.255|AU\r\n1.0.1.0|1.0.3.255|CN";
const std::string kTonight = "# AU,DE,JP\n1.0.0.0|1.0.0.255|AU\n1.0.1.0|1.0.1.255|JP\n5.8.0.0|5.8.255.255|DE\n";

// The first block is a single address. The CN block is a /48 with 2^80 addresses, so a diff that
// touches it has to count beyond 64 bits.
const std::string kTable6 =
    "# AU,CN\r\n::|::|RESERVED\r\n2001:db8::|2001:db8::ffff|AU\r\n2001:db8:1::|2001:db8:1:ffff:ffff:ffff:ffff:ffff|CN";
// Against kTable6, the one address of RESERVED and the 2^80 of CN go, and AU gives 65536 - 256 =
// 65280 to JP. Together that is 1208925819614629174771457.
const std::string kTonight6 = "# AU,JP\n2001:db8::|2001:db8::ff|AU\n2001:db8::100|2001:db8::ffff|JP\n";

struct Case {
    const char* name;
    std::vector<std::string> arguments;
    // What the tool gets on standard input; it matters for a lookup without addresses among its
    // arguments.
    std::string input;
    std::string output;
    std::string errors;  // reasons masked
    // 0 when there is nothing to tell, 1 for an address not found, a difference or an unsound
    // table under check, 2 for an error. An error outweighs the rest: lookup_bad_address also has
    // an address that is not found, and ends with 2.
    int exit_status;
};

// Gives GoogleTest the case's name to print in place of the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class E2ETableTool : public ::testing::TestWithParam<Case> {};

// Writes the same set of tables for each case, so a case is told by its arguments and its input
// alone and can name whichever file it needs.
TEST_P(E2ETableTool, Run) {
    const Case& c = GetParam();
    ScratchDirectory dir;
    // The table that lookup and check read when the arguments name none; for IPv6 addresses lookup
    // takes GEOLOC6.DAT beside it.
    dir.write("GEOLOC.DAT", kTable);
    dir.write("TONIGHT.DAT", kTonight);
    // Four problems: the third line is empty, the fourth repeats the block of the second, and the
    // fifth has its first address above its last and a label that the comment line lacks. Check
    // lists them all, while lookup and diff show the first and the count.
    dir.write("BROKEN.DAT", "# AU\r\n1.0.0.0|1.0.0.255|AU\r\n\r\n1.0.0.0|1.0.0.255|AU\r\n1.0.2.0|1.0.1.0|CN");
    dir.write("GEOLOC6.DAT", kTable6);
    dir.write("TONIGHT6.DAT", kTonight6);
    // Four problems again: capitals in the second line, two IPv4 addresses in the third, and an
    // overlap of the fourth and fifth from 2001:db8::80 to 2001:db8::ff. The fourth line covers
    // the same range as the second, yet no overlap is reported for that pair, whose earlier line
    // was already refused for its spelling.
    dir.write("BROKEN6.DAT",
              "# AU\r\n2001:db8::|2001:DB8::ff|AU\r\n1.0.0.0|1.0.0.255|AU\r\n2001:db8::|2001:db8::ff|AU\r\n"
              "2001:db8::80|2001:db8::1ff|AU");
    // A directory with an IPv4 table and no GEOLOC6.DAT. With --table v4only/GEOLOC.DAT the IPv6
    // table is looked for in there, and the sound one in the scratch directory must not stand in
    // for it.
    std::filesystem::create_directory(dir.at("v4only"));
    dir.write("v4only/GEOLOC.DAT", kTable);
    RunResult result = run_table_tool(dir.path(), c.arguments, c.input);
    EXPECT_EQ(result.console, c.output);
    // Only standard error is masked; the answers on standard output have to match byte for byte.
    EXPECT_EQ(mask_reason(result.errors), c.errors);
    EXPECT_EQ(result.exit_status, c.exit_status);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, E2ETableTool,
    ::testing::Values(
        Case{"lookup_arguments",
             {"lookup", "1.0.0.0", "1.0.3.255", "0.0.0.0", "255.255.255.255"},
             "",
             "1.0.0.0 AU 1.0.0.0-1.0.0.255\n1.0.3.255 CN 1.0.1.0-1.0.3.255\n0.0.0.0 - -\n255.255.255.255 - -\n",
             "",
             1},
        Case{"lookup_standard_input",
             {"lookup"},
             "1.0.0.1\r\n  1.0.2.2\n\n1.0.3.255",
             "1.0.0.1 AU 1.0.0.0-1.0.0.255\n1.0.2.2 CN 1.0.1.0-1.0.3.255\n1.0.3.255 CN 1.0.1.0-1.0.3.255\n",
             "",
             0},
        Case{"lookup_bad_address",
             {"lookup", "1.0.0.1", "1.0.0.1.1", "1.0.4.0"},
             "",
             "1.0.0.1 AU 1.0.0.0-1.0.0.255\n1.0.4.0 - -\n",
             "quarnel-table: not an address: \"1.0.0.1.1\"\n",
             2},
        Case{"lookup_other_table",
             {"lookup", "--table", "TONIGHT.DAT", "5.8.1.1"},
             "",
             "5.8.1.1 DE 5.8.0.0-5.8.255.255\n",
             "",
             0},
        Case{"lookup_missing_table",
             {"lookup", "--table", "MISSING.DAT", "1.0.0.1"},
             "",
             "",
             "quarnel-table: cannot read MISSING.DAT (*)\n",
             2},
        Case{"lookup_missing_table_standard_input",
             {"lookup", "--table", "MISSING.DAT"},
             "1.0.0.1\n2001:db8::1\n",
             "",
             "quarnel-table: cannot read MISSING.DAT (*)\n",
             2},
        Case{"lookup_missing_table_no_address",
             {"lookup", "--table", "MISSING.DAT"},
             "",
             "",
             "quarnel-table: cannot read MISSING.DAT (*)\n",
             2},
        Case{"lookup_unsound_table",
             {"lookup", "--table", "BROKEN.DAT", "1.0.0.1"},
             "",
             "",
             "quarnel-table: BROKEN.DAT:3: empty line\n"
             "quarnel-table: BROKEN.DAT is not a sound table: 4 problems (quarnel-table check BROKEN.DAT shows them)\n",
             2},
        Case{"diff",
             {"diff", "GEOLOC.DAT", "TONIGHT.DAT"},
             "",
             "1.0.1.0-1.0.1.255 CN -> JP\n1.0.2.0-1.0.3.255 CN -> -\n5.8.0.0-5.8.255.255 - -> DE\n"
             "66304 addresses changed in 3 ranges\n",
             "",
             1},
        Case{"diff_by_label",
             {"diff", "--by-label", "GEOLOC.DAT", "TONIGHT.DAT"},
             "",
             "- +512 -65536\nCN +0 -768\nDE +65536 -0\nJP +256 -0\n66304 addresses changed in 3 ranges\n",
             "",
             1},
        Case{"diff_same", {"diff", "TONIGHT.DAT", "TONIGHT.DAT"}, "", "0 addresses changed in 0 ranges\n", "", 0},
        Case{"diff_unsound",
             {"diff", "BROKEN.DAT", "GEOLOC.DAT"},
             "",
             "",
             "quarnel-table: BROKEN.DAT:3: empty line\n"
             "quarnel-table: BROKEN.DAT is not a sound table: 4 problems (quarnel-table check BROKEN.DAT shows them)\n",
             2},
        Case{"check_sound", {"check"}, "", "GEOLOC.DAT: sound, 2 blocks\n", "", 0},
        Case{"check_unsound",
             {"check", "BROKEN.DAT"},
             "",
             "BROKEN.DAT:3: empty line\n"
             "BROKEN.DAT:4: blocks overlap: 1.0.0.0-1.0.0.255 and 1.0.0.0-1.0.0.255\n"
             "BROKEN.DAT:5: first address above last: 1.0.2.0-1.0.1.0\n"
             "BROKEN.DAT:5: label \"CN\" is missing from the comment line\n"
             "BROKEN.DAT: 4 problems\n",
             "",
             1},
        Case{"check_missing", {"check", "MISSING.DAT"}, "", "", "quarnel-table: cannot read MISSING.DAT (*)\n", 2},
        Case{"lookup_both_families",
             {"lookup", "1.0.0.1", "2001:db8::1", "2001:DB8:1:0:0:0:0:1", "::", "2001:db8:2::", "1.0.4.0"},
             "",
             "1.0.0.1 AU 1.0.0.0-1.0.0.255\n2001:db8::1 AU 2001:db8::-2001:db8::ffff\n"
             "2001:db8:1::1 CN 2001:db8:1::-2001:db8:1:ffff:ffff:ffff:ffff:ffff\n:: RESERVED ::-::\n"
             "2001:db8:2:: - -\n1.0.4.0 - -\n",
             "",
             1},
        Case{"lookup_both_families_from_standard_input",
             {"lookup"},
             "2001:db8::7\r\n1.0.2.2\n  2001:db8:1::2\t\n\n2001:db8::zz\n",
             "2001:db8::7 AU 2001:db8::-2001:db8::ffff\n1.0.2.2 CN 1.0.1.0-1.0.3.255\n"
             "2001:db8:1::2 CN 2001:db8:1::-2001:db8:1:ffff:ffff:ffff:ffff:ffff\n2001:db8::zz - -\n",
             "quarnel-table: standard input:5: not an address: \"2001:db8::zz\"\n",
             2},
        Case{"lookup_table6",
             {"lookup", "--table6", "TONIGHT6.DAT", "2001:db8::100", "1.0.0.1"},
             "",
             "2001:db8::100 JP 2001:db8::100-2001:db8::ffff\n1.0.0.1 AU 1.0.0.0-1.0.0.255\n",
             "",
             0},
        Case{"lookup_ipv6_table_missing_beside",
             {"lookup", "--table", "v4only/GEOLOC.DAT", "2001:db8::1", "1.0.0.1"},
             "",
             "1.0.0.1 AU 1.0.0.0-1.0.0.255\n",
             "quarnel-table: cannot read v4only/GEOLOC6.DAT (*)\n",
             2},
        Case{"lookup_ipv6_table_missing_standard_input",
             {"lookup", "--table", "v4only/GEOLOC.DAT"},
             "1.0.0.1\n2001:db8::1\n1.0.1.1\n",
             "1.0.0.1 AU 1.0.0.0-1.0.0.255\n2001:db8::1 - -\n1.0.1.1 CN 1.0.1.0-1.0.3.255\n",
             "quarnel-table: cannot read v4only/GEOLOC6.DAT (*)\n",
             2},
        Case{"lookup_unsound_ipv6_table",
             {"lookup", "--table6", "BROKEN6.DAT", "2001:db8::1"},
             "",
             "",
             "quarnel-table: BROKEN6.DAT:2: last address is not canonical IPv6 text: \"2001:DB8::ff\" (canonical: "
             "2001:db8::ff)\n"
             "quarnel-table: BROKEN6.DAT is not a sound table: 4 problems (quarnel-table check BROKEN6.DAT shows "
             "them)\n",
             2},
        Case{"check_ipv6", {"check", "GEOLOC6.DAT"}, "", "GEOLOC6.DAT: sound, 3 blocks\n", "", 0},
        Case{"check_unsound_ipv6",
             {"check", "BROKEN6.DAT"},
             "",
             "BROKEN6.DAT:2: last address is not canonical IPv6 text: \"2001:DB8::ff\" (canonical: 2001:db8::ff)\n"
             "BROKEN6.DAT:3: first address is IPv4 in an IPv6 table (as line 2 tells): \"1.0.0.0\"\n"
             "BROKEN6.DAT:3: last address is IPv4 in an IPv6 table (as line 2 tells): \"1.0.0.255\"\n"
             "BROKEN6.DAT:5: blocks overlap: 2001:db8::-2001:db8::ff and 2001:db8::80-2001:db8::1ff\n"
             "BROKEN6.DAT: 4 problems\n",
             "",
             1},
        Case{"diff_ipv6",
             {"diff", "GEOLOC6.DAT", "TONIGHT6.DAT"},
             "",
             "::-:: RESERVED -> -\n2001:db8::100-2001:db8::ffff AU -> JP\n"
             "2001:db8:1::-2001:db8:1:ffff:ffff:ffff:ffff:ffff CN -> -\n"
             "1208925819614629174771457 addresses changed in 3 ranges\n",
             "",
             1},
        Case{"diff_ipv6_by_label",
             {"diff", "--by-label", "GEOLOC6.DAT", "TONIGHT6.DAT"},
             "",
             "- +1208925819614629174706177 -0\nAU +0 -65280\nCN +0 -1208925819614629174706176\nJP +65280 -0\n"
             "RESERVED +0 -1\n1208925819614629174771457 addresses changed in 3 ranges\n",
             "",
             1},
        Case{"diff_ipv4_against_ipv6",
             {"diff", "TONIGHT.DAT", "TONIGHT6.DAT"},
             "",
             "",
             "quarnel-table: TONIGHT.DAT is an IPv4 table and TONIGHT6.DAT an IPv6 table: diff compares two tables of "
             "one family\n",
             2},
        Case{"no_command",
             {},
             "",
             "",
             "quarnel-table: which command: lookup, diff or check?\nquarnel-table: see quarnel-table --help\n",
             2}),
    [](const auto& info) { return info.param.name; });

TEST(E2ETableTool, HelpNamesTheCommands) {
    ScratchDirectory dir;
    RunResult result = run_table_tool(dir.path(), {"--help"});
    EXPECT_EQ(result.exit_status, 0);
    // rfind() with position 0 can match only at the start, so this checks how the help begins and
    // leaves the rest of its text free to change.
    EXPECT_EQ(result.console.rfind("Usage: quarnel-table lookup [--table FILE] [--table6 FILE] [ADDRESS...]\n", 0), 0u);
    EXPECT_EQ(result.errors, "");
}

TEST(E2ETableTool, ManyAddressesFromStandardInput) {
    ScratchDirectory dir;
    // There is no GEOLOC6.DAT here, and standard error must stay empty: the IPv6 table is not
    // missed while only IPv4 addresses are asked for.
    dir.write("GEOLOC.DAT", kTable);
    std::string input, expected;
    for (int k = 0; k < 200000; ++k) {
        std::string address = "1.0." + std::to_string(k % 5) + "." + std::to_string(k % 256);
        input += address + "\n";
        expected += address + (k % 5 == 0  ? " AU 1.0.0.0-1.0.0.255\n"
                               : k % 5 < 4 ? " CN 1.0.1.0-1.0.3.255\n"
                                           : " - -\n");
    }
    RunResult result = run_table_tool(dir.path(), {"lookup"}, input);
    // One address in five is not found, which makes the status 1 although the others have answers.
    EXPECT_EQ(result.exit_status, 1);
    // Compared as a truth value, since EXPECT_EQ would print both texts on a mismatch, and each is
    // several megabytes long.
    EXPECT_TRUE(result.console == expected);
    EXPECT_EQ(result.errors, "");
}

// Asks whether the program under test is the Windows one, by the environment and not at compile
// time. The unnamed namespace keeps it apart from functions of the same name in other test files.
bool on_windows() {
    return std::getenv("QUARNEL_E2E_WINDOWS") != nullptr;
}

// A table of `count` (up to 65536) blocks of 256 addresses from 1.0.0.0 on, their labels
// taking turns between `a` and `b`.
std::string alternating_table(int count, const std::string& a, const std::string& b) {
    // Putting the labels in order gives the same comment line, "# AU,CN", whichever way round the
    // caller passes them.
    std::string table = "# " + std::min(a, b) + "," + std::max(a, b) + "\r\n";
    for (int k = 0; k < count; ++k) {
        std::string net = "1." + std::to_string(k >> 8 & 255) + "." + std::to_string(k & 255);
        table += net + ".0|" + net + ".255|" + (k % 2 == 0 ? a : b) + "\r\n";
    }
    return table;
}

TEST(E2ETableTool, AClosedPipeEndsItQuietly) {
    if (on_windows()) GTEST_SKIP() << "a POSIX shell's pipe";
    ScratchDirectory dir;
    // The two tables have the same blocks with the labels swapped, so each block is a difference,
    // and neighbours change in opposite directions and cannot be joined into one range. The 60000
    // lines are far more than a pipe holds, so the tool is still writing when head leaves.
    dir.write("OLD.DAT", alternating_table(60000, "AU", "CN"));
    dir.write("NEW.DAT", alternating_table(60000, "CN", "AU"));
    // The status is saved inside the braces because the pipeline's own status is that of head.
    RunResult result = run_shell(dir.path(), "{ quarnel-table diff OLD.DAT NEW.DAT; echo $? > status; } | head -1");
    EXPECT_EQ(result.console, "1.0.0.0-1.0.0.255 AU -> CN\n");
    EXPECT_EQ(result.errors, "");
    // 141 is 128 + 13, the shell's way of telling that SIGPIPE ended the program. Together with
    // the empty standard error it shows that the tool printed no complaint of its own.
    EXPECT_EQ(dir.read("status"), "141\n");
}

TEST(E2ETableTool, EndlessLinesAreProblems) {
    if (on_windows()) GTEST_SKIP() << "/dev/zero";
    ScratchDirectory dir;
    // The lookup below needs a sound table, so that its error can come only from standard input.
    dir.write("GEOLOC.DAT", kTable);
    // /dev/zero never gives a newline and never ends, so the check can finish only because a line
    // is cut off at 1048576 bytes.
    RunResult check = run_table_tool(dir.path(), {"check", "/dev/zero"});
    EXPECT_EQ(check.console,
              "/dev/zero:1: line longer than 1048576 bytes; the rest is not read\n/dev/zero: 1 problem\n");
    EXPECT_EQ(check.errors, "");
    EXPECT_EQ(check.exit_status, 1);
    // Goes through the shell for the redirection, as run_table_tool() takes its input as a string
    // and this one has no end.
    RunResult lookup = run_shell(dir.path(), "quarnel-table lookup < /dev/zero");
    EXPECT_EQ(lookup.console, "");
    EXPECT_EQ(lookup.errors, "quarnel-table: standard input:1: line longer than 1048576 bytes; the rest is not read\n");
    // For check an endless line is a finding about the table, on standard output with status 1;
    // for lookup it is an error in what was asked, on standard error with status 2.
    EXPECT_EQ(lookup.exit_status, 2);
}

TEST(E2ETableTool, RunningOutOfMemoryIsAnErrorLine) {
#ifdef QUARNEL_SANITIZED
    // Leaves the test at this point; the rest is still compiled in such a build but not run.
    GTEST_SKIP() << "the sanitizers need the address space";
#endif
    if (on_windows()) GTEST_SKIP() << "an address space limit is a Linux resource limit";
    ScratchDirectory dir;
    std::string table;
    // A million blocks of one address each, with labels that alternate so that neighbours differ.
    // The second number needs no mask, as 999999 >> 16 is 15. A line has at least 19 bytes, so the
    // file is over 19 million bytes long.
    for (int k = 0; k < 1000000; ++k) {
        std::string address =
            "1." + std::to_string(k >> 16) + "." + std::to_string(k >> 8 & 255) + "." + std::to_string(k & 255);
        table += address + "|" + address + "|" + (k % 2 == 0 ? "AU" : "CN") + "\n";
    }
    dir.write("GEOLOC.DAT", table);
    // The limit is in units of 1024 bytes, so 16384 is 16 MiB, less than the text of the table
    // alone. With && the tool does not start if the limit cannot be set, and exec puts it in the
    // shell's place, so the status is its own.
    RunResult result = run_shell(dir.path(), "ulimit -v 16384 && exec quarnel-table check");
    EXPECT_EQ(result.console, "");
    EXPECT_EQ(result.errors, "quarnel-table: out of memory\n");
    EXPECT_EQ(result.exit_status, 2);
}

// The tables that quarnel writes, read back by quarnel-table.
TEST(E2ETableTool, OnTablesQuarnelWrote) {
    ScratchDirectory dir;
    dir.write("delegated-apnic-latest",
              "2|apnic|20141201|4|19830613|20141130|+1000\n"
              "apnic|AU|ipv4|1.0.0.0|256|20110811|assigned\n"
              "apnic|CN|ipv4|1.0.1.0|256|20110414|allocated\n"
              "apnic|CN|ipv4|1.0.2.0|512|20110414|allocated\n"
              "apnic|JP|ipv4|1.0.16.0|4096|20110412|allocated\n");
    // Stops the test on failure, since without a first table there is nothing to rename or
    // compare.
    ASSERT_EQ(run_quarnel(dir.path(), {"/X"}).exit_status, 0);
    // Sets the first table aside under another name before the next run writes GEOLOC.DAT again.
    std::filesystem::rename(dir.at("GEOLOC.DAT"), dir.at("OLD.DAT"));
    dir.write("delegated-apnic-latest",
              "2|apnic|20141201|3|19830613|20141130|+1000\n"
              "apnic|AU|ipv4|1.0.0.0|256|20110811|assigned\n"
              "apnic|JP|ipv4|1.0.2.0|512|20110414|allocated\n"
              "apnic|JP|ipv4|1.0.16.0|4096|20110412|allocated\n");
    ASSERT_EQ(run_quarnel(dir.path(), {"/F", "/R"}).exit_status, 0);

    RunResult check = run_table_tool(dir.path(), {"check"});
    // Three records make 19 blocks, because with these options the table also has blocks for
    // ranges that no record covers, as the lookups below show.
    EXPECT_EQ(check.console, "GEOLOC.DAT: sound, 19 blocks\n");
    EXPECT_EQ(check.exit_status, 0);

    RunResult lookup = run_table_tool(dir.path(), {"lookup", "0.0.0.0", "1.0.2.9", "1.0.4.0", "255.255.255.255"});
    EXPECT_EQ(lookup.console,
              "0.0.0.0 RESERVED 0.0.0.0-0.0.0.0\n"
              "1.0.2.9 JP 1.0.2.0-1.0.3.255\n"
              "1.0.4.0 00 1.0.4.0-1.0.15.255\n"
              "255.255.255.255 BROADCAST 255.255.255.255-255.255.255.255\n");
    EXPECT_EQ(lookup.exit_status, 0);

    RunResult diff = run_table_tool(dir.path(), {"diff", "OLD.DAT", "GEOLOC.DAT"});
    EXPECT_EQ(diff.console.rfind("0.0.0.0-0.0.0.0 - -> RESERVED\n0.0.0.1-0.255.255.255 - -> 00\n"
                                 "1.0.1.0-1.0.1.255 CN -> 00\n1.0.2.0-1.0.3.255 CN -> JP\n",
                                 0),
              0u)
        << diff.console;
    EXPECT_EQ(diff.exit_status, 1);
    EXPECT_EQ(diff.errors, "");
}

// The IPv6 tables that quarnel /6 writes, read back by quarnel-table.
TEST(E2ETableTool, OnIpv6TablesQuarnelWrote) {
    ScratchDirectory dir;
    // In an ipv6 record the number after the address is a prefix length, where an ipv4 record has
    // a count of addresses. The ipv4 record is there for the IPv4 table that the lookup below
    // reads.
    dir.write("delegated-ripencc-latest",
              "2|ripencc|20141201|5|19830705|20141130|+0100\n"
              "ripencc|AU|ipv4|1.0.0.0|256|20110811|assigned\n"
              "ripencc|DE|ipv6|2001:db8::|32|20070702|allocated\n"
              "ripencc|DE|ipv6|2001:db9::|32|20070702|allocated\n"
              "ripencc|FR|ipv6|2a00:1::|48|20070702|allocated\n"
              "ripencc|GB|ipv6|2a00:1:1::|48|20070702|allocated\n");
    ASSERT_EQ(run_quarnel(dir.path(), {"/6"}).exit_status, 0);
    std::filesystem::rename(dir.at("GEOLOC6.DAT"), dir.at("OLD6.DAT"));
    // 2001:db9:: passes from DE to NL, and FR grows from a /48 to a /47, which takes in
    // 2a00:1:1::, the block that was GB's.
    dir.write("delegated-ripencc-latest",
              "2|ripencc|20141202|4|19830705|20141201|+0100\n"
              "ripencc|AU|ipv4|1.0.0.0|256|20110811|assigned\n"
              "ripencc|DE|ipv6|2001:db8::|32|20070702|allocated\n"
              "ripencc|NL|ipv6|2001:db9::|32|20070702|allocated\n"
              "ripencc|FR|ipv6|2a00:1::|47|20070702|allocated\n");
    ASSERT_EQ(run_quarnel(dir.path(), {"/6"}).exit_status, 0);

    RunResult check = run_table_tool(dir.path(), {"check", "GEOLOC6.DAT"});
    // DE, NL and FR; the ipv4 record is not part of this table.
    EXPECT_EQ(check.console, "GEOLOC6.DAT: sound, 3 blocks\n");
    EXPECT_EQ(check.exit_status, 0);

    // The address in capitals has to come back in canonical small letters. 2a00:2:: lies just past
    // the end of the /47, so it is not found and the status is 1.
    RunResult lookup = run_table_tool(dir.path(), {"lookup"}, "1.0.0.9\n2001:DB8:FFFF::1\n2a00:1:1::\n2a00:2::\n");
    EXPECT_EQ(lookup.console,
              "1.0.0.9 AU 1.0.0.0-1.0.0.255\n"
              "2001:db8:ffff::1 DE 2001:db8::-2001:db8:ffff:ffff:ffff:ffff:ffff:ffff\n"
              "2a00:1:1:: FR 2a00:1::-2a00:1:1:ffff:ffff:ffff:ffff:ffff\n"
              "2a00:2:: - -\n");
    EXPECT_EQ(lookup.errors, "");
    EXPECT_EQ(lookup.exit_status, 1);

    RunResult diff = run_table_tool(dir.path(), {"diff", "OLD6.DAT", "GEOLOC6.DAT"});
    // The range from DE to NL is a /32 with 2^96 addresses and the one from GB to FR a /48 with
    // 2^80, which add up to the total. The half of the /47 that FR already had is no change.
    EXPECT_EQ(diff.console,
              "2001:db9::-2001:db9:ffff:ffff:ffff:ffff:ffff:ffff DE -> NL\n"
              "2a00:1:1::-2a00:1:1:ffff:ffff:ffff:ffff:ffff GB -> FR\n"
              "79229371440083952222718656512 addresses changed in 2 ranges\n");
    EXPECT_EQ(diff.errors, "");
    EXPECT_EQ(diff.exit_status, 1);
}

}  // namespace
}  // namespace quarnel::e2e
