// The run's summary for machines: --summary FILE (JSON) and --metrics FILE
// (metrics text) after runs that succeed and fail, the last success kept
// from run to run, and the summary files that are refused. The summary pass
// of the suite (summary_check.h) checks both files after every other run;
// these runs name their own files, so they are left out of that pass.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "e2e/harness.h"
#include "e2e/summary_check.h"

namespace quarnel::e2e {
namespace {

using Json = nlohmann::json;

// Only the presence of the variable counts, as getenv() gives null for an unset one: a value of
// "0" still makes this true.
bool on_windows() {
    return std::getenv("QUARNEL_E2E_WINDOWS") != nullptr;
}

// The header's date 20261224 comes back as the published date "2026-12-24" and the single record
// as 1 block, so a change here has to be carried into the expected JSON and into kArinDigest.
const std::string kArin =
    "2|arin|20261224|1|19700101|20261224|-0500\narin|US|ipv4|3.0.0.0|16777216|19880220|allocated\n";
// Written once to the .md5 file. The first run finds that it matches; when the test then replaces
// the ARIN file alone, this same digest becomes the mismatch.
const std::string kArinDigest = "6e27d35839db9a4ef84fe945c04e5b3d";  // MD5 of kArin
// No .md5 file is written for this input, which gives its checksum "none". SummaryRefused uses it
// as the only input.
const std::string kApnic =
    "2|apnic|20261223|2|19700101|20261223|+1000\n"
    "apnic|AU|ipv4|1.0.0.0|256|20110811|assigned\napnic|CN|ipv4|1.0.1.0|256|20110414|allocated\n";

// The summary's inputs by name: the directory's order is the system's.
std::map<std::string, Json> by_name(const Json& inputs) {
    // A later entry with the same name replaces an earlier one, so a repeated input would not show
    // in the map; the test checks the size of the JSON array for that.
    std::map<std::string, Json> named;
    for (const Json& input : inputs) named[input["name"]] = input;
    return named;
}

// The one sample of `name` in the metrics text.
std::string sample(const std::string& metrics, const std::string& name) {
    std::smatch found;
    // The name goes into the pattern as it is, so a caller has to escape the braces of a label.
    // The line start before it and the space after it keep "quarnel_blocks" from matching inside a
    // longer name, and group 2 is the value up to the end of the line.
    const std::regex line("(^|\n)" + name + " ([^\n]*)\n");
    if (!std::regex_search(metrics, found, line)) return "(none)";
    return found[2];
}

TEST(E2ESummary, SuccessThenFailuresKeepTheLastSuccess) {
    if (summary_pass()) GTEST_SKIP() << "names its own summary files";
    ScratchDirectory dir;
    dir.write("delegated-arin-latest", kArin);
    dir.write("delegated-arin-latest.md5", kArinDigest + "\n");
    dir.write("delegated-apnic-latest", kApnic);
    // The same two names serve each run of this test, so a failing run finds the metrics file that
    // the run before it left and can take the last success from there.
    const std::vector<std::string> words = {"--summary", "run.json", "--metrics", "quarnel.prom"};

    RunResult good = run_quarnel(dir.path(), words);
    ASSERT_EQ(good.exit_status, 0) << good.console;
    Json summary = Json::parse(dir.read("run.json"));
    EXPECT_EQ(summary["status"], 0);
    EXPECT_EQ(summary["replaced"], true);
    EXPECT_TRUE(summary["error"].is_null());
    // 1 block from ARIN and 2 from APNIC make 3; the codes are US, AU and CN.
    EXPECT_EQ(summary["totals"], Json::parse(R"({"blocks": 3, "codes": 3})"));
    EXPECT_EQ(summary["inputs"].size(), 2u);
    std::map<std::string, Json> inputs = by_name(summary["inputs"]);
    // The whole object is compared, so a field added to or dropped from an input's entry fails
    // here; the order of the keys does not matter.
    EXPECT_EQ(inputs["delegated-arin-latest"], Json::parse(R"({"name": "delegated-arin-latest", "format": "ARIN",
        "blocks": 1, "checksum": "good", "published": "2026-12-24", "error": null})"));
    EXPECT_EQ(inputs["delegated-apnic-latest"], Json::parse(R"({"name": "delegated-apnic-latest", "format": "ARIN",
        "blocks": 2, "checksum": "none", "published": "2026-12-23", "error": null})"));
    const std::string metrics = dir.read("quarnel.prom");
    // In a run that succeeds, the time of the run and the time of the last success are the same.
    // The text is kept to compare with what the failing runs below write.
    const std::string succeeded_at = sample(metrics, "quarnel_last_run_timestamp_seconds");
    EXPECT_EQ(sample(metrics, "quarnel_last_success_timestamp_seconds"), succeeded_at);
    EXPECT_EQ(sample(metrics, "quarnel_run_status"), "0");
    EXPECT_EQ(sample(metrics, "quarnel_blocks"), "3");
    EXPECT_EQ(sample(metrics, "quarnel_input_blocks\\{file=\"delegated-apnic-latest\"\\}"), "2");
    EXPECT_FALSE(dir.exists(".run.json.tmp") || dir.exists(".quarnel.prom.tmp")) << "no file left beside them";

    // A checksum that does not match: the old table kept, the last success too.
    dir.write("delegated-arin-latest",
              "2|arin|20261225|1|19700101|20261225|-0500\n"
              "arin|US|ipv4|4.0.0.0|256|19880220|allocated\n");
    RunResult mismatch = run_quarnel(dir.path(), words);
    ASSERT_EQ(mismatch.exit_status, 2) << mismatch.console;
    summary = Json::parse(dir.read("run.json"));
    EXPECT_EQ(summary["status"], 2);
    EXPECT_EQ(summary["replaced"], false);
    // One bad input is enough to keep the old table, although the APNIC file was read without an
    // error.
    EXPECT_EQ(summary["error"], "Error: GEOLOC.DAT kept unchanged (1 input file failed).");
    // The JSON has null totals when no table was made, while the metrics file gives quarnel_blocks
    // as 0.
    EXPECT_TRUE(summary["totals"].is_null());
    inputs = by_name(summary["inputs"]);
    EXPECT_EQ(inputs["delegated-arin-latest"]["checksum"], "mismatch");
    EXPECT_EQ(inputs["delegated-arin-latest"]["error"], "Checksum mismatch (delegated-arin-latest.md5)");
    // The replaced file does hold one record, but a file that fails its checksum counts for no
    // blocks.
    EXPECT_EQ(inputs["delegated-arin-latest"]["blocks"], 0);
    std::string after = dir.read("quarnel.prom");
    EXPECT_EQ(sample(after, "quarnel_last_success_timestamp_seconds"), succeeded_at);
    EXPECT_EQ(sample(after, "quarnel_run_status"), "2");
    EXPECT_EQ(sample(after, "quarnel_blocks"), "0");
    EXPECT_EQ(sample(after, "quarnel_input_failed\\{file=\"delegated-arin-latest\"\\}"), "1");
    EXPECT_EQ(sample(after, "quarnel_input_failed\\{file=\"delegated-apnic-latest\"\\}"), "0");

    // Runs that end before reading: a mask that finds nothing, an unknown option.
    for (const auto& [extra, status, error] :
         {std::tuple<std::string, int, std::string>{"nothing-here", 2, "Input file not found. Use /? for help."},
          {"--no-such-option", 1, "Error: Unknown option --no-such-option. Use /? for help."}}) {
        std::vector<std::string> these = words;
        // The bad word comes after --summary and --metrics, and both files are still expected to
        // be written with the run's status and error.
        these.push_back(extra);
        RunResult early = run_quarnel(dir.path(), these);
        EXPECT_EQ(early.exit_status, status) << early.console;
        summary = Json::parse(dir.read("run.json"));
        EXPECT_EQ(summary["status"], status) << extra;
        EXPECT_EQ(summary["error"], error) << extra;
        // An empty array and not null: the run ended before it had an input to tell of.
        EXPECT_EQ(summary["inputs"], Json::array()) << extra;
        after = dir.read("quarnel.prom");
        // Failed runs have rewritten the metrics file since the success, so the value is right
        // only if each of them carried it over.
        EXPECT_EQ(sample(after, "quarnel_last_success_timestamp_seconds"), succeeded_at) << extra;
        EXPECT_EQ(sample(after, "quarnel_run_status"), std::to_string(status)) << extra;
    }
}

struct RefusedCase {
    const char* name;
    std::vector<std::string> words;
    int exit_status;
    std::string error;  // the line on standard error
    // True where the run fails only after the new table is in place, as with a summary that cannot
    // be written; false where the options are refused first.
    bool table_replaced;
    bool posix_only = false;  // the system's own words for the reason
};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of RefusedCase;
// without it a failure would show the struct as raw bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

// Names that clash with the run's own files, and options without a value, end with status 1 and
// the old table kept. A missing directory is found only when the summary is written, so it ends
// with status 2 and a new table.
std::vector<RefusedCase> refused_cases() {
    const std::string clash = " names a file that the run reads or writes. Use /? for help.";
    return {
        {"summary_is_the_table", {"--summary", "GEOLOC.DAT"}, 1, "Error: --summary GEOLOC.DAT" + clash, false},
        {"metrics_is_the_table_in_another_case",
         {"--metrics", "geoloc.dat"},
         1,
         "Error: --metrics geoloc.dat" + clash,
         false},
        {"summary_is_the_country_list",
         {"/C", "--summary", "COUNTRY.LST"},
         1,
         "Error: --summary COUNTRY.LST" + clash,
         false},
        {"summary_is_an_input",
         {"--summary", "delegated-apnic-latest"},
         1,
         "Error: --summary delegated-apnic-latest" + clash,
         false},
        {"both_in_one_file",
         {"--summary", "run.out", "--metrics", "run.out"},
         1,
         "Error: --summary run.out" + clash,
         false},
        {"empty_name", {"--summary="}, 1, "Error: Option --summary needs a value (FILE). Use /? for help.", false},
        {"no_name", {"--metrics"}, 1, "Error: Option --metrics needs a value (FILE). Use /? for help.", false},
        {"directory_missing",
         {"--summary", "missing/run.json"},
         2,
         "Error: Cannot write missing/run.json (No such file or directory).",
         true,
         true},
    };
}

class SummaryRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(SummaryRefused, LosesNothing) {
    const RefusedCase& c = GetParam();
    if (summary_pass()) GTEST_SKIP() << "names its own summary files";
    if (c.posix_only && on_windows()) GTEST_SKIP() << "the reason in POSIX words";
    ScratchDirectory dir;
    dir.write("delegated-apnic-latest", kApnic);
    // An old table that differs from what kApnic would give, so that a table replaced by mistake
    // shows.
    dir.write("GEOLOC.DAT", kOldTable);
    const RunResult run = run_quarnel(dir.path(), c.words);
    EXPECT_EQ(run.exit_status, c.exit_status) << run.console;
    // The same message is expected twice: on standard error with the program's name and a bare
    // newline, and on the console without the name and with CR LF.
    EXPECT_EQ(run.errors, "quarnel: " + c.error + "\n");
    EXPECT_NE(run.console.find(c.error + "\r\n"), std::string::npos) << run.console;
    EXPECT_EQ(dir.read("delegated-apnic-latest"), kApnic);
    if (c.table_replaced)
        EXPECT_EQ(dir.read("GEOLOC.DAT"), "# AU,CN\r\n1.0.0.0|1.0.0.255|AU\r\n1.0.1.0|1.0.1.255|CN");
    else
        EXPECT_EQ(dir.read("GEOLOC.DAT"), kOldTable);
}

// GoogleTest takes only letters, digits and underscores in these names, and no name twice.
INSTANTIATE_TEST_SUITE_P(E2E, SummaryRefused, ::testing::ValuesIn(refused_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarnel::e2e
