#include "input/converted_blocks.h"

#include "platform/byte_case.h"

namespace quarnel {

void ConvertedBlocks::reserve(std::size_t count) {
    blocks_.reserve(count);
    if (count < kPairsFrom) return;
    // Every country code at once.
    labels_.reserve(256);
    if (!pairs_) make_pairs();
}

void ConvertedBlocks::add(std::uint32_t start, std::uint32_t end, std::string_view label) {
    if (label.size() == 2 && !pairs_ && blocks_.size() >= kPairsFrom) make_pairs();
    if (label.size() == 2 && pairs_) {
        const char upper[2] = {to_upper_byte(label[0]), to_upper_byte(label[1])};
        const std::uint32_t key = (static_cast<std::uint32_t>(static_cast<unsigned char>(upper[0])) << 8 |
                                   static_cast<unsigned char>(upper[1])) +
                                  1;
        PairLabel& pair = pairs_[(key * 2654435761u) >> 24];
        if (pair.key != key) pair = PairLabel{key, labels_.intern(std::string_view(upper, 2))};
        blocks_.push_back(ConvertedBlock{start, end, pair.id});
        return;
    }
    upper_.resize(label.size());
    for (std::size_t k = 0; k < label.size(); ++k) upper_[k] = to_upper_byte(label[k]);
    blocks_.push_back(ConvertedBlock{start, end, labels_.intern(upper_)});
}

}  // namespace quarnel
