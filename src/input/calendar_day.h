#pragma once

// Days of the calendar in UTC, numbered from 1970-01-01 (day 0).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarnel {

// The day that eight digits "YYYYMMDD" name; nothing for any other text or
// a date the calendar does not have ("20140231").
std::optional<std::int64_t> day_of_date(std::string_view yyyymmdd);
// The day on which a moment, in seconds since 1970-01-01 00:00:00 UTC, falls.
std::int64_t day_of_moment(std::int64_t utc_seconds);
// The day as "YYYY-MM-DD".
std::string date_text(std::int64_t day);

}  // namespace quarnel
