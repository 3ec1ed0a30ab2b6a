#include "input/converted_blocks.h"

#include "platform/byte_case.h"

namespace quarnel {

void ConvertedBlocks::add(std::uint32_t start, std::uint32_t end, std::string_view label) {
    upper_.resize(label.size());
    for (std::size_t k = 0; k < label.size(); ++k) upper_[k] = to_upper_byte(label[k]);
    blocks_.push_back(ConvertedBlock{start, end, labels_.intern(upper_)});
}

}  // namespace quarnel
