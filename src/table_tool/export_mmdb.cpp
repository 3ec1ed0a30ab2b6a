#include "table_tool/export_mmdb.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace quarnel::table_tool {
namespace {

// The data section's types, by their numbers in the format.
enum DataType : int {
    kString = 2,
    kUint16 = 5,
    kUint32 = 6,
    kMap = 7,
    kUint64 = 9,
    kArray = 11,
};

// A control byte with its type and size, and the bytes that extend them.
void append_control(std::string& out, int type, std::size_t size) {
    int type_bits = type <= 7 ? type << 5 : 0;
    int size_bits;
    std::string size_bytes;
    if (size < 29) {
        size_bits = static_cast<int>(size);
    } else if (size < 29 + 256) {
        size_bits = 29;
        size_bytes += static_cast<char>(size - 29);
    } else if (size < 285 + 65536) {
        size_bits = 30;
        size -= 285;
        size_bytes += static_cast<char>(size >> 8);
        size_bytes += static_cast<char>(size & 0xFF);
    } else {
        size_bits = 31;
        size -= 65821;
        size_bytes += static_cast<char>(size >> 16);
        size_bytes += static_cast<char>((size >> 8) & 0xFF);
        size_bytes += static_cast<char>(size & 0xFF);
    }
    out += static_cast<char>(type_bits | size_bits);
    if (type > 7) out += static_cast<char>(type - 7);
    out += size_bytes;
}

void append_string(std::string& out, std::string_view text) {
    append_control(out, kString, text.size());
    out += text;
}

// An unsigned number in as few bytes as it takes, most significant first.
void append_unsigned(std::string& out, int type, std::uint64_t value) {
    std::size_t bytes = 0;
    while (bytes < 8 && (value >> (8 * bytes)) != 0) ++bytes;
    append_control(out, type, bytes);
    for (std::size_t k = bytes; k > 0; --k) out += static_cast<char>((value >> (8 * (k - 1))) & 0xFF);
}

struct TreeRecord {
    enum Kind : std::uint8_t { empty, node, data };
    Kind kind = empty;
    std::uint32_t value = 0;  // the node's number, or the country
};

class SearchTree {
public:
    SearchTree() = default;
    // The tree of the table: the IPv6 blocks outside ::/96, and the IPv4
    // blocks under it.
    SearchTree(const ExportTable& table, Workers& workers) {
        std::vector<Ipv6Block> ipv6;
        for (Ipv6Block block : table.ipv6) {
            if (block.last < kIpv4Space) continue;
            block.first = std::max(block.first, kIpv4Space);
            ipv6.push_back(block);
        }
        // A block gives about as many nodes as it has prefixes; most have a few.
        nodes_.reserve(2 * (table.ipv4.size() + table.ipv6.size()) + 256);
        // The first node built is the root, node 0.
        TreeRecord top = build_shared(workers, ipv6.data(), ipv6.data() + ipv6.size(), 0, 0, kSharedLevels);
        if (top.kind != TreeRecord::node) nodes_.push_back({top, top});
        TreeRecord ipv4 =
            build_shared(workers, table.ipv4.data(), table.ipv4.data() + table.ipv4.size(), 0, 96, 96 + kSharedLevels);
        set_record(0, 96, ipv4);
    }

    // The record that the prefix of `length` bits at the top of `prefix` leads to.
    TreeRecord record_at(Address128 prefix, int length) const {
        TreeRecord record{TreeRecord::node, 0};
        for (int depth = 0; depth < length && record.kind == TreeRecord::node; ++depth)
            record = nodes_[record.value][bit(prefix, depth)];
        return record;
    }

    // Makes the prefix lead to `record`, whatever it led to before.
    void set_record(Address128 prefix, int length, TreeRecord record) {
        std::uint32_t node = 0;
        for (int depth = 0; depth + 1 < length; ++depth) {
            TreeRecord child = nodes_[node][bit(prefix, depth)];
            if (child.kind != TreeRecord::node) {
                auto added = static_cast<std::uint32_t>(nodes_.size());
                nodes_.push_back({child, child});
                nodes_[node][bit(prefix, depth)] = TreeRecord{TreeRecord::node, added};
                child = TreeRecord{TreeRecord::node, added};
            }
            node = child.value;
        }
        nodes_[node][bit(prefix, length - 1)] = record;
    }

