#pragma once

// The console's side of reading the inputs: each file's line (" + NAME",
// its format, its traces, "   Found N address blocks" or its error) and the
// window title that shows how far the reading has come; and a report that
// records what a step tells, to be told on the console later, in order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "input/converter.h"
#include "platform/platform.h"

namespace quarnel {

// What one input gave, as its lines told it.
struct InputResult {
    std::string format;  // "ARIN", "MaxMind" ...: its format note's name; empty when no line was recognised
    ConversionOutcome outcome;
};

// The name of the format in a format note: "ARIN" for " (ARIN format)".
std::string_view format_name(std::string_view note);

class InputReport final : public ConversionReport {
public:
    InputReport(Platform& platform, Console& console) : platform_(platform), console_(console) {}

    void started(std::string_view name) override;
    void format_found(std::string_view note) override;
    bool wants_progress() const override { return console_.titles_shown(); }
    // The title "NAME LINES" at a file's first line, then whenever a second
    // has passed since the last one.
    void progress(std::string_view name, std::int64_t lines_read) override;

    bool on() const override { return console_.on(); }
    void trace(std::string_view text) override { console_.trace(text); }
    std::string outside(std::string_view text) const override { return console_.outside(text); }

    // Ends the file's line: its error, or "   Found N address blocks" and,
    // under an age limit, the warning of a file published too long ago.
    void finished(std::string_view name, const ConversionOutcome& outcome);
    // The line of a mask that matched no file: an input that failed.
    void no_matching_file(std::string_view mask);
    // A console line of the run's own.
    void line(std::string_view text) { console_.line(text); }

    // From now on, a file read whole whose version line gives a day more
    // than `max_days` before `today` is warned about: "   Warning:
    // published 2014-07-01, 4,560 days ago"; one whose version line gives
    // no day, "   Warning: no published date in its version line".
    void limit_age(std::int64_t today, std::int64_t max_days) { age_limit_ = AgeLimit{today, max_days}; }
    // The warnings told so far.
    std::int64_t warnings() const { return warnings_; }
    // What each input told gave, in the order they were told: one for each
    // finished() and no_matching_file().
    const std::vector<InputResult>& results() const { return results_; }

private:
    struct AgeLimit {
        std::int64_t today;
        std::int64_t max_days;
    };
    // Tells the warning of a file under the age limit, if it needs one.
    void warn_of_age(std::string_view name, const ConversionOutcome& outcome);

    Platform& platform_;
    Console& console_;
    std::int64_t last_title_ = 0;  // monotonic nanoseconds of the last title
    std::optional<AgeLimit> age_limit_;
    std::int64_t warnings_ = 0;
    std::string format_;  // the format of the file being told
    std::vector<InputResult> results_;
};

// What a step tells (a file's conversion, the table's steps), kept to be
// told on the console later in the order it was told: work done on other
// threads, or before its checks are in, is told as one thing after the
// other would have told it. Progress titles are not kept.
class RecordedReport final : public ConversionReport {
public:
    // `console` says whether traces are wanted and makes outside texts safe.
    explicit RecordedReport(const TraceSink& console) : console_(&console) {}

    void started(std::string_view name) override { keep(Event::started, name); }
    void format_found(std::string_view note) override { keep(Event::format, note); }
    bool wants_progress() const override { return false; }
    void progress(std::string_view, std::int64_t) override {}
    bool on() const override { return console_->on(); }
    void trace(std::string_view text) override { keep(Event::trace, text); }
    std::string outside(std::string_view text) const override { return console_->outside(text); }

    void finished(std::string_view name, const ConversionOutcome& outcome);
    void no_matching_file(std::string_view mask) { keep(Event::unmatched, mask); }
    void line(std::string_view text) { keep(Event::line, text); }

    // Tells `report` what was kept, in order, and forgets it.
    void tell(InputReport& report);
    // Forgets what was kept.
    void clear() {
        events_.clear();
        outcomes_.clear();
    }

private:
    // Kept small: a run may record the lines of many thousands of files.
    struct Event {
        enum Kind : unsigned char { started, format, trace, finished, unmatched, line } kind;
        std::string text;
    };
    void keep(Event::Kind kind, std::string_view text) { events_.push_back(Event{kind, std::string(text)}); }

    const TraceSink* console_;
    std::vector<Event> events_;
    std::vector<ConversionOutcome> outcomes_;  // of the finished events, in order
};

}  // namespace quarnel
