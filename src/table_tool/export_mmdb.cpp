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

// A record of the tree while it is built: a node of the same segment (its
// number there), a country, no data, a segment's root, or the root of the
// IPv4 tree.
using Record = std::uint32_t;
constexpr Record kEmpty = 0xFFFFFFFF;
constexpr Record kIpv4Tree = 0xFFFFFFFE;
constexpr Record kCountry = 0xC0000000;  // + the country
constexpr Record kSegment = 0x80000000;  // + the segment
bool is_node(Record record) {
    return record < kSegment;
}

// The IPv4 addresses and the prefixes that lead to them: ::/96 itself,
// the IPv4-mapped addresses ::ffff:0:0/96 and the 6to4 addresses
// 2002::/16, which carry an IPv4 address in their next 32 bits.
struct Alias {
    Address128 first;
    int length;
};
constexpr Alias kIpv4Aliases[] = {{0, 96}, {Address128(0xFFFF) << 32, 96}, {Address128(0x2002) << 112, 16}};
Address128 alias_last(const Alias& alias) {
    return alias.first | prefix_detail::low_mask(128 - alias.length);
}

// What the IPv6 part of the tree holds: the IPv6 blocks outside the
// aliases, and the aliases, which lead to the IPv4 tree.
struct Ipv6Item {
    Address128 first = 0;
    Address128 last = 0;
    Record record = kEmpty;
};
Record record_of(const Ipv4Block& block) {
    return kCountry + block.country;
}
Record record_of(const Ipv6Item& item) {
    return item.record;
}

std::vector<Ipv6Item> ipv6_items(const ExportTable& table) {
    std::vector<Ipv6Item> items;
    items.reserve(table.ipv6.size() + 8);
    std::size_t alias = 0;
    auto aliases_before = [&](Address128 address) {
        for (; alias < std::size(kIpv4Aliases) && kIpv4Aliases[alias].first <= address; ++alias)
            items.push_back(Ipv6Item{kIpv4Aliases[alias].first, alias_last(kIpv4Aliases[alias]), kIpv4Tree});
    };
    for (const Ipv6Block& block : table.ipv6) {
        // The parts of the block outside the aliases, in address order.
        Address128 first = block.first;
        for (;;) {
            aliases_before(first);
            const Alias* inside = nullptr;
            for (const Alias& a : kIpv4Aliases)
                if (a.first <= first && first <= alias_last(a)) inside = &a;
            if (inside != nullptr) {
                if (alias_last(*inside) >= block.last) break;
                first = alias_last(*inside) + 1;
                continue;
            }
            Address128 last = block.last;
            if (alias < std::size(kIpv4Aliases) && kIpv4Aliases[alias].first <= last)
                last = kIpv4Aliases[alias].first - 1;
            items.push_back(Ipv6Item{first, last, kCountry + block.country});
            if (last == block.last) break;
            first = last + 1;
        }
    }
    aliases_before(~Address128(0));
    return items;
}

// The tree's nodes, in segments: the first levels of each family's tree
// are built first, one segment each, and the parts below them apart on the
// workers, a segment each. The file numbers the nodes segment after segment.
class SearchTree {
public:
    using Node = std::array<Record, 2>;

    SearchTree(const ExportTable& table, Workers& workers) {
        std::vector<Ipv6Item> ipv6 = ipv6_items(table);
        std::vector<Part<Ipv6Item>> ipv6_parts;
        std::vector<Part<Ipv4Block>> ipv4_parts;
        // The root of the IPv6 tree is node 0 of the first segment.
        segments_.emplace_back();
        Record root = build(segments_[0], ipv6.data(), ipv6.data() + ipv6.size(), 0, 0, &ipv6_parts);
        if (!is_node(root)) segments_[0].push_back({root, root});
        for (Part<Ipv6Item>& part : ipv6_parts) part.segment = add_segment();
        ipv4_top_ = add_segment();
        ipv4_root_ =
            build(segments_[ipv4_top_], table.ipv4.data(), table.ipv4.data() + table.ipv4.size(), 0, 96, &ipv4_parts);
        for (Part<Ipv4Block>& part : ipv4_parts) part.segment = add_segment();
        roots_.assign(segments_.size(), kEmpty);
        workers.share_out(ipv6_parts.size() + ipv4_parts.size(), [&](std::size_t k) {
            if (k < ipv6_parts.size())
                build_part(ipv6_parts[k]);
            else
                build_part(ipv4_parts[k - ipv6_parts.size()]);
        });
        firsts_.assign(segments_.size() + 1, 0);
        for (std::size_t k = 0; k < segments_.size(); ++k) firsts_[k + 1] = firsts_[k] + segments_[k].size();
    }

    std::uint64_t node_count() const { return firsts_.back(); }

