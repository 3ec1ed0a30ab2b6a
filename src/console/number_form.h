#pragma once

// The two ways numbers appear inside console messages.

#include <cstdint>
#include <string>

namespace quarnel {

// Plain form: at most 15 significant digits; whole values as digits, values
// with a short fraction without a leading zero (".75"), others in exponent
// form ("1.23E-20"); no grouping, no blanks.
std::string plain_number(double value);

// Grouped form: decimal digits with "," between groups of three ("1,234,567").
std::string grouped_number(std::int64_t value);

// The plural ending of a counted word: "s" unless the count is exactly 1.
inline const char* plural(std::int64_t count) {
    return count == 1 ? "" : "s";
}

}  // namespace quarnel
