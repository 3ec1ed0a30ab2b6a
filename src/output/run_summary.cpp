/*
 * Turns a finished run's figures into a JSON document and into metrics text, and reads one figure
 * back out of earlier metrics text. Both writers build the whole text in memory from a RunSummary
 * and return it; they touch no file. The last success makes a round trip: last_success_in finds it
 * in the earlier text, and metrics_text takes it as an argument and prints it again unless this
 * run succeeded itself. The earlier text therefore has to be read before the new one takes its
 * place.
 */
#include "output/run_summary.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

namespace quarnel {
namespace {

// `unchecked` has no word: it gives a null pointer, which summary_json turns into a JSON null.
// `none` is a word of its own, so the two stay apart in the document.
const char* checksum_word(ChecksumCheck check) {
    switch (check) {
        case ChecksumCheck::none:
            return "none";
        case ChecksumCheck::good:
            return "good";
        case ChecksumCheck::mismatch:
            return "mismatch";
        case ChecksumCheck::unchecked:
            break;
    }
    return nullptr;
}

// A text, or null when it is empty.
nlohmann::ordered_json text_or_null(const std::string& text) {
    return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text);
}

// Seconds to the millisecond, as the console tells them.
double whole_milliseconds(double seconds) {
    // std::round takes halves away from zero: 1.2345 becomes 1234.5, then 1235, then 1.235.
    return std::round(seconds * 1000.0) / 1000.0;
}

// The shortest form that reads back as the same number.
std::string number_text(double value) {
    char buffer[64];
    // The shortest form of a double needs far fewer than 64 characters, so it fits. to_chars
    // writes no ending zero, so the length comes from written.ptr; it also ignores the locale, so
    // the decimal sign stays a point.
    const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, written.ptr);
}

// The length of the valid UTF-8 sequence at the start of `text`; 0 when it
// starts with a byte that begins none.
std::size_t utf8_sequence(std::string_view text) {
    // Plain char may be signed; without the cast a byte such as 0xc3 would compare as a negative
    // number and pass for ASCII.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    // Reads the first byte without a size check, so `text` must not be empty; the loop in
    // metric_label_value sees to that.
    const unsigned char first = byte(0);
    if (first < 0x80) return 1;
    std::size_t length;
    unsigned char low = 0x80, high = 0xbf;  // the second byte's range
    // 0xc0 and 0xc1 are left out because they could only begin overlong forms of ASCII; 0x80 to
    // 0xbf only continue a sequence.
    if (first >= 0xc2 && first <= 0xdf) {
        length = 2;
    } else if (first >= 0xe0 && first <= 0xef) {
        length = 3;
        // With a second byte below 0xa0 the value would be under U+0800, which has a two-byte
        // form.
        if (first == 0xe0) low = 0xa0;
        if (first == 0xed) high = 0x9f;  // no surrogates
    } else if (first >= 0xf0 && first <= 0xf4) {
        length = 4;
        // Below 0x90 the value would be under U+10000, which has a three-byte form.
        if (first == 0xf0) low = 0x90;
        if (first == 0xf4) high = 0x8f;  // up to U+10FFFF
    } else {
        return 0;
    }
    // The size test has to come first: it keeps byte(1) here and byte(k) in the loop inside the
    // text.
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(k) < 0x80 || byte(k) > 0xbf) return 0;
    return length;
}

struct Metric {
    const char* name;
    const char* help;
};

constexpr Metric kLastRun = {"quarnel_last_run_timestamp_seconds",
                             "When the last run started, in seconds since 1970-01-01 UTC."};
// last_success_in looks for this same name in the earlier text, so after a change of the name the
// value kept there is no longer found.
constexpr Metric kLastSuccess = {
    "quarnel_last_success_timestamp_seconds",
    "When the last run that replaced the tables started, in seconds since 1970-01-01 UTC; 0 when none is known."};
constexpr Metric kStatus = {"quarnel_run_status",
                            "The exit status of the last run: 0 success, 1 usage error, 2 failure."};
constexpr Metric kBlocks = {"quarnel_blocks",
                            "The unique address blocks of the table the last run built; 0 when it built none."};
constexpr Metric kSeconds = {"quarnel_run_seconds", "How long the last run took, in seconds."};
constexpr Metric kInputBlocks = {"quarnel_input_blocks",
                                 "The address blocks that each input file of the last run gave."};
constexpr Metric kInputFailed = {"quarnel_input_failed", "1 for each input file of the last run that failed, else 0."};

// Goes once before all samples of its metric, since the text format wants HELP and TYPE ahead of
// them.
void describe(std::string& out, const Metric& metric) {
    out += "# HELP ";
    out += metric.name;
    out += ' ';
    out += metric.help;
    out += "\n# TYPE ";
    out += metric.name;
    out += " gauge\n";
}

void sample(std::string& out, const Metric& metric, std::string_view value) {
    out += metric.name;
    out += ' ';
    out += value;
    out += '\n';
}

void input_sample(std::string& out, const Metric& metric, const InputSummary& input, std::int64_t value) {
    out += metric.name;
    out += "{file=\"";
    out += metric_label_value(input.name);
    out += "\"} ";
    out += std::to_string(value);
    out += '\n';
}

}  // namespace

