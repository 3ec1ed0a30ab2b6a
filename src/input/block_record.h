#pragma once

// The block record "start|end|LABEL", both addresses as exactly ten decimal
// digits: the form in which converted blocks are kept and traced.

#include <cstdint>
#include <string>
#include <string_view>

namespace quarnel {

// Appends the block record of a block: start and end in ten digits, then the
// label upper-cased by the fixed byte table, joined by "|".
void append_block_record(std::string& out, std::uint32_t start, std::uint32_t end, std::string_view label);

}  // namespace quarnel
