#include "table_tool/diff.h"

#include <map>

#include "table_tool/dotted_quad.h"

namespace quarnel::table_tool {
namespace {

constexpr std::uint64_t kAddressEnd = std::uint64_t{1} << 32;

// Walks one table's blocks along the address space.
class Cursor {
public:
    explicit Cursor(const LoadedTable& table) : table_(table) {}

    // Moves on to the block that holds or follows `address`.
    void seek(std::uint64_t address) {
        while (next_ < table_.blocks.size() && table_.blocks[next_].last < address) ++next_;
    }
    // The label at `address`, nothing outside every block.
    std::optional<std::string_view> label_at(std::uint64_t address) const {
        if (next_ == table_.blocks.size() || table_.blocks[next_].first > address) return std::nullopt;
        return table_.labels[table_.blocks[next_].label];
    }
    // The last address from `address` on with the same label_at.
    std::uint64_t run_end(std::uint64_t address) const {
        if (next_ == table_.blocks.size()) return kAddressEnd - 1;
        const TableBlock& block = table_.blocks[next_];
        return block.first > address ? block.first - std::uint64_t{1} : block.last;
    }

private:
    const LoadedTable& table_;
    std::size_t next_ = 0;
};

std::string_view shown(const std::optional<std::string_view>& label) {
    return label ? *label : "-";
}

}  // namespace

std::vector<LabelChange> diff_tables(const LoadedTable& old_table, const LoadedTable& new_table) {
    std::vector<LabelChange> changes;
    Cursor old_cursor(old_table), new_cursor(new_table);
    for (std::uint64_t at = 0; at < kAddressEnd;) {
        old_cursor.seek(at);
        new_cursor.seek(at);
        std::uint64_t end = std::min(old_cursor.run_end(at), new_cursor.run_end(at));
        std::optional<std::string_view> old_label = old_cursor.label_at(at), new_label = new_cursor.label_at(at);
        if (old_label != new_label) {
            LabelChange* last = changes.empty() ? nullptr : &changes.back();
            if (last != nullptr && last->last + std::uint64_t{1} == at && last->old_label == old_label &&
                last->new_label == new_label)
                last->last = static_cast<std::uint32_t>(end);
            else
                changes.push_back(
                    LabelChange{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(end), old_label, new_label});
        }
        at = end + 1;
    }
    return changes;
}

std::uint64_t changed_addresses(const std::vector<LabelChange>& changes) {
    std::uint64_t total = 0;
    for (const LabelChange& change : changes) total += std::uint64_t{change.last} - change.first + 1;
    return total;
}

std::string change_lines(const std::vector<LabelChange>& changes) {
    std::string out;
    for (const LabelChange& change : changes) {
        append_range(out, change.first, change.last);
        out += ' ';
        out += shown(change.old_label);
        out += " -> ";
        out += shown(change.new_label);
        out += '\n';
    }
    return out;
}

std::string label_lines(const std::vector<LabelChange>& changes) {
    struct Moves {
        std::uint64_t gained = 0;
        std::uint64_t lost = 0;
    };
    std::map<std::string_view, Moves> by_label;
    for (const LabelChange& change : changes) {
        std::uint64_t count = std::uint64_t{change.last} - change.first + 1;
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

std::string summary_line(const std::vector<LabelChange>& changes) {
    return std::to_string(changed_addresses(changes)) + " addresses changed in " + std::to_string(changes.size()) +
           " ranges\n";
}

}  // namespace quarnel::table_tool