    // Writes the nodes at `out`, record_size / 4 bytes each, given the
    // values of a country's record and of no data, on the workers.
    void write(char* out, int record_size, const std::vector<std::uint32_t>& country_values, std::uint32_t empty_value,
               Workers& workers) const {
        // The value of a segment's root, the IPv4 tree's segments first:
        // the IPv6 tree leads to the IPv4 tree, not the other way.
        std::vector<std::uint32_t> root_values(segments_.size());
        std::uint32_t ipv4_value = 0;
        auto value = [&](Record record, std::size_t segment) -> std::uint32_t {
            if (is_node(record)) return static_cast<std::uint32_t>(firsts_[segment] + record);
            if (record == kEmpty) return empty_value;
            if (record == kIpv4Tree) return ipv4_value;
            if (record >= kCountry) return country_values[record - kCountry];
            return root_values[record - kSegment];
        };
        for (std::size_t k = ipv4_top_ + 1; k < segments_.size(); ++k) root_values[k] = value(roots_[k], k);
        ipv4_value = value(ipv4_root_, ipv4_top_);
        for (std::size_t k = 1; k < ipv4_top_; ++k) root_values[k] = value(roots_[k], k);
        const std::size_t node_bytes = static_cast<std::size_t>(record_size) / 4;
        workers.share_out(segments_.size(), [&](std::size_t k) {
            char* at = out + firsts_[k] * node_bytes;
            for (const Node& node : segments_[k]) at = put_node(at, record_size, value(node[0], k), value(node[1], k));
        });
    }

private:
    // A prefix of at most this many blocks is built apart, on a worker: the
    // parts depend on the blocks alone, and so do the nodes' numbers.
    static constexpr std::ptrdiff_t kPartBlocks = 8192;

    static int bit(Address128 address, int depth) { return static_cast<int>((address >> (127 - depth)) & 1); }

    // A part of the tree left to a worker: the prefix at `first` of
    // `depth` bits, of the blocks from `begin` to `end`, built in `segment`.
    template <typename Block>
    struct Part {
        const Block* begin;
        const Block* end;
        Address128 first;
        int depth;
        std::size_t segment;
    };

    std::size_t add_segment() {
        segments_.emplace_back();
        return segments_.size() - 1;
    }

    template <typename Block>
    void build_part(const Part<Block>& part) {
        std::vector<Node>& nodes = segments_[part.segment];
        // A block gives about as many nodes as it has prefixes; most have a few.
        nodes.reserve(2 * static_cast<std::size_t>(part.end - part.begin) + 2 * 128);
        roots_[part.segment] = build(nodes, part.begin, part.end, part.first, part.depth);
    }

    // The record for the prefix of `depth` bits at `first`, of the blocks
    // from `begin` to `end`, all of which meet it, its nodes added to
    // `nodes`. With `parts`, the prefixes of at most kPartBlocks blocks are
    // not built but left in `parts`, to be built apart; their records name
    // their segment, counted from the next one to be added.
    template <typename Block>
    Record build(std::vector<Node>& nodes, const Block* begin, const Block* end, Address128 first, int depth,
                 std::vector<Part<Block>>* parts = nullptr) {
        if (begin == end) return kEmpty;
        Address128 last = depth == 0 ? ~Address128(0) : first | ((Address128(1) << (128 - depth)) - 1);
        if (end - begin == 1 && begin->first <= first && begin->last >= last) return record_of(*begin);
        // The root of the IPv6 tree is node 0, never a part's.
        if (parts != nullptr && depth > 0 && end - begin <= kPartBlocks) {
            parts->push_back(Part<Block>{begin, end, first, depth, 0});
            return static_cast<Record>(kSegment + segments_.size() + parts->size() - 1);
        }
        auto index = static_cast<Record>(nodes.size());
        nodes.push_back({});
        Address128 middle = first | (Address128(1) << (127 - depth));
        const Block* upper =
            std::lower_bound(begin, end, middle, [](const Block& block, Address128 at) { return block.first < at; });
        const Block* upper_begin = upper != begin && (upper - 1)->last >= middle ? upper - 1 : upper;
        Record left = build(nodes, begin, upper, first, depth + 1, parts);
        Record right = build(nodes, upper_begin, end, middle, depth + 1, parts);
        nodes[index] = {left, right};
        return index;
    }

    // Writes a node's two records at `at`; returns the end.
    static char* put_node(char* at, int record_size, std::uint32_t left, std::uint32_t right) {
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

    std::vector<std::vector<Node>> segments_;
    std::vector<Record> roots_;          // of the parts' segments
    std::vector<std::uint64_t> firsts_;  // the number of each segment's first node
    std::size_t ipv4_top_ = 0;
    Record ipv4_root_ = kEmpty;
};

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
    const std::uint64_t node_count = tree.node_count();
    const int record_size = mmdb_record_size(node_count, data.size());
    if (record_size == 0) return Status::failure("the tables have too many blocks for a MaxMind DB file");
    const std::size_t tree_bytes = node_count * record_size / 4;
    std::vector<std::uint32_t> country_values;
    for (std::uint32_t offset : offsets) country_values.push_back(static_cast<std::uint32_t>(node_count + 16 + offset));
    std::string out;
    out.reserve(tree_bytes + 16 + data.size() + 512);
    out.resize(tree_bytes);
    tree.write(out.data(), record_size, country_values, static_cast<std::uint32_t>(node_count), workers);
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
