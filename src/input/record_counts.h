#pragma once

// A registry file's own record counts. A file whose first line (neither
// empty nor a comment) is a version line,
// "version|registry|serial|records|startdate|enddate|UTCoffset", announces
// how many record lines follow; its summary lines,
// "registry|*|type|*|count|summary", how many of each type. A file that
// starts otherwise is not checked.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

class RecordCounts {
public:
    // Takes the next cleaned line of the file that is neither empty nor a
    // comment, in file order.
    void take(std::string_view line);
    // The same for a line that holds "|", given its fields 2 and 3 (empty
    // past the line's end).
    void take(std::string_view line, std::string_view code, std::string_view type);
    // The same for a line that holds no "|" (a row of a CSV file).
    void take_without_bar() {
        if (state_ == State::first_line)
            state_ = State::unchecked;
        else if (state_ != State::unchecked)
            ++records_;
    }
    // Counts for lines that all come after the file's first line, taken
    // apart from it (a later piece of the file); add() joins them on.
    static RecordCounts after_first_line() {
        RecordCounts counts;
        counts.state_ = State::later_lines;
        return counts;
    }
    // Adds what `later` counted of the lines that follow these. False when
    // these have not taken the file's first line yet.
    bool add(const RecordCounts& later);
    // True when the file began with a version line.
    bool checked() const { return state_ == State::checked; }
    // The record lines counted: neither the version line nor a summary line.
    std::int64_t records() const { return records_; }
    // The day the file was published, by its version line: its serial when
    // that is a date "YYYYMMDD", else its end date when that is one;
    // nothing when neither is, or the file is not checked.
    std::optional<std::int64_t> published() const { return published_; }
    // "Incomplete file (N of M records)" when the record lines differ from
    // the version line's count, else "Incomplete file (N of M <type>
    // records)" for the first summary line whose type's records differ;
    // empty text when the counts agree or the file is not checked.
    std::string failure() const;

private:
    enum class State { first_line, checked, unchecked, later_lines };
    struct TypeCount {
        std::string type;  // lower case
        std::int64_t found = 0;
    };
    struct Summary {
        std::string type;
        std::string count;  // digits without leading zeros
    };
    TypeCount& count_of(std::string_view type);

    State state_ = State::first_line;
    std::string announced_;  // the version line's count, digits without leading zeros
    std::optional<std::int64_t> published_;
    std::int64_t records_ = 0;
    std::vector<TypeCount> types_;
    std::size_t last_type_ = 0;
    std::vector<Summary> summaries_;
};

}  // namespace quarnel
