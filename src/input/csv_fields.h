#pragma once

// The fields of one CSV line as RFC 4180 has them: fields are separated by
// ",", a field that starts with a double quote runs to the next lone double
// quote and may hold commas, and "" inside it stands for one double quote.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

class CsvFields {
public:
    // Splits `line` (without its line end) into at most `limit` fields. False
    // when the line is not well-formed CSV: a quote left open, text after a
    // closing quote, or a quote inside a field that does not start with one;
    // the fields before the first that is not well-formed are kept.
    bool split(std::string_view line, std::size_t limit);

    // Fields found, at most the limit.
    std::size_t count() const { return fields_.size(); }
    // True when the line holds further fields after the limit.
    bool more() const { return more_; }
    // Field i (from 0), unquoted; empty when the line has no such field.
    // Valid until the next split.
    std::string_view operator[](std::size_t i) const { return i < fields_.size() ? fields_[i] : std::string_view(); }

private:
    std::vector<std::string_view> fields_;
    std::string unquoted_;  // fields that held "", with it made one quote
    bool more_ = false;
};

// The line without its LF and the CR before it.
std::string_view without_line_end(std::string_view line);
// The line without a UTF-8 byte order mark at its start.
std::string_view without_byte_order_mark(std::string_view line);

}  // namespace quarnel
