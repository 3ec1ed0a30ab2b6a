#include "table/consolidate.h"

#include <algorithm>

namespace quarnel {

std::int64_t fill_address_gaps(BlockTable& table, TraceSink& trace, Workers& workers) {
    const std::uint32_t broadcast = 4294967295u;  // 255.255.255.255
    // The broadcast block is added unless the block that the first ordering
    // of the run leaves last is labelled BROADCAST (see first_ordering.h):
    // among blocks of equal greatest start that sort decides which one. A
    // second 255.255.255.255 block added here is later removed as a
    // duplicate and counted among the removed overlapping blocks.
    const bool add_broadcast = !table.first_ordering_ends_in_broadcast;
    const Block top{broadcast, broadcast, table.labels.intern("BROADCAST"), true};
    if (add_broadcast) ++table.listed;
    table.order_blocks(trace, workers);

    // The filled table is written into fresh memory on the workers, the broadcast
    // block where the order puts it: after every block but those of its span
    // whose label sorts after BROADCAST. A gap block between two neighbours
    // of the order keeps the order.
    const FreshArray<Block>& blocks = table.blocks;
    std::size_t top_at = blocks.size();
    if (add_broadcast) {
        const std::vector<std::uint32_t>& rank = table.labels.ranks();
        while (top_at > 0 && blocks[top_at - 1].start == broadcast && blocks[top_at - 1].end == broadcast &&
               rank[blocks[top_at - 1].label] > rank[top.label])
            --top_at;
    }
    const std::size_t count = blocks.size() + (add_broadcast ? 1 : 0);
    auto block_at = [&](std::size_t k) -> const Block& {
        return !add_broadcast || k < top_at ? blocks[k] : k == top_at ? top : blocks[k - 1];
    };
    auto gap_below = [&](std::size_t k) { return k > 0 && std::uint64_t{block_at(k - 1).end} + 1 < block_at(k).start; };

    const std::size_t pieces = parts_for(count, workers);
    auto piece_begin = [&](std::size_t p) { return count * p / pieces; };
    std::vector<std::size_t> gaps_before(pieces + 1, 0);  // the gaps of the pieces before each one, once summed
    workers.share_out(pieces, [&](std::size_t p) {
        for (std::size_t k = piece_begin(p); k < piece_begin(p + 1); ++k) gaps_before[p + 1] += gap_below(k);
    });
    for (std::size_t p = 0; p < pieces; ++p) gaps_before[p + 1] += gaps_before[p];
    const std::size_t gap_count = gaps_before[pieces];

    const std::uint32_t gap_label = table.labels.intern("00");
    FreshArray<Block> filled = FreshArray<Block>::uninitialised(count + gap_count);
    workers.share_out(pieces, [&](std::size_t p) {
        Block* out = filled.data() + piece_begin(p) + gaps_before[p];
        for (std::size_t k = piece_begin(p); k < piece_begin(p + 1); ++k) {
            const Block& block = block_at(k);
            if (gap_below(k)) *out++ = Block{block_at(k - 1).end + 1, block.start - 1, gap_label, true};
            *out++ = block;
        }
    });
    table.blocks.swap(filled);
    const auto gaps = static_cast<std::int64_t>(gap_count);
    // The table has always made room for gap blocks eleven at a time.
    table.listed = static_cast<std::int64_t>(count) + (gaps + 10) / 11 * 11;
    return gaps;
}

namespace {

// Makes the blocks of [begin, end) disjoint in one forward pass, writing the
// blocks that stay from `begin` on, and returns their end. The first block
// starts past every block before `begin`, so the pass needs nothing of
// them. `shown(id)` gives the label that a clipped block takes; `show` is
// told of each change.
template <typename Shown, typename Show>
Block* drop_overlaps(Block* begin, Block* end, Shown&& shown, Show&& show) {
    Block* kept = begin;
    std::int64_t covered = -1;  // the end of the last kept block, the greatest end so far
    // A block right after an enclosed one is measured against the last kept
    // block, but is not taken for its duplicate.
    bool after_enclosed = false;
    for (Block* at = begin; at != end; ++at) {
        Block block = *at;
        if (block.start > covered) {  // past every block before it, the common case
            after_enclosed = false;
            covered = block.end;
            *kept++ = block;
            continue;
        }
        if (kept != begin && !after_enclosed && block.same_block(kept[-1])) {
            show("Removed duplicate block ", block);
            // The copy that stays holds the addresses of both.
            kept[-1].added = kept[-1].added && block.added;
            continue;
        }
        after_enclosed = block.end <= covered;
        if (after_enclosed) {
            show("Removed overlap block ", block);
            continue;
        }
        if (block.start <= covered) {
            block.start = static_cast<std::uint32_t>(covered + 1);
            // A clipped block keeps the label as shown, not what follows a "|" in it.
            block.label = shown(block.label);
            show("Clipped block to ", block);
        }
        covered = block.end;
        *kept++ = block;
    }
    return kept;
}

}  // namespace

std::int64_t remove_overlaps(BlockTable& table, TraceSink& trace, Workers& workers) {
    trace.trace("Looking for address block overlap");
    FreshArray<Block>& blocks = table.blocks;
    Block* const data = blocks.data();
    const std::size_t count = blocks.size();
    // Traced changes are told in the table's order, by one pass.
    const std::size_t parts = trace.on() ? 1 : parts_for(count, workers);
    Block* kept = data;
    if (parts == 1) {
        auto show = [&](const char* what, const Block& block) {
            if (trace.on()) trace.trace(what + trace.outside(block_record_text(block, table.labels)));
        };
        kept = drop_overlaps(
            data, data + count, [&](std::uint32_t id) { return table.labels.shown(id); }, show);
    } else {
        // The table is cut into parts, each passed over on its own from its
        // first block that starts past every block before it (past the
        // greatest end before it); the blocks up to there go with the pass
        // of the part before. That block is kept in one pass over the whole
        // table too, and nothing before it matters to the blocks after it.
        LabelPool& labels = table.labels;
        std::vector<std::uint32_t> shown;
        for (std::uint32_t id = 0; id < labels.size(); ++id) shown.push_back(labels.shown(id));
        auto bound = [&](std::size_t p) { return count * p / parts; };
        std::vector<std::int64_t> greatest_end(parts, -1);
        workers.share_out(parts, [&](std::size_t p) {
            std::int64_t greatest = -1;
            for (std::size_t k = bound(p); k < bound(p + 1); ++k)
                greatest = std::max<std::int64_t>(greatest, data[k].end);
            greatest_end[p] = greatest;
        });
        constexpr std::size_t kNone = static_cast<std::size_t>(-1);
        std::vector<std::size_t> first(parts + 1, kNone);
        first[0] = 0;
        first[parts] = count;
        workers.share_out(parts - 1, [&](std::size_t task) {
            const std::size_t p = task + 1;
            std::int64_t covered =
                *std::max_element(greatest_end.begin(), greatest_end.begin() + static_cast<std::ptrdiff_t>(p));
            for (std::size_t k = bound(p); k < bound(p + 1); ++k) {
                if (data[k].start > covered) {
                    first[p] = k;
                    return;
                }
                covered = std::max<std::int64_t>(covered, data[k].end);
            }
        });
        // A part without such a block is passed over by the pass before it.
        for (std::size_t p = parts - 1; p > 0; --p)
            if (first[p] == kNone) first[p] = first[p + 1];
        std::vector<Block*> stays(parts);
        workers.share_out(parts, [&](std::size_t p) {
            stays[p] = drop_overlaps(
                data + first[p], data + first[p + 1], [&](std::uint32_t id) { return shown[id]; },
                [](const char*, const Block&) {});
        });
        kept = stays[0];
        for (std::size_t p = 1; p < parts; ++p) {
            Block* from = data + first[p];
            kept = kept == from ? stays[p] : std::copy(from, stays[p], kept);
        }
    }
    const auto removed = static_cast<std::int64_t>(count - static_cast<std::size_t>(kept - data));
    blocks.resize(static_cast<std::size_t>(kept - data));
    return removed;
}

bool is_reserved_label(std::string_view label) {
    static const std::string_view kReserved[] = {"PRIVATE", "LOCAL", "BROADCAST", "TEST", "LOOPBACK", "00", "RESERVED"};
    return std::find(std::begin(kReserved), std::end(kReserved), label) != std::end(kReserved);
}

void CountryCodeList::collect(std::string_view label) {
    if (is_reserved_label(label)) return;
    if (std::find(codes_.begin(), codes_.end(), label) != codes_.end()) return;
    codes_.emplace_back(label);
}

std::string CountryCodeList::finished() const {
    std::vector<std::string> sorted;
    for (const std::string& code : codes_)
        if (!code.empty()) sorted.push_back(code);
    std::sort(sorted.begin(), sorted.end());
    std::string joined;
    for (std::size_t k = 0; k < sorted.size(); ++k) {
        if (k > 0) joined += ',';
        joined += sorted[k];
    }
    std::size_t first = joined.find_first_not_of(',');
    if (first == std::string::npos) return {};
    std::size_t last = joined.find_last_not_of(',');
    return joined.substr(first, last - first + 1);
}

std::int64_t CountryCodeList::count() const {
    // The items of the finished list as a reader of it sees them: a label
    // that holds a comma is more than one.
    std::string list = finished();
    std::int64_t items = 0;
    std::size_t begin = 0;
    for (;;) {
        std::size_t comma = list.find(',', begin);
        std::size_t end = comma == std::string::npos ? list.size() : comma;
        items += end > begin;
        if (comma == std::string::npos) return items;
        begin = comma + 1;
    }
}

namespace {

// Joins each run of neighbouring blocks of [begin, end) with one label as
// shown that follow each other without a gap, writing the blocks that stay
// from `begin` on, and marks their labels in `seen`. Returns the end of the
// blocks that stay.
Block* join_neighbours(Block* begin, Block* end, const std::uint32_t* shown, char* seen) {
    Block* kept = begin;
    Block below = *begin;  // the last block that stays, as it grows
    std::uint32_t below_label = shown[below.label];
    seen[below_label] = 1;
    for (const Block* at = begin + 1; at != end; ++at) {
        const Block block = *at;
        const std::uint32_t label = shown[block.label];
        seen[label] = 1;
        if (!join_same_country(below, below_label, block, label)) {
            *kept++ = below;
            below = block;
            below_label = label;
        }
    }
    *kept++ = below;
    return kept;
}

}  // namespace

std::int64_t merge_same_country(BlockTable& table, TraceSink& trace, CountryCodeList& countries, Workers& workers) {
    trace.trace("Looking for contiguous address blocks for same country");
    FreshArray<Block>& blocks = table.blocks;
    if (blocks.empty()) return 0;
    // Labels compare and are listed as shown; a label cut at its "|" holds
    // none, so the table's ids stop growing once each one's is known.
    LabelPool& labels = table.labels;
    std::vector<std::uint32_t> shown;
    for (std::uint32_t id = 0; id < labels.size(); ++id) shown.push_back(labels.shown(id));

    // Stretches of the table are joined on their own, then each one's first
    // block to the last block before it, as one pass would have joined them.
    const std::size_t count = blocks.size();
    const std::size_t stretches = parts_for(count, workers);
    std::vector<std::vector<char>> seen(stretches, std::vector<char>(labels.size(), 0));
    std::vector<Block*> stays(stretches);
    Block* const data = blocks.data();
    workers.share_out(stretches, [&](std::size_t s) {
        stays[s] = join_neighbours(data + count * s / stretches, data + count * (s + 1) / stretches, shown.data(),
                                   seen[s].data());
    });
    Block* kept = stays[0];
    for (std::size_t s = 1; s < stretches; ++s) {
        Block* from = data + count * s / stretches;
        Block& below = kept[-1];
        if (join_same_country(below, shown[below.label], *from, shown[from->label])) ++from;
        kept = kept == from ? stays[s] : std::copy(from, stays[s], kept);
    }

    // The finished list is sorted: the order the codes come in does not matter.
    for (std::uint32_t id = 0; id < labels.size(); ++id)
        if (std::any_of(seen.begin(), seen.end(), [id](const std::vector<char>& marks) { return marks[id] != 0; }))
            countries.collect(labels.name(id));
    const auto merges = static_cast<std::int64_t>(count - static_cast<std::size_t>(kept - data));
    blocks.resize(static_cast<std::size_t>(kept - data));
    return merges;
}

}  // namespace quarnel
