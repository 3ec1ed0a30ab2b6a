#include "input/piece_format.h"

#include <algorithm>
#include <string>

#include "input/converter.h"
#include "input/ip2location.h"
#include "input/range_csv.h"

namespace quarnel {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The first line of `first_bytes` as the line reader gives it (NUL bytes
// as blanks in a line that ends in LF), without its line end and byte order
// mark; false when it does not end within them.
bool first_line_of(std::string_view first_bytes, std::string& line) {
    const std::size_t lf = first_bytes.find('\n');
    if (lf == std::string_view::npos) return false;
    std::string read(first_bytes.substr(0, lf + 1));
    std::replace(read.begin(), read.end(), '\0', ' ');
    line = std::string(without_byte_order_mark(without_line_end(read)));
    return true;
}

// A line of four quoted fields, the first two of digits, none holding a
// double quote of its own, and no "|" in the line: most IP2Location rows.
// Its fields are those that CSV splitting gives.
bool plain_quoted_row(std::string_view line, std::string_view (&fields)[4]) {
    std::size_t at = 0;
    for (int k = 0; k < 4; ++k) {
        if (k > 0 && (at >= line.size() || line[at++] != ',')) return false;
        if (at >= line.size() || line[at++] != '"') return false;
        const std::size_t begin = at;
        if (k < 2) {
            while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
            if (at == begin) return false;
        } else {
            while (at < line.size() && line[at] != '"' && line[at] != '|') ++at;
        }
        if (at >= line.size() || line[at] != '"') return false;
        fields[k] = line.substr(begin, at - begin);
        ++at;
    }
    return at == line.size();
}

LineVerdict::Kind kind_of(PieceFormat format) {
    switch (format) {
        case PieceFormat::registry:
            return LineVerdict::registry;
        case PieceFormat::range:
            return LineVerdict::range;
        case PieceFormat::ip2location:
            return LineVerdict::ip2location;
        case PieceFormat::geolite2_blocks:
            return LineVerdict::geolite2;
        case PieceFormat::line_by_line:
            break;
    }
    return LineVerdict::skipped;
}

}  // namespace

PieceFormat piece_format(std::string_view first_bytes) {
    std::string line, scratch;
    CsvFields fields;
    ConvertedBlocks blocks;
    for (std::size_t at = 0, number = 1;; ++number) {
        const std::size_t lf = first_bytes.find('\n', at);
        if (lf == std::string_view::npos) return PieceFormat::line_by_line;
        line.assign(first_bytes.substr(at, lf + 1 - at));
        std::replace(line.begin(), line.end(), '\0', ' ');
        at = lf + 1;
        std::string_view as_read = without_line_end(line);
        const bool marked = number == 1 && as_read.starts_with(kByteOrderMark);
        if (number == 1) {
            as_read = without_byte_order_mark(as_read);
            switch (geolite2_header(as_read)) {
                case GeoLite2Header::blocks:
                    return PieceFormat::geolite2_blocks;
                case GeoLite2Header::locations:
                    return PieceFormat::line_by_line;  // all of it is skipped: nothing to share out
                case GeoLite2Header::none:
                    break;
            }
        }
        const std::string_view cleaned = cleaned_view(line, scratch);
        if (cleaned.empty() || cleaned[0] == '#') continue;
        if (cleaned.find('|') != std::string_view::npos)
            return marked ? PieceFormat::line_by_line : PieceFormat::registry;
        switch (convert_input_line(as_read, cleaned, fields, blocks).kind) {
            case LineVerdict::range:
                return PieceFormat::range;
            case LineVerdict::ip2location:
                return PieceFormat::ip2location;
            default:
                return PieceFormat::line_by_line;
        }
    }
}

bool PieceLines::start(Platform& platform, std::string_view directory, std::string_view name,
                       std::string_view first_bytes) {
    format_ = piece_format(first_bytes);
    if (format_ != PieceFormat::geolite2_blocks) return format_ != PieceFormat::line_by_line;
    std::string header;
    if (!first_line_of(first_bytes, header) || !geolite2_.start(platform, directory, name, header).ok())
        format_ = PieceFormat::line_by_line;
    return format_ != PieceFormat::line_by_line;
}

bool PieceLines::convert_clean_line(std::string_view line, const LineMarks& marks, bool first_line, CsvFields& fields,
                                    ConvertedBlocks& out, RecordCounts& counts) const {
    // Most rows of a range or GeoLite2 file: a clean line holds no double
    // quote, so that its fields are the text between its commas. With two
    // commas and no "|" a line of a range file is a range row or of no
    // format.
    if (format_ == PieceFormat::range && marks.count == 2 && !marks.bar &&
        !(first_line && line.starts_with(kByteOrderMark))) {
        const std::size_t comma1 = marks.at[0], comma2 = marks.at[1];
        const LineVerdict verdict = convert_range_row(
            line.substr(0, comma1), line.substr(comma1 + 1, comma2 - comma1 - 1), line.substr(comma2 + 1), out);
        if (verdict.kind != LineVerdict::range) return false;
        counts.take_without_bar();
        return true;
    }
    if (format_ == PieceFormat::geolite2_blocks && !first_line) {
        const LineVerdict verdict =
            geolite2_.convert_unquoted_row(line, marks.at, marks.count, LineMarks::kWanted, out);
        if (verdict.kind != LineVerdict::geolite2) return false;
        if (marks.bar)
            counts.take(line);
        else
            counts.take_without_bar();
        return true;
    }
    return convert_cleaned(line, line, first_line, fields, out, counts);
}

std::size_t PieceLines::block_bytes() const {
    // A range row such as 1.0.0.0,1.0.0.255,AU is short.
    return format_ == PieceFormat::range ? 24 : 32;
}

std::string_view PieceLines::format_note() const {
    return quarnel::format_note(kind_of(format_));
}

bool PieceLines::convert_csv_line(std::string_view line, bool first_line, CsvFields& fields, std::string& scratch,
                                  ConvertedBlocks& out, RecordCounts& counts) const {
    const std::string_view as_read = without_line_end(line);
    std::string_view quoted[4];
    if (format_ == PieceFormat::ip2location && plain_quoted_row(as_read, quoted)) {
        // Neither empty nor a comment once cleaned: it keeps its digits.
        if (convert_ip2location_row(quoted[0], quoted[1], quoted[2], out).kind != LineVerdict::ip2location)
            return false;
        counts.take_without_bar();
        return true;
    }
    if (format_ == PieceFormat::ip2location && !(first_line && as_read.starts_with(kByteOrderMark)) &&
        as_read.find('|') == std::string_view::npos) {
        // Its fields quoted, a row is never clean, and the cleaned line is
        // not needed: the first byte that cleaning keeps tells an empty line
        // or a comment, and a line without "|" is an IP2Location row only as
        // four fields of one.
        const std::size_t kept = as_read.find_first_not_of("\t\n\r \"");
        if (kept == std::string_view::npos || as_read[kept] == '#') return true;
        if (!fields.split(as_read, 4) || fields.more() || fields.count() != 4 ||
            convert_ip2location_row(fields, out).kind != LineVerdict::ip2location)
            return false;
        counts.take_without_bar();
        return true;
    }
    const std::string_view cleaned = cleaned_view(line, scratch);
    if (cleaned.empty() || cleaned[0] == '#') return true;
    return convert_cleaned(as_read, cleaned, first_line, fields, out, counts);
}

bool PieceLines::convert_cleaned(std::string_view line, std::string_view cleaned, bool first_line, CsvFields& fields,
                                 ConvertedBlocks& out, RecordCounts& counts) const {
    if (first_line) line = without_byte_order_mark(line);
    LineVerdict verdict;
    if (format_ != PieceFormat::geolite2_blocks)
        verdict = convert_input_line(line, cleaned, fields, out);
    else if (first_line)
        verdict.kind = LineVerdict::geolite2;  // the header
    else
        verdict = geolite2_.convert_row(line, fields, out);
    // A row of another format or none: the line-by-line reading tells it.
    if (verdict.kind != kind_of(format_)) return false;
    counts.take(cleaned);
    return true;
}

}  // namespace quarnel
