/*
 * Converts between eight-digit dates, UTC seconds and day numbers counted from 1970-01-01, leaving
 * the calendar rules to std::chrono.
 */
#include "input/calendar_day.h"

#include <chrono>

namespace quarnel {

std::optional<std::int64_t> day_of_date(std::string_view yyyymmdd) {
    if (yyyymmdd.size() != 8) return std::nullopt;
    int parts[3] = {0, 0, 0};
    for (std::size_t k = 0; k < 8; ++k) {
        const char c = yyyymmdd[k];
        if (c < '0' || c > '9') return std::nullopt;
        int& part = parts[k < 4 ? 0 : k < 6 ? 1 : 2];
        part = part * 10 + (c - '0');
    }
    const std::chrono::year_month_day date{std::chrono::year{parts[0]},
                                           std::chrono::month{static_cast<unsigned>(parts[1])},
                                           std::chrono::day{static_cast<unsigned>(parts[2])}};
    // chrono accepts a year 0, so it is refused separately. ok() must pass before the conversion,
    // which would otherwise turn 31 February into a day in March.
    if (parts[0] == 0 || !date.ok()) return std::nullopt;
    return std::chrono::sys_days{date}.time_since_epoch().count();
}

std::int64_t day_of_moment(std::int64_t utc_seconds) {
    // Plain division would round towards zero and put second -1 on day 0; here it gives -1, as
    // does -86400, while -86401 gives -2.
    constexpr std::int64_t kDay = 86400;
    // Rounded down, also before 1970.
    return utc_seconds >= 0 ? utc_seconds / kDay : -((-utc_seconds + kDay - 1) / kDay);
}

std::string date_text(std::int64_t day) {
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{day}}};
    // Pads with zeros to the width but does not cut longer numbers.
    auto digits = [](int value, std::size_t width) {
        std::string text = std::to_string(value);
        return std::string(text.size() < width ? width - text.size() : 0, '0') + text;
    };
    return digits(static_cast<int>(date.year()), 4) + "-" + digits(static_cast<int>(unsigned(date.month())), 2) + "-" +
           digits(static_cast<int>(unsigned(date.day())), 2);
}

}  // namespace quarnel
