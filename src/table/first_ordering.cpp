/*
 * Sorts keys in place around pivots and repeats each exchange in a second array.
 * first_ordering_last fills that array with 0, 1, 2 and so on, so after the sort its last entry is
 * the original index of the key that ended last.
 */
#include "table/first_ordering.h"

#include <numeric>
#include <utility>

namespace quarnel {

void sort_ascending(std::vector<std::uint32_t>& keys, std::vector<std::uint32_t>& companion) {
    if (keys.size() < 2) return;
    // The pending ranges are kept on a list instead of the call stack; the
    // ranges are disjoint, so the order of sorting them does not matter.
    std::vector<std::pair<std::int64_t, std::int64_t>> pending;
    pending.emplace_back(0, static_cast<std::int64_t>(keys.size()) - 1);
    while (!pending.empty()) {
        auto [lo, hi] = pending.back();
        pending.pop_back();
        if (lo >= hi) continue;
        const std::uint32_t pivot = keys[static_cast<std::size_t>(lo + (hi - lo) / 2)];
        // Signed, because j can end below lo: keys 1 2 take 1 as pivot, both scans meet at index
        // 0, and j is left at -1.
        std::int64_t i = lo, j = hi;
        while (i <= j) {
            while (keys[static_cast<std::size_t>(i)] < pivot && i < hi) ++i;
            while (pivot < keys[static_cast<std::size_t>(j)] && j > lo) --j;
            if (i > j) break;
            if (i < j) {
                std::swap(keys[static_cast<std::size_t>(i)], keys[static_cast<std::size_t>(j)]);
                std::swap(companion[static_cast<std::size_t>(i)], companion[static_cast<std::size_t>(j)]);
            }
            ++i;
            --j;
        }
        if (lo < j) pending.emplace_back(lo, j);
        if (i < hi) pending.emplace_back(i, hi);
    }
}

std::size_t first_ordering_last(const std::vector<std::uint32_t>& starts) {
    // Sorted as a copy, since `starts` must keep its order for the returned index to fit it.
    std::vector<std::uint32_t> keys = starts;
    std::vector<std::uint32_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0u);
    sort_ascending(keys, order);
    return order.empty() ? 0 : order.back();
}

}  // namespace quarnel
