// The options for runs nobody watches: quiet runs and warnings on standard
// error, the output directory, waiting for another run, dry runs, the
// thread count and the end of the options. On both systems, where the
// Windows command text takes the same words.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "e2e/harness.h"

namespace quarnel::e2e {
namespace {

bool on_windows() {
    return std::getenv("QUARNEL_E2E_WINDOWS") != nullptr;
}

const std::string kA = "apnic|AU|ipv4|1.0.0.0|256|20110811|assigned\napnic|CN|ipv4|1.0.2.0|512|20110414|allocated\n";
const std::string kATable = "# AU,CN\r\n1.0.0.0|1.0.0.255|AU\r\n1.0.2.0|1.0.3.255|CN";
const std::vector<std::string> kReadA = {" + delegated-a-latest (ARIN format)", "   Found 2 address blocks"};
const std::string kOutdated = "Outdated information found! Use the /C command line switch to update.";
const std::string kKept = "Error: GEOLOC.DAT kept unchanged (1 input file failed).";

using Files = std::vector<std::pair<std::string, std::string>>;

struct OptionCase {
    const char* name;
    Files files;  // beside delegated-a-latest and the old GEOLOC.DAT
    std::vector<std::string> words;
    std::string console;  // standard output, exact, elapsed time masked
    std::string errors;   // standard error
    int exit_status;
    std::string geoloc;  // GEOLOC.DAT afterwards (kOldTable: kept)
    bool errors_into_output = false;
    bool several_masks = false;  // Linux only: the Windows command text is one mask
};

void PrintTo(const OptionCase& c, std::ostream* os) {
    *os << c.name;
}

std::string on_error(std::initializer_list<std::string_view> lines) {
    std::string text;
    for (std::string_view line : lines) text += "quarnel: " + std::string(line) + "\n";
    return text;
}

std::vector<OptionCase> quiet_cases() {
    const std::string read_a = Transcript{.reading = kReadA, .codes = 2, .total = 2}.text();
    const std::string warned =
        Transcript{
            .reading = kReadA, .codes = 2, .after_writing = {"Checking COUNTRY.LST ...", " + " + kOutdated}, .total = 2}
            .text();
    const Files stale_list = {{"COUNTRY.LST", "AU\r\n"}};
    return {
        // Warnings are copied to standard error as errors are, unless it goes with standard output.
        {"warning_copied_to_standard_error",
         stale_list,
         {},
         warned,
         on_error({"warning: COUNTRY.LST: " + kOutdated}),
         0,
         kATable},
        {"warning_not_copied_where_standard_error_is_standard_output", stale_list, {}, warned, "", 0, kATable, true},
        {"quiet_success", {}, {"-q"}, "", "", 0, kATable},
        {"quiet_long_word", {}, {"--quiet", "/D"}, "", "", 0, kATable},
        {"quiet_warning", stale_list, {"-q"}, "", on_error({"warning: COUNTRY.LST: " + kOutdated}), 0, kATable},
        {"quiet_failed_input",
         {},
         {"-q", "delegated-a-latest", "delegated-z-latest"},
         "",
         on_error({"delegated-z-latest: No matching file", kKept}),
         2,
         kOldTable,
         false,
         true},
        {"quiet_no_input",
         {},
         {"nothing-*", "--quiet"},
         "",
         on_error({on_windows() ? "NOTHING-*: input file not found" : "nothing-*: input file not found"}),
         2,
         kOldTable},
        {"quiet_same_name",
         {},
         {"-q", "geoloc.dat"},
         "",
         on_error({"Error: Input file and output file can not be the same name."}),
         1,
         kOldTable},
        {"quiet_bad_value",
         {},
         {"-q", "--threads", "0"},
         "",
         on_error({"Error: Bad value \"0\" for --threads (a whole number from 1 to 256). Use /? for help."}),
         1,
         kOldTable},
        // Where standard error is standard output, a quiet run still tells what went wrong, once.
        {"quiet_errors_into_output",
         stale_list,
         {"-q", "delegated-a-latest", "delegated-z-latest"},
         on_error({"delegated-z-latest: No matching file", kKept}),
         on_error({"delegated-z-latest: No matching file", kKept}),
         2,
         kOldTable,
         true,
         true},
        {"quiet_warning_into_output",
         stale_list,
         {"-q"},
         on_error({"warning: COUNTRY.LST: " + kOutdated}),
         on_error({"warning: COUNTRY.LST: " + kOutdated}),
         0,
         kATable,
         true},
        // A help word asks for the help screen, quiet or not.
        {"quiet_help", {}, {"-q", "--help"}, help_screen(), "", 0, kOldTable},
        // The threads asked for share the work; the output is the same.
        {"threads", {}, {"--threads", "3"}, read_a, "", 0, kATable},
        {"threads_after_equals", {}, {"--threads=1"}, read_a, "", 0, kATable},
        {"threads_missing_value",
         {},
         {"delegated-a-latest", "--threads"},
         crlf_lines({kBanner, "Error: Option --threads needs a value (N). Use /? for help."}),
         on_error({"Error: Option --threads needs a value (N). Use /? for help."}),
         1,
         kOldTable},
        // After "--" every word is a mask.
        {"end_of_options",
         {{"-q", kA}},
         {"--", "-q"},
         Transcript{.reading = {" + -q (ARIN format)", "   Found 2 address blocks"}, .codes = 2, .total = 2}.text(),
         "",
         0,
         kATable},
    };
}

class Options : public ::testing::TestWithParam<OptionCase> {};

TEST_P(Options, Run) {
    const OptionCase& c = GetParam();
    if (on_windows() && c.errors_into_output) GTEST_SKIP() << "one file for both streams";
    if (on_windows() && c.several_masks) GTEST_SKIP() << "several masks";
    ScratchDirectory dir;
    dir.write("delegated-a-latest", kA);
    dir.write("GEOLOC.DAT", kOldTable);
    for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
    RunResult result =
        c.errors_into_output ? run_quarnel_errors_into_output(dir.path(), c.words) : run_quarnel(dir.path(), c.words);
    EXPECT_EQ(mask_elapsed(result.console), c.console);
    if (!c.errors_into_output) {
        EXPECT_EQ(result.errors, c.errors);
    }
    EXPECT_EQ(result.exit_status, c.exit_status);
    expect_file(dir, "GEOLOC.DAT", c.geoloc);
}

INSTANTIATE_TEST_SUITE_P(Quiet, Options, ::testing::ValuesIn(quiet_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarnel::e2e
