/*
 * Stores converted blocks in one growing array and gives each a label id. BlockRoom manages the
 * array with realloc() and free(), while ConvertedBlocks upper-cases labels and interns them in
 * the pool. Two-byte labels go through a small cache in front of the pool once the set is large
 * enough.
 */
#include "input/converted_blocks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/byte_case.h"

namespace quarnel {

static_assert(std::is_trivially_copyable_v<ConvertedBlock>, "blocks move as bytes");

// The copy gets room for the blocks in use, not for the other's spare capacity.
BlockRoom::BlockRoom(const BlockRoom& other) {
    reserve(other.size_);
    if (other.size_ > 0) std::memcpy(data_, other.data_, other.size_ * sizeof(ConvertedBlock));
    size_ = other.size_;
}

BlockRoom::~BlockRoom() {
    std::free(data_);
}

void BlockRoom::swap(BlockRoom& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
}

void BlockRoom::reserve(std::size_t capacity) {
    if (capacity > capacity_) resize_room(capacity);
}

void BlockRoom::grow() {
    // Capacity runs 0, 4, 8, 16 and so on, so appending stays cheap on average.
    resize_room(std::max<std::size_t>(4, capacity_ * 2));
}

void BlockRoom::shrink_to_fit() {
    // Some slack is left alone: with 800 blocks, up to 800 / 8 + 16 = 116 spare places stay.
    if (capacity_ - size_ > size_ / 8 + 16) resize_room(size_);
}

// The capacity must not be below size_. When realloc() fails the old room is still valid, so the
// members change only after the check.
void BlockRoom::resize_room(std::size_t capacity) {
    if (capacity == 0) {
        std::free(data_);
        data_ = nullptr;
        capacity_ = 0;
        return;
    }
    void* room = std::realloc(data_, capacity * sizeof(ConvertedBlock));
    if (room == nullptr) throw std::bad_alloc();
    data_ = static_cast<ConvertedBlock*>(room);
    capacity_ = capacity;
}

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
        // The + 1 keeps the key from being 0, which marks a free slot. "us" becomes "US", key
        // 0x5553 + 1 = 0x5554, and the top eight bits of the 32-bit product give slot 85.
        const std::uint32_t key = (static_cast<std::uint32_t>(static_cast<unsigned char>(upper[0])) << 8 |
                                   static_cast<unsigned char>(upper[1])) +
                                  1;
        PairLabel& pair = pairs_[(key * 2654435761u) >> 24];
        // Labels that share a slot replace each other, which costs another pool lookup but gives
        // no wrong id, as the whole key is compared.
        if (pair.key != key) pair = PairLabel{key, labels_.intern(std::string_view(upper, 2))};
        blocks_.push_back(ConvertedBlock{start, end, pair.id});
        return;
    }
    upper_.resize(label.size());
    for (std::size_t k = 0; k < label.size(); ++k) upper_[k] = to_upper_byte(label[k]);
    blocks_.push_back(ConvertedBlock{start, end, labels_.intern(upper_)});
}

void ConvertedBlocks::add6(Address6 start, Address6 end, std::string_view label) {
    if (!keeps_ipv6_) return;
    upper_.resize(label.size());
    for (std::size_t k = 0; k < label.size(); ++k) upper_[k] = to_upper_byte(label[k]);
    blocks6_.push_back(ConvertedBlock6{start, end, labels_.intern(upper_)});
}

}  // namespace quarnel