    const std::vector<std::array<TreeRecord, 2>>& nodes() const { return nodes_; }

private:
    static constexpr Address128 kIpv4Space = Address128(1) << 32;

    static int bit(Address128 address, int depth) { return static_cast<int>((address >> (127 - depth)) & 1); }

    // The tree below this many levels is built in parts, on the workers.
    static constexpr int kSharedLevels = 7;

    // A part of the tree left to a worker: the prefix at `first` of
    // `depth` bits, and the record of `node` on `side` that leads to it.
    template <typename Block>
    struct Part {
        const Block* begin;
        const Block* end;
        Address128 first;
        int depth;
        std::uint32_t node;
        int side;
        TreeRecord top;
    };

    // As build(), but the prefixes of `cut` bits are built apart on the
    // workers, each into a tree of its own, and then appended in address
    // order: the nodes and their numbers do not depend on the threads.
    template <typename Block>
    TreeRecord build_shared(Workers& workers, const Block* begin, const Block* end, Address128 first, int depth,
                            int cut) {
        std::vector<Part<Block>> parts;
        TreeRecord top = build(begin, end, first, depth, cut, &parts);
        std::vector<std::unique_ptr<SearchTree>> trees(parts.size());
        workers.share_out(parts.size(), [&](std::size_t k) {
            Part<Block>& part = parts[k];
            trees[k] = std::make_unique<SearchTree>();
            part.top = trees[k]->build(part.begin, part.end, part.first, part.depth);
        });
        for (std::size_t k = 0; k < parts.size(); ++k) {
            const Part<Block>& part = parts[k];
            auto offset = static_cast<std::uint32_t>(nodes_.size());
            for (auto node : trees[k]->nodes_) {
                for (TreeRecord& record : node)
                    if (record.kind == TreeRecord::node) record.value += offset;
                nodes_.push_back(node);
            }
            trees[k].reset();
            TreeRecord record = part.top;
            if (record.kind == TreeRecord::node) record.value += offset;
            if (part.node == kNoNode) {
                top = record;
            } else {
                nodes_[part.node][part.side] = record;
            }
        }
        return top;
    }

    static constexpr std::uint32_t kNoNode = UINT32_MAX;

    // The record for the prefix of `depth` bits at `first`, of the blocks
    // from `begin` to `end`, all of which meet it.
    // With `parts`, the prefixes of `cut` bits are not built but left in
    // `parts`, to be built apart; their records stay empty until then.
    template <typename Block>
    TreeRecord build(const Block* begin, const Block* end, Address128 first, int depth, int cut = 129,
                     std::vector<Part<Block>>* parts = nullptr, std::uint32_t parent = kNoNode, int side = 0) {
        if (begin == end) return {};
        Address128 last = depth == 0 ? ~Address128(0) : first | ((Address128(1) << (128 - depth)) - 1);
        if (end - begin == 1 && begin->first <= first && begin->last >= last)
            return TreeRecord{TreeRecord::data, begin->country};
        if (parts != nullptr && depth == cut) {
            parts->push_back(Part<Block>{begin, end, first, depth, parent, side, {}});
            return {};
        }
        auto index = static_cast<std::uint32_t>(nodes_.size());
        nodes_.push_back({});
        Address128 middle = first | (Address128(1) << (127 - depth));
        const Block* upper =
            std::lower_bound(begin, end, middle, [](const Block& block, Address128 at) { return block.first < at; });
        const Block* upper_begin = upper != begin && (upper - 1)->last >= middle ? upper - 1 : upper;
        TreeRecord left = build(begin, upper, first, depth + 1, cut, parts, index, 0);
        TreeRecord right = build(upper_begin, end, middle, depth + 1, cut, parts, index, 1);
        nodes_[index] = {left, right};
        return TreeRecord{TreeRecord::node, index};
    }

