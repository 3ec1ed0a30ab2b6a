#pragma once

// The block table: the working set of the consolidation steps, one plain
// block per address range, in one vector.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/trace.h"

namespace quarnel {

// Labels, each stored once under a stable id; id 0 is the empty label.
class LabelPool {
public:
    LabelPool();
    std::uint32_t intern(std::string_view label);
    const std::string& name(std::uint32_t id) const { return names_[id]; }
    std::size_t size() const { return names_.size(); }
    // rank(a) < rank(b) exactly when name(a) sorts before name(b).
    const std::vector<std::uint32_t>& ranks();
    // The label as GEOLOC.DAT shows it: its text up to a "|" it may hold
    // (a GeoLite2 country code can), as the table's third field.
    std::uint32_t shown(std::uint32_t id);

private:
    void rehash(std::size_t slot_count);
    std::vector<std::string> names_;
    std::vector<std::uint32_t> slots_;  // id + 1, 0 = free
    std::vector<std::uint32_t> ranks_;
    std::vector<std::uint32_t> shown_;  // id + 1, 0 = not known yet
    std::uint32_t last_ = 0;            // the id interned last
};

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

struct BlockTable {
    std::vector<Block> blocks;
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

    // Loads the block records of the run, each "start|end|label" in ten
    // digits and ended by CR LF, in order; the first `added_records` are
    // blocks the run added itself. A label is the rest of its record, "|"
    // included: blocks order by their whole record text.
    void load_block_table(std::string_view text, TraceSink& trace, std::size_t added_records = 0);
    // The same for the records held in several texts, one after the other.
    void load_block_table(const std::vector<std::string_view>& texts, TraceSink& trace, std::size_t added_records = 0);

    // Orders the blocks by (start, end, label bytes), an input block before
    // an equal added one.
    void order_blocks(TraceSink& trace);

    // The blocks that hold addresses from the input files.
    std::int64_t input_block_count() const;
};

// A block's ten-digit record form "start|end|label", as the traces show it.
std::string block_record_text(const Block& block, const LabelPool& labels);

}  // namespace quarnel
