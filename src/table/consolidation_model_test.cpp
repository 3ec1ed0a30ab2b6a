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
#include "table/block_table.h"
#include "table/consolidate.h"
#include "table/first_ordering.h"
#include "table_records.h"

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
    // What the steps counted and traced.
    std::int64_t gaps = 0, removed = 0, merges = 0;
    std::vector<std::string> overlap_traces;
    bool operator==(const Outcome&) const = default;
};

std::string record(std::int64_t start, std::int64_t end, const std::string& label) {
    char numbers[48];
    std::snprintf(numbers, sizeof numbers, "%010lld|%010lld|", static_cast<long long>(start),
                  static_cast<long long>(end));
    return numbers + label;
}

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
//   leaves on top is labelled BROADCAST; that ordering sorts the starts of
//   the records in their order, then of one or two empty entries (start 0),
//   so the blocks come here in record order with the text's `records`. Only
//   the block 255.255.255.255 alone gets that label here, so the tool adds a
//   second copy at most, which is removed as a duplicate at the very end.
// - The tool measures a block against its nearest kept predecessor, whose end
//   is the greatest end so far: dropped blocks end below it, kept ones above.
//   So a block keeps what lies past every earlier block's end, or nothing.
//   A block equal to that predecessor (as it was kept) is its duplicate: the
//   copy that stays holds the addresses of both; but right after a block
//   that was dropped as enclosed it is traced and dropped as enclosed too.
// - The tool joins from the top down, each block into the nearest kept block
//   below; whether two neighbours join depends only on them, so extending
//   from the bottom up along the kept blocks gives the same blocks. A joined
//   block holds input addresses when either part does.
Outcome model(std::vector<Block> blocks, bool fill_gaps, const std::string& records) {
    Outcome outcome;
    std::vector<std::uint32_t> starts;
    for (const Block& b : blocks) starts.push_back(static_cast<std::uint32_t>(b.start));
    starts.resize(blocks.size() + (records.empty() || records.ends_with("\r\n") ? 2 : 1), 0);
    const std::size_t last = first_ordering_last(starts);
    const bool ends_in_broadcast = last < blocks.size() && blocks[last].label == "BROADCAST";
    std::sort(blocks.begin(), blocks.end());
    if (fill_gaps) {
        if (!ends_in_broadcast) blocks.push_back({kTop, kTop, "BROADCAST", true});
        std::sort(blocks.begin(), blocks.end());
        std::vector<Block> fillers;
        for (std::size_t k = 1; k < blocks.size(); ++k)
            if (blocks[k - 1].end + 1 < blocks[k].start)
                fillers.push_back({blocks[k - 1].end + 1, blocks[k].start - 1, "00", true});
        outcome.gaps = static_cast<std::int64_t>(fillers.size());
        blocks.insert(blocks.end(), fillers.begin(), fillers.end());
        std::sort(blocks.begin(), blocks.end());
    }

    std::vector<Block> kept;
    std::int64_t covered = -1;
    bool after_enclosed = false;
    for (const Block& b : blocks) {
        if (!kept.empty() && !after_enclosed &&
            std::tie(kept.back().start, kept.back().end, kept.back().label) == std::tie(b.start, b.end, b.label)) {
            kept.back().added = kept.back().added && b.added;
            outcome.overlap_traces.push_back("Removed duplicate block " + record(b.start, b.end, b.label));
            ++outcome.removed;
            continue;
        }
        std::int64_t from = std::max(b.start, covered + 1);
        after_enclosed = from > b.end;
        if (after_enclosed) {
            outcome.overlap_traces.push_back("Removed overlap block " + record(b.start, b.end, b.label));
            ++outcome.removed;
        } else {
            if (from > b.start) outcome.overlap_traces.push_back("Clipped block to " + record(from, b.end, b.label));
            kept.push_back(Block{from, b.end, b.label, b.added});
        }
        covered = std::max(covered, b.end);
    }

    std::vector<Block> merged;
    for (const Block& b : kept) {
        if (merged.empty() || !join_same_country(merged.back(), merged.back().label, b, b.label)) merged.push_back(b);
    }
    outcome.merges = static_cast<std::int64_t>(kept.size() - merged.size());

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

// The traces of overlap removal, one string each.
class OverlapTraces final : public TraceSink {
public:
    bool on() const override { return true; }
    void trace(std::string_view text) override {
        if (text.starts_with("Removed ") || text.starts_with("Clipped ")) lines.emplace_back(text);
    }
    std::string outside(std::string_view text) const override { return std::string(text); }
    std::vector<std::string> lines;
};

// The tool's steps in the order of a run, on `workers`; the first `added`
// records are the run's own. Untraced, overlap removal shares its work out
// too, and no overlap traces are kept.
Outcome tool(const std::string& records, bool fill_gaps, std::size_t added = 0,
             Workers& workers = testing::one_worker(), bool traced = true) {
    OverlapTraces traces;
    BlockTable table;
    load_records(table, records, traces, added, workers);
    Outcome outcome;
    if (fill_gaps) outcome.gaps = fill_address_gaps(table, traces, workers);
    table.order_blocks(traces, workers);
    NoTrace untraced;
    outcome.removed = remove_overlaps(table, traced ? static_cast<TraceSink&>(traces) : untraced, workers);
    CountryCodeList countries;
    outcome.merges = merge_same_country(table, traces, countries, workers);
    outcome.input_blocks = table.input_block_count(workers);
    outcome.table = render_location_table(table);
    outcome.countries = countries.finished();
    outcome.overlap_traces = traces.lines;
    return outcome;
}

// The records of the blocks in their order.
std::string records_in_order(const std::vector<Block>& blocks) {
    std::string records;
    for (const Block& b : blocks) records += record(b.start, b.end, b.label) + "\r\n";
    return records;
}

// The records of the blocks in a random order; the blocks are left in
// that order.
std::string records_of(std::vector<Block>& blocks, std::mt19937& rng) {
    std::shuffle(blocks.begin(), blocks.end(), rng);
    std::string records;
    for (const Block& block : blocks) records += record(block.start, block.end, block.label) + "\r\n";
    return records;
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
        text +=
            std::to_string(b.start) + ".." + std::to_string(b.end) + " " + b.label + (b.added ? " (added)" : "") + "\n";
    return text;
}

TEST(ConsolidationModel, AgreesWithAWorkedExample) {
    // 20..30 and 50..60 are enclosed in 0..100, and so are the fillers
    // 31..49 and 61..100: dropping them does not keep 0..100 apart from the
    // US blocks that follow it. With gaps filled the broadcast block added
    // goes too, enclosed in the AU block.
    std::vector<Block> blocks = {{0, 100, "US"},   {20, 30, "DE"},   {50, 60, "US"},
                                 {101, 200, "US"}, {201, 300, "US"}, {4294967290, kTop, "AU"}};
    const std::vector<std::string> enclosed = {"Removed overlap block " + record(20, 30, "DE"),
                                               "Removed overlap block " + record(50, 60, "US")};
    const std::string records = "0000000000|0000000100|US\r\n";  // only the count of its pieces is looked at
    EXPECT_EQ(model(blocks, false, records),
              (Outcome{"0.0.0.0|0.0.1.44|US\r\n255.255.255.250|255.255.255.255|AU", "AU,US", 2, 0, 2, 2, enclosed}));
    EXPECT_EQ(model(blocks, true, records),
              (Outcome{"0.0.0.0|0.0.1.44|US\r\n0.0.1.45|255.255.255.249|00\r\n255.255.255.250|255.255.255.255|AU",
                       "AU,US",
                       2,
                       3,
                       5,
                       2,
                       {enclosed[0], "Removed overlap block " + record(31, 49, "00"), enclosed[1],
                        "Removed overlap block " + record(61, 100, "00"),
                        "Removed overlap block " + record(kTop, kTop, "BROADCAST")}}));
    std::mt19937 rng(7);
    for (bool fill_gaps : {false, true}) {
        std::vector<Block> shuffled = blocks;
        const std::string shuffled_records = records_of(shuffled, rng);
        EXPECT_EQ(tool(shuffled_records, fill_gaps), model(shuffled, fill_gaps, shuffled_records));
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
            Outcome single = tool(records_of(a, rng), fill_gaps);
            Outcome doubled = tool(records_of(b, rng), fill_gaps);
            ASSERT_EQ(std::tie(doubled.table, doubled.countries, doubled.input_blocks),
                      std::tie(single.table, single.countries, single.input_blocks))
                << describe(once);
        }
    }
}

