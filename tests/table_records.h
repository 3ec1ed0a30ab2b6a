#pragma once

// Block tables loaded from block records, for the tests of the table steps.

#include <cstddef>
#include <string_view>

#include "record_forms.h"
#include "table/block_table.h"

namespace quarnel {

// Loads the block records "start|end|label" (each followed by CR LF) as the
// run loads its converted blocks; the first `added` are the run's own.
inline void load_records(BlockTable& table, std::string_view records, TraceSink& trace, std::size_t added = 0) {
    const ConvertedBlocks blocks = blocks_from_records(records);
    table.load_block_table({&blocks}, trace, added);
}

}  // namespace quarnel