    std::vector<std::array<TreeRecord, 2>> nodes_;
};

// Writes a node's two records at `at`; returns the end.
char* put_tree_node(char* at, int record_size, std::uint32_t left, std::uint32_t right) {
    auto put = [&at](std::uint32_t value, int bytes) {
        for (int k = bytes - 1; k >= 0; --k) *at++ = static_cast<char>((value >> (8 * k)) & 0xFF);
    };
    if (record_size == 28) {
        put(left & 0xFFFFFF, 3);
        *at++ = static_cast<char>(((left >> 24) & 0x0F) << 4 | ((right >> 24) & 0x0F));
        put(right & 0xFFFFFF, 3);
    } else {
        put(left, record_size / 8);
        put(right, record_size / 8);
    }
    return at;
}

}  // namespace

int mmdb_record_size(std::uint64_t node_count, std::uint64_t data_bytes) {
    // The largest value is a pointer past the empty value and the 16 bytes
    // between the tree and the data.
    std::uint64_t largest = node_count + 16 + data_bytes;
    for (int size : {24, 28, 32})
        if (largest < (std::uint64_t(1) << size)) return size;
    return 0;
}

Result<std::string> mmdb_export(const ExportTable& table, std::uint64_t build_epoch, Workers& workers) {
    std::string data;
    std::vector<std::uint32_t> offsets;
    for (const std::string& country : table.countries) {
        offsets.push_back(static_cast<std::uint32_t>(data.size()));
        append_control(data, kMap, 1);
        append_string(data, "country");
        append_control(data, kMap, 1);
        append_string(data, "iso_code");
        append_string(data, country);
    }

    SearchTree tree(table, workers);
    TreeRecord ipv4 = tree.record_at(0, 96);
    // The IPv4-mapped addresses and the 6to4 addresses carry an IPv4 address
    // in their next 32 bits.
    tree.set_record(Address128(0xFFFF) << 32, 96, ipv4);
    tree.set_record(Address128(0x2002) << 112, 16, ipv4);

    const auto node_count = static_cast<std::uint64_t>(tree.nodes().size());
    const int record_size = mmdb_record_size(node_count, data.size());
    if (record_size == 0) return Status::failure("the tables have too many blocks for a MaxMind DB file");
    const std::size_t tree_bytes = node_count * record_size / 4;
    std::string out;
    out.reserve(tree_bytes + 16 + data.size() + 512);
    out.resize(tree_bytes);
    auto value = [&](const TreeRecord& record) -> std::uint32_t {
        switch (record.kind) {
            case TreeRecord::node:
                return record.value;
            case TreeRecord::data:
                return static_cast<std::uint32_t>(node_count + 16 + offsets[record.value]);
            case TreeRecord::empty:
                break;
        }
        return static_cast<std::uint32_t>(node_count);
    };
    char* at = out.data();
    for (const auto& node : tree.nodes()) at = put_tree_node(at, record_size, value(node[0]), value(node[1]));
    out.append(16, '\0');
    out += data;

    out += "\xAB\xCD\xEFMaxMind.com";
    append_control(out, kMap, 9);
    append_string(out, "binary_format_major_version");
    append_unsigned(out, kUint16, 2);
    append_string(out, "binary_format_minor_version");
    append_unsigned(out, kUint16, 0);
    append_string(out, "build_epoch");
    append_unsigned(out, kUint64, build_epoch);
    append_string(out, "database_type");
    append_string(out, kMmdbDatabaseType);
    append_string(out, "description");
    append_control(out, kMap, 1);
    append_string(out, "en");
    append_string(out, "The country of each address block of the quarnel location tables");
    append_string(out, "ip_version");
    append_unsigned(out, kUint16, 6);
    append_string(out, "languages");
    append_control(out, kArray, 1);
    append_string(out, "en");
    append_string(out, "node_count");
    append_unsigned(out, kUint32, node_count);
    append_string(out, "record_size");
    append_unsigned(out, kUint16, static_cast<std::uint64_t>(record_size));
    return out;
}

}  // namespace quarnel::table_tool
