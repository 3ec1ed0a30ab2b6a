#pragma once

// What a run did, for machines: a JSON document (--summary FILE) and the
// same figures in the text format that a metrics collector reads from a
// file (--metrics FILE). Both files are written at the end of every run,
// success or not, and replaced in one step each.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/converter.h"
#include "platform/platform.h"

namespace quarnel {

// One input as the run told it.
struct InputSummary {
    std::string name;         // as found: the directory as typed, then the file's name; a mask that found no file
    std::string format;       // "ARIN", "MaxMind" ...; empty when no line was recognised
    std::int64_t blocks = 0;  // the blocks it gave (0 when it failed)
    ChecksumCheck checksum = ChecksumCheck::none;
    std::string published;  // "YYYY-MM-DD" from a registry file's version line; empty when there is none
    std::string error;      // why it failed; empty when it was used
};

struct RunSummary {
    std::string version;
    std::int64_t started = 0;  // seconds since 1970-01-01 UTC
    double seconds = 0;        // how long the run took
    int status = 0;            // the exit status
    bool replaced = false;     // GEOLOC.DAT (and COUNTRY.LST) were replaced
    std::string error;         // the run's first error line; empty when it told none
    std::vector<InputSummary> inputs;
    bool built = false;  // the table was built: the totals below hold
    std::int64_t blocks = 0;
    std::int64_t codes = 0;
};

// A run that replaced the tables; the last success of the metrics.
inline bool succeeded(const RunSummary& run) {
    return run.status == 0 && run.replaced;
}

// "2026-12-25T09:51:05Z" for the seconds since 1970-01-01 UTC.
std::string utc_timestamp(std::int64_t seconds);

// The summary as a JSON document, ending in LF. Texts from outside (file
// names, errors) that are no valid UTF-8 have U+FFFD for each bad byte.
std::string summary_json(const RunSummary& run);

// A label value of the metrics text format: backslash, double quote and
// line feed escaped, as the format wants them; a byte that is no valid
// UTF-8 becomes U+FFFD.
std::string metric_label_value(std::string_view text);

// The last success told by an earlier metrics file's text; none when it
// tells none or cannot be read.
std::optional<std::int64_t> last_success_in(std::string_view metrics);

// The metrics text of the run. `last_success` is the start of the last run
// that succeeded: this one's when it did, else the one that an earlier
// metrics file told, when it told one.
std::string metrics_text(const RunSummary& run, std::optional<std::int64_t> last_success);

}  // namespace quarnel
