#pragma once

// The blocks that converting input lines gives, in the order in which they
// were found, each with a label of the set's own label pool. The block table
// is built from these sets, one after the other.

#include <cstdint>
#include <memory>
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
    // Room for `count` blocks, and for their labels when there are many, so
    // that adding them (on a worker thread) then takes no memory. A set of
    // a few blocks, one per small file, stays small.
    void reserve(std::size_t count);

    std::size_t size() const { return blocks_.size(); }
    const std::vector<ConvertedBlock>& blocks() const { return blocks_; }
    const LabelPool& labels() const { return labels_; }

private:
    // Two-byte labels (country codes), upper-cased, by a small hash of
    // their bytes: most labels are found here without the pool, once a set
    // holds enough blocks for the table to pay.
    struct PairLabel {
        std::uint32_t key = 0;  // the two bytes + 1; 0 = free
        std::uint32_t id = 0;
    };
    static constexpr std::size_t kPairs = 256;
    static constexpr std::size_t kPairsFrom = 64;  // blocks
    void make_pairs() { pairs_ = std::make_unique<PairLabel[]>(kPairs); }
    std::unique_ptr<PairLabel[]> pairs_;
    std::vector<ConvertedBlock> blocks_;
    LabelPool labels_;
    std::string upper_;
};

}  // namespace quarnel
