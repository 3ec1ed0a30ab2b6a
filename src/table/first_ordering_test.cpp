#include "table/first_ordering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quarnel {
namespace {

// --- sort_ascending ---------------------------------------------------------

struct SortCase {
    std::vector<std::uint32_t> keys;
    // Where each key ends: companion[k] is the original index of the key at k.
    std::vector<std::uint32_t> companion;
};

// Each expectation was worked out by hand from the partition rules: the
// middle key is the pivot, keys equal to it stop both scans and are
// exchanged, then the ranges lo..j and i..hi are sorted.
TEST(FirstOrdering, EqualKeysEndWhereThePartitionRulesPutThem) {
    const SortCase cases[] = {
        {{}, {}},
        {{4}, {0}},
        {{2, 1}, {1, 0}},
        {{5, 5}, {1, 0}},
        {{3, 1, 2}, {1, 2, 0}},
        {{1, 1, 1}, {2, 1, 0}},
        {{7, 7, 0}, {2, 1, 0}},
        {{100, 100, 0, 0}, {2, 3, 0, 1}},
        {{7, 7, 7, 0, 0}, {3, 4, 2, 0, 1}},
        {{9, 3, 9, 1, 9, 0}, {5, 3, 1, 4, 0, 2}},
        {{4294967295u, 0, 4294967295u, 7, 0}, {1, 4, 3, 0, 2}},
    };
    for (const SortCase& c : cases) {
        std::vector<std::uint32_t> keys = c.keys;
        std::vector<std::uint32_t> companion(keys.size());
        for (std::uint32_t k = 0; k < companion.size(); ++k) companion[k] = k;
        sort_ascending(keys, companion);
        std::vector<std::uint32_t> sorted = c.keys;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(keys, sorted) << "keys of case " << ::testing::PrintToString(c.keys);
        EXPECT_EQ(companion, c.companion) << "companion of case " << ::testing::PrintToString(c.keys);
    }
}

TEST(FirstOrdering, TheLastKeyIsWhereTheSortLeavesIt) {
    // Keys 7 7 7 0 0 end with the second key, 9 3 9 1 9 0 with the third.
    EXPECT_EQ(first_ordering_last({7, 7, 7, 0, 0}), 1u);
    EXPECT_EQ(first_ordering_last({7, 9, 0, 0}), 1u);
    EXPECT_EQ(first_ordering_last({9, 3, 9, 1, 9, 0}), 2u);
    EXPECT_EQ(first_ordering_last({0, 0}), 0u);
}

}  // namespace
}  // namespace quarnel
