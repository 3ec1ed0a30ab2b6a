#include "table/block_table.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "console/number_form.h"
#include "input/address.h"
#include "platform/byte_case.h"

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

std::uint32_t LabelPool::upper(std::uint32_t id) {
    if (upper_.size() <= id) upper_.resize(names_.size(), 0);
    if (upper_[id] == 0) {
        std::string upper_name = to_upper(names_[id]);
        std::uint32_t upper_id = upper_name == names_[id] ? id : intern(upper_name);
        if (upper_.size() <= id) upper_.resize(names_.size(), 0);
        upper_[id] = upper_id + 1;
    }
    return upper_[id] - 1;
}

BlockTable::BlockTable() : entries(1) {}

void BlockTable::grow_table(std::int64_t new_upper_bound) {
    if (new_upper_bound > upper_bound()) entries.resize(static_cast<std::size_t>(new_upper_bound) + 1);
}

BlockEntry BlockTable::make_entry(std::string_view text) {
    BlockEntry entry;
    if (text.empty()) return entry;
    if (text.size() >= 22 && text[10] == '|' && text[21] == '|' && read_ten_digits(text.data(), entry.start) &&
        read_ten_digits(text.data() + 11, entry.end) &&
        text.find('|', 22) == std::string_view::npos) {
        entry.label = labels.intern(text.substr(22));
        entry.form = BlockEntry::kRecord;
        return entry;
    }
    entry = BlockEntry{};
    entry.form = static_cast<std::uint32_t>(texts_.size() + 2);
    texts_.emplace_back(text);
    return entry;
}

BlockEntry BlockTable::make_record(std::uint32_t start, std::uint32_t end, std::uint32_t label) const {
    return BlockEntry{start, end, label, BlockEntry::kRecord};
}

std::string BlockTable::text(const BlockEntry& entry) const {
    if (entry.empty()) return {};
    if (!entry.record()) return texts_[entry.form - 2];
    std::string result;
    result.reserve(24 + labels.name(entry.label).size());
    append_ten_digits(result, entry.start);
    result += '|';
    append_ten_digits(result, entry.end);
    result += '|';
    result += labels.name(entry.label);
    return result;
}

std::uint32_t BlockTable::start_of(const BlockEntry& entry) const {
    if (entry.record()) return entry.start;
    if (entry.empty()) return 0;
    return read_block_record(texts_[entry.form - 2]).start;
}

std::uint32_t BlockTable::end_of(const BlockEntry& entry) const {
    if (entry.record()) return entry.end;
    if (entry.empty()) return 0;
    return read_block_record(texts_[entry.form - 2]).end;
}

std::string_view BlockTable::label_of(const BlockEntry& entry) const {
    if (entry.record()) return labels.name(entry.label);
    if (entry.empty()) return {};
    return field(texts_[entry.form - 2], '|', 3);
}

std::string BlockTable::field_text(const BlockEntry& entry, int n) const {
    return std::string(field(text(entry), '|', n));
}

bool BlockTable::text_less(const BlockEntry& a, const BlockEntry& b) {
    if (a.empty() || b.empty()) return a.empty() && !b.empty();
    if (a.record() && b.record()) {
        if (a.start != b.start) return a.start < b.start;
        if (a.end != b.end) return a.end < b.end;
        const std::vector<std::uint32_t>& rank = labels.ranks();
        return rank[a.label] < rank[b.label];
    }
    return text(a) < text(b);
}

bool BlockTable::same_text(const BlockEntry& a, const BlockEntry& b) const {
    if (a.form != b.form && (a.record() || b.record() || a.empty() || b.empty())) return false;
    if (a.record()) return a.start == b.start && a.end == b.end && a.label == b.label;
    return text(a) == text(b);
}

