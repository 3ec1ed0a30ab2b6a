#include "input/reserved_blocks.h"

#include <iterator>

#include "input/dotted_quad.h"

namespace quarnel {

namespace {

struct Reserved {
    const char* first;
    const char* last;
    const char* label;
};
constexpr Reserved kBlocks[] = {
    {"0.0.0.0", "0.0.0.0", "RESERVED"},
    {"10.0.0.0", "10.255.255.255", "PRIVATE"},
    {"127.0.0.0", "127.255.255.255", "LOOPBACK"},
    {"172.16.0.0", "172.31.255.255", "PRIVATE"},
    {"169.254.0.0", "169.254.255.255", "LOCAL"},
    {"192.168.0.0", "192.168.255.255", "PRIVATE"},
    {"255.255.255.255", "255.255.255.255", "BROADCAST"},
};

}  // namespace

// The array itself gives the count, so a row added to kBlocks needs no change here.
std::size_t reserved_block_count() {
    return std::size(kBlocks);
}

ConvertedBlocks reserved_blocks() {
    ConvertedBlocks blocks;
    for (const Reserved& block : kBlocks)
        blocks.add(dotted_to_number(block.first), dotted_to_number(block.last), block.label);
    return blocks;
}

}  // namespace quarnel
