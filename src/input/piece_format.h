#pragma once

// The format of a large file whose pieces are converted on several threads,
// and the conversion of one line of a piece in that format: registry lines,
// range CSV rows, IP2Location rows, or the networks of a GeoLite2 blocks
// file. Each line is converted exactly as reading the file line by line
// converts it. A line that the line-by-line reading takes otherwise (a line
// of another format, a row that is not well-formed CSV such as a quoted
// field that runs past the line's end, a header past the first line) is not
// converted: the file is then read line by line.
//
// Pieces tell no /D trace: a file is read in pieces only when none is wanted.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "input/converted_blocks.h"
#include "input/csv_fields.h"
#include "input/geolite2.h"
#include "input/line_verdict.h"
#include "input/record_counts.h"
#include "platform/platform.h"

namespace quarnel {

enum class PieceFormat { line_by_line, registry, range, ip2location, geolite2_blocks };

// Where the first separators of a line that cleaning leaves as it is stand
// (its first "|" in a registry file, its first commas in a CSV file), and
// whether it holds a "|".
struct LineMarks {
    static constexpr int kWanted = 5;
    std::uint32_t at[kWanted];
    int count = 0;  // at most kWanted
    bool bar = false;
};

// The format of the file whose first bytes (as many as its first lines
// need) are `first_bytes`: that of its first line that counts (neither
// empty nor a comment), or of its header line for a GeoLite2 blocks file.
// `line_by_line` when that line does not end within them, when it is of no
// format above, or when a registry file begins with a byte order mark.
PieceFormat piece_format(std::string_view first_bytes);

// What the pieces of one file convert their lines with. Once start() is
// done it is only read, by every piece at once.
class PieceLines {
public:
    // Takes the format of the file `name` in `directory` from its first
    // bytes; a GeoLite2 blocks file's columns come from its header and the
    // country codes from its locations file, read here. False when the file
    // is to be read line by line (the line-by-line reading then tells any
    // failure).
    bool start(Platform& platform, std::string_view directory, std::string_view name, std::string_view first_bytes);

    PieceFormat format() const { return format_; }
    // How the console announces the format, e.g. " (CSV range format)".
    std::string_view format_note() const;
    // Bytes of the file for each block it gives, at fewest as a rule: the
    // room that its pieces take for their blocks beforehand.
    std::size_t block_bytes() const;

    // Converts a line of a CSV format as the line reader gives it (with its
    // line end; `first_line` when it is the file's first line), using
    // `scratch` for its cleaned form where that is needed. Adds its block to
    // `out` and takes it into `counts`, or skips it when it is empty or a
    // comment once cleaned; false when the line-by-line reading would take
    // it otherwise.
    bool convert_csv_line(std::string_view line, bool first_line, CsvFields& fields, std::string& scratch,
                          ConvertedBlocks& out, RecordCounts& counts) const;

    // The same for a line that cleaning leaves as it is (without its line
    // end), which is neither empty nor a comment, and whose commas `marks`
    // holds.
    bool convert_clean_line(std::string_view line, const LineMarks& marks, bool first_line, CsvFields& fields,
                            ConvertedBlocks& out, RecordCounts& counts) const;

private:
    // A line neither empty nor a comment once cleaned: `line` as read
    // without its line end, `cleaned` as the line-by-line reading cleans it.
    bool convert_cleaned(std::string_view line, std::string_view cleaned, bool first_line, CsvFields& fields,
                         ConvertedBlocks& out, RecordCounts& counts) const;

    PieceFormat format_ = PieceFormat::line_by_line;
    GeoLite2Blocks geolite2_;
};

}  // namespace quarnel