void sort_ascending(std::vector<std::uint32_t>& keys, std::vector<std::uint32_t>& companion) {
    if (keys.size() < 2) return;
    // The pending ranges are kept on a list instead of the call stack; the
    // ranges are disjoint, so the order of sorting them does not matter.
    std::vector<std::pair<std::int64_t, std::int64_t>> pending;
    pending.emplace_back(0, static_cast<std::int64_t>(keys.size()) - 1);
    while (!pending.empty()) {
        auto [lo, hi] = pending.back();
        pending.pop_back();
        if (lo >= hi) continue;
        const std::uint32_t pivot = keys[static_cast<std::size_t>(lo + (hi - lo) / 2)];
        std::int64_t i = lo, j = hi;
        while (i <= j) {
            while (keys[static_cast<std::size_t>(i)] < pivot && i < hi) ++i;
            while (pivot < keys[static_cast<std::size_t>(j)] && j > lo) --j;
            if (i > j) break;
            if (i < j) {
                std::swap(keys[static_cast<std::size_t>(i)], keys[static_cast<std::size_t>(j)]);
                std::swap(companion[static_cast<std::size_t>(i)], companion[static_cast<std::size_t>(j)]);
            }
            ++i;
            --j;
        }
        if (lo < j) pending.emplace_back(lo, j);
        if (i < hi) pending.emplace_back(i, hi);
    }
}

void BlockTable::load_block_table(std::string_view text, TraceSink& trace, std::size_t added_records) {
    trace.trace("Parsing geo chunk");
    entries.clear();
    texts_.clear();
    entries.reserve(text.size() / 24 + 2);
    // One pass splits the text at CR LF and reads each piece; the greatest
    // start is noted on the way.
    std::uint32_t top = 0;
    std::size_t top_index = 0, top_count = 0;
    auto add = [&](std::string_view piece) {
        entries.push_back(make_entry(piece));
        std::uint32_t key = start_of(entries.back());
        if (entries.size() == 1 || key > top) {
            top = key;
            top_index = entries.size() - 1;
            top_count = 1;
        } else if (key == top) {
            ++top_count;
        }
    };
    std::size_t begin = 0, search = 0;
    const char* data = text.data();
    const std::size_t size = text.size();
    for (;;) {
        // A block record line as the converter writes it is taken in place;
        // its first CR LF is the one after its label.
        if (search == begin && size - begin >= 24 && data[begin + 10] == '|' && data[begin + 21] == '|') {
            std::size_t label_end = begin + 22;
            while (label_end < size && data[label_end] != '\r' && data[label_end] != '\n' && data[label_end] != '|')
                ++label_end;
            BlockEntry entry;
            if (label_end + 1 < size && data[label_end] == '\r' && data[label_end + 1] == '\n' &&
                read_ten_digits(data + begin, entry.start) && read_ten_digits(data + begin + 11, entry.end)) {
                entry.label = labels.intern(text.substr(begin + 22, label_end - begin - 22));
                entry.form = BlockEntry::kRecord;
                entries.push_back(entry);
                if (entries.size() == 1 || entry.start > top) {
                    top = entry.start;
                    top_index = entries.size() - 1;
                    top_count = 1;
                } else if (entry.start == top) {
                    ++top_count;
                }
                begin = search = label_end + 2;
                continue;
            }
        }
        const void* found = std::memchr(data + search, '\n', size - search);
        if (found == nullptr) break;
        std::size_t lf = static_cast<std::size_t>(static_cast<const char*>(found) - data);
        search = lf + 1;
        if (lf == begin || data[lf - 1] != '\r') continue;
        add(text.substr(begin, lf - 1 - begin));
        begin = lf + 1;
    }
    add(text.substr(begin));
    for (std::size_t k = 0; k < added_records && k < entries.size(); ++k) entries[k].added = 1;
    const auto count = static_cast<std::int64_t>(entries.size());
    entries.emplace_back();
    if (top == 0) ++top_count;  // the empty entry at the end has key 0 too
    last_index = count;
    trace.trace("Resizing table for " + plain_number(static_cast<double>(count)) + " records");
    trace.trace("Parsing data into table");

    trace.trace("Building sort table data");
    trace.trace("Sorting table data");
    // The greatest start ends at last_index; when several entries share it,
    // the sort's own rules decide which one.
    if (top_count > 1) {
        std::vector<std::uint32_t> keys(entries.size());
        for (std::size_t k = 0; k < entries.size(); ++k) keys[k] = start_of(entries[k]);
        std::vector<std::uint32_t> order(entries.size());
        std::iota(order.begin(), order.end(), 0u);
        sort_ascending(keys, order);
        top_index = order.back();
    }
    std::swap(entries[top_index], entries.back());
}

std::int64_t BlockTable::input_block_count() const {
    return std::count_if(entries.begin(), entries.end(), [](const BlockEntry& e) { return !e.empty() && !e.added; });
}

