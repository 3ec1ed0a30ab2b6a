/*
 * Counts a registry file's lines and compares them with the counts that the file itself announces.
 * The first line taken settles the state: a version line makes the file checked, and another line
 * ends the counting. Later lines raise the total and the count of their type, or are kept as
 * announced sums, which failure() compares once all lines are in. Counts of later pieces are
 * joined through add() to the object that took the first line.
 */
#include "input/record_counts.h"

#include "input/calendar_day.h"
#include "input/fields.h"
#include "platform/byte_case.h"

namespace quarnel {
namespace {

// One more than the seven fields of a version line, so that a line of eight is told from it
// without storing more.
constexpr std::size_t kMaxFields = 8;

// Splits at "|" into at most kMaxFields fields; returns how many there are
// (kMaxFields + 1 when there are more).
std::size_t split_fields(std::string_view line, std::string_view (&fields)[kMaxFields]) {
    FieldCursor cursor(line, '|');
    std::size_t count = 0;
    for (;;) {
        // Tested before the write, so a ninth field returns 9 and is not stored past the array.
        if (count == kMaxFields) return kMaxFields + 1;
        fields[count++] = cursor.next();
        if (!cursor.more()) return count;
    }
}

// Empty text is no number, so an empty count field makes neither a version line nor a summary
// line.
bool all_of(std::string_view text, bool dots_too) {
    if (text.empty()) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (dots_too && c == '.'))) return false;
    return true;
}

// Gives the form that std::to_string writes, "0002" as "2" and "000" as "0", so that counts
// compare as text, even past 64 bits.
std::string without_leading_zeros(std::string_view digits) {
    std::size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string("0") : std::string(digits.substr(first));
}

// Folds `text` alone: `lower` must be in lower case already.
bool same_lower(std::string_view lower, std::string_view text) {
    if (lower.size() != text.size()) return false;
    for (std::size_t k = 0; k < text.size(); ++k)
        if (to_lower_byte(text[k]) != lower[k]) return false;
    return true;
}

}  // namespace

// The reference holds until the next new type, which may move the vector.
RecordCounts::TypeCount& RecordCounts::count_of(std::string_view type) {
    // Most records name the type of the one before, in lower case already.
    if (last_type_ < types_.size() && (types_[last_type_].type == type || same_lower(types_[last_type_].type, type)))
        return types_[last_type_];
    for (std::size_t k = 0; k < types_.size(); ++k)
        if (same_lower(types_[k].type, type)) return types_[last_type_ = k];
    // A piece's counts are bumped for every line by the thread converting
    // it: room for the usual few types, taken at once, keeps them on cache
    // lines of their own, apart from what other threads write beside them
    // (the threads share one allocator arena).
    if (types_.empty()) types_.reserve(8);
    types_.push_back(TypeCount{to_lower(type), 0});
    last_type_ = types_.size() - 1;
    return types_.back();
}

void RecordCounts::take(std::string_view line) {
    if (state_ == State::unchecked) return;
    if (state_ == State::first_line) {
        std::string_view fields[kMaxFields];
        bool version = split_fields(line, fields) == 7 && all_of(fields[0], true) && all_of(fields[3], false);
        state_ = version ? State::checked : State::unchecked;
        if (!version) return;
        announced_ = without_leading_zeros(fields[3]);
        published_ = day_of_date(fields[2]);
        if (!published_) published_ = day_of_date(fields[5]);
        return;
    }
    const std::size_t bar1 = line.find('|');
    if (bar1 == std::string_view::npos) {
        // A line of another format: a record of no type.
        ++records_;
        return;
    }
    const std::size_t bar2 = line.find('|', bar1 + 1);
    // With no third bar the length wraps to a huge value that substr cuts at the line's end:
    // "a|US|ipv4" still gives "ipv4".
    const std::size_t bar3 = bar2 == std::string_view::npos ? bar2 : line.find('|', bar2 + 1);
    const std::string_view type =
        bar2 == std::string_view::npos ? std::string_view() : line.substr(bar2 + 1, bar3 - bar2 - 1);
    // Spares ordinary records the full split. A "*" line that fails the test below counts as a
    // record.
    if (bar2 == bar1 + 2 && line[bar1 + 1] == '*') {
        std::string_view fields[kMaxFields];
        if (split_fields(line, fields) == 6 && fields[3] == "*" && all_of(fields[4], false) &&
            same_lower("summary", fields[5])) {
            summaries_.push_back(Summary{to_lower(type), without_leading_zeros(fields[4])});
            return;
        }
    }
    ++records_;
    ++count_of(type).found;
}

void RecordCounts::take(std::string_view line, std::string_view code, std::string_view type) {
    if (state_ != State::checked && state_ != State::later_lines) {
        take(line);
        return;
    }
    if (code == "*") {
        take(line);
        return;
    }
    ++records_;
    ++count_of(type).found;
}

// Pieces must be added in file order: the totals do not depend on it, but failure() reports the
// first summary that differs.
bool RecordCounts::add(const RecordCounts& later) {
    if (state_ == State::first_line || state_ == State::later_lines) return false;
    if (state_ == State::unchecked) return true;
    records_ += later.records_;
    for (const TypeCount& type : later.types_) count_of(type.type).found += type.found;
    summaries_.insert(summaries_.end(), later.summaries_.begin(), later.summaries_.end());
    return true;
}

std::string RecordCounts::failure() const {
    if (state_ != State::checked) return {};
    auto incomplete = [](std::int64_t found, const std::string& announced, std::string_view type) {
        std::string text = "Incomplete file (" + std::to_string(found) + " of " + announced + " ";
        if (!type.empty()) text += std::string(type) + " ";
        return text + "records)";
    };
    if (std::to_string(records_) != announced_) return incomplete(records_, announced_, {});
    for (const Summary& summary : summaries_) {
        std::int64_t found = 0;
        // A type that no record named leaves `found` at 0.
        for (const TypeCount& t : types_)
            if (t.type == summary.type) found = t.found;
        if (std::to_string(found) != summary.count) return incomplete(found, summary.count, summary.type);
    }
    return {};
}

}  // namespace quarnel
