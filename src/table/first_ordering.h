#pragma once

// The first ordering of a run's blocks: a partition-exchange sort of their
// start addresses with its exact rules (middle element as pivot, equal keys
// stop both scans). Only which block it leaves last is ever seen: among
// blocks of equal greatest start, its rules decide which one, and gap
// filling adds the broadcast block unless that one is labelled BROADCAST.

#include <cstdint>
#include <vector>

namespace quarnel {

// Sorts `keys` ascending by those rules and moves `companion` along with them.
void sort_ascending(std::vector<std::uint32_t>& keys, std::vector<std::uint32_t>& companion);

// The index, in `starts`, of the key that the first ordering leaves last.
std::size_t first_ordering_last(const std::vector<std::uint32_t>& starts);

}  // namespace quarnel
