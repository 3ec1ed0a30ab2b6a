/*
 * Writes the console lines of each input as it is read, and keeps one result for each finished
 * file or unmatched mask. For a file, started() comes first, then format_found(), whose format
 * name is held until finished() stores it with the outcome. RecordedReport holds such calls as
 * events instead, and tell() replays them in their recorded order into another report, which then
 * does the writing.
 */
#include "input/input_report.h"

#include <string>

#include "console/number_form.h"
#include "input/calendar_day.h"

namespace quarnel {

namespace {
constexpr std::int64_t kTitleInterval = 1000000000;  // nanoseconds
}

// Strips the wrapping from a console note: " (ARIN format)" gives "ARIN". A note of another shape
// comes back whole. The length test keeps the subtraction below from wrapping around. The result
// points into `note`, so it must be copied to outlive it.
std::string_view format_name(std::string_view note) {
    constexpr std::string_view before = " (", after = " format)";
    if (note.size() < before.size() + after.size() || !note.starts_with(before) || !note.ends_with(after)) return note;
    return note.substr(before.size(), note.size() - before.size() - after.size());
}

void InputReport::started(std::string_view name) {
    format_.clear();
    console_.piece(" + " + console_.outside(name));
}

void InputReport::format_found(std::string_view note) {
    format_ = format_name(note);
    console_.line(note);
}

void InputReport::progress(std::string_view name, std::int64_t lines_read) {
    const std::int64_t now = platform_.monotonic_nanoseconds();
    // The first line of a file sets the title at once; later calls are dropped until a second has
    // passed since the last title, whichever file set it.
    if (lines_read != 1 && now - last_title_ < kTitleInterval) return;
    last_title_ = now;
    console_.title(std::string(name) + " " + plain_number(static_cast<double>(lines_read)));
}

void InputReport::finished(std::string_view name, const ConversionOutcome& outcome) {
    // Stored before the early returns, so that files not taken and failed ones have a result too.
    results_.push_back(InputResult{outcome.taken ? format_ : std::string(), outcome});
    format_.clear();
    if (!outcome.taken) return;
    if (outcome.input_failed) {
        console_.input_error(console_.outside(name), outcome.failure);
        return;
    }
    console_.line("   Found " + plain_number(static_cast<double>(outcome.records)) + " address block" +
                  plural(outcome.records));
    warn_of_age(name, outcome);
}

void InputReport::warn_of_age(std::string_view name, const ConversionOutcome& outcome) {
    // Only files with a version line carry a date.
    if (!age_limit_ || !outcome.version_line) return;
    std::string warning;
    if (!outcome.published) {
        warning = "no published date in its version line";
    } else {
        const std::int64_t age = age_limit_->today - *outcome.published;
        // A file exactly max_days old gives no warning: with a limit of 30, the first warning
        // comes at 31.
        if (age <= age_limit_->max_days) return;
        warning =
            "published " + date_text(*outcome.published) + ", " + grouped_number(age) + " day" + plural(age) + " ago";
    }
    ++warnings_;
    console_.warning("   Warning: " + warning, console_.outside(name) + ": " + warning);
}

void InputReport::no_matching_file(std::string_view mask) {
    ConversionOutcome outcome;
    outcome.input_failed = true;
    outcome.failure = "No matching file";
    results_.push_back(InputResult{std::string(), outcome});
    console_.piece(" + " + console_.outside(mask));
    console_.input_error(mask, outcome.failure);
}

void RecordedReport::finished(std::string_view name, const ConversionOutcome& outcome) {
    // Each finished event needs its outcome pushed with it: tell() pairs the two lists by
    // position.
    events_.push_back(Event{Event::finished, std::string(name)});
    outcomes_.push_back(outcome);
}

void RecordedReport::tell(InputReport& report) {
    std::size_t outcome = 0;
    for (const Event& event : events_) {
        switch (event.kind) {
            case Event::started:
                report.started(event.text);
                break;
            case Event::format:
                report.format_found(event.text);
                break;
            case Event::trace:
                report.trace(event.text);
                break;
            case Event::finished:
                // Only finished events move the index on, so the third one takes outcomes_[2]
                // whatever events lie between.
                report.finished(event.text, outcomes_[outcome++]);
                break;
            case Event::unmatched:
                report.no_matching_file(event.text);
                break;
            case Event::line:
                report.line(event.text);
                break;
        }
    }
    clear();
}

}  // namespace quarnel
