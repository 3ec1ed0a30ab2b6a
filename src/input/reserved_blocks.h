#pragma once

#include <string>

namespace quarnel {

// The block records of the special-use ranges (0.0.0.0, the private networks,
// loopback, link-local, broadcast), each followed by CR LF, in the order in
// which they head the run's block records.
std::string reserved_block_records();
// How many records reserved_block_records() holds.
std::size_t reserved_block_count();

}  // namespace quarnel
