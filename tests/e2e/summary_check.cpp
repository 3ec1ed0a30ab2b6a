/*
 * Checks what a run of the program reports about itself: its JSON summary and its metrics file
 * must agree with the console, the exit status and each other. summary_files_for comes before the
 * run: it picks the two paths, clears the old summary and notes the time and the last success
 * already on file. summary_arguments turns the paths into options, and after the run
 * check_summary_files reads both files and passes the parsed summary first to check_summary, then
 * to check_metrics. The files of all runs share one temporary directory, where a metrics file
 * outlives its run so that a later run's kept success time can be checked.
 */
#include "e2e/summary_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

namespace quarnel::e2e {
namespace {

using Json = nlohmann::json;

// The pass's own directory, made for the first run and removed when the
// tests end.
class PassDirectory {
public:
    // An empty path_ means no run asked for the directory, so there is nothing to remove. The
    // error_code overload keeps a failed removal from throwing out of a destructor.
    ~PassDirectory() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    // Makes the directory on the first call and returns the same path afterwards. path_ is set
    // only once mkdtemp has succeeded, so after a throw it is still empty.
    const std::string& path() {
        if (path_.empty()) {
            std::string pattern = (std::filesystem::temp_directory_path() / "quarnel-e2e-summaries-XXXXXX").string();
            // mkdtemp writes the final name over the X's in place, so it needs the string's own
            // writable buffer.
            if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
            path_ = pattern;
        }
        return path_;
    }

private:
    std::string path_;
};

// The static is built at the first call and destroyed at normal program exit, which is when the
// directory goes.
PassDirectory& pass_directory() {
    static PassDirectory directory;
    return directory;
}

// None means the file could not be opened; an empty file gives an empty string. Callers rely on
// the difference to tell a file never written from one without content.
std::optional<std::string> read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Cut to whole seconds, the resolution of the summary's start time, so that a run started within
// the second of an earlier reading compares as equal, not as before it.
std::int64_t seconds_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The seconds since 1970 of "2026-12-25T10:00:00Z"; none for another form.
std::optional<std::int64_t> iso_seconds(const std::string& text) {
    // regex_match wants the whole text, so fractions of a second or an offset in place of Z are
    // refused. The groups hold digits only, so the stoi calls below cannot fail on them.
    static const std::regex form("([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})Z");
    std::smatch part;
    if (!std::regex_match(text, part, form)) return std::nullopt;
    using namespace std::chrono;
    const year_month_day date{year{std::stoi(part[1])}, month{static_cast<unsigned>(std::stoi(part[2]))},
                              day{static_cast<unsigned>(std::stoi(part[3]))}};
    // date.ok() refuses days the calendar lacks, such as February 30. A second of 60 is refused
    // too.
    if (!date.ok() || std::stoi(part[4]) > 23 || std::stoi(part[5]) > 59 || std::stoi(part[6]) > 59)
        return std::nullopt;
    // For example 1970-01-02T01:01:01Z is one day, 86400, plus 3600 + 60 + 1, which gives 90061.
    return sys_seconds(sys_days(date)).time_since_epoch().count() + std::stoi(part[4]) * 3600 +
           std::stoi(part[5]) * 60 + std::stoi(part[6]);
}

// The number the console tells in a line matching `line` (its group 1,
// grouped by commas or not); none when no line matches.
std::optional<std::int64_t> told_number(const std::string& console, const std::regex& line) {
    std::smatch part;
    if (!std::regex_search(console, part, line)) return std::nullopt;
    // A copy, since the match only points into the console text; "1,234" becomes 1234. Group 1 has
    // to hold at least one digit, or stoll throws.
    std::string digits = part[1];
    std::erase(digits, ',');
    return std::stoll(digits);
}

// What the metrics file says: each metric's samples, the label value
// unescaped ("" for a metric without labels), in the order of the file.
using Samples = std::vector<std::pair<std::string, double>>;

// The order counts: read_metrics walks this list by index and wants the file to tell every metric
// in just this sequence.
constexpr const char* kMetricNames[] = {
    "quarnel_last_run_timestamp_seconds",
    "quarnel_last_success_timestamp_seconds",
    "quarnel_run_status",
    "quarnel_blocks",
    "quarnel_run_seconds",
    "quarnel_input_blocks",
    "quarnel_input_failed",
};

// Reads the file line by line into `samples`; a line out of its place or
// form fails the test.
void read_metrics(const std::string& text, std::map<std::string, Samples>& samples) {
    // Must come before back(), which is undefined on an empty string. A failed ASSERT leaves only
    // this function; the caller goes on with the samples read so far.
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text.back(), '\n') << "the metrics file ends in a line feed";
    std::istringstream lines(text);
    std::size_t metric = 0;  // the metric whose lines come now
    int told = 0;            // 0: its HELP next, 1: its TYPE, 2: its samples
    for (std::string line; std::getline(lines, line);) {
        SCOPED_TRACE("metrics line: " + line);
        // A HELP line is the only way on to the next metric, and the same line is then checked
        // below as that metric's HELP. Since told is 2 right after TYPE, a metric may have no
        // samples at all, as the two input metrics do when a run read no input.
        if (told == 2 && line.starts_with("# HELP ")) {
            ++metric;
            told = 0;
        }
        // A HELP line after the last metric's samples has moved the index past the list; this
        // stops before it is used.
        ASSERT_LT(metric, std::size(kMetricNames));
        const std::string name = kMetricNames[metric];
        if (told == 0) {
            ASSERT_TRUE(line.starts_with("# HELP " + name + " ")) << "HELP of " << name << " first";
            // "# HELP " and the space after the name make 8 characters, so a longer line is one
            // with some help text.
            ASSERT_GT(line.size(), name.size() + 8);
            ++told;
            continue;
        }
        if (told == 1) {
            ASSERT_EQ(line, "# TYPE " + name + " gauge");
            ++told;
            continue;
        }
        ASSERT_TRUE(line.starts_with(name)) << "a sample of " << name;
        std::string rest = line.substr(name.size());
        std::string label;
        if (rest.starts_with("{file=\"")) {
            // 7 is the length of {file=" and so the place of the label's first character.
            std::size_t at = 7;
            for (;; ++at) {
                ASSERT_LT(at, rest.size()) << "the label value ends";
                if (rest[at] == '"') break;
                if (rest[at] != '\\') {
                    label += rest[at];
                    continue;
                }
                // Steps from the backslash to the character it escapes. Only backslash, quote and
                // n may follow; n stands for a line feed, the others for themselves, so a\"b is
                // read as a"b.
                ASSERT_LT(++at, rest.size());
                ASSERT_NE(std::string("\\\"n").find(rest[at]), std::string::npos) << "escape \\" << rest[at];
                label += rest[at] == 'n' ? '\n' : rest[at];
            }
            // The loop left `at` on the closing quote. The brace must follow at once, so a second
            // label fails here.
            ASSERT_EQ(rest.substr(at, 2), "\"}");
            rest = rest.substr(at + 2);
        }
        // Also refuses a longer metric name that merely begins with the expected one.
        ASSERT_TRUE(rest.starts_with(" "));
        double value = 0;
        const char* end = rest.data() + rest.size();
        // from_chars skips no blanks, hence the start after the space. It must also reach the end
        // of the line, so a timestamp after the value is an error.
        const std::from_chars_result read = std::from_chars(rest.data() + 1, end, value);
        ASSERT_TRUE(read.ec == std::errc() && read.ptr == end) << "a number: " << rest;
        samples[name].emplace_back(label, value);
    }
    // metric is an index, so the last one plus 1 is the count; told at 2 means that the last
    // metric had its TYPE line as well.
    ASSERT_EQ(metric + 1, std::size(kMetricNames)) << "every metric is there";
    ASSERT_EQ(told, 2);
}

// Compares the whole sets, so a missing key and an unexpected one both fail.
void expect_keys(const Json& object, std::set<std::string> keys) {
    ASSERT_TRUE(object.is_object()) << object;
    std::set<std::string> found;
    for (const auto& item : object.items()) found.insert(item.key());
    EXPECT_EQ(found, keys) << object;
}

bool text_or_null(const Json& value) {
    return value.is_null() || value.is_string();
}

// The inputs of the summary against the files' lines on the console, in order.
void check_inputs(const Json& inputs, const RunResult& run) {
    ASSERT_TRUE(inputs.is_array());
    const std::string& console = run.console;
    std::size_t at = console.find("Reading...\r\n");
    // npos is the largest value of its type, so min takes whichever text comes first, and stays
    // npos when the console has neither.
    const std::size_t reading_end = std::min(console.find("\r\nSorting...\r\n"), console.find("\r\nError: "));
    if (at == std::string::npos) {
        EXPECT_TRUE(inputs.empty()) << "no input is read before \"Reading...\"";
        return;
    }
    // Every input line of the console is one of the summary's inputs.
    std::size_t told = 0;
    // Hops from line end to line end and counts the lines that begin with " + ", up to the end of
    // the reading part.
    for (std::size_t line = at; line < std::min(reading_end, console.size());) {
        line = console.find("\r\n", line);
        if (line == std::string::npos || line >= reading_end) break;
        line += 2;
        told += console.compare(line, 3, " + ") == 0;
    }
    EXPECT_EQ(told, inputs.size()) << "as many inputs as the console told";
    for (const Json& input : inputs) {
        SCOPED_TRACE("input " + input.dump());
        expect_keys(input, {"name", "format", "blocks", "checksum", "published", "error"});
        ASSERT_TRUE(input["name"].is_string());
        ASSERT_TRUE(text_or_null(input["format"]));
        ASSERT_TRUE(input["blocks"].is_number_integer());
        EXPECT_GE(input["blocks"].get<std::int64_t>(), 0);
        ASSERT_TRUE(text_or_null(input["error"]));
        ASSERT_TRUE(input["checksum"].is_null() ||
                    (input["checksum"].is_string() && std::set<std::string>{"none", "good", "mismatch"}.count(
                                                          input["checksum"].get<std::string>()) == 1));
        ASSERT_TRUE(text_or_null(input["published"]));
        if (input["published"].is_string()) {
            EXPECT_TRUE(
                std::regex_match(input["published"].get<std::string>(), std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}")));
        }
        const std::string name = input["name"];
        const std::string error = input["error"].is_string() ? input["error"].get<std::string>() : "";
        if (error.starts_with("Checksum mismatch")) {
            EXPECT_EQ(input["checksum"], "mismatch");
        }
        if (!error.empty()) {
            EXPECT_EQ(input["blocks"], 0);
        }
        // A name that is no UTF-8 stands on the console as it is, in the summary mended.
        if (name.find("\xef\xbf\xbd") != std::string::npos) continue;
        // The console shows a file without its directories but an unmatched mask in full:
        // "../input/a.txt" is sought as "a.txt". Without a slash, npos + 1 wraps to 0 and the
        // whole name stays.
        const std::string shown = error == "No matching file" ? name : name.substr(name.find_last_of('/') + 1);
        const std::size_t line = console.find("\r\n + " + shown, at);
        ASSERT_NE(line, std::string::npos) << "the console tells " << shown;
        // The text up to the next input's line belongs to this input. Searching from line + 2
        // keeps it from finding its own line again.
        const std::size_t next = console.find("\r\n + ", line + 2);
        const std::string lines = console.substr(line, next == std::string::npos ? std::string::npos : next - line);
        if (input["format"].is_string()) {
            EXPECT_NE(lines.find(" (" + input["format"].get<std::string>() + " format)"), std::string::npos) << lines;
        }
        // Ends in "block" so that it fits both "1 address block" and "2 address blocks". The count
        // is expected without commas here, unlike in the totals.
        const std::string end_of_line =
            !error.empty() ? "   Error: " + error
                           : "   Found " + std::to_string(input["blocks"].get<std::int64_t>()) + " address block";
        EXPECT_NE(lines.find(end_of_line), std::string::npos) << lines;
        // The next input is sought only after this line, which enforces the order and makes a name
        // listed twice need two lines.
        at = line + 2;
    }
}

void check_summary(const Json& summary, const SummaryFiles& files, const RunResult& run, std::int64_t ended) {
    expect_keys(summary, {"version", "started", "seconds", "status", "replaced", "error", "inputs", "totals"});
    ASSERT_TRUE(summary["version"].is_string());
    EXPECT_FALSE(summary["version"].get<std::string>().empty());
    ASSERT_TRUE(summary["started"].is_string());
    const std::optional<std::int64_t> started = iso_seconds(summary["started"]);
    ASSERT_TRUE(started) << summary["started"];
    // With a fixed clock the start has to be exactly that time, and the real times around the run
    // say nothing about it.
    if (const char* fixed = std::getenv("QUARNEL_TEST_CLOCK"); fixed != nullptr && *fixed != '\0') {
        EXPECT_EQ(*started, std::stoll(fixed)) << "the clock the tests fixed";
    } else {
        EXPECT_GE(*started, files.started_after);
        EXPECT_LE(*started, ended);
    }
    ASSERT_TRUE(summary["seconds"].is_number());
    EXPECT_GE(summary["seconds"].get<double>(), 0);
    // Both ends are cut to whole seconds, so the true time can exceed their difference by almost
    // one: from 10.1 to 12.9 is 2.8 seconds, while 12 - 10 is only 2.
    EXPECT_LE(summary["seconds"].get<double>(), static_cast<double>(ended - files.started_after + 1));
    EXPECT_EQ(summary["status"], run.exit_status);
    ASSERT_TRUE(summary["replaced"].is_boolean());
    const bool replaced = summary["replaced"];
    // What a quiet run or one whose console failed did not tell cannot be checked.
    const bool told = run.console.find(kBanner) != std::string::npos;  // not quiet
    const bool console_failed = !told || run.errors.find("quarnel: cannot write the output") != std::string::npos;
    if (!console_failed) {
        const bool dry_run = run.console.find("\r\nDry run: nothing was written.") != std::string::npos;
        // A table counts as replaced only if the console told the completion and no dry run.
        EXPECT_EQ(replaced, !dry_run && run.console.find("\r\nCompleted in ") != std::string::npos) << "replaced";
        if (replaced) {
            EXPECT_EQ(run.exit_status, 0);
        }
    }
    ASSERT_TRUE(text_or_null(summary["error"]));
    if (summary["error"].is_string() && !console_failed) {
        const std::string error = summary["error"];
        EXPECT_TRUE(run.console.find(error) != std::string::npos || run.errors.find(error) != std::string::npos)
            << "the error told: " << error;
    } else if (summary["error"].is_null() && !console_failed) {
        EXPECT_EQ(run.exit_status, 0) << "a run that failed names its error";
    }
    if (told) check_inputs(summary["inputs"], run);
    const Json& totals = summary["totals"];
    const std::optional<std::int64_t> total =
        told_number(run.console, std::regex(" \\* Found a total of ([0-9,]+) unique address block"));
    const std::optional<std::int64_t> codes =
        told_number(run.console, std::regex(" \\* Found ([0-9,]+) unique country code"));
    // Checked in one direction only: a total on the console needs totals in the summary, but
    // totals the console did not tell, as in a quiet run, are accepted.
    if (totals.is_null()) {
        EXPECT_FALSE(total) << "a table told is in the totals";
        return;
    }
    expect_keys(totals, {"blocks", "codes"});
    ASSERT_TRUE(totals["blocks"].is_number_integer() && totals["codes"].is_number_integer());
    if (total) {
        EXPECT_EQ(totals["blocks"].get<std::int64_t>(), *total);
    }
    if (codes) {
        EXPECT_EQ(totals["codes"].get<std::int64_t>(), *codes);
    }
}

void check_metrics(const std::string& text, const Json& summary, const SummaryFiles& files, const RunResult& run) {
    std::map<std::string, Samples> samples;
    read_metrics(text, samples);
    // Fetches the value of a metric that must have exactly one sample without a label. A missing
    // one is reported and gives -1, so that nothing is read from an empty list.
    const auto one = [&](const char* name) {
        const Samples& found = samples[name];
        EXPECT_EQ(found.size(), 1u) << name;
        EXPECT_TRUE(found.empty() || found[0].first.empty()) << name << " has no label";
        return found.empty() ? -1.0 : found[0].second;
    };
    const std::int64_t started = iso_seconds(summary["started"]).value_or(-1);
    EXPECT_EQ(one("quarnel_last_run_timestamp_seconds"), static_cast<double>(started));
    // Status 0 is not enough: a run that replaced nothing, such as a dry run, must leave the
    // earlier success time standing, or 0 when there was none.
    const bool succeeded = run.exit_status == 0 && summary["replaced"] == true;
    EXPECT_EQ(one("quarnel_last_success_timestamp_seconds"),
              static_cast<double>(succeeded ? started : files.kept_last_success.value_or(0)))
        << "this run's start when it succeeded, else the one kept";
    EXPECT_EQ(one("quarnel_run_status"), run.exit_status);
    const Json& totals = summary["totals"];
    EXPECT_EQ(one("quarnel_blocks"), totals.is_null() ? 0.0 : totals["blocks"].get<double>());
    // Compared as exact doubles, so both files must write the seconds with digits that read back
    // to the same value.
    EXPECT_EQ(one("quarnel_run_seconds"), summary["seconds"].get<double>());
    Samples blocks, failed;
    std::set<std::string> names;
    for (const Json& input : summary["inputs"]) {
        // An input named twice in the summary is expected once in the metrics, with the values of
        // its first entry.
        if (!names.insert(input["name"].get<std::string>()).second) continue;
        blocks.emplace_back(input["name"], input["blocks"].get<double>());
        failed.emplace_back(input["name"], input["error"].is_null() ? 0.0 : 1.0);
    }
    // Compares names, values and order, so the samples must follow the summary's inputs.
    EXPECT_EQ(samples["quarnel_input_blocks"], blocks);
    EXPECT_EQ(samples["quarnel_input_failed"], failed);
}

}  // namespace

// A variable set to the empty string counts as not set.
bool summary_pass() {
    const char* set = std::getenv("QUARNEL_E2E_SUMMARY");
    return set != nullptr && *set != '\0';
}

SummaryFiles summary_files_for(const std::string& directory, int serial) {
    std::string stem = directory;
    // Turns the path into a single file name: "/tmp/ab-1" with serial 2 gives "_tmp_ab_1-2". The
    // cast is needed because isalnum is undefined for negative char values.
    for (char& c : stem)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    if (serial > 0) stem += "-" + std::to_string(serial);
    SummaryFiles files;
    files.summary = pass_directory().path() + "/" + stem + ".json";
    files.metrics = pass_directory().path() + "/" + stem + ".prom";
    std::error_code ignored;
    // Removed so that a summary left by an earlier run cannot pass for this one's. The metrics
    // file stays, as the last success is read from it.
    std::filesystem::remove(files.summary, ignored);
    if (const std::optional<std::string> earlier = read_text(files.metrics)) {
        // The line feed in front ties the match to a sample line, not to the HELP or TYPE line
        // with the same name.
        static const std::regex kept("\nquarnel_last_success_timestamp_seconds ([0-9]+)\n");
        std::smatch part;
        // 0 stands for no success so far and is left unset; check_metrics turns an unset value
        // back into 0.
        if (std::regex_search(*earlier, part, kept) && part[1] != "0") files.kept_last_success = std::stoll(part[1]);
    }
    // Taken last, as the earliest start the coming run may claim.
    files.started_after = seconds_now();
    return files;
}

std::vector<std::string> summary_arguments(const SummaryFiles& files) {
    return {"--summary", files.summary, "--metrics", files.metrics};
}

void check_summary_files(const SummaryFiles& files, const RunResult& run) {
    // Taken before the files are read, so that the time spent checking does not loosen the upper
    // bounds on start and duration.
    const std::int64_t ended = seconds_now();
    SCOPED_TRACE("the summary of the run that told:\n" + run.console + run.errors);
    const std::optional<std::string> summary_text = read_text(files.summary);
    const std::optional<std::string> metrics_text = read_text(files.metrics);
    // The version line is recognised only together with status 0, so a failed run whose console
    // begins the same way still owes its summary.
    if (run.console.find("This program creates the GEOLOC.DAT file") != std::string::npos ||
        (run.exit_status == 0 && run.console.starts_with("quarnel "))) {
        EXPECT_FALSE(summary_text) << "the help screen and the version line write no summary";
        return;
    }
    ASSERT_TRUE(summary_text) << "the run wrote its summary";
    ASSERT_TRUE(metrics_text) << "the run wrote its metrics";
    Json summary;
    // Text that does not parse becomes a test failure showing the file, instead of an exception
    // leaving the check.
    try {
        summary = Json::parse(*summary_text);
    } catch (const Json::exception& bad) {
        FAIL() << "the summary is no JSON (" << bad.what() << "):\n" << *summary_text;
    }
    check_summary(summary, files, run, ended);
    check_metrics(*metrics_text, summary, files, run);
}

}  // namespace quarnel::e2e
