#pragma once

// Label texts, each stored once under a small id.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

// Labels, each stored once under a stable id; id 0 is the empty label.
class LabelPool {
public:
    LabelPool();
    // Room for `count` labels at once, so that filling the pool (on a
    // worker thread) then takes no memory; a pool starts small.
    void reserve(std::size_t count);
    std::uint32_t intern(std::string_view label);
    const std::string& name(std::uint32_t id) const { return names_[id]; }
    std::size_t size() const { return names_.size(); }
    // rank(a) < rank(b) exactly when name(a) sorts before name(b).
    const std::vector<std::uint32_t>& ranks();
    // The label as GEOLOC.DAT shows it: its text up to a "|" it may hold
    // (a GeoLite2 country code can), as the table's third field.
    std::uint32_t shown(std::uint32_t id);

private:
    void rehash(std::size_t slot_count);
    std::vector<std::string> names_;
    std::vector<std::uint32_t> slots_;  // id + 1, 0 = free
    std::vector<std::uint32_t> ranks_;
    std::vector<std::uint32_t> shown_;  // id + 1, 0 = not known yet
    std::uint32_t last_ = 0;            // the id interned last
};

}  // namespace quarnel
