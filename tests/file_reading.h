#pragma once

// A file on the fake platform ("f" unless named) read by the run's reading,
// line by line and in pieces, for the tests and the fuzz target that hold
// the two to each other. Other files may stand beside it (a GeoLite2
// locations file).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "fake_platform.h"
#include "input/input_reading.h"
#include "input/input_report.h"
#include "record_forms.h"

namespace quarnel::testing {

// What a file gave: its blocks as records and its IPv6 blocks (none when
// it failed, no IPv6 blocks unless they were kept) and its console line.
struct FileRead {
    std::string records;
    std::string records6;
    std::string console;
};

// Files beside the one read: name and bytes.
using FilesBeside = std::vector<std::pair<std::string, std::string>>;

// The file `name` of `fake` read with `workers`, into `read`; the totals.
inline InputTotals read_file(FakePlatform& fake, const std::string& name, Workers& workers, const ReadingLimits& limits,
                             FileRead& read) {
    Console console(fake);
    InputReport report(fake, console);
    const std::vector<InputFile> inputs = {InputFile{"", name, name}};
    InputsRead blocks = read_inputs(fake, workers, inputs, report, limits);
    const InputTotals totals = blocks.checks->finish(report);
    read.console = fake.console;
    read.records.clear();
    read.records6.clear();
    if (totals.failed_inputs == 0) {
        for (const auto& part : blocks.blocks) {
            read.records += record_text(*part);
            read.records6 += record6_text(*part);
        }
    }
    return totals;
}

// The file read line by line; its IPv6 blocks kept when `keep_ipv6`.
inline FileRead read_line_by_line(const std::string& bytes, const std::string& name = "f",
                                  const FilesBeside& beside = {}, bool keep_ipv6 = false) {
    FakePlatform fake;
    fake.add_file(name, bytes);
    for (const auto& [other, other_bytes] : beside) fake.add_file(other, other_bytes);
    FakeWorkers one(1);
    FileRead read;
    ReadingLimits limits;
    limits.keep_ipv6 = keep_ipv6;
    read_file(fake, name, one, limits, read);
    return read;
}

// The file read in pieces of about `piece_size` bytes on workers that take
// them in `order`, its IPv6 blocks kept when `keep_ipv6`; false when the
// file's format or its pieces send it to be read line by line.
inline bool read_in_pieces(const std::string& bytes, std::uint64_t piece_size, FileRead& read,
                           const std::string& name = "f", const FilesBeside& beside = {},
                           TaskOrder order = TaskOrder::forward, bool keep_ipv6 = false) {
    FakePlatform fake;
    fake.add_file(name, bytes);
    for (const auto& [other, other_bytes] : beside) fake.add_file(other, other_bytes);
    FakeWorkers workers(4, order);
    ReadingLimits limits;
    limits.piece_file_size = 0;
    limits.min_piece = piece_size;
    limits.max_piece = piece_size;
    limits.keep_ipv6 = keep_ipv6;
    const InputTotals totals = read_file(fake, name, workers, limits, read);
    return totals.read_again == 0 && totals.read_in_pieces == 1;
}

}  // namespace quarnel::testing
