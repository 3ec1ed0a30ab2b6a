#include "table/block_table.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "console/number_form.h"
#include "input/block_record.h"
#include "table/block_order.h"
#include "table/first_ordering.h"

namespace quarnel {
std::string block_record_text(const Block& block, const LabelPool& labels) {
    std::string text;
    append_block_record(text, block.start, block.end, labels.name(block.label));
    return text;
}

void BlockTable::load_block_table(const std::vector<const ConvertedBlocks*>& sets, TraceSink& trace,
                                  std::size_t added_blocks) {
    trace.trace("Parsing geo chunk");
    blocks.clear();
    std::size_t total = 0;
    for (const ConvertedBlocks* set : sets) total += set->size();
    blocks.reserve(total);
    std::vector<std::uint32_t> label_of;
    for (const ConvertedBlocks* set : sets) {
        // The set's labels by their ids in the table's pool.
        const LabelPool& set_labels = set->labels();
        label_of.resize(set_labels.size());
        for (std::uint32_t id = 0; id < set_labels.size(); ++id) label_of[id] = labels.intern(set_labels.name(id));
        for (const ConvertedBlock& block : set->blocks())
            blocks.push_back(Block{block.start, block.end, label_of[block.label], blocks.size() < added_blocks});
    }
    // The blocks' records as pieces between CR LF, the empty piece after the
    // last one, and one empty entry more: what the first ordering sorts.
    const std::size_t pieces = blocks.size() + 1;
    listed = static_cast<std::int64_t>(pieces);
    trace.trace("Resizing table for " + plain_number(static_cast<double>(pieces)) + " records");
    trace.trace("Parsing data into table");
    trace.trace("Building sort table data");
    trace.trace("Sorting table data");

    // Which entry the first ordering leaves last matters only when entries
    // of both kinds, BROADCAST and other, share the greatest start; the
    // empty entries start at 0 and have the empty label.
    std::uint32_t top = 0;
    for (const Block& block : blocks) top = std::max(top, block.start);
    const std::uint32_t broadcast = labels.intern("BROADCAST");
    bool top_broadcast = false, top_other = top == 0;
    for (const Block& block : blocks)
        if (block.start == top) (labels.shown(block.label) == broadcast ? top_broadcast : top_other) = true;
    first_ordering_ends_in_broadcast = top_broadcast;
    if (top_broadcast && top_other) {
        std::vector<std::uint32_t> starts;
        starts.reserve(pieces + 1);
        for (const Block& block : blocks) starts.push_back(block.start);
        starts.resize(pieces + 1, 0);
        const std::size_t last = first_ordering_last(starts);
        first_ordering_ends_in_broadcast = last < blocks.size() && labels.shown(blocks[last].label) == broadcast;
    }
}

std::int64_t BlockTable::input_block_count() const {
    return std::count_if(blocks.begin(), blocks.end(), [](const Block& b) { return !b.added; });
}

void BlockTable::order_blocks(TraceSink& trace) {
    trace.trace("Scrubbing and sorting list with " + plain_number(static_cast<double>(listed)) + " records");
    put_in_order(blocks, labels.ranks(), workers);
    listed = blocks.empty() ? 1 : static_cast<std::int64_t>(blocks.size());
}

}  // namespace quarnel
