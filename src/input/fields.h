#pragma once

// The fields of a delimited line ("|" in registry files, "," in legacy
// country CSV lines), taken from the left one at a time, so that a line is
// only split as far as it is read.

#include <cstddef>
#include <string_view>

namespace quarnel {

class FieldCursor {
public:
    FieldCursor(std::string_view line, char delimiter) : line_(line), delimiter_(delimiter) {}

    // The next field: up to the next delimiter or the end of the line; empty
    // once the line is used up.
    std::string_view next() {
        if (done_) return {};
        // Fields are short: a plain loop beats a library search here.
        std::size_t at = from_;
        while (at < line_.size() && line_[at] != delimiter_) ++at;
        std::string_view field = line_.substr(from_, at - from_);
        done_ = at == line_.size();
        from_ = at + 1;
        return field;
    }
    // True while a delimiter followed the last field taken (or none was taken
    // yet).
    bool more() const { return !done_; }

private:
    std::string_view line_;
    char delimiter_;
    std::size_t from_ = 0;
    bool done_ = false;
};

}  // namespace quarnel
