// Whole runs of the real binary in a scratch directory: the console bytes,
// GEOLOC.DAT, COUNTRY.LST and the exit status, compared byte for byte.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "e2e/harness.h"

namespace quarnel::e2e {
namespace {

// Checks the program from outside, mostly through tables of Case rows: a function builds the rows
// of one subject, check_case writes a row's files into a scratch directory, runs the binary and
// compares what it printed and left behind. Expected console text is put together by Transcript
// for runs that finish and by stopped for runs that keep the old table. Situations that a row
// cannot set up, such as held locks, open readers, links and devices, have tests of their own,
// which are skipped when QUARNEL_E2E_WINDOWS is set. The sample inputs and the tables expected
// from them are constants shared by several groups, so a change to one reaches rows far from it.
[[maybe_unused]] bool on_windows() {
    return std::getenv("QUARNEL_E2E_WINDOWS") != nullptr;
}

// Rows are filled by position, so the order of the fields matters, and a row that ends early
// leaves the later checks off. An optional without a value means not checked; that differs from
// kAbsent, which is a value and is handed to expect_file.
struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // written before the run
    std::vector<std::string> arguments;
    std::string console;  // elapsed time masked
    int exit_status = 0;
    std::optional<std::string> geoloc;   // GEOLOC.DAT afterwards, unless not given
    std::optional<std::string> country;  // COUNTRY.LST afterwards, unless not given
    std::optional<std::string> errors;   // standard error, unless not given
};

// GoogleTest finds this by argument-dependent lookup; without it a failure message would show the
// parameter as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// The checks are EXPECTs, so one run reports a wrong console, status and file together. Both
// console texts go through normalize, because the expected one holds a * where a real run prints
// its elapsed time.
void check_case(const Case& c) {
    ScratchDirectory dir;
    for (const auto& [name, bytes] : c.files) {
        // A name ending in a slash asks for a directory, as in "COUNTRY.LST/", and its bytes are
        // not used. The name must not be empty, since back() needs a character.
        if (name.back() == '/')
            std::filesystem::create_directories(dir.at(name));
        else
            dir.write(name, bytes);
    }
    RunResult result = run_quarnel(dir.path(), c.arguments);
    EXPECT_EQ(normalize(result.console), normalize(c.console));
    EXPECT_EQ(result.exit_status, c.exit_status);
    if (c.geoloc) expect_file(dir, "GEOLOC.DAT", *c.geoloc);
    if (c.country) expect_file(dir, "COUNTRY.LST", *c.country);
    if (c.errors) {
        // An empty string given for errors is a check too: standard error must then hold nothing.
        EXPECT_EQ(result.errors, *c.errors);
    }
}

// A small registry file with LF line ends, as the registries publish them.
const std::string kApnic =
    "2|apnic|20141201|5|19830613|20141128|+1000\n"
    "# comment\n"
    "apnic|*|ipv4|*|3|summary\n"
    "apnic|AU|ipv4|1.0.0.0|256|20110811|assigned\n"
    "apnic|CN|ipv4|1.0.1.0|256|20110414|allocated\n"
    "apnic|CN|ipv4|1.0.2.0|512|20110414|allocated\n"
    "apnic|JP|ipv6|2001:200::|35|19990813|allocated\n"
    "apnic|JP|asn|173|1|20020801|allocated\n";

const std::string kApnicTable = "# AU,CN\r\n1.0.0.0|1.0.0.255|AU\r\n1.0.1.0|1.0.3.255|CN";

// The whole console text of a good run over kApnic: three blocks found, one combined, two left.
// The extra lines go in after the line about writing GEOLOC.DAT and before the total.
std::string apnic_transcript(std::initializer_list<std::string_view> after_reading = {}) {
    std::string text =
        crlf_lines({kBanner, "Reading...", " + delegated-apnic-latest (ARIN format)", "   Found 3 address blocks",
                    "Sorting...", "Cleaning...", " * Combined 1 address block (consecutive for same country)",
                    " * Found 2 unique country codes", "Writing GEOLOC.DAT file..."});
    for (std::string_view line : after_reading) {
        text += line;
        text += "\r\n";
    }
    text += crlf_lines({" * Found a total of 2 unique address blocks.", "Completed in * seconds."});
    return text;
}

// Help, switches, the mask: what happens before any file is read.
std::vector<Case> command_line_cases() {
    // The exit status tells the cases apart: 0 for help and for a finished table, 1 for naming the
    // output file as input, 2 when no file matches. A question mark wins over the switches around
    // it, whose messages are then not printed. The switches of switch_messages_in_fixed_order are
    // typed as r, x, f, c, d and reported as d, c, x, f, r. The default mask takes
    // delegated-apnic-latest but not apnic-copy, and a name typed in capitals is printed as it is
    // spelled on disk.
    return {
        {"help", {}, {"/?"}, help_screen(), 0, kAbsent, kAbsent},
        {"question_mark_ignores_switches",
         {{"delegated-apnic-latest", kApnic}},
         {"/D", "?", "/C"},
         help_screen(),
         0,
         kAbsent,
         kAbsent},
        {"same_name_any_case",
         {{"GEOLOC.DAT", kOldTable}},
         {"geoloc.dat"},
         crlf_lines({kBanner, "Error: Input file and output file can not be the same name."}),
         1,
         kOldTable},
        {"same_name_after_switches",
         {},
         {"/c", "GeoLoc.Dat"},
         crlf_lines({kBanner, "+ Create country code file (COUNTRY.LST)",
                     "Error: Input file and output file can not be the same name."}),
         1,
         kAbsent,
         kAbsent},
        {"nothing_matches_keeps_old_table",
         {{"GEOLOC.DAT", kOldTable}},
         {"nothing-*"},
         crlf_lines({kBanner, kNotFound}),
         2,
         kOldTable},
        {"default_mask_matches_nothing", {{"other-file", kApnic}}, {}, crlf_lines({kBanner, kNotFound}), 2, kAbsent},
        {"switch_messages_in_fixed_order",
         {},
         {"/r", "/x", "/f", "/c", "/d"},
         crlf_lines({kBanner, "+ Debug mode enabled", "+ Create country code file (COUNTRY.LST)",
                     "+ Building old beta format GEOLOC.DAT", "+ Address gap filling enabled",
                     "+ Addresses assigned by RFC included in output", kNotFound}),
         2,
         kAbsent,
         kAbsent},
        {"name_found_without_regard_to_case",
         {{"delegated-apnic-latest", kApnic}},
         {"DELEGATED-APNIC-LATEST"},
         apnic_transcript(),
         0,
         kApnicTable},
        {"wildcard_mask", {{"delegated-apnic-latest", kApnic}}, {"*apnic*"}, apnic_transcript(), 0, kApnicTable},
        {"default_mask",
         {{"delegated-apnic-latest", kApnic}, {"apnic-copy", kApnic}},
         {},
         apnic_transcript(),
         0,
         kApnicTable,
         kAbsent},
    };
}

// The closing line when files were read without failure but gave no block; those runs end with
// status 2 and leave the output files alone.
const std::string kNoBlocks = "Error: GEOLOC.DAT kept unchanged (no address blocks found).";

// The name and the note are ignored, so callers may pass empty strings. The three leading blanks
// matter: a file without a format note still has its name line open, and the count is then
// appended to that line, as in " + delegated-test-latest   Found 0 address blocks".
std::string found(std::string_view, std::string_view, int count) {
    return std::string("   Found ") + std::to_string(count) + " address block" + (count == 1 ? "" : "s");
}

// One input file: its console lines are " + name" + note, then the count.
std::vector<std::string> one_file(std::string_view name, std::string_view note, int count) {
    // Fits only files whose format was recognised, because the note is what ends the name line and
    // puts the count on a line of its own. Rows for other files join name and count themselves.
    return {" + " + std::string(name) + std::string(note), found(name, note, count)};
}

// The note names the layout of the lines and not the source of the file: apnic and ripencc files
// are announced with it as well.
const char* const kArin = " (ARIN format)";
const char* const kMaxMind = " (MaxMind format)";

// Reading the two kinds of line.
std::vector<Case> conversion_cases() {
    // Rows without arguments rely on the default mask to find this name.
    const std::string f = "delegated-test-latest";
    auto only = [&](std::string bytes) { return std::vector<std::pair<std::string, std::string>>{{f, bytes}}; };
    return {
        {"registry_line",
         only("arin|US|ipv4|3.0.0.0|16777216|19880220|allocated\n"),
         {},
         Transcript{.reading = one_file(f, kArin, 1), .codes = 1, .total = 1}.text(),
         0,
         "# US\r\n3.0.0.0|3.255.255.255|US"},
        {"record_type_in_capitals",
         only("arin|US|IPV4|3.0.0.0|16777216|19880220|allocated\n"),
         {},
         Transcript{.reading = one_file(f, kArin, 1), .codes = 1, .total = 1}.text(),
         0,
         "# US\r\n3.0.0.0|3.255.255.255|US"},
        {"header_summary_ipv6_asn_give_nothing",
         only("2|arin|20141201|2|19700101|20141130|-0500\narin|*|ipv6|*|1|summary\n"
              "arin|US|ipv6|2001:400::|32|19990803|allocated\narin|US|asn|1|1|20010920|assigned\n"),
         {},
         stopped({}, one_file(f, kArin, 0), kNoBlocks),
         2,
         kAbsent},
        {"geoip_line_quoted_with_blanks",
         only("\"1.0.0.0\", \"1.0.0.255\", \"16777216\", \"16777471\", \"AU\", \"Australia\"\r\n"),
         {},
         Transcript{.reading = one_file(f, kMaxMind, 1), .codes = 1, .total = 1}.text(),
         0,
         "# AU\r\n1.0.0.0|1.0.0.255|AU"},
        {"geoip_country_name_with_comma",
         only("\"1.11.0.0\",\"1.11.255.255\",\"17498112\",\"17563647\",\"KR\",\"Korea, Republic of\"\r\n"),
         {},
         Transcript{.reading = one_file(f, kMaxMind, 1), .codes = 1, .total = 1}.text(),
         0,
         "# KR\r\n1.11.0.0|1.11.255.255|KR"},
        {"lower_case_code_upper_cased",
         only("ripencc|de|ipv4|5.1.0.0|65536|20120110|allocated\n"),
         {},
         Transcript{.reading = one_file(f, kArin, 1), .codes = 1, .total = 1}.text(),
         0,
         "# DE\r\n5.1.0.0|5.1.255.255|DE"},
        {"empty_code_gives_empty_label",
         only("arin||ipv4|23.128.0.0|1024||reserved|\n"),
         {},
         Transcript{.reading = one_file(f, kArin, 1), .total = 1}.text(),
         0,
         "# \r\n23.128.0.0|23.128.3.255|"},
        {"only_comments_and_blank_lines_one_console_line",
         only("# first\n  # indented\n\n \t \n"),
         {},
         stopped({}, {" + " + f + found(f, "", 0)}, kNoBlocks),
         2,
         kAbsent},
        {"mixed_file_announces_the_first_form",
         only("arin|US|ipv4|3.0.0.0|256|19880220|allocated\n\"1.0.0.0\",\"1.0.0.255\",\"1\",\"2\",\"AU\","
              "\"Australia\"\n"),
         {},
         Transcript{.reading = one_file(f, kArin, 2), .codes = 2, .total = 2}.text(),
         0,
         "# AU,US\r\n1.0.0.0|1.0.0.255|AU\r\n3.0.0.0|3.0.0.255|US"},
        {"crlf_lines_and_no_final_line_end",
         only("arin|US|ipv4|3.0.0.0|256|19880220|allocated\r\narin|CA|ipv4|3.0.2.0|256|19880220|allocated"),
         {},
         Transcript{.reading = one_file(f, kArin, 2), .codes = 2, .total = 2}.text(),
         0,
         "# CA,US\r\n3.0.0.0|3.0.0.255|US\r\n3.0.2.0|3.0.2.255|CA"},
        {"block_reaching_the_top_address",
         only("x|ZZ|ipv4|255.255.255.0|256|0|allocated\n"),
         {},
         Transcript{.reading = one_file(f, kArin, 1), .codes = 1, .total = 1}.text(),
         0,
         "# ZZ\r\n255.255.255.0|255.255.255.255|ZZ"},
        {"unknown_line_traced_inside_the_open_piece",
         only("hello world\narin|US|ipv4|3.0.0.0|256|19880220|allocated\n"),
         {"/D"},
         Transcript{
             .switches = {"+ Debug mode enabled"},
             .reading = {" + " + f + "[D] Unknown record type: helloworld", kArin, found(f, "", 1)},
             .sorting = {"[D] Reading geo chunk", "[D] Parsing geo chunk", "[D] Resizing table for 2 records",
                         "[D] Parsing data into table", "[D] Building sort table data", "[D] Sorting table data"},
             .cleaning = {"[D] Scrubbing and sorting list with 2 records", "[D] Looking for address block overlap",
                          "[D] Looking for contiguous address blocks for same country"},
             .codes = 1,
             .total = 1}
             .text(),
         0,
         "# US\r\n3.0.0.0|3.0.0.255|US"},
        {"invalid_blocks_write_nothing",
         only("x|US|ipv4|3.0.0.0|0|0|allocated\nx|US|ipv4|255.255.255.0|257|0|allocated\n"
              "2.0.0.255,2.0.0.0,1,2,FR,France\n1.0.0.0,0.0.0.0,1,2,DE,Germany\n0.0.0.0,0.0.0.0,1,2,IT,Italy\n"),
         {"/D"},
         stopped({"+ Debug mode enabled"},
                 {" + " + f + kArin, "[D] Invalid address block: x|US|ipv4|3.0.0.0|0|0|allocated",
                  "[D] Invalid address block: x|US|ipv4|255.255.255.0|257|0|allocated",
                  "[D] Invalid address block: 2.0.0.255,2.0.0.0,1,2,FR,France",
                  "[D] Invalid address block: 1.0.0.0,0.0.0.0,1,2,DE,Germany", found(f, "", 0)},
                 kNoBlocks),
         2,
         kAbsent},
        {"line_of_ten_thousand_bytes",
         only("arin|US|ipv4|3.0.0.0|256|19880220|allocated|" + std::string(10000, 'x') + "\n"),
         {},
         Transcript{.reading = one_file(f, kArin, 1), .codes = 1, .total = 1}.text(),
         0,
         "# US\r\n3.0.0.0|3.0.0.255|US"},
        {"reserved_blocks",
         only("arin|US|ipv4|3.0.0.0|256|19880220|allocated\n"),
         {"/R"},
         Transcript{.switches = {"+ Addresses assigned by RFC included in output"},
                    .reading = one_file(f, kArin, 1),
                    .codes = 1,
                    .total = 1}
             .text(),
         0,
         crlf_joined({"# US", "0.0.0.0|0.0.0.0|RESERVED", "3.0.0.0|3.0.0.255|US", "10.0.0.0|10.255.255.255|PRIVATE",
                      "127.0.0.0|127.255.255.255|LOOPBACK", "169.254.0.0|169.254.255.255|LOCAL",
                      "172.16.0.0|172.31.255.255|PRIVATE", "192.168.0.0|192.168.255.255|PRIVATE",
                      "255.255.255.255|255.255.255.255|BROADCAST"})},
        {"mask_with_a_directory_part",
         {{"in/apnic.txt", kApnic}},
         {"in/*"},
         Transcript{.reading = one_file("apnic.txt", kArin, 3),
                    .cleaning = {" * Combined 1 address block (consecutive for same country)"},
                    .codes = 2,
                    .total = 2}
             .text(),
         0,
         kApnicTable},
        {"directory_matching_the_mask_is_skipped",
         {{"delegated-dir-latest/", ""}, {f, kApnic}},
         {},
         Transcript{.reading = one_file(f, kArin, 3),
                    .cleaning = {" * Combined 1 address block (consecutive for same country)"},
                    .codes = 2,
                    .total = 2}
             .text(),
         0,
         kApnicTable},
        {"staging_file_matched_by_the_mask",
         {{"GEOLOC.DAT", kOldTable}, {"apnic.dat", kApnic}},
         {"*.DAT"},
         Transcript{.reading = {" + GEOLOC.DAT   Found 0 address blocks", " + apnic.dat (ARIN format)",
                                "   Found 3 address blocks"},
                    .cleaning = {" * Combined 1 address block (consecutive for same country)"},
                    .codes = 2,
                    .total = 2}
             .text(),
         0,
         kApnicTable},
    };
}

// Each group has a suite of its own, so a case name has to be unique only within its group, and a
// filter can pick out one group.
class Conversion : public ::testing::TestWithParam<Case> {};
TEST_P(Conversion, Run) {
    check_case(GetParam());
}
// The case name becomes the test name as it stands, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(E2E, Conversion, ::testing::ValuesIn(conversion_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

const char* const kGeoLite2 = " (GeoLite2 format)";
const char* const kRange = " (CSV range format)";
const char* const kIp2Location = " (IP2Location format)";

const std::string kGeoLite2Blocks = "GeoLite2-Country-Blocks-IPv4.csv";
// The program looks for this file beside the blocks file by name, in any case, even when the
// arguments do not name it. If it is missing, the blocks file counts as failed.
const std::string kGeoLite2Locations = "GeoLite2-Country-Locations-en.csv";

// The bytes of a sample file in examples/.
std::string example(const std::string& name) {
    // A sample that cannot be opened is reported by name, and the empty string returned lets the
    // table of cases be built to its end.
    std::ifstream in(std::string(QUARNEL_EXAMPLES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Today's country CSV files: GeoLite2 pairs, range CSVs, IP2Location LITE.
std::vector<Case> country_csv_cases() {
    using Files = std::vector<std::pair<std::string, std::string>>;
    const std::string blocks =
        "network,geoname_id,registered_country_geoname_id,represented_country_geoname_id,is_anonymous_proxy,"
        "is_satellite_provider\r\n"
        "1.0.0.0/24,2077456,2077456,,0,0\r\n"
        "1.0.1.0/24,,1814991,,0,0\r\n"
        "1.0.2.0/23,6255147,1814991,,0,0\r\n"   // a continent: the registered country
        "2.16.0.0/13,6255148,6255148,,0,0\r\n"  // a continent alone: no block
        "2001:200::/32,1861060,1861060,,0,0\r\n";
    // The last two rows leave country_iso_code empty, which is what sends the blocks that point to
    // them to the registered country.
    const std::string locations =
        "geoname_id,locale_code,continent_code,continent_name,country_iso_code,country_name,is_in_european_union\r\n"
        "1814991,en,AS,Asia,CN,China,0\r\n"
        "2077456,en,OC,Oceania,AU,Australia,0\r\n"
        "6255147,en,AS,Asia,,,0\r\n"
        "6255148,en,EU,Europe,,,0\r\n";
    const std::string range =
        "\xEF\xBB\xBF"
        "1.0.4.0,1.0.7.255,au\n1.0.8.0,1.0.8.255,ZZ\n2001:4200::,2001:4200::ffff,ZA\n";
    const std::string ip2location =
        "\"0\",\"16777215\",\"-\",\"-\"\r\n\"17498112\",\"17563647\",\"KR\",\"Korea, Republic of\"\r\n";
    const std::string legacy = "\"5.8.0.0\",\"5.8.255.255\",\"84410368\",\"84475903\",\"GB\",\"United Kingdom\"\n";
    // The 1 in the fourth field of the version line is the number of records and must agree with
    // the single record below it, because this text is also used under the name
    // delegated-ripencc-latest, where the count is checked.
    const std::string registry =
        "2|ripencc|20141201|1|19830705|20141130|+0100\nripencc|DE|ipv4|5.1.0.0|65536|20120110|allocated\n";
    // The locations file matches the mask too, so it is announced as an input and counted with no
    // blocks of its own, although the blocks file needs it for its codes.
    const std::vector<std::string> pair = {" + " + kGeoLite2Blocks + kGeoLite2, "   Found 3 address blocks",
                                           " + " + kGeoLite2Locations + kGeoLite2, "   Found 0 address blocks"};
    const std::string pair_table = "# AU,CN\r\n1.0.0.0|1.0.0.255|AU\r\n1.0.1.0|1.0.3.255|CN";
    const std::vector<std::string> combined = {" * Combined 1 address block (consecutive for same country)"};
    return {
        {"geolite2_pair",
         Files{{kGeoLite2Blocks, blocks}, {kGeoLite2Locations, locations}},
         {"GeoLite2-*"},
         Transcript{.reading = pair, .cleaning = combined, .codes = 2, .total = 2}.text(),
         0,
         pair_table},
        {"geolite2_locations_found_without_regard_to_case",
         Files{{kGeoLite2Blocks, blocks}, {"geolite2-country-locations-EN.CSV", locations}},
         {kGeoLite2Blocks},
         Transcript{.reading = one_file(kGeoLite2Blocks, kGeoLite2, 3), .cleaning = combined, .codes = 2, .total = 2}
             .text(),
         0,
         pair_table},
        {"geolite2_missing_locations_file_is_an_input_failure",
         Files{{kGeoLite2Blocks, blocks}, {"delegated-test-latest", registry}},
         {"*"},
         stopped({},
                 {" + " + kGeoLite2Blocks + "   Error: " + kGeoLite2Locations + " not found",
                  " + delegated-test-latest (ARIN format)", "   Found 1 address block"},
                 "Error: GEOLOC.DAT kept unchanged (1 input file failed)."),
         2,
         kAbsent},
        {"range_csv",
         Files{{"dbip-country-lite.csv", range}},
         {"*.csv"},
         Transcript{.reading = one_file("dbip-country-lite.csv", kRange, 1), .codes = 1, .total = 1}.text(),
         0,
         "# AU\r\n1.0.4.0|1.0.7.255|AU"},
        {"ip2location_lite",
         Files{{"IP2LOCATION-LITE-DB1.CSV", ip2location}},
         {"*.csv"},
         Transcript{.reading = one_file("IP2LOCATION-LITE-DB1.CSV", kIp2Location, 1), .codes = 1, .total = 1}.text(),
         0,
         "# KR\r\n1.11.0.0|1.11.255.255|KR"},
        {"mixed_directory_of_all_five_kinds",
         Files{{kGeoLite2Blocks, blocks},
               {kGeoLite2Locations, locations},
               {"dbip-country-lite.csv", range},
               {"IP2LOCATION-LITE-DB1.CSV", ip2location},
               {"GeoIPCountryWhois.csv", legacy},
               {"delegated-ripencc-latest", registry}},
         {"*"},
         Transcript{.reading = {pair[0], pair[1], pair[2], pair[3], " + dbip-country-lite.csv" + std::string(kRange),
                                "   Found 1 address block", " + IP2LOCATION-LITE-DB1.CSV" + std::string(kIp2Location),
                                "   Found 1 address block", " + GeoIPCountryWhois.csv" + std::string(kMaxMind),
                                "   Found 1 address block", " + delegated-ripencc-latest" + std::string(kArin),
                                "   Found 1 address block"},
                    .cleaning = combined,
                    .codes = 5,
                    .total = 6}
             .text(),
         0,
         crlf_joined({"# AU,CN,DE,GB,KR", "1.0.0.0|1.0.0.255|AU", "1.0.1.0|1.0.3.255|CN", "1.0.4.0|1.0.7.255|AU",
                      "1.11.0.0|1.11.255.255|KR", "5.1.0.0|5.1.255.255|DE", "5.8.0.0|5.8.255.255|GB"})},
        // The samples in examples/ give the tables one reads off them by hand.
        {"geolite2_sample",
         Files{{kGeoLite2Blocks, example(kGeoLite2Blocks)}, {kGeoLite2Locations, example(kGeoLite2Locations)}},
         {"GeoLite2-*"},
         Transcript{.reading = {" + " + kGeoLite2Blocks + kGeoLite2, "   Found 7 address blocks",
                                " + " + kGeoLite2Locations + kGeoLite2, "   Found 0 address blocks"},
                    .cleaning = combined,
                    .codes = 6,
                    .total = 6}
             .text(),
         0,
         crlf_joined({"# AU,CN,GB,JP,KR,ZA", "1.0.0.0|1.0.0.255|AU", "1.0.1.0|1.0.3.255|CN", "1.0.16.0|1.0.31.255|JP",
                      "1.11.0.0|1.11.255.255|KR", "5.8.0.0|5.8.255.255|GB", "41.0.0.0|41.3.255.255|ZA"})},
        {"range_csv_sample",
         Files{{"dbip-country-lite-sample.csv", example("dbip-country-lite-sample.csv")}},
         {"*.csv"},
         Transcript{.reading = one_file("dbip-country-lite-sample.csv", kRange, 7), .codes = 5, .total = 7}.text(),
         0,
         crlf_joined({"# AU,CN,GB,JP,ZA", "1.0.0.0|1.0.0.255|AU", "1.0.1.0|1.0.3.255|CN", "1.0.4.0|1.0.7.255|AU",
                      "1.0.8.0|1.0.15.255|CN", "1.0.16.0|1.0.31.255|JP", "5.8.0.0|5.8.255.255|GB",
                      "41.0.0.0|41.3.255.255|ZA"})},
        {"ip2location_sample",
         Files{{"IP2LOCATION-LITE-DB1.CSV", example("IP2LOCATION-LITE-DB1.CSV")}},
         {"*.csv"},
         Transcript{.reading = one_file("IP2LOCATION-LITE-DB1.CSV", kIp2Location, 8), .codes = 6, .total = 8}.text(),
         0,
         crlf_joined({"# AU,CN,GB,JP,KR,ZA", "1.0.0.0|1.0.0.255|AU", "1.0.1.0|1.0.3.255|CN", "1.0.4.0|1.0.7.255|AU",
                      "1.0.8.0|1.0.15.255|CN", "1.0.16.0|1.0.31.255|JP", "1.11.0.0|1.11.255.255|KR",
                      "5.8.0.0|5.8.255.255|GB", "41.0.0.0|41.3.255.255|ZA"})},
    };
}

// Two tables of cases feed this suite, the small files here and the large ones further down; the
// prefixes E2E and E2ELarge keep their tests apart.
class CountryCsv : public ::testing::TestWithParam<Case> {};
TEST_P(CountryCsv, Run) {
    check_case(GetParam());
}
INSTANTIATE_TEST_SUITE_P(E2E, CountryCsv, ::testing::ValuesIn(country_csv_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Country CSV files large enough to be read in pieces on several threads,
// and the same files with a line in the middle that sends them to be read
// line by line: both give the table of the rows. Row k is 1.x.y.0/24, k =
// 256 x + y, of CA or US by turns; every seventh row names no country.
std::vector<Case> large_country_csv_cases() {
    constexpr int kRows = 12000;
    // The shifts bind tighter than &, so each part is shifted down first and then cut to one byte.
    // Row 257 starts at 0x01010100, which gives 1.1.1.0.
    auto dotted = [](std::uint32_t a) {
        return std::to_string(a >> 24) + "." + std::to_string(a >> 16 & 255) + "." + std::to_string(a >> 8 & 255) +
               "." + std::to_string(a & 255);
    };
    const std::string header =
        "network,geoname_id,registered_country_geoname_id,represented_country_geoname_id,is_anonymous_proxy,"
        "is_satellite_provider\n";
    // The range file begins with a byte order mark; IP2Location rows end in CR LF.
    std::string range = "\xEF\xBB\xBF", ip2location, blocks = header;
    std::string range_odd, ip2location_odd, blocks_odd, table = "# CA,US";
    // Counts the rows that name a country and, within this function, hides the function of the
    // same name. It serves as both the count found and the total, because no rows combine:
    // neighbours alternate between CA and US, and where a row without a country drops out, the two
    // around it share a code but do not touch. Of 12000 rows 1714 drop out and 10286 remain.
    int found = 0;
    for (int k = 0; k < kRows; ++k) {
        const std::uint32_t first = 0x01000000u + static_cast<std::uint32_t>(k) * 256, last = first + 255;
        const bool none = k % 7 == 3;
        const std::string cc = k % 2 ? "US" : "CA";
        // This has to come before row k is appended below. The odd versions then hold rows 0 to
        // 5999, the odd line, and rows 6000 to 11999, so they differ from the plain files in that
        // line alone.
        if (k == kRows / 2) {
            range_odd = range + "first,last,country\n";
            ip2location_odd = ip2location + "\"16777216\",\"16777471\",\"AU\",\"Austr\r\nalia\"\r\n";
            // The header comes a second time in the middle of the data, and must be passed over
            // without giving a block or losing the rows after it.
            blocks_odd = blocks + header;
        }
        const std::string range_row = dotted(first) + "," + dotted(last) + "," + (none ? "ZZ" : cc) + "\n";
        const std::string ip2location_row = "\"" + std::to_string(first) + "\",\"" + std::to_string(last) + "\",\"" +
                                            (none ? "-" : cc) + "\",\"" + (none ? "-" : "Name of " + cc) + "\"\r\n";
        // 999 is not among the locations, and blocks_row leaves the registered country empty for
        // such a row, so neither column leads to a country. none is tested first and overrides the
        // code given by turns.
        const std::string id = none ? "999" : cc == "US" ? "6252001" : "6251999";
        const std::string blocks_row = dotted(first) + "/24," + id + "," + (none ? "" : id) + ",,0,0\n";
        range += range_row;
        ip2location += ip2location_row;
        blocks += blocks_row;
        // Includes the middle row itself, which was not yet part of the text copied above.
        if (k >= kRows / 2) {
            range_odd += range_row;
            ip2location_odd += ip2location_row;
            blocks_odd += blocks_row;
        }
        // Only now, after the row has gone into the input files: rows without a country have to be
        // read by the program but must not appear in the table or the count.
        if (none) continue;
        ++found;
        table += "\r\n" + dotted(first) + "|" + dotted(last) + "|" + cc;
    }
    // The blocks file ends without a line end.
    blocks.pop_back();
    blocks_odd.pop_back();
    const std::string locations =
        "geoname_id,locale_code,continent_code,continent_name,country_iso_code,country_name,is_in_european_union\n"
        "6251999,en,NA,\"North America\",CA,Canada,0\n"
        "6252001,en,NA,\"North America\",US,\"United States\",0\n";
    using Files = std::vector<std::pair<std::string, std::string>>;
    // The files beside are taken by value, so adding the main file does not change the caller's
    // list. The argument names the main file alone; the locations file lies in the directory
    // without being an input, and so has no lines in the transcript. All the cases expect the same
    // table and the same count.
    auto run = [&](const char* name, const std::string& file, const std::string& bytes, std::string_view note,
                   Files beside = {}) {
        beside.emplace_back(file, bytes);
        return Case{name,   beside,
                    {file}, Transcript{.reading = one_file(file, note, found), .codes = 2, .total = found}.text(),
                    0,      table};
    };
    const Files pair = {{kGeoLite2Locations, locations}};
    return {
        run("range_csv_in_pieces", "dbip-country-lite.csv", range, kRange),
        run("range_csv_with_a_header_later", "dbip-country-lite.csv", range_odd, kRange),
        run("ip2location_in_pieces", "IP2LOCATION-LITE-DB1.CSV", ip2location, kIp2Location),
        run("ip2location_with_a_quoted_field_past_its_line", "IP2LOCATION-LITE-DB1.CSV", ip2location_odd, kIp2Location),
        run("geolite2_blocks_in_pieces", kGeoLite2Blocks, blocks, kGeoLite2, pair),
        run("geolite2_blocks_with_a_header_later", kGeoLite2Blocks, blocks_odd, kGeoLite2, pair),
    };
}

INSTANTIATE_TEST_SUITE_P(E2ELarge, CountryCsv, ::testing::ValuesIn(large_country_csv_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

const std::string kTwoBlocks =
    "apnic|AU|ipv4|1.0.0.0|256|20110811|assigned\napnic|CN|ipv4|1.0.2.0|512|20110414|allocated\n";
const std::string kTwoBlocksTable = "# AU,CN\r\n1.0.0.0|1.0.0.255|AU\r\n1.0.2.0|1.0.3.255|CN";

// Consolidation, the output files and the country list check.
std::vector<Case> consolidation_cases() {
    const std::string f = "delegated-test-latest";
    using Files = std::vector<std::pair<std::string, std::string>>;
    const std::vector<std::string> two = one_file(f, kArin, 2);
    // Expected when COUNTRY.LST differs from the codes of the new table. It is a warning only: the
    // exit status stays 0.
    const std::vector<std::string> outdated = {
        "Checking COUNTRY.LST ...", " + Outdated information found! Use the /C command line switch to update."};
    const std::vector<std::string> written = {"Writing COUNTRY.LST ...",
                                              " + This file holds the master country code list.",
                                              " + You can use this list in your DENYZONE.CTL file."};
    // Without /C the list is compared but never rewritten, so the bytes put in are also the bytes
    // expected afterwards. The cases below fix what counts as equal: blanks around the codes,
    // further lines, a missing line end and text after Ctrl-Z do no harm. A tab at the end, LF
    // without CR, another order, lower case, a blank after a comma and an empty file all bring the
    // warning.
    auto check = [&](const char* name, std::string list_file, bool warns) {
        return Case{
            name,
            Files{{f, kTwoBlocks}, {"COUNTRY.LST", list_file}},
            {},
            Transcript{
                .reading = two, .codes = 2, .after_writing = warns ? outdated : std::vector<std::string>{}, .total = 2}
                .text(),
            0,
            kTwoBlocksTable,
            list_file};
    };
    return {
        {"sorted_across_files_overlaps_removed_no_empty_lines",
         Files{{"delegated-b-latest", "x|US|ipv4|1.0.0.0|65536|0|allocated\nx|FR|ipv4|1.1.0.0|65536|0|allocated\n"},
               {"delegated-a-latest", "x|DE|ipv4|1.0.128.0|256|0|allocated\nx|US|ipv4|1.0.0.0|65536|0|allocated\n"}},
         {},
         Transcript{.reading = {" + delegated-a-latest (ARIN format)", "   Found 2 address blocks",
                                " + delegated-b-latest (ARIN format)", "   Found 2 address blocks"},
                    .cleaning = {" * Removed 2 overlapping blocks"},
                    .codes = 2,
                    .total = 2}
             .text(),
         0,
         "# FR,US\r\n1.0.0.0|1.0.255.255|US\r\n1.1.0.0|1.1.255.255|FR"},
        {"clipped_block_and_merge",
         Files{{f,
                "x|US|ipv4|1.0.0.0|512|0|allocated\nx|DE|ipv4|1.0.1.0|512|0|allocated\nx|DE|ipv4|1.0.3.0|256|0|"
                "allocated\n"}},
         {},
         Transcript{.reading = one_file(f, kArin, 3),
                    .cleaning = {" * Combined 1 address block (consecutive for same country)"},
                    .codes = 2,
                    .total = 2}
             .text(),
         0,
         "# DE,US\r\n1.0.0.0|1.0.1.255|US\r\n1.0.2.0|1.0.3.255|DE"},
        {"lowest_block_code_listed",
         Files{{f, kTwoBlocks}},
         {},
         Transcript{.reading = two, .codes = 2, .total = 2}.text(),
         0,
         kTwoBlocksTable},
        {"no_comment_line",
         Files{{f, kTwoBlocks}},
         {"/X"},
         Transcript{.switches = {"+ Building old beta format GEOLOC.DAT"}, .reading = two, .codes = 2, .total = 2}
             .text(),
         0,
         "1.0.0.0|1.0.0.255|AU\r\n1.0.2.0|1.0.3.255|CN"},
        // No block at all: an empty table would replace a good one, so the
        // old files stay; the reserved blocks of /R do not count.
        {"no_block_keeps_the_old_files",
         Files{{f, "# nothing\n"}, {"GEOLOC.DAT", kTwoBlocksTable}, {"COUNTRY.LST", "AU,CN\r\n"}},
         {"/X", "/C"},
         stopped({"+ Create country code file (COUNTRY.LST)", "+ Building old beta format GEOLOC.DAT"},
                 {" + " + f + "   Found 0 address blocks"}, kNoBlocks),
         2,
         kTwoBlocksTable,
         "AU,CN\r\n"},
        {"reserved_blocks_alone_are_no_table",
         Files{{f, "# nothing\n"}},
         {"/R", "/F"},
         stopped({"+ Address gap filling enabled", "+ Addresses assigned by RFC included in output"},
                 {" + " + f + "   Found 0 address blocks"}, kNoBlocks),
         2,
         kAbsent,
         kAbsent},
        {"gap_filling",
         Files{{f, kTwoBlocks}},
         {"/F"},
         Transcript{.switches = {"+ Address gap filling enabled"},
                    .reading = two,
                    .filling = {" * Filled 2 gaps"},
                    .codes = 2,
                    .total = 2}
             .text(),
         0,
         crlf_joined({"# AU,CN", "1.0.0.0|1.0.0.255|AU", "1.0.1.0|1.0.1.255|00", "1.0.2.0|1.0.3.255|CN",
                      "1.0.4.0|255.255.255.254|00", "255.255.255.255|255.255.255.255|BROADCAST"})},
        {"gap_filling_with_reserved_blocks",
         Files{{f, "x|US|ipv4|0.0.0.1|4294967294|0|allocated\n"}},
         {"/F", "/R"},
         Transcript{.switches = {"+ Address gap filling enabled", "+ Addresses assigned by RFC included in output"},
                    .reading = one_file(f, kArin, 1),
                    .filling = {" * Filled 5 gaps"},
                    .cleaning = {" * Removed 10 overlapping blocks"},
                    .codes = 1,
                    .total = 1}
             .text(),
         0,
         crlf_joined({"# US", "0.0.0.0|0.0.0.0|RESERVED", "0.0.0.1|255.255.255.254|US",
                      "255.255.255.255|255.255.255.255|BROADCAST"})},
        {"country_list_written",
         Files{{f, kTwoBlocks}, {"COUNTRY.LST", "AD,AE,AF,AG,AI,AL,AM,AO,AQ,AR\r\nmore\r\n"}},
         {"/C"},
         Transcript{.switches = {"+ Create country code file (COUNTRY.LST)"},
                    .reading = two,
                    .codes = 2,
                    .after_writing = written,
                    .total = 2}
             .text(),
         0,
         kTwoBlocksTable,
         "AU,CN\r\n"},
        {"no_country_list_nothing_printed",
         Files{{f, kTwoBlocks}},
         {},
         Transcript{.reading = two, .codes = 2, .total = 2}.text(),
         0,
         kTwoBlocksTable,
         kAbsent},
        check("country_list_up_to_date", "AU,CN\r\n", false),
        check("country_list_blanks_around", "   AU,CN  \r\n", false),
        check("country_list_further_lines", "AU,CN\r\nsomething else\r\n", false),
        check("country_list_ctrl_z_ends_the_line", "AU,CN\x1a trailing", false),
        check("country_list_without_line_end", "AU,CN", false),
        check("country_list_ends_in_tab", "AU,CN\t\r\n", true),
        check("country_list_lf_only", "AU,CN\n", true),
        check("country_list_other_order", "CN,AU\r\n", true),
        check("country_list_lower_case", "au,cn\r\n", true),
        check("country_list_comma_and_blank", "AU, CN\r\n", true),
        check("country_list_empty_file", "", true),
        {"country_list_directory_counts_as_absent",
         Files{{f, kTwoBlocks}, {"COUNTRY.LST/", ""}},
         {},
         Transcript{.reading = two, .codes = 2, .total = 2}.text(),
         0,
         kTwoBlocksTable},
        {"old_longer_table_leaves_nothing_behind",
         Files{{f, kTwoBlocks}, {"GEOLOC.DAT", std::string(5000, 'z')}},
         {},
         Transcript{.reading = two, .codes = 2, .total = 2}.text(),
         0,
         kTwoBlocksTable},
    };
}

// Besides the table these rows look after COUNTRY.LST: what is written with /C, and what is only
// compared without it.
class Consolidation : public ::testing::TestWithParam<Case> {};
TEST_P(Consolidation, Run) {
    check_case(GetParam());
}
INSTANTIATE_TEST_SUITE_P(E2E, Consolidation, ::testing::ValuesIn(consolidation_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A registry file as published in both forms, with the checksum files
// published beside them.
const std::string kRipe =
    "2|ripencc|1404165599|4|19830705|20140630|+0200\n"
    "ripencc|*|ipv4|*|3|summary\n"
    "ripencc|*|asn|*|1|summary\n"
    "ripencc|FR|ipv4|2.0.0.0|1048576|20100712|allocated\n"
    "ripencc|FR|ipv4|2.16.0.0|524288|20100910|allocated\n"
    "ripencc|DE|ipv4|2.24.0.0|256|20101001|assigned\n"
    "ripencc|NL|asn|1101|1|19930901|assigned\n";
// The MD5 of kRipe byte for byte. A change to that text needs a new sum here, or
// checksum_files_in_both_layouts fails.
const std::string kRipeMd5 = "8945f03322a566af2dd50cafbd917d96";
// The same for kApnic. It also serves as a well-formed but wrong sum for kRipe in the mismatch
// tests.
const std::string kApnicMd5 = "899626576ac38a2828c375981d440f9c";
const std::string kRipeTable = "# DE,FR\r\n2.0.0.0|2.23.255.255|FR\r\n2.24.0.0|2.24.0.255|DE";

std::vector<Case> registry_check_cases() {
    using Files = std::vector<std::pair<std::string, std::string>>;
    const std::string kOneFailed = "Error: GEOLOC.DAT kept unchanged (1 input file failed).";
    const std::string plain = "delegated-ripencc-latest", extended = "delegated-ripencc-extended-latest";
    const std::string combined = " * Combined 1 address block (consecutive for same country)";
    // The version line of kRipe announces 4 records: three ipv4 and one asn, the summary lines not
    // counted. Cutting the text before the DE line leaves 2 of 4, and an added line makes 5 of 4,
    // which fails just the same. Taking 5 bytes off kApnic ends its last line in the middle of
    // "allocated". With both forms present six blocks are found, three removed as duplicates and
    // one combined, which leaves two. A missing checksum is reported on the open name line, a
    // mismatch only after the format note.
    return {
        {"one_form_of_a_registry_file",
         Files{{plain, kRipe}},
         {},
         Transcript{.reading = one_file(plain, kArin, 3), .cleaning = {combined}, .codes = 2, .total = 2}.text(),
         0,
         kRipeTable},
        // The copy's blocks are all duplicates: the table and the total are
        // what one form alone gives.
        {"both_forms_of_a_registry_file",
         Files{{plain, kRipe}, {extended, kRipe}},
         {},
         Transcript{.reading = {" + " + plain + kArin, found(plain, kArin, 3), " + " + extended + kArin,
                                found(extended, kArin, 3)},
                    .cleaning = {" * Removed 3 overlapping blocks", combined},
                    .codes = 2,
                    .total = 2}
             .text(),
         0,
         kRipeTable},
        {"checksum_files_in_both_layouts",
         Files{{plain, kRipe},
               {plain + ".md5", "MD5 (delegated-ripencc-20140701) = " + kRipeMd5 + "\n"},
               {"delegated-apnic-latest", kApnic},
               {"DELEGATED-APNIC-LATEST.MD5", kApnicMd5 + "  delegated-apnic-20141201\n"}},
         {},
         Transcript{.reading = {" + delegated-apnic-latest" + std::string(kArin), "   Found 3 address blocks",
                                " + " + plain + kArin, found(plain, kArin, 3)},
                    .cleaning = {" * Combined 2 address blocks (consecutive for same country)"},
                    .codes = 4,
                    .total = 4}
             .text(),
         0,
         "# AU,CN,DE,FR\r\n1.0.0.0|1.0.0.255|AU\r\n1.0.1.0|1.0.3.255|CN\r\n2.0.0.0|2.23.255.255|FR\r\n"
         "2.24.0.0|2.24.0.255|DE"},
        // Files that fail their checks are input failures: the old table stays.
        {"checksum_mismatch",
         Files{{plain, kRipe}, {plain + ".md5", kApnicMd5 + "  " + plain + "\n"}, {"GEOLOC.DAT", kOldTable}},
         {},
         stopped({}, {" + " + plain + kArin, "   Error: Checksum mismatch (" + plain + ".md5)"}, kOneFailed),
         2,
         kOldTable},
        {"no_checksum_in_the_md5_file",
         Files{{plain, kRipe}, {plain + ".md5", "<html><body>Not Found</body></html>\n"}, {"GEOLOC.DAT", kOldTable}},
         {},
         stopped({}, {" + " + plain + "   Error: No checksum in " + plain + ".md5"}, kOneFailed),
         2,
         kOldTable},
        {"cut_file_and_cut_last_line",
         Files{{plain, kRipe.substr(0, kRipe.find("ripencc|DE"))},
               {"delegated-apnic-latest", kApnic.substr(0, kApnic.size() - 5)},
               {"GEOLOC.DAT", kOldTable}},
         {},
         stopped({},
                 {" + delegated-apnic-latest" + std::string(kArin), "   Error: Incomplete file (last line cut)",
                  " + " + plain + kArin, "   Error: Incomplete file (2 of 4 records)"},
                 "Error: GEOLOC.DAT kept unchanged (2 input files failed)."),
         2,
         kOldTable},
        {"an_extra_record_line",
         Files{{plain, kRipe + "ripencc|NL|ipv4|2.25.0.0|256|20101001|assigned\n"}, {"GEOLOC.DAT", kOldTable}},
         {},
         stopped({}, {" + " + plain + kArin, "   Error: Incomplete file (5 of 4 records)"}, kOneFailed),
         2,
         kOldTable},
    };
}

// A file under a registry's name that is no registry's statistics file (an
// empty download, an error page, a header cut short) fails beside a good
// one; other names are read as they always were.
std::vector<Case> registry_name_cases() {
    using Files = std::vector<std::pair<std::string, std::string>>;
    const std::string apnic = "delegated-apnic-latest";
    // Given when the text has no version line, whether it is empty, a web page, bare comments or
    // even good records.
    const std::string no_version = "Not a registry statistics file (no version line)";
    // Given when there is a version line but no record follows, whether the version line announces
    // 0 records or 4; the message about an incomplete count is not used here.
    const std::string no_records = "Not a registry statistics file (no records)";
    const std::string kept = "Error: GEOLOC.DAT kept unchanged (1 input file failed).";
    // Each row sets one bad file beside a good one that gives three blocks, with an old table and
    // an old country list in place. The good file must not be enough: the run ends with status 2
    // and both old files keep their bytes. The note is empty where no line of the bad file showed
    // a known layout.
    auto failed = [&](const char* what, std::string name, std::string bytes, std::vector<std::string> arguments,
                      const std::string& note, const std::string& reason) {
        std::vector<std::string> lines = {" + " + apnic + kArin, found(apnic, kArin, 3)};
        // A format note ends the file's first line; the error then stands on a line of its own.
        if (note.empty()) {
            lines.push_back(" + " + name + "   Error: " + reason);
        } else {
            lines.push_back(" + " + name + note);
            lines.push_back("   Error: " + reason);
        }
        // Standard error repeats the failure with the file's name and then the closing line, both
        // with the program's name in front, so a run whose console is thrown away still tells what
        // went wrong.
        return Case{what,
                    Files{{apnic, kApnic}, {name, bytes}, {"GEOLOC.DAT", kOldTable}, {"COUNTRY.LST", "XX\r\n"}},
                    std::move(arguments),
                    stopped({}, lines, kept),
                    2,
                    kOldTable,
                    "XX\r\n",
                    "quarnel: " + name + ": " + reason + "\nquarnel: " + kept + "\n"};
    };
    const std::string html = "<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head></html>\n";
    const std::string header = "#\n# APNIC statistics\n#\n# Conditions of use\n";
    // The check follows the name: a dated name and one in capitals are held to it as well. The
    // last row has names that also start with delegated- but are not held to it, so an empty file
    // and a web page simply count as 0 blocks and the good file still makes a table. Its errors
    // field is an empty string, which demands silence on standard error, while nullopt leaves
    // COUNTRY.LST unchecked.
    return {
        failed("empty_file", "delegated-afrinic-latest", "", {}, "", no_version),
        failed("error_page", "delegated-lacnic-latest", html, {}, "", no_version),
        failed("cut_inside_the_comment_header", "delegated-ripencc-latest", header, {}, "", no_version),
        failed("records_without_a_version_line", "DELEGATED-ARIN-EXTENDED-LATEST",
               "arin|US|ipv4|3.0.0.0|256|19880220|allocated\n", {}, kArin, no_version),
        failed("version_and_summary_lines_alone", "delegated-ripencc-latest",
               "2|ripencc|20141201|4|19830705|20141130|+0100\nripencc|*|ipv4|*|4|summary\n", {}, kArin, no_records),
        failed("no_record_and_none_announced", "delegated-afrinic-latest",
               "2|afrinic|20141201|0|00000000|20141130|00000\nafrinic|*|ipv4|*|0|summary\n", {}, kArin, no_records),
        failed("dated_name", "delegated-ripencc-20141201", html, {"delegated-*"}, "", no_version),
        {"other_names_as_before",
         Files{{apnic, kApnic},
               {"delegated-test-latest", ""},
               {"delegated-apnic-ipv6-assigned-latest", html},
               {"GEOLOC.DAT", kOldTable}},
         {},
         Transcript{
             .reading = {" + " + apnic + kArin, found(apnic, kArin, 3), " + delegated-test-latest" + found("", "", 0),
                         " + delegated-apnic-ipv6-assigned-latest" + found("", "", 0)},
             .cleaning = {" * Combined 1 address block (consecutive for same country)"},
             .codes = 2,
             .total = 2}
             .text(),
         0,
         "# AU,CN\r\n1.0.0.0|1.0.0.255|AU\r\n1.0.1.0|1.0.3.255|CN",
         std::nullopt,
         ""},
    };
}

// Apart from the last row, these cases also compare standard error line by line, which most other
// tables leave out.
class RegistryNames : public ::testing::TestWithParam<Case> {};
TEST_P(RegistryNames, Run) {
    check_case(GetParam());
}
INSTANTIATE_TEST_SUITE_P(E2E, RegistryNames, ::testing::ValuesIn(registry_name_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The checksum file here holds the bare sum, with no file name and no line end, and the message
// shows that it is still read as a checksum. The table row for a mismatch looks at the console and
// the old table; this test adds standard error.
TEST(E2ERegistryChecks, AChecksumMismatchReachesStandardError) {
    ScratchDirectory dir;
    dir.write("delegated-ripencc-latest", kRipe);
    dir.write("delegated-ripencc-latest.md5", kApnicMd5);
    RunResult result = run_quarnel(dir.path(), {});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.errors,
              "quarnel: delegated-ripencc-latest: Checksum mismatch (delegated-ripencc-latest.md5)\n"
              "quarnel: Error: GEOLOC.DAT kept unchanged (1 input file failed).\n");
}

class RegistryChecks : public ::testing::TestWithParam<Case> {};
TEST_P(RegistryChecks, Run) {
    check_case(GetParam());
}
INSTANTIATE_TEST_SUITE_P(E2E, RegistryChecks, ::testing::ValuesIn(registry_check_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Files that the system refuses: held by another process, directories,
// devices that are full.
class HeldFile {
public:
    // O_CREAT without O_TRUNC keeps the bytes of a file that is already there, so a test can write
    // the file first and hold it afterwards. LOCK_NB makes a lock that cannot be had fail at once
    // instead of hanging the test.
    explicit HeldFile(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT, 0644)) {
        if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) ADD_FAILURE() << "cannot hold " << path;
    }
    // Closing the descriptor gives up the lock, so the object has to outlive the run that is meant
    // to meet it.
    ~HeldFile() { ::close(fd_); }

private:
    int fd_;
};

TEST(E2EFailure, HeldInputFileIsAnErrorAndTheRunGoesOn) {
    if (on_windows()) GTEST_SKIP() << "flock is the Linux form of holding a file";
    ScratchDirectory dir;
    dir.write("delegated-a-latest", kTwoBlocks);
    dir.write("delegated-b-latest", "x|US|ipv4|3.0.0.0|256|0|allocated\n");
    dir.write("GEOLOC.DAT", kOldTable);
    // Taken after the files are written and before the run starts, and kept until the test ends.
    // An flock lock is advisory on Linux: it stops nobody from reading, so the refusal shows that
    // the program asks for a lock itself.
    HeldFile held(dir.at("delegated-b-latest"));
    RunResult result = run_quarnel(dir.path(), {});
    // The held file comes last and has no format note, so its error follows on the open name line.
    // The two blocks of the first file are still counted, yet they do not reach a table.
    EXPECT_EQ(normalize(result.console),
              normalize(stopped({},
                                {" + delegated-a-latest (ARIN format)", "   Found 2 address blocks",
                                 " + delegated-b-latest   Error: Locked by another program for writing"},
                                "Error: GEOLOC.DAT kept unchanged (1 input file failed).")));
    EXPECT_EQ(result.errors,
              "quarnel: delegated-b-latest: Locked by another program for writing\n"
              "quarnel: Error: GEOLOC.DAT kept unchanged (1 input file failed).\n");
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(dir.read("GEOLOC.DAT"), kOldTable);
}

// The old table is not opened: a lock on it does not stop the run, and a
// reader that has it open keeps reading the old bytes.
TEST(E2EFailure, HeldTableIsReplacedAndItsReaderKeepsTheOldOne) {
    if (on_windows()) GTEST_SKIP() << "flock is the Linux form of holding a file";
    ScratchDirectory dir;
    dir.write("delegated-a-latest", kTwoBlocks);
    dir.write("GEOLOC.DAT", kOldTable);
    // An exclusive lock on the old table. A run that had to lock this file before replacing it
    // would fail here.
    HeldFile held(dir.at("GEOLOC.DAT"));
    // Opened before the run, so the descriptor stays bound to the old file. If the run wrote into
    // that file instead of putting a new one under the name, the read below would return the new
    // bytes.
    int reader = ::open(dir.at("GEOLOC.DAT").c_str(), O_RDONLY);
    RunResult result = run_quarnel(dir.path(), {});
    EXPECT_EQ(
        normalize(result.console),
        normalize(Transcript{.reading = one_file("delegated-a-latest", kArin, 2), .codes = 2, .total = 2}.text()));
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(dir.read("GEOLOC.DAT"), kTwoBlocksTable);
    // Room for 64 bytes, so kOldTable has to fit in that for the comparison below to hold.
    std::string old(64, '\0');
    // read returns -1 on failure; without the max the cast would turn that into a huge size. As it
    // is, a failed read gives an empty string, and the comparison reports it.
    old.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::read(reader, old.data(), old.size()))));
    ::close(reader);
    EXPECT_EQ(old, kOldTable);
}

// Two runs whose tables link to one file write in that file's directory:
// the claim is taken there, and the other run's new file is left alone.
TEST(E2EFailure, TablesLinkedToOneFileAreClaimedWhereTheFileLives) {
    if (on_windows()) GTEST_SKIP() << "flock is the Linux form of holding a directory";
    ScratchDirectory dir;
    std::filesystem::create_directory(dir.at("a"));
    std::filesystem::create_directory(dir.at("shared"));
    dir.write("a/delegated-a-latest", kTwoBlocks);
    dir.write("shared/T.DAT", kOldTable);
    // Stands for the half-written table of the other run, under the name that a run in this
    // directory would use for its own. Its bytes are compared at the end to show that it was not
    // overwritten or removed.
    dir.write("shared/.GEOLOC.DAT.tmp", "the other run's new table");
    // A relative target is resolved from the directory that holds the link, here a/, hence the
    // step up before shared/.
    std::filesystem::create_symlink("../shared/T.DAT", dir.at("a/GEOLOC.DAT"));
    // A lock on the directory itself plays the part of the other run's claim. Only shared/ is
    // locked and a/ is free, so the run can fail only if it follows the link and makes its claim
    // where the file lives.
    const int other_run = ::open(dir.at("shared").c_str(), O_RDONLY | O_DIRECTORY);
    // Without the lock the rest would prove nothing, so the test stops here if it cannot be had.
    ASSERT_EQ(::flock(other_run, LOCK_EX | LOCK_NB), 0);
    RunResult result = run_quarnel(dir.at("a"), {});
    ::close(other_run);
    // The error comes straight after the banner, with no Reading line: the claim is made before
    // any input is read. No elapsed time is printed, so the text is compared without normalize.
    EXPECT_EQ(
        result.console,
        crlf_lines({kBanner, "Error: Cannot write GEOLOC.DAT (another quarnel run is writing in this directory)."}));
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(dir.read("shared/T.DAT"), kOldTable);
    EXPECT_EQ(dir.read("shared/.GEOLOC.DAT.tmp"), "the other run's new table");
}

// One output file that cannot be written. Where directory is false the name becomes a link to
// /dev/full, a Linux device on which every write fails for lack of space.
struct OutputFailure {
    const char* name;
    const char* file;  // made a directory or a link to /dev/full
    bool directory;
    std::vector<std::string> arguments;
    std::string console;
};

void PrintTo(const OutputFailure& c, std::ostream* os) {
    *os << c.name;
}

class E2EOutputFailure : public ::testing::TestWithParam<OutputFailure> {};

// The input is good, so the failure can come only from the output name. The status must be 2 in
// each case, even for the country list, whose error comes after the line about writing the table.
TEST_P(E2EOutputFailure, EndsWithTheErrorLine) {
    const OutputFailure& c = GetParam();
    if (on_windows()) GTEST_SKIP() << "Linux devices and links";
    ScratchDirectory dir;
    dir.write("delegated-a-latest", kTwoBlocks);
    if (c.directory)
        std::filesystem::create_directory(dir.at(c.file));
    else
        std::filesystem::create_symlink("/dev/full", dir.at(c.file));
    RunResult result = run_quarnel(dir.path(), c.arguments);
    EXPECT_EQ(normalize(result.console), normalize(c.console));
    EXPECT_EQ(result.exit_status, 2);
}

// Both table errors follow the banner directly: a bad target is found before any input is read,
// and the device is refused for not being a regular file before a write could fail on it. The
// country list error comes late, and the run then stops without the total and the time. Its
// expected text is therefore a full transcript cut off at " * Found a total"; the transcript is
// built twice, once to cut and once to find the place, and the two must stay the same.
INSTANTIATE_TEST_SUITE_P(
    E2E, E2EOutputFailure,
    ::testing::Values(
        OutputFailure{"table_is_a_directory",
                      "GEOLOC.DAT",
                      true,
                      {},
                      crlf_lines({kBanner, "Error: Cannot write GEOLOC.DAT (Is a directory)."})},
        OutputFailure{"table_on_a_full_device",
                      "GEOLOC.DAT",
                      false,
                      {},
                      crlf_lines({kBanner, "Error: Cannot write GEOLOC.DAT (not a regular file)."})},
        OutputFailure{
            "country_list_is_a_directory",
            "COUNTRY.LST",
            true,
            {"/C"},
            Transcript{.switches = {"+ Create country code file (COUNTRY.LST)"},
                       .reading = {" + delegated-a-latest (ARIN format)", "   Found 2 address blocks"},
                       .codes = 2,
                       .after_writing = {"Error: Cannot write COUNTRY.LST (Is a directory)."},
                       .total = 2}
                .text()
                .substr(0, Transcript{.switches = {"+ Create country code file (COUNTRY.LST)"},
                                      .reading = {" + delegated-a-latest (ARIN format)", "   Found 2 address blocks"},
                                      .codes = 2,
                                      .after_writing = {"Error: Cannot write COUNTRY.LST (Is a directory)."},
                                      .total = 2}
                               .text()
                               .find(" * Found a total"))}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs the rows of command_line_cases() near the top. Like the other suites built on check_case it
// needs no locks, links or devices, so it is not skipped when QUARNEL_E2E_WINDOWS is set.
class CommandLine : public ::testing::TestWithParam<Case> {};
TEST_P(CommandLine, Run) {
    check_case(GetParam());
}
INSTANTIATE_TEST_SUITE_P(E2E, CommandLine, ::testing::ValuesIn(command_line_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarnel::e2e
