#pragma once

// The blocks that converting input lines gives, in the order in which they
// were found, each with a label of the set's own label pool. The block table
// is built from these sets, one after the other.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input/ipv6_address.h"
#include "input/label_pool.h"

namespace quarnel {

struct ConvertedBlock {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t label = 0;  // an id of the set's labels()
};

// An IPv6 block, kept only by a set that keeps them (keeps_ipv6()).
struct ConvertedBlock6 {
    Address6 start = 0;
    Address6 end = 0;
    std::uint32_t label = 0;  // an id of the set's labels()
};

// Room for blocks that grows, and gives back what it holds beyond its
// blocks, in place: a large room is mapped on its own, and its pages move
// or go without the blocks being copied.
class BlockRoom {
public:
    BlockRoom() = default;
    BlockRoom(const BlockRoom& other);
    BlockRoom(BlockRoom&& other) noexcept { swap(other); }
    BlockRoom& operator=(BlockRoom other) noexcept {
        swap(other);
        return *this;
    }
    ~BlockRoom();

    std::size_t size() const { return size_; }
    const ConvertedBlock* data() const { return data_; }
    void push_back(const ConvertedBlock& block) {
        if (size_ == capacity_) grow();
        data_[size_++] = block;
    }
    void cut(std::size_t size) { size_ = size; }
    void reserve(std::size_t capacity);
    // Keeps room for the blocks there are and not much more.
    void shrink_to_fit();
    void swap(BlockRoom& other) noexcept;

private:
    void grow();
    void resize_room(std::size_t capacity);
    ConvertedBlock* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

class ConvertedBlocks {
public:
    // Adds a block under `label` upper-cased by the fixed byte table; the
    // label must hold no TAB, LF, CR, blank or double quote.
    void add(std::uint32_t start, std::uint32_t end, std::string_view label);
    // Keeps only the first `count` blocks (no more than there are).
    void cut(std::size_t count) {
        if (count < blocks_.size()) blocks_.cut(count);
    }

    // Whether the IPv6 blocks that the input holds are kept: a run builds
    // its IPv6 table only when asked to, and a set drops them otherwise.
    bool keeps_ipv6() const { return keeps_ipv6_; }
    void keep_ipv6(bool keep) { keeps_ipv6_ = keep; }
    // Adds an IPv6 block under `label` as add() does, when the set keeps
    // IPv6 blocks; otherwise nothing.
    void add6(Address6 start, Address6 end, std::string_view label);
    // Keeps only the first `count` IPv6 blocks (no more than there are).
    void cut6(std::size_t count) {
        if (count < blocks6_.size()) blocks6_.resize(count);
    }
    std::size_t size6() const { return blocks6_.size(); }
    std::span<const ConvertedBlock6> blocks6() const { return blocks6_; }
    // Room for `count` blocks, and for their labels when there are many, so
    // that adding them (on a worker thread) then takes no memory. A set of
    // a few blocks, one per small file, stays small.
    void reserve(std::size_t count);
    // Gives back the room reserved beyond the blocks there are.
    void shrink_to_fit() { blocks_.shrink_to_fit(); }

    std::size_t size() const { return blocks_.size(); }
    std::span<const ConvertedBlock> blocks() const { return {blocks_.data(), blocks_.size()}; }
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
    BlockRoom blocks_;
    std::vector<ConvertedBlock6> blocks6_;
    bool keeps_ipv6_ = false;
    LabelPool labels_;
    std::string upper_;
};

}  // namespace quarnel