namespace {

// More ascending runs than this are sorted rather than merged.
constexpr std::size_t kMaxRuns = 64;

// Sorts block records by (start, end, label rank, added), least significant digit
// first, 16 bits at a time; each pass keeps the order of the one before.
void radix_sort_records(std::vector<BlockEntry>& entries, const std::vector<std::uint32_t>& rank) {
    std::vector<BlockEntry> buffer(entries.size());
    std::vector<std::uint32_t> counts(65537);
    auto pass = [&](auto digit_of) {
        std::fill(counts.begin(), counts.end(), 0);
        for (const BlockEntry& e : entries) ++counts[digit_of(e) + 1];
        if (counts[digit_of(entries.front()) + 1] == entries.size()) return;  // one digit only
        for (std::size_t d = 1; d < counts.size(); ++d) counts[d] += counts[d - 1];
        for (const BlockEntry& e : entries) buffer[counts[digit_of(e)]++] = e;
        entries.swap(buffer);
    };
    std::uint32_t max_rank = 0;
    bool any_added = false;
    for (const BlockEntry& e : entries) {
        max_rank = std::max(max_rank, rank[e.label]);
        any_added = any_added || e.added;
    }
    if (any_added) pass([](const BlockEntry& e) { return static_cast<std::uint32_t>(e.added); });
    pass([&](const BlockEntry& e) { return rank[e.label] & 0xFFFFu; });
    if (max_rank > 0xFFFF) pass([&](const BlockEntry& e) { return rank[e.label] >> 16; });
    pass([](const BlockEntry& e) { return e.end & 0xFFFFu; });
    pass([](const BlockEntry& e) { return e.end >> 16; });
    pass([](const BlockEntry& e) { return e.start & 0xFFFFu; });
    pass([](const BlockEntry& e) { return e.start >> 16; });
}

}  // namespace

void BlockTable::scrub_and_sort(TraceSink& trace) {
    trace.trace("Scrubbing and sorting list with " + plain_number(static_cast<double>(upper_bound())) + " records");
    entries.erase(std::remove_if(entries.begin(), entries.end(), [](const BlockEntry& e) { return e.empty(); }),
                  entries.end());
    const std::vector<std::uint32_t>& rank = labels.ranks();
    // Of two equal records an input block comes first, so that it is the
    // one that stays and overlap removal does not depend on their order.
    auto less = [this, &rank](const BlockEntry& a, const BlockEntry& b) {
        if (a.record() && b.record()) {
            if (a.start != b.start) return a.start < b.start;
            if (a.end != b.end) return a.end < b.end;
            if (a.label != b.label) return rank[a.label] < rank[b.label];
            return a.added < b.added;
        }
        return text_less(a, b);
    };
    // The staging file holds each input file's records mostly in order: a few
    // ascending runs are merged, anything else is sorted outright.
    std::vector<std::size_t> runs{0};
    for (std::size_t k = 1; k < entries.size() && runs.size() <= kMaxRuns; ++k)
        if (less(entries[k], entries[k - 1])) runs.push_back(k);
    if (runs.size() > kMaxRuns) {
        bool all_records = std::all_of(entries.begin(), entries.end(), [](const BlockEntry& e) { return e.record(); });
        if (all_records && entries.size() > 4096) radix_sort_records(entries, rank);
        else std::sort(entries.begin(), entries.end(), less);
    } else if (runs.size() > 1) {
        runs.push_back(entries.size());
        std::vector<BlockEntry> merged(entries.size());
        while (runs.size() > 2) {
            std::vector<std::size_t> next{0};
            for (std::size_t r = 0; r + 1 < runs.size(); r += 2) {
                std::size_t stop = r + 2 < runs.size() ? runs[r + 2] : runs[r + 1];
                std::merge(entries.begin() + static_cast<std::ptrdiff_t>(runs[r]),
                           entries.begin() + static_cast<std::ptrdiff_t>(runs[r + 1]),
                           entries.begin() + static_cast<std::ptrdiff_t>(runs[r + 1]),
                           entries.begin() + static_cast<std::ptrdiff_t>(stop),
                           merged.begin() + static_cast<std::ptrdiff_t>(runs[r]), less);
                next.push_back(stop);
            }
            entries.swap(merged);
            runs.swap(next);
        }
    }
    if (entries.empty()) entries.emplace_back();
    entries.emplace_back();
    last_index = upper_bound();
}

}  // namespace quarnel
