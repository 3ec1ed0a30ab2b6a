// The consolidation steps against a small model of the table they must
// produce, on thousands of generated tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "console/console.h"
#include "fake_platform.h"
#include "output/location_table.h"
#include "table/block_table.h"
#include "table/consolidate.h"

namespace quarnel {
namespace {

constexpr std::int64_t kTop = 4294967295;  // 255.255.255.255

struct Block {
    std::int64_t start;
    std::int64_t end;
    std::string label;
    bool added = false;  // a block of the run's own, not from the input files
};

bool operator<(const Block& a, const Block& b) {
    // Of equal blocks the tool puts an input block first.
    return std::tie(a.start, a.end, a.label, a.added) < std::tie(b.start, b.end, b.label, b.added);
}

struct Outcome {
    std::string table;
    std::string countries;
    std::int64_t input_blocks = 0;  // blocks of the table that hold input addresses
    bool operator==(const Outcome&) const = default;
};

std::string dotted(std::int64_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
           std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// What the tool must make of the blocks. Labels are upper case and never
// empty. Why this agrees with the tool's steps:
// - (start, end, label) order is the text order of ten-digit block records.
// - Gaps are judged between neighbours of that order before any overlap is
//   settled, as the tool does.
// - The tool adds the broadcast block unless the record its first ordering
//   leaves on top is labelled BROADCAST. Only the block 255.255.255.255 alone
//   gets that label here, so the tool adds a second copy at most, which is
//   removed as a duplicate at the very end, where everything is removed.
// - The tool measures a block against its nearest kept predecessor, whose end
//   is the greatest end so far: dropped blocks end below it, kept ones above.
//   So a block keeps what lies past every earlier block's end, or nothing.
//   A block equal to that predecessor (as it was kept) is its duplicate: the
//   copy that stays holds the addresses of both.
// - The tool joins from the top down, each block into the nearest kept block
//   below; whether two neighbours join depends only on them, so extending
//   from the bottom up along the kept blocks gives the same blocks. A joined
//   block holds input addresses when either part does.
Outcome model(std::vector<Block> blocks, bool fill_gaps) {
    std::sort(blocks.begin(), blocks.end());
    if (fill_gaps) {
        if (std::none_of(blocks.begin(), blocks.end(),
                         [](const Block& b) { return b.start == kTop && b.label == "BROADCAST"; }))
            blocks.push_back({kTop, kTop, "BROADCAST", true});
        std::sort(blocks.begin(), blocks.end());
        std::vector<Block> fillers;
        for (std::size_t k = 1; k < blocks.size(); ++k)
            if (blocks[k - 1].end + 1 < blocks[k].start)
                fillers.push_back({blocks[k - 1].end + 1, blocks[k].start - 1, "00", true});
        blocks.insert(blocks.end(), fillers.begin(), fillers.end());
        std::sort(blocks.begin(), blocks.end());
    }

    std::vector<Block> kept;
    std::int64_t covered = -1;
    for (const Block& b : blocks) {
        if (!kept.empty() && std::tie(kept.back().start, kept.back().end, kept.back().label) ==
                                 std::tie(b.start, b.end, b.label)) {
            kept.back().added = kept.back().added && b.added;
            continue;
        }
        std::int64_t from = std::max(b.start, covered + 1);
        if (from <= b.end) kept.push_back(Block{from, b.end, b.label, b.added});
        covered = std::max(covered, b.end);
    }

    std::vector<Block> merged;
    for (const Block& b : kept) {
        if (!merged.empty() && merged.back().label == b.label && merged.back().end + 1 == b.start) {
            merged.back().end = b.end;
            merged.back().added = merged.back().added && b.added;
        } else {
            merged.push_back(b);
        }
    }

    Outcome outcome;
    std::vector<std::string> codes;
    for (const Block& b : merged) {
        outcome.input_blocks += !b.added;
        if (!outcome.table.empty()) outcome.table += "\r\n";
        outcome.table += dotted(b.start) + "|" + dotted(b.end) + "|" + b.label;
        static const std::string kNotCodes[] = {"PRIVATE", "LOCAL", "BROADCAST", "TEST", "LOOPBACK", "00", "RESERVED"};
        if (std::find(std::begin(kNotCodes), std::end(kNotCodes), b.label) == std::end(kNotCodes) &&
            std::find(codes.begin(), codes.end(), b.label) == codes.end())
            codes.push_back(b.label);
    }
    std::sort(codes.begin(), codes.end());
    for (const std::string& code : codes) outcome.countries += (outcome.countries.empty() ? "" : ",") + code;
    return outcome;
}

// The tool's steps in the order of a run; the first `added` records of the
// staging text are the run's own.
Outcome tool(const std::string& staging, bool fill_gaps, std::size_t added = 0) {
    testing::FakePlatform fake;
    Console console(fake);
    BlockTable table;
    table.load_block_table(staging, console, added);
    if (fill_gaps) fill_address_gaps(table, console);
    table.scrub_and_sort(console);
    remove_overlaps(table, console);
    CountryCodeList countries;
    merge_same_country(table, console, countries);
    const std::int64_t input_blocks = table.input_block_count();
    return {render_location_table(table), countries.finished(), input_blocks};
}

// The staging text of the blocks in a random order; the blocks are left in
// that order.
std::string staging_of(std::vector<Block>& blocks, std::mt19937& rng) {
    std::shuffle(blocks.begin(), blocks.end(), rng);
    std::string staging;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        char numbers[32];
        std::snprintf(numbers, sizeof numbers, "%010lld|%010lld|", static_cast<long long>(blocks[k].start),
                      static_cast<long long>(blocks[k].end));
        if (k > 0) staging += "\r\n";
        staging += numbers + blocks[k].label;
    }
    if (!blocks.empty() && rng() % 4 != 0) staging += "\r\n";
    return staging;
}

// Small tables crowded into three narrow stretches (at 0.0.0.0, across
// 128.0.0.0 and below 255.255.255.255), so that equal starts, duplicates,
// enclosed chains, touching runs of one label and both ends of the address
// space are common.
std::vector<Block> generate(std::mt19937& rng) {
    auto below = [&](std::int64_t n) { return static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(n)); };
    static const char* const kLabels[] = {"US", "US", "DE", "DE", "AU", "A1", "00", "PRIVATE", "RESERVED"};
    static const std::int64_t kBases[] = {0, 2147483620, 4294967250};
    auto label = [&] { return std::string(kLabels[below(static_cast<std::int64_t>(std::size(kLabels)))]); };

