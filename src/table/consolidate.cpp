#include "table/consolidate.h"

#include <algorithm>

namespace quarnel {

std::int64_t fill_address_gaps(BlockTable& table, TraceSink& trace) {
    const std::uint32_t broadcast = 4294967295u;  // 255.255.255.255
    // The broadcast block is added unless the block that the first ordering
    // of the run leaves last is labelled BROADCAST (see first_ordering.h):
    // among blocks of equal greatest start that sort decides which one. A
    // second 255.255.255.255 block added here is later removed as a
    // duplicate and counted among the removed overlapping blocks.
    if (!table.first_ordering_ends_in_broadcast) {
        table.blocks.push_back(Block{broadcast, broadcast, table.labels.intern("BROADCAST"), true});
        ++table.listed;
    }
    table.order_blocks(trace);

    // A gap block between two neighbours of the order keeps the order.
    const std::uint32_t gap_label = table.labels.intern("00");
    std::vector<Block> filled;
    filled.reserve(table.blocks.size());
    for (const Block& block : table.blocks) {
        if (!filled.empty() && std::uint64_t{filled.back().end} + 1 < block.start)
            filled.push_back(Block{filled.back().end + 1, block.start - 1, gap_label, true});
        filled.push_back(block);
    }
    const auto gaps = static_cast<std::int64_t>(filled.size() - table.blocks.size());
    // The table has always made room for gap blocks eleven at a time.
    table.listed = static_cast<std::int64_t>(table.blocks.size()) + (gaps + 10) / 11 * 11;
    table.blocks.swap(filled);
    return gaps;
}

std::int64_t remove_overlaps(BlockTable& table, TraceSink& trace) {
    trace.trace("Looking for address block overlap");
    auto show = [&](const char* what, const Block& block) {
        if (trace.on()) trace.trace(what + trace.outside(block_record_text(block, table.labels)));
    };
    std::vector<Block> kept;
    kept.reserve(table.blocks.size());
    std::int64_t removed = 0;
    // A block right after an enclosed one is measured against the last kept
    // block, but is not taken for its duplicate.
    bool after_enclosed = false;
    for (Block block : table.blocks) {
        if (kept.empty()) {
            kept.push_back(block);
            continue;
        }
        Block& last = kept.back();
        if (!after_enclosed && block.same_block(last)) {
            show("Removed duplicate block ", block);
            // The copy that stays holds the addresses of both.
            last.added = last.added && block.added;
            ++removed;
            continue;
        }
        const std::uint64_t bound = std::uint64_t{last.end} + 1;
        after_enclosed = false;
        if (block.start >= bound) {
            kept.push_back(block);
        } else if (block.end < bound) {
            show("Removed overlap block ", block);
            after_enclosed = true;
            ++removed;
        } else {
            block.start = static_cast<std::uint32_t>(bound);
            // A clipped block keeps the label as shown, not what follows a "|" in it.
            block.label = table.labels.shown(block.label);
            show("Clipped block to ", block);
            kept.push_back(block);
        }
    }
    table.blocks.swap(kept);
    return removed;
}

bool is_reserved_label(std::string_view label) {
    static const std::string_view kReserved[] = {"PRIVATE", "LOCAL", "BROADCAST", "TEST",
                                                 "LOOPBACK", "00", "RESERVED"};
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

std::int64_t merge_same_country(BlockTable& table, TraceSink& trace, CountryCodeList& countries) {
    trace.trace("Looking for contiguous address blocks for same country");
    LabelPool& labels = table.labels;
    std::vector<bool> collected;
    std::vector<Block>& blocks = table.blocks;
    std::size_t kept = 0;
    for (const Block& block : blocks) {
        // Labels compare and are listed as shown.
        const std::uint32_t label = labels.shown(block.label);
        if (collected.size() <= label) collected.resize(labels.size(), false);
        if (!collected[label]) {
            collected[label] = true;
            countries.collect(labels.name(label));
        }
        if (kept > 0) {
            Block& below = blocks[kept - 1];
            if (labels.shown(below.label) == label && std::uint64_t{below.end} + 1 == block.start) {
                below.end = block.end;
                below.label = label;
                // A block made of an input block and an added one holds input addresses.
                below.added = below.added && block.added;
                continue;
            }
        }
        blocks[kept++] = block;
    }
    const auto merges = static_cast<std::int64_t>(blocks.size() - kept);
    blocks.resize(kept);
    return merges;
}

}  // namespace quarnel
