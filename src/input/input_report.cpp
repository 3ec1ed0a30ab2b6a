#include "input/input_report.h"

#include <string>

#include "console/number_form.h"

namespace quarnel {

namespace {
constexpr std::int64_t kTitleInterval = 1000000000;  // nanoseconds
}

void InputReport::started(std::string_view name) {
    console_.piece(" + " + console_.outside(name));
}

void InputReport::format_found(std::string_view note) {
    console_.line(note);
}

void InputReport::progress(std::string_view name, std::int64_t lines_read) {
    const std::int64_t now = platform_.monotonic_nanoseconds();
    if (lines_read != 1 && now - last_title_ < kTitleInterval) return;
    last_title_ = now;
    console_.title(std::string(name) + " " + plain_number(static_cast<double>(lines_read)));
}

void InputReport::finished(std::string_view name, const ConversionOutcome& outcome) {
    if (!outcome.taken) return;
    if (outcome.input_failed) {
        console_.input_error(console_.outside(name), outcome.failure);
        return;
    }
    console_.line("   Found " + plain_number(static_cast<double>(outcome.records)) + " address block" +
                  plural(outcome.records));
}

}  // namespace quarnel