    std::vector<Block> blocks;
    const std::int64_t count = below(24);
    while (static_cast<std::int64_t>(blocks.size()) < count) {
        Block b;
        std::int64_t kind = below(12);
        if (kind < 3 && !blocks.empty()) {  // inside the one before
            const Block& outer = blocks.back();
            b.start = outer.start + below(outer.end - outer.start + 1);
            b.end = b.start + below(outer.end - b.start + 1);
            b.label = label();
        } else if (kind < 6 && !blocks.empty() && blocks.back().end < kTop) {  // touching one before
            const Block& left = blocks[static_cast<std::size_t>(below(static_cast<std::int64_t>(blocks.size())))];
            if (left.end == kTop) continue;
            b.start = left.end + 1;
            b.end = b.start + below(10);
            b.label = below(3) != 0 ? left.label : label();
        } else if (kind == 6 && !blocks.empty()) {  // a copy
            b = blocks[static_cast<std::size_t>(below(static_cast<std::int64_t>(blocks.size())))];
        } else if (kind == 7) {  // at either end of the address space
            switch (below(4)) {
                case 0:
                    b = {0, below(3) == 0 ? 0 : below(30), label()};
                    break;
                case 1:
                    b = {kTop - below(30), kTop, label()};
                    break;
                case 2:
                    b = {kTop, kTop, below(2) == 0 ? "BROADCAST" : label()};
                    break;
                default:
                    b = {kBases[below(3)] + below(40), kTop, label()};
                    break;
            }
        } else {
            b.start = kBases[below(3)] + below(40);
            b.end = b.start + (below(8) == 0 ? below(100) : below(12));
            b.label = label();
        }
        b.end = std::min(b.end, kTop);
        blocks.push_back(b);
    }
    return blocks;
}

std::string describe(const std::vector<Block>& blocks) {
    std::string text;
    for (const Block& b : blocks)
        text += std::to_string(b.start) + ".." + std::to_string(b.end) + " " + b.label + (b.added ? " (added)" : "") + "\n";
    return text;
}

TEST(ConsolidationModel, AgreesWithAWorkedExample) {
    // 20..30 and 50..60 are enclosed in 0..100, and so are the fillers
    // 31..49 and 61..100: the entries they leave empty do not keep 0..100
    // apart from the US blocks that follow it.
    std::vector<Block> blocks = {{0, 100, "US"},   {20, 30, "DE"},   {50, 60, "US"},
                                 {101, 200, "US"}, {201, 300, "US"}, {4294967290, kTop, "AU"}};
    EXPECT_EQ(model(blocks, false),
              (Outcome{"0.0.0.0|0.0.1.44|US\r\n255.255.255.250|255.255.255.255|AU", "AU,US", 2}));
    EXPECT_EQ(model(blocks, true),
              (Outcome{"0.0.0.0|0.0.1.44|US\r\n0.0.1.45|255.255.255.249|00\r\n255.255.255.250|255.255.255.255|AU",
                       "AU,US", 2}));
    std::mt19937 rng(7);
    for (bool fill_gaps : {false, true}) {
        std::vector<Block> shuffled = blocks;
        EXPECT_EQ(tool(staging_of(shuffled, rng), fill_gaps), model(blocks, fill_gaps));
    }
}

TEST(ConsolidationModel, TheSameRecordsTwiceGiveWhatOnceGives) {
    // Both forms of one registry file: every record twice.
    std::mt19937 rng(11);
    for (int round = 0; round < 500; ++round) {
        std::vector<Block> once = generate(rng);
        std::vector<Block> twice = once;
        twice.insert(twice.end(), once.begin(), once.end());
        for (bool fill_gaps : {false, true}) {
            std::vector<Block> a = once, b = twice;
            Outcome single = tool(staging_of(a, rng), fill_gaps);
            ASSERT_EQ(tool(staging_of(b, rng), fill_gaps), single) << describe(once);
        }
    }
}

TEST(ConsolidationModel, GeneratedTablesMatchTheModel) {
    for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
        std::mt19937 rng(seed);
        for (int round = 0; round < 2500; ++round) {
            std::vector<Block> blocks = generate(rng);
            const std::string staging = staging_of(blocks, rng);
            // Now and then the first few records are the run's own, as the
            // reserved blocks are.
            const std::size_t added = rng() % 3 == 0 ? rng() % (blocks.size() + 1) : 0;
            for (std::size_t k = 0; k < added; ++k) blocks[k].added = true;
            for (bool fill_gaps : {false, true}) {
                Outcome expected = model(blocks, fill_gaps);
                Outcome actual = tool(staging, fill_gaps, added);
                if (actual != expected) {
                    ADD_FAILURE() << "seed " << seed << ", round " << round << (fill_gaps ? ", filling gaps" : "")
                                  << "\nblocks:\n"
                                  << describe(blocks) << "tool:\n"
                                  << actual.table << "\n"
                                  << actual.countries << " " << actual.input_blocks << "\nmodel:\n"
                                  << expected.table << "\n"
                                  << expected.countries << " " << expected.input_blocks;
                    return;
                }
            }
        }
    }
}

}  // namespace
}  // namespace quarnel
