#pragma once

// The block table: the working set of the consolidation steps, one plain
// block per address range, in one vector.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/trace.h"
#include "input/converted_blocks.h"
#include "input/label_pool.h"
#include "platform/fresh_array.h"
#include "platform/workers.h"

namespace quarnel {

struct Block {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t label = 0;  // an id of the table's LabelPool
    // Set for the blocks that the run added itself (reserved blocks, gap
    // blocks): they hold no address from the input files.
    bool added = false;

    // The same addresses under the same label, whatever their origin.
    bool same_block(const Block& other) const {
        return start == other.start && end == other.end && label == other.label;
    }
};

// Tables of fewer blocks than this are worked on by the calling thread
// alone: sharing the work out would cost more than it saves.
constexpr std::size_t kParallelMinimum = std::size_t{1} << 16;

// Cuts `count` items into parts for the workers: one part below
// kParallelMinimum, else one part a worker.
inline std::size_t parts_for(std::size_t count, const Workers& workers) {
    return count < kParallelMinimum ? 1 : workers.count();
}

struct BlockTable {
    FreshArray<Block> blocks;
    LabelPool labels;
    // Whether the block that the first ordering of the loaded blocks
    // (first_ordering.h) leaves last is labelled BROADCAST; gap filling
    // looks at it.
    bool first_ordering_ends_in_broadcast = false;
    // The length that the sort's trace reports: the blocks and the table's
    // spare entries as the table has always counted them (one after loading
    // and the broadcast block, none after a sort, the gap blocks' room in
    // steps of eleven). Kept only for that trace.
    std::int64_t listed = 0;

    // Loads the converted blocks of the run, the sets one after the other;
    // the first `added_blocks` are blocks the run added itself. A label is
    // kept whole, "|" included: blocks order by their whole label.
    // The blocks are copied on the workers.
    void load_block_table(const std::vector<const ConvertedBlocks*>& sets, TraceSink& trace, Workers& workers,
                          std::size_t added_blocks = 0);

    // Orders the blocks by (start, end, label bytes), an input block before
    // an equal added one (block_order.h).
    void order_blocks(TraceSink& trace, Workers& workers);

    // The blocks that hold addresses from the input files.
    std::int64_t input_block_count(Workers& workers) const;
};

// A block's ten-digit record form "start|end|label", as the traces show it.
std::string block_record_text(const Block& block, const LabelPool& labels);

}  // namespace quarnel
