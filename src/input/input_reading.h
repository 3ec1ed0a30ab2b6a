#pragma once

// Reading the run's input files: each converted into the run's records and
// reported on the console in the order of the inputs. Several files are
// converted at once on worker threads when the machine allows it; their
// reports are held and shown in that same order, so the console shows
// exactly what one file after the other would have shown.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "console/console.h"
#include "input/input_list.h"
#include "input/converted_blocks.h"
#include "input/converter.h"
#include "platform/platform.h"

namespace quarnel {

struct InputTotals {
    std::int64_t blocks_found = 0;
    std::int64_t failed_inputs = 0;
    // A file converted on the workers was converted again afterwards, so
    // that the blocks shown to WhileHashing are not all the run's.
    bool read_again = false;
};

// Called with every input file's blocks, in order, while the checksums of
// files read in pieces are still being computed, so that work on them can
// go on meanwhile; the files' console lines come after it, and they may
// still fail.
using WhileHashing = std::function<void(const std::vector<const ConvertedBlocks*>&)>;

// The run's blocks in several sets, to be taken one after the other.
using RecordParts = std::vector<std::unique_ptr<ConvertedBlocks>>;

// Converts the inputs in order, adding their blocks to `parts` after the
// parts it holds already, and prints each file's line.
InputTotals read_inputs(Platform& platform, Console& console, const std::vector<InputFile>& inputs, RecordParts& parts,
                        const WhileHashing& while_hashing = {});

}  // namespace quarnel
