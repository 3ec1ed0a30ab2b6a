#pragma once

#include <cstddef>

#include "input/converted_blocks.h"

namespace quarnel {

// The blocks of the special-use ranges (0.0.0.0, the private networks,
// loopback, link-local, broadcast), in the order in which they head the
// run's blocks.
ConvertedBlocks reserved_blocks();
// How many blocks reserved_blocks() holds.
std::size_t reserved_block_count();

}  // namespace quarnel
