#pragma once

// A converted file's report written to the console as the run writes it
// (driver/input_report.h), for the tests of the input steps, which do not
// reach into the driver: the file's line, its format, its traces and its
// closing words. No window title.

#include <string>
#include <string_view>

#include "console/console.h"
#include "console/number_form.h"
#include "input/converter.h"

namespace quarnel::testing {

class ConsoleReport final : public ConversionReport {
public:
    explicit ConsoleReport(Console& console) : console_(console) {}

    void started(std::string_view name) override { console_.piece(" + " + console_.outside(name)); }
    void format_found(std::string_view note) override { console_.line(note); }
    bool wants_progress() const override { return false; }
    void progress(std::string_view, std::int64_t) override {}
    bool on() const override { return console_.on(); }
    void trace(std::string_view text) override { console_.trace(text); }
    std::string outside(std::string_view text) const override { return console_.outside(text); }

    void finished(std::string_view name, const ConversionOutcome& outcome) {
        if (!outcome.taken) return;
        if (outcome.input_failed) {
            console_.input_error(console_.outside(name), outcome.failure);
            return;
        }
        console_.line("   Found " + plain_number(static_cast<double>(outcome.records)) + " address block" +
                      plural(outcome.records));
    }

private:
    Console& console_;
};

}  // namespace quarnel::testing
