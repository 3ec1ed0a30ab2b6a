/*
 * Stores each distinct label once and finds its id through an open-addressing hash table with
 * linear probing. The names lie in id order, and the slots hold id + 1 so that 0 can mean free.
 * Sort ranks and cut labels are worked out on demand from the names and kept.
 */
#include "input/label_pool.h"

#include <algorithm>
#include <numeric>

namespace quarnel {
namespace {

std::uint64_t hash_label(std::string_view label) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : label) h = (h ^ c) * 1099511628211ull;
    return h;
}

}  // namespace

LabelPool::LabelPool() {
    names_.emplace_back();
    rehash(16);
}

void LabelPool::reserve(std::size_t count) {
    names_.reserve(count);
    // Doubling keeps the slot count a power of two, which the hash masks rely on. For 100 labels,
    // 16 slots grow to 256, the first size not below 200.
    std::size_t slot_count = slots_.size();
    while (slot_count < count * 2) slot_count *= 2;
    if (slot_count != slots_.size()) rehash(slot_count);
}

void LabelPool::rehash(std::size_t slot_count) {
    slots_.assign(slot_count, 0);
    for (std::uint32_t id = 0; id < names_.size(); ++id) {
        std::size_t slot = hash_label(names_[id]) & (slot_count - 1);
        while (slots_[slot] != 0) slot = (slot + 1) & (slot_count - 1);
        slots_[slot] = id + 1;
    }
}

std::uint32_t LabelPool::intern(std::string_view label) {
    // Neighbouring records mostly share their label.
    if (names_[last_] == label) return last_;
    std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash_label(label) & mask;
    while (slots_[slot] != 0) {
        if (names_[slots_[slot] - 1] == label) return last_ = slots_[slot] - 1;
        slot = (slot + 1) & mask;
    }
    auto id = static_cast<std::uint32_t>(names_.size());
    names_.emplace_back(label);
    slots_[slot] = id + 1;
    last_ = id;
    // Makes ranks() sort again. A reference it returned earlier now sees an empty vector, also
    // when shown() interns a new cut label.
    ranks_.clear();
    // At least half the slots stay free, so a probe for an unknown label always ends. The ninth
    // name in 16 slots brings 32.
    if (names_.size() * 2 > slots_.size()) rehash(slots_.size() * 2);
    return id;
}

const std::vector<std::uint32_t>& LabelPool::ranks() {
    if (ranks_.size() != names_.size()) {
        std::vector<std::uint32_t> order(names_.size());
        std::iota(order.begin(), order.end(), 0u);
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return names_[a] < names_[b]; });
        ranks_.assign(names_.size(), 0);
        for (std::uint32_t r = 0; r < order.size(); ++r) ranks_[order[r]] = r;
    }
    return ranks_;
}

std::uint32_t LabelPool::shown(std::uint32_t id) {
    if (shown_.size() <= id) shown_.resize(names_.size(), 0);
    if (shown_[id] == 0) {
        const std::size_t bar = names_[id].find('|');
        const std::uint32_t cut = bar == std::string::npos ? id : intern(std::string_view(names_[id]).substr(0, bar));
        if (shown_.size() <= id) shown_.resize(names_.size(), 0);
        // For "US|x" this is the id of "US"; a label without a bar maps to itself.
        shown_[id] = cut + 1;
    }
    return shown_[id] - 1;
}

}  // namespace quarnel
