#pragma once

// What one input line is, and whether it gave a block.

#include <cstdint>
#include <string>
#include <string_view>

#include "input/converted_blocks.h"

namespace quarnel {

struct LineVerdict {
    enum Kind { skipped, registry, geoip, geolite2, range, ip2location, unknown } kind = skipped;
    bool invalid = false;  // a block whose end lies below its start or past the top
    bool record = false;   // a block was added
    // A GeoLite2 network whose row names no country; views the line's fields.
    std::string_view no_country;
};

// The label without the bytes that a block record cannot hold (TAB, LF,
// CR, blank, double quote): a view of `label`, or of `scratch` when a byte
// goes.
std::string_view cleaned_label(std::string_view label, std::string& scratch);

// Adds the block of start, end and label to `out` and sets `record`; a
// block that ends at 0 is not added. The label is cleaned first.
void add_block_record(LineVerdict& verdict, ConvertedBlocks& out, std::uint32_t start, std::uint32_t end,
                      std::string_view label);

}  // namespace quarnel
