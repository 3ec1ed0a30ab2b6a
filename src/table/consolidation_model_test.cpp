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
};

bool operator<(const Block& a, const Block& b) {
    return std::tie(a.start, a.end, a.label) < std::tie(b.start, b.end, b.label);
}

struct Outcome {
    std::string table;
    std::string countries;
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
//   settled, as the tool does; the order of steps matters because a filler
//   that an enclosing block later wipes out leaves an empty entry, and an
//   empty entry keeps two blocks of one country apart.
// - The tool adds the broadcast block unless the record its first ordering
//   leaves on top is labelled BROADCAST. Only the block 255.255.255.255 alone
//   gets that label here, so the tool adds a second copy at most, which is
//   removed as a duplicate at the very end, where everything is removed.
// - The tool measures a block against its nearest kept predecessor, whose end
//   is the greatest end so far: dropped blocks end below it, kept ones above.
//   So a block keeps what lies past every earlier block's end, or nothing.
// - The tool joins from the top down, each block into the entry directly
//   below; whether two neighbours join depends only on them, so extending
//   from the bottom up along runs of kept neighbours gives the same blocks.
Outcome model(std::vector<Block> blocks, bool fill_gaps) {
    std::sort(blocks.begin(), blocks.end());
    if (fill_gaps) {
        if (std::none_of(blocks.begin(), blocks.end(),
                         [](const Block& b) { return b.start == kTop && b.label == "BROADCAST"; }))
            blocks.push_back({kTop, kTop, "BROADCAST"});
        std::sort(blocks.begin(), blocks.end());
        std::vector<Block> fillers;
        for (std::size_t k = 1; k < blocks.size(); ++k)
            if (blocks[k - 1].end + 1 < blocks[k].start)
                fillers.push_back({blocks[k - 1].end + 1, blocks[k].start - 1, "00"});
        blocks.insert(blocks.end(), fillers.begin(), fillers.end());
        std::sort(blocks.begin(), blocks.end());
    }

    std::vector<std::optional<Block>> kept;  // nullopt: a block that kept nothing
    std::int64_t covered = -1;
    for (const Block& b : blocks) {
        std::int64_t from = std::max(b.start, covered + 1);
        kept.push_back(from <= b.end ? std::optional<Block>(Block{from, b.end, b.label}) : std::nullopt);
        covered = std::max(covered, b.end);
    }

    std::vector<Block> merged;
    bool after_block = false;
    for (const std::optional<Block>& b : kept) {
        if (b && after_block && merged.back().label == b->label && merged.back().end + 1 == b->start)
            merged.back().end = b->end;
        else if (b)
            merged.push_back(*b);
        after_block = b.has_value();
    }

    Outcome outcome;
    std::vector<std::string> codes;
    for (const Block& b : merged) {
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

// The tool's steps in the order of a run.
Outcome tool(const std::string& staging, bool fill_gaps) {
    testing::FakePlatform fake;
    Console console(fake);
    BlockTable table;
    table.load_block_table(staging, console);
    if (fill_gaps) fill_address_gaps(table, console);
    table.scrub_and_sort(console);
    remove_overlaps(table, console);
    CountryCodeList countries;
    merge_same_country(table, console, countries);
    return {render_location_table(table), countries.finished()};
}

std::string staging_of(std::vector<Block> blocks, std::mt19937& rng) {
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
    for (const Block& b : blocks) text += std::to_string(b.start) + ".." + std::to_string(b.end) + " " + b.label + "\n";
    return text;
}

TEST(ConsolidationModel, AgreesWithAWorkedExample) {
    // 20..30 is enclosed in 0..100: its filler 31..49 is wiped out, and the
    // empty entries left behind keep the two US blocks apart.
    const std::vector<Block> blocks = {{0, 100, "US"},   {20, 30, "DE"},   {50, 60, "US"},
                                       {101, 200, "US"}, {201, 300, "US"}, {4294967290, kTop, "AU"}};
    EXPECT_EQ(
        model(blocks, false),
        (Outcome{"0.0.0.0|0.0.0.100|US\r\n0.0.0.101|0.0.1.44|US\r\n255.255.255.250|255.255.255.255|AU", "AU,US"}));
    EXPECT_EQ(model(blocks, true),
              (Outcome{"0.0.0.0|0.0.0.100|US\r\n0.0.0.101|0.0.1.44|US\r\n0.0.1.45|255.255.255.249|00\r\n"
                       "255.255.255.250|255.255.255.255|AU",
                       "AU,US"}));
    std::mt19937 rng(7);
    for (bool fill_gaps : {false, true}) EXPECT_EQ(tool(staging_of(blocks, rng), fill_gaps), model(blocks, fill_gaps));
}

TEST(ConsolidationModel, GeneratedTablesMatchTheModel) {
    for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
        std::mt19937 rng(seed);
        for (int round = 0; round < 2500; ++round) {
            const std::vector<Block> blocks = generate(rng);
            const std::string staging = staging_of(blocks, rng);
            for (bool fill_gaps : {false, true}) {
                Outcome expected = model(blocks, fill_gaps);
                Outcome actual = tool(staging, fill_gaps);
                if (actual != expected) {
                    ADD_FAILURE() << "seed " << seed << ", round " << round << (fill_gaps ? ", filling gaps" : "")
                                  << "\nblocks:\n"
                                  << describe(blocks) << "tool:\n"
                                  << actual.table << "\n"
                                  << actual.countries << "\nmodel:\n"
                                  << expected.table << "\n"
                                  << expected.countries;
                    return;
                }
            }
        }
    }
}

}  // namespace
}  // namespace quarnel
