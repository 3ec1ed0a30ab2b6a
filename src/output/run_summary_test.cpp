/*
 * Checks the JSON and metrics texts of a run, the helpers behind them, and the functions that
 * replace a whole file and read a small one. two_inputs() makes a failed run that several tests
 * take as it is or change field by field. The metrics are compared as one exact text, so order and
 * escaping count; the JSON is parsed first, so its layout and key order do not. The file tests
 * work on a FakePlatform, with failures set beforehand.
 */
#include "output/run_summary.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fake_platform.h"
#include "output/whole_file.h"

namespace quarnel {
namespace {

using testing::FakePlatform;
using testing::FileOp;

// Each byte that begins no valid sequence must give its own U+FFFD, the bytes EF BF BD. ED A0 80
// therefore gives three: A0 is above the 9f allowed after ED, and A0 and 80 cannot begin a
// sequence themselves. In the last case the quote after E2 82 has to survive and be escaped. Tab
// and carriage return pass through, as only backslash, quote and line feed are escaped.
TEST(MetricLabelValue, EscapesWhatTheFormatWantsAndKeepsTheRest) {
    const struct {
        std::string text;
        std::string value;
    } cases[] = {
        {"delegated-arin-extended-latest", "delegated-arin-extended-latest"},
        {"", ""},
        {"in\\dir\\file", "in\\\\dir\\\\file"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"two\nlines", "two\\nlines"},
        {"tab\tand\rcr", "tab\tand\rcr"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"latin\xe9", "latin\xef\xbf\xbd"},                                        // a Latin-1 byte
        {"\xc3", "\xef\xbf\xbd"},                                                  // cut sequence
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                                  // overlong
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},                  // a surrogate
        {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // past U+10FFFF
        {"\xe2\x82\"", "\xef\xbf\xbd\xef\xbf\xbd\\\""},
    };
    for (const auto& c : cases) EXPECT_EQ(metric_label_value(c.text), c.value) << c.text;
}

// The dates sit on calendar edges: 951782399 is the last second before the leap day of 2000, a
// century year that has one, and 951825600 is 43201 seconds later, at noon of that day.
TEST(UtcTimestamp, IsoFormInUtc) {
    EXPECT_EQ(utc_timestamp(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(utc_timestamp(1798192800), "2026-12-25T10:00:00Z");
    EXPECT_EQ(utc_timestamp(951782399), "2000-02-28T23:59:59Z");
    EXPECT_EQ(utc_timestamp(951825600), "2000-02-29T12:00:00Z");
    EXPECT_EQ(utc_timestamp(4102444800), "2100-01-01T00:00:00Z");
}

// The first text has the name in its HELP and TYPE lines too, which must be passed over. The
// others try a longer name with the same start, a number with a tail, a negative one, and a text
// that is no metrics file; each of these must give none, not a wrong time.
TEST(LastSuccessIn, ReadsTheSampleOfAnEarlierFile) {
    const struct {
        std::string text;
        std::optional<std::int64_t> found;
    } cases[] = {
        {"# HELP quarnel_last_success_timestamp_seconds x\n"
         "# TYPE quarnel_last_success_timestamp_seconds gauge\n"
         "quarnel_last_success_timestamp_seconds 1798192800\n"
         "quarnel_run_status 0\n",
         1798192800},
        {"quarnel_last_success_timestamp_seconds 1700000000", 1700000000},  // no last line end
        {"quarnel_last_success_timestamp_seconds 0\n", std::nullopt},       // none was known
        {"quarnel_last_success_timestamp_seconds_other 5\n", std::nullopt},
        {"quarnel_last_success_timestamp_seconds 17x\n", std::nullopt},
        {"quarnel_last_success_timestamp_seconds -5\n", std::nullopt},
        {"", std::nullopt},
        {"GEOLOC.DAT\r\n1.0.0.0|1.0.0.255|AU", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(last_success_in(c.text), c.found) << c.text;
}

// A run that failed before a table was built: `built` and `replaced` keep their default of false.
// The first input has every text but the error filled in; the second has empty texts, an unchecked
// checksum, and a name with quotes and the byte FF, which is never valid in UTF-8. Together they
// reach both the null and the filled form of the fields.
RunSummary two_inputs() {
    RunSummary run;
    run.version = "2026.12.25";
    run.started = 1798192800;
    run.seconds = 1.2345;
    run.status = 2;
    run.error = "Error: GEOLOC.DAT kept unchanged (1 input file failed).";
    run.inputs = {
        {"delegated-arin-extended-latest", "ARIN", 56, ChecksumCheck::good, "2026-12-24", ""},
        {"in/\"odd\"\xff", "", 0, ChecksumCheck::unchecked, "", "Checksum mismatch (x.md5)"},
    };
    return run;
}

TEST(SummaryJson, ReadsBackWithEveryFigure) {
    // parse throws on malformed JSON, so this line alone already fails the test if the document is
    // broken.
    const nlohmann::json json = nlohmann::json::parse(summary_json(two_inputs()));
    EXPECT_EQ(json["version"], "2026.12.25");
    EXPECT_EQ(json["started"], "2026-12-25T10:00:00Z");
    // 1.2345 seconds, rounded to the millisecond.
    EXPECT_EQ(json["seconds"], 1.235);
    EXPECT_EQ(json["status"], 2);
    EXPECT_EQ(json["replaced"], false);
    EXPECT_EQ(json["error"], "Error: GEOLOC.DAT kept unchanged (1 input file failed).");
    EXPECT_TRUE(json["totals"].is_null());
    ASSERT_EQ(json["inputs"].size(), 2u);
    EXPECT_EQ(json["inputs"][0], nlohmann::json::parse(R"({"name": "delegated-arin-extended-latest",
        "format": "ARIN", "blocks": 56, "checksum": "good", "published": "2026-12-24", "error": null})"));
    // The byte FF reads back as U+FFFD. The raw string needs the delimiter j because its text
    // contains a closing parenthesis followed by a quote, which would end a plain R"( literal.
    EXPECT_EQ(json["inputs"][1], nlohmann::json::parse(R"j({"name": "in/\"odd\"\ufffd", "format": null,
        "blocks": 0, "checksum": null, "published": null, "error": "Checksum mismatch (x.md5)"})j"));
}

// Makes a successful run out of the failed one, so that `totals` becomes an object and `error`
// becomes null.
TEST(SummaryJson, TotalsOnceTheTableIsBuilt) {
    RunSummary run = two_inputs();
    run.inputs.clear();
    run.status = 0;
    run.replaced = true;
    run.error.clear();
    run.built = true;
    run.blocks = 58198;
    run.codes = 217;
    const std::string text = summary_json(run);
    EXPECT_EQ(text.back(), '\n');
    const nlohmann::json json = nlohmann::json::parse(text);
    EXPECT_TRUE(json["error"].is_null());
    // A run without inputs must still give an empty array, not null, so that readers can loop over
    // it without a test.
    EXPECT_EQ(json["inputs"], nlohmann::json::array());
    EXPECT_EQ(json["totals"], nlohmann::json::parse(R"({"blocks": 58198, "codes": 217})"));
}

TEST(MetricsText, EveryFigureWithItsHelpAndType) {
    RunSummary run = two_inputs();
    run.inputs.push_back(run.inputs[0]);  // one series once only
    // The status is 2, so the success handed in, 1798000000, must be printed and not this run's
    // start, 1798192800. quarnel_blocks is 0 because no table was built. The input added twice
    // shows up once under each of the two input metrics.
    EXPECT_EQ(metrics_text(run, 1798000000),
              "# HELP quarnel_last_run_timestamp_seconds When the last run started, in seconds since 1970-01-01 UTC.\n"
              "# TYPE quarnel_last_run_timestamp_seconds gauge\n"
              "quarnel_last_run_timestamp_seconds 1798192800\n"
              "# HELP quarnel_last_success_timestamp_seconds When the last run that replaced the tables started, in "
              "seconds since 1970-01-01 UTC; 0 when none is known.\n"
              "# TYPE quarnel_last_success_timestamp_seconds gauge\n"
              "quarnel_last_success_timestamp_seconds 1798000000\n"
              "# HELP quarnel_run_status The exit status of the last run: 0 success, 1 usage error, 2 failure.\n"
              "# TYPE quarnel_run_status gauge\n"
              "quarnel_run_status 2\n"
              "# HELP quarnel_blocks The unique address blocks of the table the last run built; 0 when it built "
              "none.\n"
              "# TYPE quarnel_blocks gauge\n"
              "quarnel_blocks 0\n"
              "# HELP quarnel_run_seconds How long the last run took, in seconds.\n"
              "# TYPE quarnel_run_seconds gauge\n"
              "quarnel_run_seconds 1.235\n"
              "# HELP quarnel_input_blocks The address blocks that each input file of the last run gave.\n"
              "# TYPE quarnel_input_blocks gauge\n"
              "quarnel_input_blocks{file=\"delegated-arin-extended-latest\"} 56\n"
              "quarnel_input_blocks{file=\"in/\\\"odd\\\"\xef\xbf\xbd\"} 0\n"
              "# HELP quarnel_input_failed 1 for each input file of the last run that failed, else 0.\n"
              "# TYPE quarnel_input_failed gauge\n"
              "quarnel_input_failed{file=\"delegated-arin-extended-latest\"} 0\n"
              "quarnel_input_failed{file=\"in/\\\"odd\\\"\xef\xbf\xbd\"} 1\n");
}

// Steps one run through the combinations of `status` and `replaced`: only status 0 together with
// replaced tables counts as a success of this run.
TEST(MetricsText, TheLastSuccessIsThisRunsOrTheOneKept) {
    RunSummary run = two_inputs();
    // Takes `run` by reference, so each call sees the changes made since the one before.
    const auto last_success = [&](std::optional<std::int64_t> kept) {
        const std::string text = metrics_text(run, kept);
        // The line feed in front ties the match to the start of a line; in the HELP and TYPE lines
        // a space stands before the name.
        const std::string_view name = "\nquarnel_last_success_timestamp_seconds ";
        const std::size_t at = text.find(name) + name.size();
        return text.substr(at, text.find('\n', at) - at);
    };
    EXPECT_EQ(last_success(1798000000), "1798000000");  // failed: the one kept
    EXPECT_EQ(last_success(std::nullopt), "0");
    run.status = 0;  // nothing replaced (a dry run, the help screen): no success either
    EXPECT_EQ(last_success(1798000000), "1798000000");
    run.replaced = true;
    // This run's start wins over the older value that was kept.
    EXPECT_EQ(last_success(1798000000), "1798192800");
    EXPECT_EQ(last_success(std::nullopt), "1798192800");
    run.status = 2;  // replaced, but the console failed after
    EXPECT_EQ(last_success(std::nullopt), "0");
}

// The new text goes to .run.json.tmp first, and that file must be gone afterwards, whether the
// replacement worked or not.
TEST(ReplaceFile, WritesBesideAndPutsInPlaceOrKeepsTheOldFile) {
    FakePlatform platform;
    platform.add_file("run.json", "old");
    ASSERT_TRUE(replace_file(platform, "run.json", "new").ok());
    EXPECT_EQ(platform.contents("run.json"), "new");
    EXPECT_FALSE(platform.exists(".run.json.tmp"));

    // A failure at any of these steps has to leave the old text in place and hand on the
    // platform's reason unchanged. Each step gets a platform of its own, so that no earlier
    // failure or file carries over.
    for (FileOp op : {FileOp::write, FileOp::sync, FileOp::rename}) {
        FakePlatform failing;
        failing.add_file("run.json", "old");
        failing.fail(op, "", 1, "No space left on device");
        const Status status = replace_file(failing, "run.json", "new");
        EXPECT_EQ(status.reason(), "No space left on device");
        EXPECT_EQ(failing.contents("run.json"), "old");
        EXPECT_FALSE(failing.exists(".run.json.tmp"));
    }
}

// The last argument is the largest size accepted: the three bytes of "abc" pass with 3, while with
// 2 the answer is nothing at all, not a shortened "ab".
TEST(ReadSmallFile, TheTextOrNothing) {
    FakePlatform platform;
    platform.add_file("quarnel.prom", "abc");
    EXPECT_EQ(read_small_file(platform, "quarnel.prom", 3), "abc");
    EXPECT_EQ(read_small_file(platform, "quarnel.prom", 2), std::nullopt);
    EXPECT_EQ(read_small_file(platform, "missing.prom", 10), std::nullopt);
    // The limit of 10 is wide enough for the file, so the read failure alone accounts for the
    // empty answer.
    platform.fail(FileOp::read, "quarnel.prom", 0, "Input/output error");
    EXPECT_EQ(read_small_file(platform, "quarnel.prom", 10), std::nullopt);
}

}  // namespace
}  // namespace quarnel
