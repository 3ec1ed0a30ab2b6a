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

void BlockTable::load_block_table(const std::vector<const ConvertedBlocks*>& sets, TraceSink& trace, Workers& workers,
                                  std::size_t added_blocks) {
    trace.trace("Parsing geo chunk");
    // Each set's labels by their ids in the table's pool, and where its
    // blocks go.
    const SetLayout layout =
        SetLayout::of(sets, labels, workers, [](const ConvertedBlocks& set) { return set.size(); });
    // Whether each label shows as BROADCAST, known before the threads start.
    const std::uint32_t broadcast = labels.intern("BROADCAST");
    std::vector<char> shows_broadcast(labels.size());
    for (std::uint32_t id = 0; id < shows_broadcast.size(); ++id) shows_broadcast[id] = labels.shown(id) == broadcast;

    // Each stretch's greatest start, and whether blocks labelled BROADCAST
    // and others start there.
    struct Top {
        std::uint32_t start = 0;
        bool broadcast = false;
        bool other = false;
    };
    // The sets are copied on the workers when there are many blocks, in
    // stretches of about one worker's share of them, into fresh memory that
    // each stretch writes first.
    const std::vector<SetLayout::Stretch>& stretches = layout.stretches;
    const std::size_t total = layout.total();
    std::vector<Top> tops(stretches.size());
    blocks = FreshArray<Block>::uninitialised(total);
    auto copy = [&](std::size_t s) {
        const SetLayout::Stretch& stretch = stretches[s];
        const std::vector<std::uint32_t>& label = layout.label_of[stretch.set];
        const ConvertedBlock* in = sets[stretch.set]->blocks().data();
        std::size_t index = layout.first[stretch.set] + stretch.begin;
        Block* out = blocks.data() + index;
        Top top;
        for (std::size_t b = stretch.begin; b < stretch.end; ++b) {
            const ConvertedBlock& block = in[b];
            const std::uint32_t id = label[block.label];
            *out++ = Block{block.start, block.end, id, index++ < added_blocks};
            if (block.start > top.start) top = Top{block.start, false, false};
            if (block.start == top.start) (shows_broadcast[id] ? top.broadcast : top.other) = true;
        }
        tops[s] = top;
    };
    layout.copy(workers, copy);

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
    for (const Top& set_top : tops) top = std::max(top, set_top.start);
    bool top_broadcast = false, top_other = top == 0;
    for (const Top& set_top : tops) {
        if (set_top.start != top) continue;
        top_broadcast = top_broadcast || set_top.broadcast;
        top_other = top_other || set_top.other;
    }
    first_ordering_ends_in_broadcast = top_broadcast;
    if (top_broadcast && top_other) {
        std::vector<std::uint32_t> starts;
        starts.reserve(pieces + 1);
        for (const Block& block : blocks) starts.push_back(block.start);
        starts.resize(pieces + 1, 0);
        const std::size_t last = first_ordering_last(starts);
        first_ordering_ends_in_broadcast = last < blocks.size() && shows_broadcast[blocks[last].label];
    }
}

std::int64_t BlockTable::input_block_count(Workers& workers) const {
    const std::size_t pieces = parts_for(blocks.size(), workers);
    std::vector<std::int64_t> counts(pieces, 0);
    workers.share_out(pieces, [&](std::size_t p) {
        counts[p] = std::count_if(blocks.begin() + static_cast<std::ptrdiff_t>(blocks.size() * p / pieces),
                                  blocks.begin() + static_cast<std::ptrdiff_t>(blocks.size() * (p + 1) / pieces),
                                  [](const Block& b) { return !b.added; });
    });
    return std::accumulate(counts.begin(), counts.end(), std::int64_t{0});
}

void BlockTable::order_blocks(TraceSink& trace, Workers& workers) {
    trace.trace("Scrubbing and sorting list with " + plain_number(static_cast<double>(listed)) + " records");
    put_in_order(std::span<Block>(blocks.data(), blocks.size()), labels.ranks(), workers);
    listed = blocks.empty() ? 1 : static_cast<std::int64_t>(blocks.size());
}

void SetLayout::copy(Workers& workers, const std::function<void(std::size_t)>& copy_stretch) const {
    if (parts == 1) {
        for (std::size_t s = 0; s < stretches.size(); ++s) copy_stretch(s);
    } else {
        workers.share_out(stretches.size(), copy_stretch);
    }
}

}  // namespace quarnel
