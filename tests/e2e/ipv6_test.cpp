// Whole runs with /6: GEOLOC6.DAT written beside GEOLOC.DAT from the IPv6
// blocks of every kind of input, both tables replaced together or not at
// all, and GEOLOC.DAT the same with and without the switch.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "e2e/harness.h"

namespace quarnel::e2e {
namespace {

bool on_windows() {
    // The value is not looked at, only whether the variable is set. The answer picks which
    // one-sided cases of ipv6_cases are skipped.
    return std::getenv("QUARNEL_E2E_WINDOWS") != nullptr;
}

// Where a case runs: Linux takes the shell's words, Windows one text.
enum class Side { both, linux_only, windows_only };

// The 5 in the version line counts the records: one ipv4, three ipv6 and one asn, without the
// summary lines. An ipv4 record gives a number of addresses, an ipv6 record a prefix length. The
// two JP blocks touch, as the first /35 ends at 2001:200:1fff:ffff:ffff:ffff:ffff:ffff, so
// kTable6Lines has them as one row ending in 3fff.
const std::string kRegistry =
    "2|apnic|20141201|5|19830613|20141128|+1000\n"
    "apnic|*|ipv4|*|1|summary\n"
    "apnic|*|ipv6|*|3|summary\n"
    "apnic|*|asn|*|1|summary\n"
    "apnic|AU|ipv4|1.0.0.0|256|20110811|assigned\n"
    "apnic|JP|ipv6|2001:200::|35|19990813|allocated\n"
    "apnic|JP|ipv6|2001:200:2000::|35|19990813|allocated\n"
    "apnic|AU|ipv6|2001:dc0::|32|20000000|allocated\n"
    "apnic|JP|asn|173|1|20020801|allocated\n";
// The first id of each row leads to a country through kLocations: 953987 is ZA and 2635167 is GB.
// A /23 leaves nine bits of the second group free, so 2001:4200:: runs to 2001:43ff.
const std::string kBlocks6 =
    "network,geoname_id,registered_country_geoname_id,represented_country_geoname_id,is_anonymous_proxy,"
    "is_satellite_provider\n"
    "2001:4200::/23,953987,953987,,0,0\n"
    "2a02:c7f::/32,2635167,2635167,,0,0\n"
    "2a02:c80::/32,6255148,6255148,,0,0\n";  // a continent alone: no block
// The last row has a continent but an empty country code, which is why the 2a02:c80::/32 block
// reaches no table.
const std::string kLocations =
    "geoname_id,locale_code,continent_code,continent_name,country_iso_code,country_name,is_in_european_union\n"
    "953987,en,AF,Africa,ZA,\"South Africa\",0\n"
    "2635167,en,EU,Europe,GB,\"United Kingdom\",1\n"
    "6255148,en,EU,Europe,,,0\n";
// Both address families stand in one file, and each row goes to its own table. The ZZ row touches
// the ZA row before it, yet appears nowhere in kTable6Lines.
const std::string kRange =
    "1.0.4.0,1.0.7.255,AU\n"
    "2c0f:f000::,2c0f:f000:ffff:ffff:ffff:ffff:ffff:ffff,ZA\n"
    "2c0f:f001::,2c0f:f001:ffff:ffff:ffff:ffff:ffff:ffff,ZZ\n";
// The IPv6 edition: its IPv4 rows lie in ::ffff:0:0/96.
const std::string kIp2Location6 =
    "\"0\",\"281470681743359\",\"-\",\"-\"\r\n"
    "\"281470699241472\",\"281470699307007\",\"KR\",\"Korea, Republic of\"\r\n"
    "\"281474976710656\",\"55832868898047719633825846016008519679\",\"-\",\"-\"\r\n"
    "\"55832868898047719633825846016008519680\",\"55832869531873019747940546764360122367\",\"DE\",\"Germany\"\r\n"
    "\"55832869531873019747940546764360122368\",\"340282366920938463463374607431768211455\",\"-\",\"-\"\r\n";

using Files = std::vector<std::pair<std::string, std::string>>;

// One input of each kind; the mask "*-*" takes them all and no output file.
const Files kInputs = {{"delegated-apnic-latest", kRegistry},
                       {"GeoLite2-Country-Blocks-IPv6.csv", kBlocks6},
                       {"GeoLite2-Country-Locations-en.csv", kLocations},
                       {"dbip-country-lite.csv", kRange},
                       {"IP2LOCATION-LITE-DB1.IPV6.CSV", kIp2Location6}};
const std::vector<std::string> kInputLines = {" + delegated-apnic-latest (ARIN format)",
                                              "   Found 1 address block",
                                              " + GeoLite2-Country-Blocks-IPv6.csv (GeoLite2 format)",
                                              "   Found 0 address blocks",
                                              " + GeoLite2-Country-Locations-en.csv (GeoLite2 format)",
                                              "   Found 0 address blocks",
                                              " + dbip-country-lite.csv (CSV range format)",
                                              "   Found 1 address block",
                                              " + IP2LOCATION-LITE-DB1.IPV6.CSV (IP2Location format)",
                                              "   Found 1 address block"};

// One block each from the registry, the range file and the IP2Location file. The last comes from a
// mapped address: 281470699241472 less 281470681743360, the number of ::ffff:0:0, is 17498112,
// which is 1.11.0.0.
const std::string kTable = "# AU,KR\r\n1.0.0.0|1.0.0.255|AU\r\n1.0.4.0|1.0.7.255|AU\r\n1.11.0.0|1.11.255.255|KR";
// Rows are in address order, not in the order of the files: 2a01:4f8::, from the last input,
// stands before 2a02:c7f:: from the second. The DE row spans 2 to the power 99 addresses, a /29,
// hence the end in 4ff. The rows are kept apart from the comment line because the case with /x
// expects them without it.
const std::string kTable6Lines =
    "2001:200::|2001:200:3fff:ffff:ffff:ffff:ffff:ffff|JP\r\n"
    "2001:dc0::|2001:dc0:ffff:ffff:ffff:ffff:ffff:ffff|AU\r\n"
    "2001:4200::|2001:43ff:ffff:ffff:ffff:ffff:ffff:ffff|ZA\r\n"
    "2a01:4f8::|2a01:4ff:ffff:ffff:ffff:ffff:ffff:ffff|DE\r\n"
    "2a02:c7f::|2a02:c7f:ffff:ffff:ffff:ffff:ffff:ffff|GB\r\n"
    "2c0f:f000::|2c0f:f000:ffff:ffff:ffff:ffff:ffff:ffff|ZA";
// The comment line names the countries of this table alone: KR has only IPv4 blocks here and is
// left out.
const std::string kTable6 = "# AU,DE,GB,JP,ZA\r\n" + kTable6Lines;
// The list holds the codes of the IPv4 table. DE, GB, JP and ZA, found in IPv6 blocks only, are
// not added to it by /6.
const std::string kList = "AU,KR\r\n";

// XX is in no input, so an old file that was kept cannot be mistaken for one that was written.
const std::string kOldTable6 = "# XX\r\n2001:db8::|2001:db8::ff|XX";
const std::string kOldList = "XX\r\n";

const std::string kCreateList = "+ Create country code file (COUNTRY.LST)";
const std::string kNoComment = "+ Building old beta format GEOLOC.DAT";
const std::vector<std::string> kListWritten = {"Writing COUNTRY.LST ...",
                                               " + This file holds the master country code list.",
                                               " + You can use this list in your DENYZONE.CTL file."};
// What a run without /C prints when COUNTRY.LST differs from the codes found: it reports the
// difference and leaves the file alone.
const std::vector<std::string> kOutdated = {"Checking COUNTRY.LST ...",
                                            " + Outdated information found! Use the /C command line switch to update."};

// The IPv6 total line, put after the IPv4 one.
std::string with_total6(std::string transcript, const std::string& count, bool one = false) {
    // The transcript must already have its elapsed time masked and must come from a run that
    // completed. Otherwise find gives npos and insert throws std::out_of_range.
    const std::string before = "Completed in * seconds.\r\n";
    // The flag only chooses between "block." and "blocks."; the count is inserted as given, so a
    // caller supplies any grouping itself.
    transcript.insert(transcript.find(before),
                      " * Found a total of " + count + " unique IPv6 address block" + (one ? "." : "s.") + "\r\n");
    return transcript;
}

// The run of kInputs that writes both tables.
std::string inputs_read(const std::vector<std::string>& switches, const std::vector<std::string>& after_writing,
                        bool ipv6 = true) {
    // The 2 codes and 3 blocks are those of kTable; the 6 added below is the number of rows in
    // kTable6Lines.
    std::string text =
        Transcript{.switches = switches, .reading = kInputLines, .codes = 2, .after_writing = after_writing, .total = 3}
            .text();
    return ipv6 ? with_total6(text, "6") : text;
}

// The cases fill this by position, so the order of the members matters, and a case that sets a
// side has to name its inputs as well, even when they are kInputs.
struct Ipv6Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string console;  // elapsed time masked
    int exit_status;
    // These three are the files in the run's own directory. With -o they are expected to keep
    // their old contents.
    std::string geoloc;   // GEOLOC.DAT afterwards (kAbsent: none)
    std::string geoloc6;  // GEOLOC6.DAT afterwards
    std::string country;  // COUNTRY.LST afterwards
    Files inputs = kInputs;
    Side side = Side::both;
    // When this is set, out_files needs exactly three entries in the order given, as the test
    // indexes them 0 to 2 without looking at the size.
    std::string out = {};  // with -o: the files in out/ afterwards, GEOLOC.DAT, GEOLOC6.DAT, COUNTRY.LST
    std::vector<std::string> out_files = {};
};

// GoogleTest finds this by its name and prints the case name in failures; without it the raw bytes
// of the struct would be shown.
void PrintTo(const Ipv6Case& c, std::ostream* os) {
    *os << c.name;
}

// Each case expects both tables new or both old, never one of each. The failed input shows the
// rule for records: its version line is changed to promise 6 while 5 follow, so the file is
// reported as incomplete, the other inputs are still read, and nothing is replaced. Giving
// GEOLOC6.DAT as the input ends earlier, with status 1 instead of 2, and the check ignores case.
std::vector<Ipv6Case> ipv6_cases() {
    // The message names GEOLOC.DAT although IPv6 blocks are what the run lacks: without them the
    // IPv4 table is not replaced either.
    const std::string kNoIpv6 = "Error: GEOLOC.DAT kept unchanged (no IPv6 address blocks found).";
    const std::string ipv4_only = "2|apnic|20141201|1|19830613|20141128|+1000\napnic|AU|ipv4|1.0.0.0|256|20110811|a\n";
    std::string one6 = ipv4_only;
    // The first "|1|" is the record count in the version line. It has to rise to 2 with the record
    // added below, or the file would have more records than it declares.
    one6.replace(one6.find("|1|"), 3, "|2|");
    one6 += "apnic|JP|ipv6|2001:200::|32|19990813|allocated\n";
    return {
        {"switch_alone", {"/6", "*-*"}, inputs_read({}, kOutdated), 0, kTable, kTable6, kOldList},
        {"with_country_list", {"/C", "/6", "*-*"}, inputs_read({kCreateList}, kListWritten), 0, kTable, kTable6, kList},
        {"without_comment_lines",
         {"/x", "/6", "/c", "*-*"},
         inputs_read({kCreateList, kNoComment}, kListWritten),
         0,
         kTable.substr(kTable.find("\r\n") + 2),
         kTable6Lines,
         kList},
        {"switch_word_with_others",
         {"-c6", "*-*"},
         inputs_read({kCreateList}, kListWritten),
         0,
         kTable,
         kTable6,
         kList,
         kInputs,
         Side::linux_only},
        // In the one text of Windows a switch stands anywhere; "-" is no switch there.
        {"switches_in_one_word",
         {"/c/6", "*-*"},
         inputs_read({kCreateList}, kListWritten),
         0,
         kTable,
         kTable6,
         kList,
         kInputs,
         Side::windows_only},
        {"dash_six_is_part_of_the_mask",
         {"-6"},
         crlf_lines({kBanner, kNotFound}),
         2,
         kOldTable,
         kOldTable6,
         kOldList,
         kInputs,
         Side::windows_only},
        {"one_ipv6_block",
         {"/6", "delegated-*"},
         with_total6(Transcript{.reading = {" + delegated-apnic-latest (ARIN format)", "   Found 1 address block"},
                                .codes = 1,
                                .after_writing = kOutdated,
                                .total = 1}
                         .text(),
                     "1", true),
         0,
         "# AU\r\n1.0.0.0|1.0.0.255|AU",
         "# JP\r\n2001:200::|2001:200:ffff:ffff:ffff:ffff:ffff:ffff|JP",
         kOldList,
         {{"delegated-apnic-latest", one6}}},
        {"output_directory",
         {"/6", "/C", "-o", "out", "*-*"},
         inputs_read({kCreateList}, kListWritten),
         0,
         kOldTable,
         kOldTable6,
         kOldList,
         kInputs,
         Side::both,
         "out",
         {kTable, kTable6, kList}},
        {"dry_run_writes_nothing",
         {"/6", "/C", "--dry-run", "*-*"},
         inputs_read({kCreateList}, kListWritten) + "Dry run: nothing was written.\r\n",
         0,
         kOldTable,
         kOldTable6,
         kOldList},
        {"no_ipv6_block_keeps_both_tables",
         {"/6", "/C", "*-*"},
         stopped({kCreateList}, {" + delegated-apnic-latest (ARIN format)", "   Found 1 address block"}, kNoIpv6),
         2,
         kOldTable,
         kOldTable6,
         kOldList,
         {{"delegated-apnic-latest", ipv4_only}}},
        {"failed_input_keeps_both_tables",
         {"/6", "/C", "*-*"},
         stopped({kCreateList},
                 {" + delegated-apnic-latest (ARIN format)", "   Error: Incomplete file (5 of 6 records)",
                  kInputLines[2], kInputLines[3], kInputLines[4], kInputLines[5], kInputLines[6], kInputLines[7],
                  kInputLines[8], kInputLines[9]},
                 "Error: GEOLOC.DAT kept unchanged (1 input file failed)."),
         2,
         kOldTable,
         kOldTable6,
         kOldList,
         {{"delegated-apnic-latest", "2|apnic|20141201|6" + kRegistry.substr(kRegistry.find("|19830613"))},
          kInputs[1],
          kInputs[2],
          kInputs[3],
          kInputs[4]}},
        // A mask that matches the old tables takes both as GEOLOC.DAT is
        // taken: by name, unread. Two masks: Linux alone, as the command
        // text of Windows takes one.
        {"old_tables_matched_by_a_mask_are_not_read",
         {"/6", "delegated-*", "GEOLOC*"},
         with_total6(Transcript{.reading = {" + delegated-apnic-latest (ARIN format)", "   Found 1 address block",
                                            " + GEOLOC.DAT   Found 0 address blocks",
                                            " + GEOLOC6.DAT   Found 0 address blocks"},
                                .codes = 1,
                                .after_writing = kOutdated,
                                .total = 1}
                         .text(),
                     "1", true),
         0,
         "# AU\r\n1.0.0.0|1.0.0.255|AU",
         "# JP\r\n2001:200::|2001:200:ffff:ffff:ffff:ffff:ffff:ffff|JP",
         kOldList,
         {{"delegated-apnic-latest", one6}},
         Side::linux_only},
        {"ipv6_table_as_input_is_refused",
         {"/6", "geoloc6.dat"},
         crlf_lines({kBanner, "Error: Input file and output file can not be the same name."}),
         1,
         kOldTable,
         kOldTable6,
         kOldList},
    };
}

// The cases are registered as E2E/Ipv6Run, while the plain tests further down form a suite named
// Ipv6Run, so a filter has to match both to run them all.
class Ipv6Run : public ::testing::TestWithParam<Ipv6Case> {};

TEST_P(Ipv6Run, Run) {
    const Ipv6Case& c = GetParam();
    // A one-sided case runs only where its side agrees with the system. For windows_only on Linux
    // the comparison is true != false, so it is skipped; for linux_only it is false != false, and
    // it runs.
    if (c.side != Side::both && (c.side == Side::windows_only) != on_windows())
        GTEST_SKIP() << "a case of the other system";
    ScratchDirectory dir;
    for (const auto& [name, bytes] : c.inputs) dir.write(name, bytes);
    // All three outputs exist before every run, so each check can tell a replaced file from a kept
    // one.
    dir.write("GEOLOC.DAT", kOldTable);
    dir.write("GEOLOC6.DAT", kOldTable6);
    dir.write("COUNTRY.LST", kOldList);
    // The directory given to -o is made here, so the case does not show what a run does when it
    // does not exist.
    if (!c.out.empty()) std::filesystem::create_directories(dir.at(c.out));
    RunResult result = run_quarnel(dir.path(), c.arguments);
    EXPECT_EQ(normalize(result.console), normalize(c.console));
    EXPECT_EQ(result.exit_status, c.exit_status);
    expect_file(dir, "GEOLOC.DAT", c.geoloc);
    expect_file(dir, "GEOLOC6.DAT", c.geoloc6);
    expect_file(dir, "COUNTRY.LST", c.country);
    if (!c.out.empty()) {
        expect_file(dir, c.out + "/GEOLOC.DAT", c.out_files[0]);
        expect_file(dir, c.out + "/GEOLOC6.DAT", c.out_files[1]);
        expect_file(dir, c.out + "/COUNTRY.LST", c.out_files[2]);
    }
    // No new file is left behind, whatever the ending.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

// The case names become parts of test names, so each must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(E2E, Ipv6Run, ::testing::ValuesIn(ipv6_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// GEOLOC.DAT and COUNTRY.LST come out the same with and without /6, the
// transcript differs by the one line, and without /6 an old GEOLOC6.DAT
// is left as it is.
TEST(Ipv6Run, TheIpv4TableIsTheSameWithAndWithoutTheSwitch) {
    // Two directories, so that neither run finds the output of the other as an old file.
    ScratchDirectory with, without;
    for (const ScratchDirectory* dir : {&with, &without}) {
        for (const auto& [name, bytes] : kInputs) dir->write(name, bytes);
        // Only the old IPv6 table is put there. GEOLOC.DAT and COUNTRY.LST do not exist
        // beforehand, so the ones compared below were written by these two runs.
        dir->write("GEOLOC6.DAT", kOldTable6);
    }
    const RunResult six = run_quarnel(with.path(), {"/C", "/R", "/6", "*-*"});
    const RunResult four = run_quarnel(without.path(), {"/C", "/R", "*-*"});
    ASSERT_EQ(six.exit_status, 0) << six.console;
    ASSERT_EQ(four.exit_status, 0) << four.console;
    EXPECT_EQ(with.read("GEOLOC.DAT"), without.read("GEOLOC.DAT"));
    EXPECT_EQ(with.read("COUNTRY.LST"), without.read("COUNTRY.LST"));
    EXPECT_EQ(with.read("GEOLOC6.DAT"), kTable6);
    EXPECT_EQ(without.read("GEOLOC6.DAT"), kOldTable6);
    // The console is normalized before the line is inserted, because with_total6 looks for the
    // masked "Completed in * seconds." line.
    EXPECT_EQ(normalize(six.console), with_total6(normalize(four.console), "6"));
}

// The IPv6 total in the grouped form of the IPv4 one.
TEST(Ipv6Run, LargeTotalIsGrouped) {
    // Any number above 999 brings in the thousands separator that the test is about.
    constexpr int kBlocks = 1234;
    // The version line counts the one IPv4 record as well, so it declares 1235. That record also
    // gives the single IPv4 block in the expected console.
    std::string registry = "2|ripencc|20141201|" + std::to_string(kBlocks + 1) + "|19830705|20141130|+0100\n" +
                           "ripencc|DE|ipv4|5.1.0.0|65536|20120110|allocated\n";
    // Each row adds its line break in front of itself, so the expected text ends without one, as
    // the table does.
    std::string table6 = "# DE";
    for (int k = 0; k < kBlocks; ++k) {
        // 2a00:1:G::/48 for G from 1000 on in steps of two: a gap after each.
        char group[8];
        // k = 0 gives 1000, k = 1 gives 1002 and the last, k = 1233, gives 19a2. 1001 stays free
        // between the first two, so the blocks do not touch and are not joined, which would bring
        // the total down. Four digits and the terminator fit the buffer.
        std::snprintf(group, sizeof group, "%x", 0x1000 + 2 * k);
        registry += "ripencc|DE|ipv6|2a00:1:" + std::string(group) + "::|48|20120110|allocated\n";
        // A /48 fixes the first three groups, so the end of each block has ffff in the other five.
        // The groups rise with k, which puts the rows in the order of the table.
        table6 += "\r\n2a00:1:" + std::string(group) + "::|2a00:1:" + group + ":ffff:ffff:ffff:ffff:ffff|DE";
    }
    ScratchDirectory dir;
    dir.write("delegated-ripencc-latest", registry);
    const RunResult result = run_quarnel(dir.path(), {"/6"});
    EXPECT_EQ(result.exit_status, 0) << result.console;
    // Both total lines are searched for as one string, so the IPv6 line must follow the IPv4 line
    // directly. The first also shows the singular form beside the plural one.
    EXPECT_NE(result.console.find(" * Found a total of 1 unique address block.\r\n"
                                  " * Found a total of 1,234 unique IPv6 address blocks.\r\n"),
              std::string::npos)
        << result.console;
    EXPECT_EQ(dir.read("GEOLOC6.DAT"), table6);
}

}  // namespace
}  // namespace quarnel::e2e