TEST(ConsolidationModel, GeneratedTablesMatchTheModel) {
    for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
        std::mt19937 rng(seed);
        for (int round = 0; round < 2500; ++round) {
            std::vector<Block> blocks = generate(rng);
            const std::string records = records_of(blocks, rng);
            // Now and then the first few records are the run's own, as the
            // reserved blocks are.
            const std::size_t added = rng() % 3 == 0 ? rng() % (blocks.size() + 1) : 0;
            for (std::size_t k = 0; k < added; ++k) blocks[k].added = true;
            for (bool fill_gaps : {false, true}) {
                Outcome expected = model(blocks, fill_gaps, records);
                Outcome actual = tool(records, fill_gaps, added);
                if (actual != expected) {
                    ADD_FAILURE() << "seed " << seed << ", round " << round << (fill_gaps ? ", filling gaps" : "")
                                  << "\nblocks:\n"
                                  << describe(blocks) << "tool:\n"
                                  << actual.table << "\n"
                                  << actual.countries << " " << actual.input_blocks << " " << actual.gaps << " "
                                  << actual.removed << " " << actual.merges << "\n"
                                  << ::testing::PrintToString(actual.overlap_traces) << "\nmodel:\n"
                                  << expected.table << "\n"
                                  << expected.countries << " " << expected.input_blocks << " " << expected.gaps << " "
                                  << expected.removed << " " << expected.merges << "\n"
                                  << ::testing::PrintToString(expected.overlap_traces);
                    return;
                }
            }
        }
    }
}

