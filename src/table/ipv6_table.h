#pragma once

// The IPv6 table: the IPv6 blocks of the run, consolidated as the IPv4 table
// is (ordered, made disjoint, neighbours of one country merged), with the
// country codes its labels give.

#include <cstdint>
#include <string>
#include <vector>

#include "input/converted_blocks.h"
#include "input/ipv6_address.h"
#include "input/label_pool.h"
#include "platform/workers.h"

namespace quarnel {

struct Block6 {
    Address6 start = 0;
    Address6 end = 0;
    std::uint32_t label = 0;  // an id of Ipv6Table::labels
};

struct Ipv6Table {
    std::vector<Block6> blocks;  // ordered, disjoint, neighbours of one label merged
    LabelPool labels;
    // The labels of the blocks that are no reserved labels, as shown, in
    // ascending byte order, joined by ",".
    std::string country_codes;
    std::int64_t block_total = 0;  // blocks.size() after the merge
};

// Loads the IPv6 blocks of `sets`, one set after the other, and consolidates
// them as the IPv4 table is: ordered by (start, end, whole label bytes), an
// exact duplicate or a block enclosed in the last kept block dropped, a block
// reaching past it clipped to start after it, then neighbours of one label
// as shown that follow each other without a gap joined. The blocks that stay
// carry their labels as shown. Large tables are sorted on the workers.
Ipv6Table build_ipv6_table(const std::vector<const ConvertedBlocks*>& sets, Workers& workers);

// The steps of build_ipv6_table, for a table whose blocks are loaded: orders
// the blocks; then drops and clips the overlapping ones; then joins the
// neighbours and sets country_codes and block_total.
void order_ipv6_blocks(Ipv6Table& table, Workers& workers);
void remove_ipv6_overlaps(Ipv6Table& table);
void merge_ipv6_neighbours(Ipv6Table& table);

}  // namespace quarnel
