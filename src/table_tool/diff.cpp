/*
 * Finds where two tables give an address different labels and turns the result into text. One
 * template does the walk for both address widths: a cursor per table moves through its sorted
 * blocks, and each step covers the longest stretch on which neither table changes its answer. The
 * changes hold views into the labels of the tables, so both tables must outlive the change list.
 * The text functions only read that list; IPv4 counts fit in 64 bits, while IPv6 counts go through
 * a wider counter.
 */
#include "table_tool/diff.h"

#include <algorithm>
#include <map>

#include "table_tool/dotted_quad.h"

namespace quarnel::table_tool {
namespace {

// Walks one table's blocks along the address space.
template <typename Block>
class Cursor {
public:
    using Address = decltype(Block::first);
    // The highest address, all bits set; adding 1 to it would wrap to 0.
    static constexpr Address kLast = ~Address(0);

    Cursor(const LoadedTable& table, const std::vector<Block>& blocks) : table_(table), blocks_(blocks) {}

    // Moves on to the block that holds or follows `address`.
    void seek(Address address) {
        while (next_ < blocks_.size() && blocks_[next_].last < address) ++next_;
    }
    // The label at `address`, nothing outside every block.
    std::optional<std::string_view> label_at(Address address) const {
        // After seek() the block at next_ ends at or after the address, so a start beyond the
        // address means that the address lies in a gap.
        if (next_ == blocks_.size() || blocks_[next_].first > address) return std::nullopt;
        return table_.labels[blocks_[next_].label];
    }
    // The last address from `address` on with the same label_at.
    Address run_end(Address address) const {
        if (next_ == blocks_.size()) return kLast;
        const Block& block = blocks_[next_];
        // In a gap the run stops just before the next block. That block starts above `address`, so
        // first - 1 cannot wrap below 0.
        return block.first > address ? block.first - 1 : block.last;
    }

private:
    const LoadedTable& table_;
    const std::vector<Block>& blocks_;
    // Only ever grows, so seek() needs rising addresses, and label_at() and run_end() answer for
    // the address sought last.
    std::size_t next_ = 0;
};

template <typename Block>
std::vector<BasicLabelChange<typename Cursor<Block>::Address>> diff_of(const LoadedTable& old_table,
                                                                       const std::vector<Block>& old_blocks,
                                                                       const LoadedTable& new_table,
                                                                       const std::vector<Block>& new_blocks) {
    using Address = typename Cursor<Block>::Address;
    using Change = BasicLabelChange<Address>;
    std::vector<Change> changes;
    Cursor<Block> old_cursor(old_table, old_blocks), new_cursor(new_table, new_blocks);
    for (Address at = 0;;) {
        old_cursor.seek(at);
        new_cursor.seek(at);
        const Address end = std::min(old_cursor.run_end(at), new_cursor.run_end(at));
        std::optional<std::string_view> old_label = old_cursor.label_at(at), new_label = new_cursor.label_at(at);
        // An optional without a value differs from one holding an empty string, so an empty label
        // and no block count as a change.
        if (old_label != new_label) {
            Change* last = changes.empty() ? nullptr : &changes.back();
            if (last != nullptr && last->last + 1 == at && last->old_label == old_label && last->new_label == new_label)
                last->last = end;
            else
                changes.push_back(Change{at, end, old_label, new_label});
        }
        // Must come before the increment: past the highest address `at` would wrap to 0 and the
        // walk would start again.
        if (end == Cursor<Block>::kLast) break;
        at = end + 1;
    }
    return changes;
}

std::string_view shown(const std::optional<std::string_view>& label) {
    return label ? *label : "-";
}

// A number of IPv6 addresses, up to 2^128.
class AddressCount {
public:
    // Adds an inclusive range in two steps, because the size of the whole space, 2^128, does not
    // fit in low_. From zero, that range first gives 2^128 - 1, then the increment wraps low_ to 0
    // and sets carry_.
    void add(Address6 first, Address6 last) {
        const Address6 before = low_;
        low_ += last - first;
        if (low_ < before) carry_ = true;
        if (++low_ == 0) carry_ = true;
    }
    std::string text() const {
        if (carry_) return "340282366920938463463374607431768211456";  // 2^128: the count is at most that
        if (low_ == 0) return "0";
        std::string digits;
        // Digits come out lowest first, 256 as 6, 5, 2, and are turned round on return. Zero is
        // answered above because this loop would give no digits for it.
        for (Address6 rest = low_; rest != 0; rest /= 10)
            digits += static_cast<char>('0' + static_cast<int>(rest % 10));
        return std::string(digits.rbegin(), digits.rend());
    }

private:
    Address6 low_ = 0;
    bool carry_ = false;
};

// Widens before the arithmetic, so that the whole space gives 4294967295 - 0 + 1 = 4294967296
// instead of wrapping to 0.
std::uint64_t count_of(const LabelChange& change) {
    return std::uint64_t{change.last} - change.first + 1;
}

void append_change_range(std::string& out, const LabelChange& change) {
    append_range(out, change.first, change.last);
}
void append_change_range(std::string& out, const LabelChange6& change) {
    append_range6(out, change.first, change.last);
}

template <typename Change>
std::string lines_of_changes(const std::vector<Change>& changes) {
    std::string out;
    for (const Change& change : changes) {
        append_change_range(out, change);
        out += ' ';
        out += shown(change.old_label);
        out += " -> ";
        out += shown(change.new_label);
        out += '\n';
    }
    return out;
}

}  // namespace

std::vector<LabelChange> diff_tables(const LoadedTable& old_table, const LoadedTable& new_table) {
    return diff_of(old_table, old_table.blocks, new_table, new_table.blocks);
}

std::vector<LabelChange6> diff_tables6(const LoadedTable& old_table, const LoadedTable& new_table) {
    return diff_of(old_table, old_table.blocks6, new_table, new_table.blocks6);
}

std::uint64_t changed_addresses(const std::vector<LabelChange>& changes) {
    std::uint64_t total = 0;
    for (const LabelChange& change : changes) total += count_of(change);
    return total;
}

std::string change_lines(const std::vector<LabelChange>& changes) {
    return lines_of_changes(changes);
}

std::string change_lines(const std::vector<LabelChange6>& changes) {
    return lines_of_changes(changes);
}

std::string label_lines(const std::vector<LabelChange>& changes) {
    struct Moves {
        std::uint64_t gained = 0;
        std::uint64_t lost = 0;
    };
    std::map<std::string_view, Moves> by_label;
    // Each change counts once as a gain and once as a loss, so the gains over all labels add up to
    // the losses.
    for (const LabelChange& change : changes) {
        std::uint64_t count = count_of(change);
        by_label[shown(change.new_label)].gained += count;
        by_label[shown(change.old_label)].lost += count;
    }
    std::string out;
    for (const auto& [label, moves] : by_label) {
        out += label;
        out += " +" + std::to_string(moves.gained) + " -" + std::to_string(moves.lost) + "\n";
    }
    return out;
}

std::string label_lines(const std::vector<LabelChange6>& changes) {
    struct Moves {
        AddressCount gained;
        AddressCount lost;
    };
    std::map<std::string_view, Moves> by_label;
    for (const LabelChange6& change : changes) {
        by_label[shown(change.new_label)].gained.add(change.first, change.last);
        by_label[shown(change.old_label)].lost.add(change.first, change.last);
    }
    std::string out;
    for (const auto& [label, moves] : by_label) {
        out += label;
        out += " +" + moves.gained.text() + " -" + moves.lost.text() + "\n";
    }
    return out;
}

std::string summary_line(const std::vector<LabelChange>& changes) {
    return std::to_string(changed_addresses(changes)) + " addresses changed in " + std::to_string(changes.size()) +
           " ranges\n";
}

std::string summary_line(const std::vector<LabelChange6>& changes) {
    // The changes of one diff do not overlap, so their sum stays within the 2^128 that
    // AddressCount can print.
    AddressCount total;
    for (const LabelChange6& change : changes) total.add(change.first, change.last);
    return total.text() + " addresses changed in " + std::to_string(changes.size()) + " ranges\n";
}

}  // namespace quarnel::table_tool