// Many small blocks side by side over a wide stretch, mostly touching, of
// few labels, with a gap, an overlap or a copy now and then: most of them
// stay after overlap removal and many join.
std::vector<Block> spread(std::size_t count, std::mt19937& rng) {
    static const char* const kLabels[] = {"US", "DE", "AU", "00"};
    std::vector<Block> blocks;
    std::int64_t next = rng() % 3 == 0 ? 0 : 1000;
    while (blocks.size() < count && next <= kTop) {
        Block b{next, std::min(kTop, next + static_cast<std::int64_t>(rng() % 6)), kLabels[rng() % 4]};
        if (rng() % 9 == 0) b.start = std::max<std::int64_t>(0, b.start - static_cast<std::int64_t>(rng() % 4));
        blocks.push_back(b);
        if (rng() % 13 == 0) blocks.push_back(b);
        next = b.end + 1 + (rng() % 7 == 0 ? static_cast<std::int64_t>(rng() % 3) : 0);
    }
    return blocks;
}

TEST(ConsolidationModel, LargeTablesOnThreadsMatchTheModel) {
    // Enough blocks for the steps to be shared among threads, in a few
    // ascending runs (as the input files give them), in many, or in none.
    std::mt19937 rng(21);
    // Crowded tables keep few blocks after overlap removal: they try the
    // order's paths; spread ones try the merge's stretches.
    const std::pair<bool, std::size_t> kinds[] = {{true, 5}, {true, 0}, {false, 1}, {false, 40}};
    for (const auto& [crowded, runs] : kinds) {
        std::vector<Block> blocks;
        if (crowded) {
            while (blocks.size() < 70000) {
                const std::vector<Block> more = generate(rng);
                blocks.insert(blocks.end(), more.begin(), more.end());
            }
        } else {
            blocks = spread(80000, rng);
        }
        std::shuffle(blocks.begin(), blocks.end(), rng);
        for (std::size_t r = 0; r < runs; ++r)
            std::sort(blocks.begin() + static_cast<std::ptrdiff_t>(blocks.size() * r / runs),
                      blocks.begin() + static_cast<std::ptrdiff_t>(blocks.size() * (r + 1) / runs));
        const std::string records = records_in_order(blocks);
        for (const auto& [fill_gaps, traced] : {std::pair{false, true}, {true, true}, {false, false}, {true, false}}) {
            Outcome expected = model(blocks, fill_gaps, records);
            if (!traced) expected.overlap_traces.clear();
            for (const testing::WorkerSetup& setup : testing::worker_setups({6, 16})) {
                SCOPED_TRACE(std::string(crowded ? "crowded, " : "spread, ") + std::to_string(runs) + " runs" +
                             (fill_gaps ? ", filling gaps, " : ", ") + (traced ? "traced, " : "") + setup.name());
                testing::FakeWorkers workers = setup.workers();
                const Outcome actual = tool(records, fill_gaps, 0, workers, traced);
                // Told briefly: the tables are long.
                const auto at = std::mismatch(actual.table.begin(), actual.table.end(), expected.table.begin(),
                                              expected.table.end());
                EXPECT_TRUE(actual == expected)
                    << "tables differ from byte " << (at.first - actual.table.begin()) << ": "
                    << actual.table.substr(static_cast<std::size_t>(at.first - actual.table.begin()), 60) << " / "
                    << expected.table.substr(static_cast<std::size_t>(at.second - expected.table.begin()), 60)
                    << "\ncounts " << actual.input_blocks << " " << actual.gaps << " " << actual.removed << " "
                    << actual.merges << " / " << expected.input_blocks << " " << expected.gaps << " "
                    << expected.removed << " " << expected.merges;
            }
        }
    }
}

}  // namespace
}  // namespace quarnel
