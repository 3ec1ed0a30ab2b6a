#pragma once

// The block table: the working set of the consolidation steps, one entry per
// block record, indexed from 0 to the upper bound.
//
// An entry is empty, a block record, or any other text. Block records (ten
// digits, "|", ten digits, "|", a label without "|") are held as numbers and
// a label id; for them the order (start, end, label bytes) is exactly the
// byte order of their texts. Any other text is kept as it is and compared as
// text, so every entry sorts and reads as its text would.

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
    // The id of the label upper-cased by the fixed byte table.
    std::uint32_t upper(std::uint32_t id);

private:
    void rehash(std::size_t slot_count);
    std::vector<std::string> names_;
    std::vector<std::uint32_t> slots_;  // id + 1, 0 = free
    std::vector<std::uint32_t> ranks_;
    std::vector<std::uint32_t> upper_;  // id + 1, 0 = not known yet
    std::uint32_t last_ = 0;            // the id interned last
};

struct BlockEntry {
    static constexpr std::uint32_t kEmpty = 0;
    static constexpr std::uint32_t kRecord = 1;  // forms from 2 on index the other texts

    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t label = 0;
    std::uint32_t form : 31 = kEmpty;
    // Set for the blocks that the run added itself (reserved blocks, gap
    // blocks): they hold no address from the input files.
    std::uint32_t added : 1 = 0;

    bool empty() const { return form == kEmpty; }
    bool record() const { return form == kRecord; }
};

class BlockTable {
public:
    BlockTable();  // one empty entry

    std::vector<BlockEntry> entries;  // indices 0 to upper_bound()
    // The index the steps treat as the last entry.
    std::int64_t last_index = 0;
    LabelPool labels;

    std::int64_t upper_bound() const { return static_cast<std::int64_t>(entries.size()) - 1; }
    // Enlarges the table to `new_upper_bound`; new entries are empty.
    void grow_table(std::int64_t new_upper_bound);

    // The entry for a text: a record when it is one, else the text itself.
    BlockEntry make_entry(std::string_view text);
    BlockEntry make_record(std::uint32_t start, std::uint32_t end, std::uint32_t label) const;
    // The entry's text.
    std::string text(const BlockEntry& entry) const;

    // Fields read as a block record is read: start and end through the
    // number reader into 32 bits, the label as field 3 (empty entries read
    // 0, 0 and "").
    std::uint32_t start_of(const BlockEntry& entry) const;
    std::uint32_t end_of(const BlockEntry& entry) const;
    std::string_view label_of(const BlockEntry& entry) const;
    // Field n of the entry's text, as text.
    std::string field_text(const BlockEntry& entry, int n) const;

    // Byte order of the entries' texts; the empty text sorts first.
    bool text_less(const BlockEntry& a, const BlockEntry& b);
    bool same_text(const BlockEntry& a, const BlockEntry& b) const;

    // Loads block records split at CR LF: as many entries as pieces, plus
    // one empty entry at the end; last_index is the upper bound. Of the
    // ordering by numeric start that follows only its last entry can be seen
    // by later steps (each of them starts from scrub_and_sort), so the entry
    // that ordering puts at last_index is the one moved there; the others
    // stay as they came. The first `added_records` pieces are blocks the
    // run added itself.
    void load_block_table(std::string_view text, TraceSink& trace, std::size_t added_records = 0);

    // The blocks that hold addresses from the input files.
    std::int64_t input_block_count() const;

    // Ascending text order, empty entries removed, one empty entry at the end
    // (two when no entry is left); last_index is the new upper bound.
    void scrub_and_sort(TraceSink& trace);

private:
    std::vector<std::string> texts_;
};

// The partition-exchange sort of the block table's first ordering, with its
// exact rules (middle element as pivot, equal keys stop both scans), which
// fix where equal keys end: sorts `keys` ascending and moves `companion`
// along with them.
void sort_ascending(std::vector<std::uint32_t>& keys, std::vector<std::uint32_t>& companion);

}  // namespace quarnel
