#pragma once

// The blocks that converting input lines gives, in the order in which they
// were found, each with a label of the set's own label pool. The block table
// is built from these sets, one after the other.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "input/label_pool.h"

namespace quarnel {

struct ConvertedBlock {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t label = 0;  // an id of the set's labels()
};

class ConvertedBlocks {
public:
    // Adds a block under `label` upper-cased by the fixed byte table; the
    // label must hold no TAB, LF, CR, blank or double quote.
    void add(std::uint32_t start, std::uint32_t end, std::string_view label);
    // Keeps only the first `count` blocks (no more than there are).
    void cut(std::size_t count) {
        if (count < blocks_.size()) blocks_.resize(count);
    }
    void reserve(std::size_t count) { blocks_.reserve(count); }

    std::size_t size() const { return blocks_.size(); }
    const std::vector<ConvertedBlock>& blocks() const { return blocks_; }
    const LabelPool& labels() const { return labels_; }

private:
    // Two-byte labels (country codes), upper-cased, by a small hash of
    // their bytes: most labels are found here without the pool.
    struct PairLabel {
        std::uint32_t key = 0;  // the two bytes + 1; 0 = free
        std::uint32_t id = 0;
    };
    std::array<PairLabel, 256> pairs_{};
    std::vector<ConvertedBlock> blocks_;
    LabelPool labels_;
    std::string upper_;
};

}  // namespace quarnel
