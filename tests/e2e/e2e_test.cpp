// Whole runs of the real binary in a scratch directory: the console bytes,
// GEOLOC.DAT, COUNTRY.LST and the exit status, compared byte for byte.

#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "e2e/harness.h"

namespace quarnel::e2e {
namespace {

// Expected content of a file after the run; kAbsent: the file must not exist.
const std::string kAbsent = "\x01(absent)";

[[maybe_unused]] bool on_windows() { return std::getenv("QUARNEL_E2E_WINDOWS") != nullptr; }

struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // written before the run
    std::vector<std::string> arguments;
    std::string console;  // elapsed time masked
    int exit_status = 0;
    std::optional<std::string> geoloc;   // GEOLOC.DAT afterwards, unless not given
    std::optional<std::string> country;  // COUNTRY.LST afterwards, unless not given
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

void check_case(const Case& c) {
    ScratchDirectory dir;
    for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
    RunResult result = run_quarnel(dir.path(), c.arguments);
    EXPECT_EQ(mask_elapsed(result.console), c.console);
    EXPECT_EQ(result.exit_status, c.exit_status);
    auto check_file = [&](const char* name, const std::optional<std::string>& expected) {
        if (!expected) return;
        if (*expected == kAbsent) {
            EXPECT_FALSE(dir.exists(name)) << name;
        } else {
            ASSERT_TRUE(dir.exists(name)) << name;
            EXPECT_EQ(dir.read(name), *expected) << name;
        }
    };
    check_file("GEOLOC.DAT", c.geoloc);
    check_file("COUNTRY.LST", c.country);
}

const std::string kBanner = "Quarnel 20101201";

std::string help_screen() {
    return crlf_lines({kBanner,
                       "This program creates the GEOLOC.DAT file in VESKO-OS format.",
                       "Input file(s) must be ARIN or MaxMind format.",
                       "",
                       "Syntax: Quarnel [<input_file>] [/C] [/D] [/F] [/R] [/?]",
                       " input_file = The optional name of the file to process.",
                       "      (delegated-*-latest is default input file mask.)",
                       " /C = Create COUNTRY.LST file with all valid country codes.",
                       " /D = Debug mode to show lots of extra information.",
                       " /F = Fill the gaps between the blocks of addresses.",
                       " /R = Include address blocks defined by RFC.",
                       " /X = Suppress the country code comment line at top of output file.",
                       " /? = This help display.",
                       ""});
}

const std::string kNotFound = "Input file not found. Use /? for help.";
const std::string kOldTable = "# XX\r\n1.0.0.0|1.0.0.255|XX";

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

std::string apnic_transcript(std::initializer_list<std::string_view> after_reading = {}) {
    std::string text = crlf_lines({kBanner, "Reading...", " + delegated-apnic-latest (ARIN format)",
                                   "   Found 3 address blocks", "Sorting...", "Cleaning...",
                                   " * Combined 1 address block (consecutive for same country)",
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
    return {
        {"help", {}, {"/?"}, help_screen(), 0, kAbsent, kAbsent},
        {"question_mark_anywhere_ignores_switches", {{"delegated-apnic-latest", kApnic}}, {"/D", "x?y", "/C"},
         help_screen(), 0, kAbsent, kAbsent},
        {"same_name_any_case", {{"GEOLOC.DAT", kOldTable}}, {"geoloc.dat"},
         crlf_lines({kBanner, "Error: Input file and output file can not be the same name."}), 1, kOldTable},
        {"same_name_after_switches", {}, {"/c", "GeoLoc.Dat"},
         crlf_lines({kBanner, "+ Create country code file (COUNTRY.LST)",
                     "Error: Input file and output file can not be the same name."}),
         1, kAbsent, kAbsent},
        {"nothing_matches_keeps_old_table", {{"GEOLOC.DAT", kOldTable}}, {"nothing-*"},
         crlf_lines({kBanner, kNotFound}), 0, kOldTable},
        {"default_mask_matches_nothing", {{"other-file", kApnic}}, {}, crlf_lines({kBanner, kNotFound}), 0,
         kAbsent},
        {"switch_messages_in_fixed_order", {}, {"/r", "/x", "/f", "/c", "/d"},
         crlf_lines({kBanner, "+ Debug mode enabled", "+ Create country code file (COUNTRY.LST)",
                     "+ Building old beta format GEOLOC.DAT", "+ Address gap filling enabled",
                     "+ Addresses assigned by RFC included in output", kNotFound}),
         0, kAbsent, kAbsent},
        {"only_the_switch_letters_are_taken", {{"delegated-apnic-latest", kApnic}}, {"/DEBUG"},
         crlf_lines({kBanner, "+ Debug mode enabled", kNotFound}), 0, kAbsent},
        {"name_found_without_regard_to_case", {{"delegated-apnic-latest", kApnic}}, {"DELEGATED-APNIC-LATEST"},
         apnic_transcript(), 0, kApnicTable},
        {"wildcard_mask", {{"delegated-apnic-latest", kApnic}}, {"*apnic*"}, apnic_transcript(), 0, kApnicTable},
        {"default_mask", {{"delegated-apnic-latest", kApnic}, {"apnic-copy", kApnic}}, {}, apnic_transcript(), 0,
         kApnicTable, kAbsent},
    };
}

class CommandLine : public ::testing::TestWithParam<Case> {};
TEST_P(CommandLine, Run) { check_case(GetParam()); }
INSTANTIATE_TEST_SUITE_P(E2E, CommandLine, ::testing::ValuesIn(command_line_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarnel::e2e
