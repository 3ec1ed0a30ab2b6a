#pragma once

// The order of the block table, reached on several threads when there are.

#include <cstdint>
#include <span>
#include <vector>

#include "table/block_table.h"

namespace quarnel {

// Puts `blocks` in order by (start, end, rank[label]), an input block before
// an equal added one. Blocks equal in all of that are identical, so the
// result is the one order whatever path reaches it: nothing is done when the
// blocks are in order already, a few ascending runs are merged, anything
// else is sorted, on the workers; `rank` holds every label of the blocks.
void put_in_order(std::span<Block> blocks, const std::vector<std::uint32_t>& rank, Workers& workers);

}  // namespace quarnel
