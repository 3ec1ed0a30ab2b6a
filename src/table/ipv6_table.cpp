#include "table/ipv6_table.h"

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include "table/block_table.h"
#include "table/consolidate.h"

namespace quarnel {
namespace {

// The table's order: start, then end, then the whole label in byte order
// (`rank`, LabelPool::ranks()). Blocks equal in all of that are identical.
struct Before {
    const std::uint32_t* rank;
    bool operator()(const Block6& a, const Block6& b) const {
        if (a.start != b.start) return a.start < b.start;
        if (a.end != b.end) return a.end < b.end;
        return rank[a.label] < rank[b.label];
    }
};

// Each label's id as shown (LabelPool::shown), for every label of the pool;
// a label cut at its "|" holds none, so the pool stops growing here.
std::vector<std::uint32_t> shown_labels(LabelPool& labels) {
    std::vector<std::uint32_t> shown;
    for (std::uint32_t id = 0; id < labels.size(); ++id) shown.push_back(labels.shown(id));
    return shown;
}

using Range = std::pair<std::size_t, std::size_t>;

// Splits [range) of `blocks` in place into the blocks before a pivot taken
// from a sample of them and the rest.
std::pair<Range, Range> split(Block6* blocks, Range range, Before before) {
    const std::size_t length = range.second - range.first;
    if (length < 2) return {Range{range.first, range.first}, range};
    const std::size_t samples = std::min<std::size_t>(63, length);
    std::vector<Block6> sample;
    for (std::size_t k = 0; k < samples; ++k)
        sample.push_back(blocks[range.first + (2 * k + 1) * length / (2 * samples)]);
    std::nth_element(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(sample.size() / 2), sample.end(),
                     before);
    const Block6 pivot = sample[sample.size() / 2];
    Block6* middle = std::partition(blocks + range.first, blocks + range.second,
                                    [&](const Block6& block) { return before(block, pivot); });
    const auto at = static_cast<std::size_t>(middle - blocks);
    return {Range{range.first, at}, Range{at, range.second}};
}

}  // namespace

void order_ipv6_blocks(Ipv6Table& table, Workers& workers) {
    const Before before{table.labels.ranks().data()};
    std::vector<Block6>& blocks = table.blocks;
    const std::size_t n = blocks.size();
    if (n < 2) return;
    const std::size_t parts = parts_for(n, workers);
    auto begin = [&](std::size_t k) { return blocks.begin() + static_cast<std::ptrdiff_t>(k); };

    // Nothing to do for blocks in order already.
    std::vector<char> ordered(parts, 0);
    workers.share_out(parts, [&](std::size_t p) {
        const std::size_t from = std::max<std::size_t>(1, n * p / parts), to = n * (p + 1) / parts;
        ordered[p] = from >= to || std::is_sorted(begin(from - 1), begin(to), before);
    });
    if (std::all_of(ordered.begin(), ordered.end(), [](char ok) { return ok != 0; })) return;
    if (parts == 1) {
        std::sort(blocks.begin(), blocks.end(), before);
        return;
    }
    // Split in place into ranges, each holding blocks that all come before
    // those of the next, until there is a range for each worker; then each
    // range is sorted on its own.
    std::vector<Range> ranges{Range{0, n}};
    while (ranges.size() < parts) {
        std::vector<Range> halves(2 * ranges.size());
        workers.share_out(ranges.size(), [&](std::size_t r) {
            std::tie(halves[2 * r], halves[2 * r + 1]) = split(blocks.data(), ranges[r], before);
        });
        ranges = std::move(halves);
    }
    workers.share_out(ranges.size(),
                      [&](std::size_t r) { std::sort(begin(ranges[r].first), begin(ranges[r].second), before); });
}

void remove_ipv6_overlaps(Ipv6Table& table) {
    std::vector<Block6>& blocks = table.blocks;
    auto kept = blocks.begin();
    Address6 covered = 0;  // the end of the last kept block, the greatest end so far
    for (Block6 block : blocks) {
        if (kept == blocks.begin() || block.start > covered) {
            covered = block.end;
            *kept++ = block;
            continue;
        }
        // An exact duplicate of the last kept block ends where it does.
        if (block.end <= covered) continue;
        // A clipped block takes its label as shown when the neighbours are
        // merged, as every block does.
        block.start = covered + 1;
        covered = block.end;
        *kept++ = block;
    }
    blocks.erase(kept, blocks.end());
}

void merge_ipv6_neighbours(Ipv6Table& table) {
    LabelPool& labels = table.labels;
    const std::vector<std::uint32_t> shown = shown_labels(labels);
    std::vector<char> seen(labels.size(), 0);
    std::vector<Block6>& blocks = table.blocks;
    auto kept = blocks.begin();
    for (Block6 block : blocks) {
        block.label = shown[block.label];
        seen[block.label] = 1;
        if (kept != blocks.begin()) {
            Block6& below = kept[-1];
            // The top address has no address after it.
            if (below.label == block.label && below.end != kLastAddress6 && below.end + 1 == block.start) {
                below.end = block.end;
                continue;
            }
        }
        *kept++ = block;
    }
    blocks.erase(kept, blocks.end());

    CountryCodeList countries;
    for (std::uint32_t id = 0; id < labels.size(); ++id)
        if (seen[id] != 0) countries.collect(labels.name(id));
    table.country_codes = countries.finished();
    table.block_total = static_cast<std::int64_t>(blocks.size());
}

Ipv6Table build_ipv6_table(const std::vector<const ConvertedBlocks*>& sets, Workers& workers) {
    Ipv6Table table;
    // Copied in stretches of about one worker's share of the blocks.
    const SetLayout layout =
        SetLayout::of(sets, table.labels, workers, [](const ConvertedBlocks& set) { return set.size6(); });
    table.blocks.resize(layout.total());
    layout.copy(workers, [&](std::size_t s) {
        const SetLayout::Stretch& stretch = layout.stretches[s];
        const std::vector<std::uint32_t>& label = layout.label_of[stretch.set];
        const ConvertedBlock6* in = sets[stretch.set]->blocks6().data();
        Block6* out = table.blocks.data() + layout.first[stretch.set] + stretch.begin;
        for (std::size_t b = stretch.begin; b < stretch.end; ++b)
            *out++ = Block6{in[b].start, in[b].end, label[in[b].label]};
    });

    order_ipv6_blocks(table, workers);
    remove_ipv6_overlaps(table);
    merge_ipv6_neighbours(table);
    return table;
}

}  // namespace quarnel
