#pragma once

// The console's side of reading the inputs: each file's line (" + NAME",
// its format, its traces, "   Found N address blocks" or its error) and the
// window title that shows how far the reading has come.

#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "input/converter.h"
#include "platform/platform.h"

namespace quarnel {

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

    // Ends the file's line: its error, or "   Found N address blocks".
    void finished(std::string_view name, const ConversionOutcome& outcome);

private:
    Platform& platform_;
    Console& console_;
    std::int64_t last_title_ = 0;  // monotonic nanoseconds of the last title
};

}  // namespace quarnel
