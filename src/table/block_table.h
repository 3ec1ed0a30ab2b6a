#pragma once

// The block table: the working set of the consolidation steps, one plain
// block per address range, in one vector.

#include <algorithm>
#include <cstdint>
#include <functional>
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

// Where the blocks of several converted sets go in one table, and how they
// are copied there: each set's label ids in the table's pool, the place of
// each set's first block, and stretches of about one worker's share of the
// blocks, so that the copying is shared out on the workers when there are
// many of them.
struct SetLayout {
    struct Stretch {
        std::size_t set = 0;
        std::size_t begin = 0, end = 0;  // of the set's blocks
    };
    std::vector<std::vector<std::uint32_t>> label_of;
    std::vector<std::size_t> first;  // one more than there are sets: the last is the total
    std::vector<Stretch> stretches;
    std::size_t parts = 1;

    // Lays out the sets whose block counts `count` gives, their labels
    // interned into `labels`.
    template <typename Count>
    static SetLayout of(const std::vector<const ConvertedBlocks*>& sets, LabelPool& labels, const Workers& workers,
                        Count count);
    std::size_t total() const { return first.back(); }
    // Runs copy(stretch index) for every stretch, on the workers when the
    // blocks are many.
    void copy(Workers& workers, const std::function<void(std::size_t)>& copy_stretch) const;
};

template <typename Count>
SetLayout SetLayout::of(const std::vector<const ConvertedBlocks*>& sets, LabelPool& labels, const Workers& workers,
                        Count count) {
    SetLayout layout;
    layout.label_of.resize(sets.size());
    layout.first.assign(sets.size() + 1, 0);
    for (std::size_t k = 0; k < sets.size(); ++k) {
        const LabelPool& set_labels = sets[k]->labels();
        layout.label_of[k].resize(set_labels.size());
        for (std::uint32_t id = 0; id < set_labels.size(); ++id)
            layout.label_of[k][id] = labels.intern(set_labels.name(id));
        layout.first[k + 1] = layout.first[k] + count(*sets[k]);
    }
    const std::size_t total = layout.total();
    layout.parts = parts_for(total, workers);
    const std::size_t share = std::max<std::size_t>(1, (total + layout.parts - 1) / layout.parts);
    for (std::size_t k = 0; k < sets.size(); ++k) {
        const std::size_t size = count(*sets[k]);
        for (std::size_t begin = 0; begin < size; begin += share)
            layout.stretches.push_back(Stretch{k, begin, std::min(size, begin + share)});
    }
    return layout;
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