std::string utc_timestamp(std::int64_t seconds) {
    using namespace std::chrono;
    const sys_seconds moment{std::chrono::seconds(seconds)};
    // floor, not a cast that cuts toward zero, keeps the time of day from going negative before
    // 1970: -1 gives the day 1969-12-31 and 86399 seconds, 23:59:59.
    const sys_days day = floor<days>(moment);
    const year_month_day date(day);
    const hh_mm_ss<std::chrono::seconds> time(moment - day);
    char text[32];
    // Holds for 0 to 99 only; a larger value would give a character that is no digit.
    const auto two = [](char* at, long value) {
        at[0] = static_cast<char>('0' + value / 10);
        at[1] = static_cast<char>('0' + value % 10);
    };
    const int year = static_cast<int>(date.year());
    // The fixed layout has room for four year digits; a year outside 0 to 9999 gives the bare
    // count of seconds instead.
    if (year < 0 || year > 9999) return std::to_string(seconds);
    text[0] = static_cast<char>('0' + year / 1000);
    // For 2026: 2026 / 1000 is 2, 2026 / 100 % 10 is 0, and the last two digits are 26.
    text[1] = static_cast<char>('0' + year / 100 % 10);
    two(text + 2, year % 100);
    text[4] = '-';
    two(text + 5, static_cast<long>(static_cast<unsigned>(date.month())));
    text[7] = '-';
    two(text + 8, static_cast<long>(static_cast<unsigned>(date.day())));
    text[10] = 'T';
    two(text + 11, time.hours().count());
    text[13] = ':';
    two(text + 14, time.minutes().count());
    text[16] = ':';
    two(text + 17, static_cast<long>(time.seconds().count()));
    text[19] = 'Z';
    return std::string(text, 20);
}

std::string summary_json(const RunSummary& run) {
    using Json = nlohmann::ordered_json;
    Json inputs = Json::array();
    for (const InputSummary& input : run.inputs) {
        // May be null, and a Json must not be made from a null character pointer, hence the test
        // below.
        const char* checksum = checksum_word(input.checksum);
        inputs.push_back(Json{
            {"name", input.name},
            {"format", text_or_null(input.format)},
            {"blocks", input.blocks},
            {"checksum", checksum != nullptr ? Json(checksum) : Json()},
            {"published", text_or_null(input.published)},
            {"error", text_or_null(input.error)},
        });
    }
    // `totals` is null unless the table was built, so that a reader can tell a run without a table
    // from a table of 0 blocks.
    const Json document{
        {"version", run.version},
        {"started", utc_timestamp(run.started)},
        {"seconds", whole_milliseconds(run.seconds)},
        {"status", run.status},
        {"replaced", run.replaced},
        {"error", text_or_null(run.error)},
        {"inputs", std::move(inputs)},
        {"totals", run.built ? Json{{"blocks", run.blocks}, {"codes", run.codes}} : Json()},
    };
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string metric_label_value(std::string_view text) {
    std::string value;
    value.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = utf8_sequence(text);
        // Only one byte is dropped after a bad start, and the next is judged afresh. E2 82
        // followed by a double quote gives two U+FFFD and then the escaped quote, which would be
        // lost if three bytes were skipped.
        if (length == 0) {
            value += "\xef\xbf\xbd";
            text.remove_prefix(1);
            continue;
        }
        // The first byte is enough to choose by: the three escaped characters are ASCII, and no
        // longer sequence begins with such a byte.
        switch (text[0]) {
            case '\\':
                value += "\\\\";
                break;
            case '"':
                value += "\\\"";
                break;
            case '\n':
                value += "\\n";
                break;
            default:
                value.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return value;
}

std::optional<std::int64_t> last_success_in(std::string_view metrics) {
    const std::string_view name = kLastSuccess.name;
    while (!metrics.empty()) {
        const std::size_t end = metrics.find('\n');
        std::string_view line = metrics.substr(0, end);
        metrics = end == std::string_view::npos ? std::string_view() : metrics.substr(end + 1);
        // The space after the name tells this metric from a longer name with the same start. HELP
        // and TYPE lines begin with '#' and fail the first test.
        if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ' ') continue;
        line.remove_prefix(name.size() + 1);
        std::int64_t value = 0;
        const std::from_chars_result read = std::from_chars(line.data(), line.data() + line.size(), value);
        // The first sample line decides, and the number must fill the rest of it: "17x" stops at
        // the x and gives none. 0 gives none as well, as it is what metrics_text writes when no
        // success is known.
        if (read.ec != std::errc() || read.ptr != line.data() + line.size() || value <= 0) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

std::string metrics_text(const RunSummary& run, std::optional<std::int64_t> last_success) {
    // This run's own success takes the place of the kept one; after any other run the kept value
    // is carried forward.
    if (succeeded(run)) last_success = run.started;
    std::string out;
    describe(out, kLastRun);
    sample(out, kLastRun, std::to_string(run.started));
    describe(out, kLastSuccess);
    sample(out, kLastSuccess, std::to_string(last_success.value_or(0)));
    describe(out, kStatus);
    sample(out, kStatus, std::to_string(run.status));
    describe(out, kBlocks);
    sample(out, kBlocks, std::to_string(run.built ? run.blocks : 0));
    describe(out, kSeconds);
    sample(out, kSeconds, number_text(whole_milliseconds(run.seconds)));
    // A collector refuses a whole file that has one series twice: a name
    // that came twice is told once, its first time.
    std::vector<const InputSummary*> inputs;
    // The views, like the pointers in `inputs`, refer to strings and elements in `run`, which
    // outlives them and is not changed here.
    std::set<std::string_view> names;
    for (const InputSummary& input : run.inputs)
        if (names.insert(input.name).second) inputs.push_back(&input);
    // The inputs are gone through once for each metric, because the samples of one metric must
    // stand together under its heading.
    describe(out, kInputBlocks);
    for (const InputSummary* input : inputs) input_sample(out, kInputBlocks, *input, input->blocks);
    describe(out, kInputFailed);
    for (const InputSummary* input : inputs) input_sample(out, kInputFailed, *input, input->error.empty() ? 0 : 1);
    return out;
}

}  // namespace quarnel
