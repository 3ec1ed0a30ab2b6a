#pragma once

// Reading the run's input files into their blocks. Files are converted
// several at once on the workers, large registry files in pieces; a file
// that its checksum file checks is hashed from the very bytes its blocks
// come from, and the last of those bytes may still be hashed when every
// block is there. The reading hands back the blocks and the checks still
// running; each file's console lines are recorded, and told in the order of
// the inputs once its checks are in: exactly what reading one file after
// the other tells, whatever the number of workers and the order of their
// tasks.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "input/converted_blocks.h"
#include "input/input_list.h"
#include "input/input_report.h"
#include "platform/platform.h"

namespace quarnel {

// How the reading cuts its work into pieces.
struct ReadingLimits {
    std::uint64_t piece_file_size = 256 << 10;  // files from this size on are read in pieces
    std::uint64_t min_piece = 256 << 10;
    std::uint64_t max_piece = 1 << 20;
    // The most bytes of pieces converted at once that wait for their
    // digests, when hashing is slower than converting: in a round, and in
    // the last round, whose digests go on beside the run's next steps. Two
    // rounds may be held at once. No more than a share of the bytes hashed,
    // either: one part in `round_share` in a round, one in
    // `last_round_share` in the last, so that the bytes held stay small
    // beside what the run itself needs for the blocks they give.
    std::uint64_t held_for_digests = 32 << 20;
    std::uint64_t held_in_last_round = 128 << 20;
    std::uint64_t round_share = 8;
    std::uint64_t last_round_share = 4;
    // Whether the IPv6 blocks of the inputs are kept beside the IPv4 ones
    // (ConvertedBlocks::keeps_ipv6()), for a run that builds an IPv6 table.
    bool keep_ipv6 = false;
    // With keep_ipv6: the run's own GEOLOC6.DAT, which is not read either.
    std::string_view ipv6_location_table;
};

struct InputTotals {
    std::int64_t blocks_found = 0;  // the IPv4 blocks of the inputs that did not fail
    // The IPv6 blocks of the inputs that did not fail, when the reading
    // keeps them (ReadingLimits::keep_ipv6); 0 otherwise.
    std::int64_t ipv6_blocks = 0;
    std::int64_t failed_inputs = 0;
    // Files converted in pieces, and files whose pieces could not be used:
    // those were read again line by line.
    std::int64_t read_in_pieces = 0;
    std::int64_t read_again = 0;
};

// The inputs' blocks in several sets, to be taken one after the other.
using RecordParts = std::vector<std::unique_ptr<ConvertedBlocks>>;

// The checks of the inputs still running (the digests of files read in
// pieces), and what every file will tell on the console. Destroying it
// waits for them.
class InputChecks {
public:
    virtual ~InputChecks() = default;
    // False when an input has failed already, or no file gave a block: the
    // run will keep the old table whatever the checks find.
    virtual bool may_succeed() const = 0;
    // Waits for the checks, then tells every file's lines to `report` in
    // the order of the inputs. Rethrows what a worker threw (out of memory)
    // once the files before its own are told.
    virtual InputTotals finish(InputReport& report) = 0;
    // Waits for the checks; true when the work of a worker or the hashing
    // ran out of memory, so that finish() would rethrow it. Nothing is told
    // yet then when the reading recorded the files' lines: the work can be
    // dropped and done again on one worker.
    virtual bool ran_out_of_memory() = 0;
};

struct InputsRead {
    RecordParts blocks;  // in the order of the inputs
    std::unique_ptr<InputChecks> checks;
};

// True when the reading goes one file after the other and tells each
// file's lines to `report` as it reads it.
bool reads_one_by_one(const Workers& workers, const InputReport& report);

// Converts the inputs. Each file's lines go to `report` as it is read when
// the reading goes one file after the other (one worker, or a window title
// that follows the lines); otherwise they are recorded, and finish() tells
// them.
// `location_table` is the run's own GEOLOC.DAT, which is not read.
InputsRead read_inputs(Platform& platform, Workers& workers, const std::vector<InputFile>& inputs, InputReport& report,
                       const ReadingLimits& limits = {}, std::string_view location_table = kLocationTableFile);

}  // namespace quarnel
