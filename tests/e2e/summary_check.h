#pragma once

// The second pass of the end-to-end suite: with $QUARNEL_E2E_SUMMARY set,
// every run that run_quarnel(), run_quarnel_errors_into_output() and
// run_together() make also gets --summary FILE and --metrics FILE (files of
// the pass's own, outside the run's directory, one pair for each
// directory), and the two files it leaves are read back and checked
// against what the run told: the JSON summary by a JSON parser, the metrics
// file line by line.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace quarnel::e2e {

bool summary_pass();

// The files of a run in `directory`, and what the check needs to know from
// before the run.
struct SummaryFiles {
    std::string summary;
    std::string metrics;
    std::int64_t started_after = 0;                 // seconds since 1970, before the run started
    std::optional<std::int64_t> kept_last_success;  // what the earlier metrics file told
};

// `serial` tells apart runs in one directory at once; runs one after the
// other (serial 0) share the files, so that each finds the metrics file of
// the run before.
SummaryFiles summary_files_for(const std::string& directory, int serial);
// The words that go in front of the run's own.
std::vector<std::string> summary_arguments(const SummaryFiles& files);
// Checks the two files against the run; a test fails where they disagree.
void check_summary_files(const SummaryFiles& files, const RunResult& run);

}  // namespace quarnel::e2e
