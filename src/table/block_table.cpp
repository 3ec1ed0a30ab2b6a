#include "table/block_table.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <stdexcept>

#include "console/number_form.h"
#include "input/block_record.h"
#include "table/first_ordering.h"

namespace quarnel {
namespace {

std::uint64_t hash_label(std::string_view label) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : label) h = (h ^ c) * 1099511628211ull;
    return h;
}

// Ten digits at `p`, as a number; false when a byte is not a digit or the
// value does not fit 32 bits.
bool read_ten_digits(const char* p, std::uint32_t& value) {
    std::uint64_t v = 0;
    for (int k = 0; k < 10; ++k) {
        unsigned d = static_cast<unsigned char>(p[k]) - '0';
        if (d > 9) return false;
        v = v * 10 + d;
    }
    if (v > 0xFFFFFFFFull) return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

}  // namespace

LabelPool::LabelPool() {
    names_.emplace_back();
    rehash(64);
}

void LabelPool::rehash(std::size_t slot_count) {
    slots_.assign(slot_count, 0);
    for (std::uint32_t id = 0; id < names_.size(); ++id) {
        std::size_t slot = hash_label(names_[id]) & (slot_count - 1);
        while (slots_[slot] != 0) slot = (slot + 1) & (slot_count - 1);
        slots_[slot] = id + 1;
    }
}

std::uint32_t LabelPool::intern(std::string_view label) {
    // Neighbouring records mostly share their label.
    if (names_[last_] == label) return last_;
    std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash_label(label) & mask;
    while (slots_[slot] != 0) {
        if (names_[slots_[slot] - 1] == label) return last_ = slots_[slot] - 1;
        slot = (slot + 1) & mask;
    }
    auto id = static_cast<std::uint32_t>(names_.size());
    names_.emplace_back(label);
    slots_[slot] = id + 1;
    last_ = id;
    ranks_.clear();
    if (names_.size() * 2 > slots_.size()) rehash(slots_.size() * 2);
    return id;
}

const std::vector<std::uint32_t>& LabelPool::ranks() {
    if (ranks_.size() != names_.size()) {
        std::vector<std::uint32_t> order(names_.size());
        std::iota(order.begin(), order.end(), 0u);
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return names_[a] < names_[b]; });
        ranks_.assign(names_.size(), 0);
        for (std::uint32_t r = 0; r < order.size(); ++r) ranks_[order[r]] = r;
    }
    return ranks_;
}

std::uint32_t LabelPool::shown(std::uint32_t id) {
    if (shown_.size() <= id) shown_.resize(names_.size(), 0);
    if (shown_[id] == 0) {
        const std::size_t bar = names_[id].find('|');
        const std::uint32_t cut = bar == std::string::npos ? id : intern(std::string_view(names_[id]).substr(0, bar));
        if (shown_.size() <= id) shown_.resize(names_.size(), 0);
        shown_[id] = cut + 1;
    }
    return shown_[id] - 1;
}

std::string block_record_text(const Block& block, const LabelPool& labels) {
    std::string text;
    append_block_record(text, block.start, block.end, labels.name(block.label));
    return text;
}

void BlockTable::load_block_table(std::string_view text, TraceSink& trace, std::size_t added_records) {
    load_block_table(std::vector<std::string_view>{text}, trace, added_records);
}

void BlockTable::load_block_table(const std::vector<std::string_view>& texts, TraceSink& trace,
                                  std::size_t added_records) {
    trace.trace("Parsing geo chunk");
    blocks.clear();
    std::size_t total = 0;
    for (std::string_view text : texts) total += text.size();
    blocks.reserve(total / 24 + 1);
    bool last_piece_empty = true;  // the records so far end in CR LF (or there are none)
    for (std::string_view text : texts) {
        const char* data = text.data();
        const std::size_t size = text.size();
        std::size_t begin = 0;
        while (begin < size) {
            // Every record is ten digits, "|", ten digits, "|", a label
            // without CR or LF, then CR LF; the last may lack its line end.
            Block block;
            const bool shaped = size - begin >= 22 && data[begin + 10] == '|' && data[begin + 21] == '|' &&
                                read_ten_digits(data + begin, block.start) &&
                                read_ten_digits(data + begin + 11, block.end);
            std::size_t label_end = begin + 22;
            while (shaped && label_end < size && data[label_end] != '\r' && data[label_end] != '\n') ++label_end;
            const bool line_end = label_end + 1 < size && data[label_end] == '\r' && data[label_end + 1] == '\n';
            if (!shaped || (label_end < size && !line_end))
                throw std::invalid_argument("not a block record: " + std::string(text.substr(begin, 40)));
            block.label = labels.intern(text.substr(begin + 22, label_end - begin - 22));
            block.added = blocks.size() < added_records;
            blocks.push_back(block);
            begin = label_end + (line_end ? 2 : 0);
            last_piece_empty = line_end;
        }
    }
    // The text's pieces between CR LF, the last one empty when the text ends
    // in CR LF, and one empty entry after them: what the first ordering sorts.
    const std::size_t pieces = blocks.size() + (last_piece_empty ? 1 : 0);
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

namespace {

// More ascending runs than this are sorted rather than merged.
constexpr std::size_t kMaxRuns = 64;

}  // namespace

void BlockTable::order_blocks(TraceSink& trace) {
    trace.trace("Scrubbing and sorting list with " + plain_number(static_cast<double>(listed)) + " records");
    const std::vector<std::uint32_t>& rank = labels.ranks();
    auto less = [&rank](const Block& a, const Block& b) {
        if (a.start != b.start) return a.start < b.start;
        if (a.end != b.end) return a.end < b.end;
        if (a.label != b.label) return rank[a.label] < rank[b.label];
        return a.added < b.added;
    };
    // Each input file's blocks come mostly in order: a few ascending runs
    // are merged, anything else is sorted outright.
    std::vector<std::size_t> runs{0};
    for (std::size_t k = 1; k < blocks.size() && runs.size() <= kMaxRuns; ++k)
        if (less(blocks[k], blocks[k - 1])) runs.push_back(k);
    if (runs.size() > kMaxRuns) {
        std::sort(blocks.begin(), blocks.end(), less);
    } else if (runs.size() > 1) {
        runs.push_back(blocks.size());
        std::vector<Block> merged(blocks.size());
        while (runs.size() > 2) {
            std::vector<std::size_t> next{0};
            for (std::size_t r = 0; r + 1 < runs.size(); r += 2) {
                std::size_t stop = r + 2 < runs.size() ? runs[r + 2] : runs[r + 1];
                std::merge(blocks.begin() + static_cast<std::ptrdiff_t>(runs[r]),
                           blocks.begin() + static_cast<std::ptrdiff_t>(runs[r + 1]),
                           blocks.begin() + static_cast<std::ptrdiff_t>(runs[r + 1]),
                           blocks.begin() + static_cast<std::ptrdiff_t>(stop),
                           merged.begin() + static_cast<std::ptrdiff_t>(runs[r]), less);
                next.push_back(stop);
            }
            blocks.swap(merged);
            runs.swap(next);
        }
    }
    listed = blocks.empty() ? 1 : static_cast<std::int64_t>(blocks.size());
}

}  // namespace quarnel
