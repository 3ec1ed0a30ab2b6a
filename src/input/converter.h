#pragma once

// Converts one input file into block records appended to the staging file:
// registry statistics lines and legacy GeoIP country CSV lines, the range
// CSV and IP2Location rows that may stand among them, and GeoLite2 files.

#include <cstdint>
#include <string>
#include <string_view>

#include "driver/console.h"
#include "input/csv_fields.h"
#include "input/geolite2.h"
#include "input/line_reader.h"
#include "input/line_verdict.h"
#include "platform/platform.h"

namespace quarnel {

inline constexpr std::string_view kStagingFile = "GEOLOC.DAT";

struct ConversionOutcome {
    std::int64_t records = 0;  // block records appended
    bool input_failed = false;  // the input could not be read (already reported)
    Status staging;             // failure to append to the staging file (not reported)
};

// Appends the block record of one cleaned registry or legacy GeoIP line,
// with CR LF, to `out`.
LineVerdict convert_line(std::string_view cleaned, std::string& out);

// The same for a line of a file that is not a GeoLite2 file, given as read
// (without its line end and byte order mark) and cleaned: registry lines
// first, then range CSV and IP2Location rows, then legacy GeoIP lines.
LineVerdict convert_input_line(std::string_view line, std::string_view cleaned, CsvFields& fields, std::string& out);

// Removes every TAB, LF, CR, blank and double quote from a line.
void clean_line(std::string_view line, std::string& out);
// The same, without a copy where only the line end goes: the result views
// either `line` or `scratch`.
std::string_view cleaned_view(std::string_view line, std::string& scratch);

class RegistryConverter {
public:
    RegistryConverter(Platform& platform, Console& console) : platform_(platform), console_(console) {}

    // Converts the file `name` in `directory` (a prefix ending in a
    // separator, or empty) and reports it on the console. A name that is not
    // a plain file gives nothing.
    ConversionOutcome convert_registry_file(std::string_view directory, std::string_view name);

private:
    enum class FileFormat { lines, geolite2_blocks, geolite2_locations };
    // Looks at the first line (as read) for a GeoLite2 header.
    Status start_format(std::string_view directory, std::string_view name, std::string_view first_line);
    LineVerdict convert(std::string_view line, std::string_view cleaned, bool first_line);

    Platform& platform_;
    Console& console_;
    LineReader reader_;
    std::string cleaned_;
    std::string pending_;
    FileFormat format_ = FileFormat::lines;
    CsvFields fields_;
    GeoLite2Blocks geolite2_;
};

}  // namespace quarnel
