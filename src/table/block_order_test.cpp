#include "table/block_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "fake_workers.h"

namespace quarnel {
namespace {

constexpr std::uint32_t kLabels = 6;

auto key(const Block& b, const std::vector<std::uint32_t>& rank) {
    return std::make_tuple(b.start, b.end, rank[b.label], b.added);
}

// The order as a plain stable sort gives it.
std::vector<Block> reference(std::vector<Block> blocks, const std::vector<std::uint32_t>& rank) {
    std::stable_sort(blocks.begin(), blocks.end(),
                     [&](const Block& a, const Block& b) { return key(a, rank) < key(b, rank); });
    return blocks;
}

// Blocks crowded onto a few starts and ends, so that equal starts, equal
// spans under other labels and an input and an added copy of one block are
// common; a few sit at both ends of the address space.
std::vector<Block> crowded(std::size_t count, std::mt19937& rng) {
    std::vector<Block> blocks;
    for (std::size_t k = 0; k < count; ++k) {
        Block b;
        switch (rng() % 8) {
            case 0:
                b.start = 0;
                break;
            case 1:
                b.start = 4294967295u - rng() % 3;
                break;
            default:
                b.start = static_cast<std::uint32_t>(rng() % 5000) * 858993u;
                break;
        }
        b.end = b.start + std::min<std::uint32_t>(4294967295u - b.start, rng() % 4);
        b.label = static_cast<std::uint32_t>(rng() % kLabels);
        b.added = rng() % 3 == 0;
        blocks.push_back(b);
        if (rng() % 5 == 0) {  // the same block again, from the other side
            b.added = !b.added;
            blocks.push_back(b);
        }
    }
    return blocks;
}

// The blocks cut into `runs` stretches, each put in order on its own.
void in_runs(std::vector<Block>& blocks, std::size_t runs, const std::vector<std::uint32_t>& rank) {
    for (std::size_t r = 0; r < runs; ++r) {
        const auto begin = blocks.begin() + static_cast<std::ptrdiff_t>(blocks.size() * r / runs);
        const auto end = blocks.begin() + static_cast<std::ptrdiff_t>(blocks.size() * (r + 1) / runs);
        std::stable_sort(begin, end, [&](const Block& a, const Block& b) { return key(a, rank) < key(b, rank); });
    }
}

std::string first_difference(const std::vector<Block>& actual, const std::vector<Block>& expected,
                             const std::vector<std::uint32_t>& rank) {
    if (actual.size() != expected.size())
        return std::to_string(actual.size()) + " blocks, not " + std::to_string(expected.size());
    for (std::size_t k = 0; k < actual.size(); ++k)
        if (key(actual[k], rank) != key(expected[k], rank) || actual[k].label != expected[k].label)
            return "block " + std::to_string(k) + " is " + std::to_string(actual[k].start) + ".." +
                   std::to_string(actual[k].end) + " label " + std::to_string(actual[k].label) +
                   (actual[k].added ? " added" : "");
    return "";
}

TEST(BlockOrder, GivesThePlainSortsOrderOnEveryPath) {
    // Label ids in another order than their ranks, so that the ranks decide.
    const std::vector<std::uint32_t> rank = {3, 5, 0, 4, 1, 2};
    struct Case {
        const char* name;
        std::size_t count;  // above and below the size that is shared among threads
        std::size_t runs;   // 0: in no order at all
        bool descending = false;
    };
    const Case cases[] = {
        {"in order", 70000, 1},
        {"two runs", 70000, 2},
        {"a few dozen runs", 90000, 37},
        {"as many runs as are merged", 70000, 64},
        {"one run more", 70000, 65},
        {"no order", 70000, 0},
        {"descending", 70000, 0, true},
        {"small, in runs", 3000, 7},
        {"small, no order", 3000, 0},
        {"one block", 1, 0},
        {"none", 0, 0},
    };
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        std::vector<Block> blocks = crowded(c.count, rng);
        if (c.runs > 0) in_runs(blocks, c.runs, rank);
        if (c.descending) {
            blocks = reference(blocks, rank);
            std::reverse(blocks.begin(), blocks.end());
        }
        const std::vector<Block> expected = reference(blocks, rank);
        for (const testing::WorkerSetup& setup : testing::worker_setups({2, 3, 8, 15})) {
            SCOPED_TRACE(std::string(c.name) + ", " + setup.name());
            testing::FakeWorkers workers = setup.workers();
            std::vector<Block> ordered = blocks;
            put_in_order(ordered, rank, workers);
            EXPECT_EQ(first_difference(ordered, expected, rank), "");
        }
    }
}

TEST(BlockOrder, RunsOfVeryUnequalLengthAndOneKeyEverywhere) {
    const std::vector<std::uint32_t> rank = {0, 1, 2, 3, 4, 5};
    std::mt19937 rng(9);
    // A long run, a run of one block and runs of one repeated block.
    std::vector<Block> blocks = crowded(90000, rng);
    in_runs(blocks, 1, rank);
    blocks.push_back(Block{7, 7, 1, false});
    for (int k = 0; k < 20000; ++k) blocks.push_back(Block{858993, 858993, 2, k % 2 == 0});
    for (int k = 0; k < 20000; ++k) blocks.push_back(Block{0, 0, 0, true});
    in_runs(blocks, 1, rank);  // one run again, then a few more
    for (int k = 0; k < 30000; ++k) blocks.push_back(Block{858993, 858993, 2, false});
    blocks.push_back(Block{0, 0, 0, false});
    const std::vector<Block> expected = reference(blocks, rank);
    for (const testing::WorkerSetup& setup : testing::worker_setups({4, 15})) {
        SCOPED_TRACE(setup.name());
        testing::FakeWorkers workers = setup.workers();
        std::vector<Block> ordered = blocks;
        put_in_order(ordered, rank, workers);
        EXPECT_EQ(first_difference(ordered, expected, rank), "");
    }
}

}  // namespace
}  // namespace quarnel
