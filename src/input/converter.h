#pragma once

// Converts one input file, registry statistics lines and GeoIP country CSV
// lines alike, into block records appended to the staging file.

#include <cstdint>
#include <string>
#include <string_view>

#include "driver/console.h"
#include "input/line_reader.h"
#include "platform/platform.h"

namespace quarnel {

inline constexpr std::string_view kStagingFile = "GEOLOC.DAT";

struct ConversionOutcome {
    std::int64_t records = 0;  // block records appended
    bool input_failed = false;  // the input could not be read (already reported)
    Status staging;             // failure to append to the staging file (not reported)
};

// What one cleaned input line is, and whether it gave a block record.
struct LineVerdict {
    enum Kind { skipped, registry, geoip, unknown } kind = skipped;
    bool invalid = false;  // a block whose end lies below its start or past the top
    bool record = false;   // a record was appended
};
// Appends the block record of one cleaned line, with CR LF, to `out`.
LineVerdict convert_line(std::string_view cleaned, std::string& out);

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
    Platform& platform_;
    Console& console_;
    LineReader reader_;
    std::string cleaned_;
    std::string pending_;
};

}  // namespace quarnel
