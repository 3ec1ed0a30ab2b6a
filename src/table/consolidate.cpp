#include "table/consolidate.h"

#include <algorithm>

#include "input/address.h"
#include "platform/byte_case.h"

namespace quarnel {
namespace {

std::string ten_digits(std::uint64_t value) {
    std::string text = std::to_string(value);
    if (text.size() < 10) text.insert(0, 10 - text.size(), '0');
    return text;
}

}  // namespace

std::int64_t fill_address_gaps(BlockTable& table, TraceSink& trace) {
    const std::uint32_t broadcast = dotted_to_number("255.255.255.255");
    auto& entries = table.entries;
    if (table.label_of(entries[static_cast<std::size_t>(table.last_index)]) != "BROADCAST") {
        ++table.last_index;
        table.grow_table(table.last_index);
        BlockEntry& end_block = entries[static_cast<std::size_t>(table.last_index)];
        end_block = table.make_record(broadcast, broadcast, table.labels.intern("BROADCAST"));
        end_block.added = 1;
    }
    table.scrub_and_sort(trace);

    const std::uint32_t gap_label = table.labels.intern("00");
    std::int64_t gaps = 0;
    for (std::int64_t i = table.last_index; i >= 1; --i) {
        std::uint64_t bound = static_cast<std::uint64_t>(table.end_of(entries[static_cast<std::size_t>(i - 1)])) + 1;
        std::uint32_t start = table.start_of(entries[static_cast<std::size_t>(i)]);
        if (bound < start) {
            ++table.last_index;
            if (table.last_index > table.upper_bound()) table.grow_table(table.last_index + 10);
            BlockEntry& gap = entries[static_cast<std::size_t>(table.last_index)];
            gap = table.make_record(static_cast<std::uint32_t>(bound), start - 1, gap_label);
            gap.added = 1;
            ++gaps;
        }
    }
    return gaps;
}

std::int64_t remove_overlaps(BlockTable& table, TraceSink& trace) {
    trace.trace("Looking for address block overlap");
    auto& entries = table.entries;
    const std::int64_t last = table.last_index;
    std::int64_t removed = 0;
    std::int64_t predecessor = -1;  // the nearest entry before i that is not empty
    bool walk_over = false;
    for (std::int64_t i = 0; i <= last && !walk_over; ++i) {
        if (entries[static_cast<std::size_t>(i)].empty()) continue;
        if (predecessor < 0) {
            predecessor = i;
            continue;
        }
        BlockEntry& before = entries[static_cast<std::size_t>(predecessor)];
        if (table.same_text(entries[static_cast<std::size_t>(i)], before)) {
            trace.trace("Removed duplicate block " + trace.outside(table.text(entries[static_cast<std::size_t>(i)])));
            // The copy that stays holds the addresses of both.
            before.added &= entries[static_cast<std::size_t>(i)].added;
            entries[static_cast<std::size_t>(i)] = BlockEntry{};
            ++removed;
            continue;
        }
        // Every entry that starts below the bound is measured against the
        // same predecessor, until one does not overlap or reaches past it.
        const std::uint64_t bound = static_cast<std::uint64_t>(table.end_of(before)) + 1;
        for (;;) {
            BlockEntry& current = entries[static_cast<std::size_t>(i)];
            if (table.start_of(current) >= bound) break;
            if (table.end_of(current) < bound) {
                trace.trace("Removed overlap block " + trace.outside(table.text(current)));
                current = BlockEntry{};
                ++removed;
                do ++i;
                while (i <= last && entries[static_cast<std::size_t>(i)].empty());
                if (i > last) {
                    walk_over = true;
                    break;
                }
                continue;
            }
            if (current.record()) {
                current.start = static_cast<std::uint32_t>(bound);
            } else {
                const std::uint32_t added = current.added;
                current = table.make_entry(ten_digits(bound) + "|" + table.field_text(current, 2) + "|" +
                                           table.field_text(current, 3));
                current.added = added;
            }
            trace.trace("Clipped block to " + trace.outside(table.text(current)));
            break;
        }
        predecessor = i;
    }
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
    auto& entries = table.entries;
    std::vector<bool> collected;
    auto collect = [&](std::uint32_t id) {
        if (collected.size() <= id) collected.resize(table.labels.size() + 16, false);
        if (!collected[id]) {
            collected[id] = true;
            countries.collect(table.labels.name(id));
        }
    };
    std::int64_t merges = 0;
    // The lower neighbour of an entry is the nearest entry below it that is
    // not empty: the entries that overlap removal emptied stand between no
    // two blocks. Each empty entry is stepped over once.
    for (std::int64_t i = table.last_index; i >= 1; --i) {
        BlockEntry& entry = entries[static_cast<std::size_t>(i)];
        if (entry.empty()) continue;
        std::int64_t below_index = i - 1;
        while (below_index > 0 && entries[static_cast<std::size_t>(below_index)].empty()) --below_index;
        BlockEntry& below = entries[static_cast<std::size_t>(below_index)];
        std::uint32_t label = entry.record() ? table.labels.upper(entry.label)
                                             : table.labels.intern(to_upper(table.label_of(entry)));
        collect(label);
        if (below.empty()) continue;
        const std::uint32_t start = table.start_of(entry);
        bool same_label = below.record() ? below.label == label : table.label_of(below) == table.labels.name(label);
        if (!same_label) continue;
        // The neighbour's end is the number its text spells, not reduced to
        // 32 bits: "4294967296" is not followed by 1, nor "98.6" by 100.
        double below_end = below.record() ? below.end : read_number(table.field_text(below, 2));
        if (below_end + 1 != start) continue;
        // A block made of an input block and an added one holds input addresses.
        const std::uint32_t added = below.added & entry.added;
        if (entry.record() && below.record()) {
            below.end = entry.end;
            below.label = label;
        } else {
            below = table.make_entry(table.field_text(below, 1) + "|" + table.field_text(entry, 2) + "|" +
                                     table.labels.name(label));
        }
        below.added = added;
        entry = BlockEntry{};
        ++merges;
    }
    // The lowest entry is only ever the lower neighbour of a join, but its
    // label belongs in the list like every other.
    const BlockEntry& lowest = entries[0];
    if (!lowest.empty())
        collect(lowest.record() ? table.labels.upper(lowest.label) : table.labels.intern(to_upper(table.label_of(lowest))));

    return merges;
}

}  // namespace quarnel
