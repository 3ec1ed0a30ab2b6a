/*
 * Cuts a CSV line into fields in one pass from the left, copying text only where doubled quotes
 * must shrink. All other fields are views into the caller's line, so that line must outlive their
 * use just as the CsvFields object must. The two helpers strip what surrounds the CSV text, and
 * split expects the line end to be gone already.
 */
#include "input/csv_fields.h"

namespace quarnel {

bool CsvFields::split(std::string_view line, std::size_t limit) {
    fields_.clear();
    more_ = false;
    unquoted_.clear();
    // Unquoted fields are never longer than the line: with this room taken
    // up front the views into it stay valid.
    unquoted_.reserve(line.size());
    std::size_t at = 0;
    while (true) {
        // Checked before a field is read, so text past the limit is never examined and a fault
        // there does not fail the line. A line with exactly `limit` fields returns further down
        // and leaves more_ false.
        if (fields_.size() == limit) {
            more_ = true;
            return true;
        }
        if (at < line.size() && line[at] == '"') {
            std::size_t begin = at + 1;
            std::size_t close = line.find('"', begin);
            if (close == std::string_view::npos) return false;
            if (close + 1 < line.size() && line[close + 1] == '"') {
                // Doubled quotes: the field is copied with each pair made one.
                const std::size_t from = unquoted_.size();
                // The copy starts again at the field's first character, because the search above
                // stopped at the first pair.
                std::size_t i = begin;
                while (true) {
                    if (i >= line.size()) return false;
                    if (line[i] == '"') {
                        if (i + 1 < line.size() && line[i + 1] == '"') {
                            unquoted_ += '"';
                            i += 2;
                            continue;
                        }
                        break;
                    }
                    unquoted_ += line[i++];
                }
                // Earlier copied fields lie before `from` in the same buffer; the view ends at the
                // present length, so later appends do not lengthen it.
                fields_.push_back(std::string_view(unquoted_).substr(from));
                close = i;
            } else {
                fields_.push_back(line.substr(begin, close - begin));
            }
            at = close + 1;
            if (at == line.size()) return true;
            if (line[at] != ',') return false;
            ++at;
        } else {
            std::size_t comma = line.find(',', at);
            std::string_view field = line.substr(at, comma == std::string_view::npos ? line.size() - at : comma - at);
            if (field.find('"') != std::string_view::npos) return false;
            fields_.push_back(field);
            if (comma == std::string_view::npos) return true;
            // After a trailing comma `at` equals the line's size, and the next round adds one
            // empty field: "a," gives "a" and "".
            at = comma + 1;
        }
    }
}

std::string_view without_line_end(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    // Tested apart from the LF, so a CR that ends a line without LF goes too.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

std::string_view without_byte_order_mark(std::string_view line) {
    if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    return line;
}

}  // namespace quarnel
