/*
 * Checks that addresses are counted by one rule in three settings: table text handed over in
 * pieces, a block table in memory, and a file read in parts by several workers. The expected sums
 * are worked out by hand from the ranges, with both ends included. The file tests use a fake
 * platform and fake workers, which let them set read sizes, failures and the number of workers.
 */
#include "output/table_coverage.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_platform.h"
#include "fake_workers.h"

namespace quarnel {
namespace {

using testing::FakeWorkers;
using testing::TaskOrder;

TEST(TableCoverage, EveryBlockLineButTheReservedOnes) {
    struct Case {
        const char* what;
        std::string text;
        std::uint64_t addresses;
    };
    const Case cases[] = {
        {"a table as written", "# AU,CN\r\n1.0.0.0|1.0.0.255|AU\r\n1.0.1.0|1.0.3.255|CN", 1024},
        {"without the comment line, LF line ends", "1.0.0.0|1.0.0.255|AU\n1.0.1.0|1.0.3.255|CN\n", 1024},
        {"the whole space", "0.0.0.0|255.255.255.255|ZZ", 4294967296},
        {"gap and special-use blocks",
         "0.0.0.0|0.255.255.255|00\r\n1.0.0.0|1.0.0.255|AU\r\n10.0.0.0|10.255.255.255|PRIVATE\r\n"
         "127.0.0.0|127.255.255.255|LOOPBACK\r\n169.254.0.0|169.254.255.255|LOCAL\r\n"
         "192.0.2.0|192.0.2.255|TEST\r\n0.0.0.0|0.0.0.0|RESERVED\r\n255.255.255.255|255.255.255.255|BROADCAST",
         256},
        {"an empty label counts", "1.0.0.0|1.0.0.255|", 256},
        {"lines of no block",
         "\r\n# 1.0.0.0|1.0.0.255|AU\r\n1.0.0|1.0.0.255|AU\r\n1.0.0.256|1.0.1.0|AU\r\n1.0.1.0|1.0.0.0|AU\r\n"
         "1.0.0.0 |1.0.0.255|AU\r\n1.0.0.0|1.0.0.255\r\n0001.0.0.0|1.0.0.255|AU\r\ngarbage",
         0},
        {"empty", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TableCoverage whole;
        whole.take(c.text);
        EXPECT_EQ(whole.finish(), c.addresses);
        // Cut in two anywhere, the pieces count the same.
        for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
            // The cuts run from 0 to the full size, so either piece may be empty, and a cut may
            // fall inside a number or between CR and LF.
            TableCoverage pieces;
            pieces.take(std::string_view(c.text).substr(0, cut));
            pieces.take(std::string_view(c.text).substr(cut));
            EXPECT_EQ(pieces.finish(), c.addresses) << cut;
        }
    }
}

// Only AU with 256 addresses and CN with 1024 count. What follows the first '|' in a label is not
// shown in the file, so "PRIVATE|extra" is judged as PRIVATE and left out.
TEST(TableCoverage, TheBlockTableByTheLabelsTheFileShows) {
    BlockTable table;
    const auto add = [&](std::uint32_t start, std::uint32_t end, const char* label) {
        table.blocks.push_back(Block{start, end, table.labels.intern(label)});
    };
    add(0, 255, "00");
    add(256, 511, "AU");
    add(512, 512, "PRIVATE|extra");  // shown as PRIVATE
    add(1024, 2047, "CN|1814991");   // shown as CN
    add(0xFFFFFF00u, 0xFFFFFFFFu, "BROADCAST");
    EXPECT_EQ(covered_addresses(table), 256u + 1024u);
    EXPECT_EQ(covered_addresses(BlockTable()), 0u);
}

TEST(TableCoverage, TheFileAtAPath) {
    testing::FakePlatform fake;
    FakeWorkers one(1);
    // A missing file is a success without a value, not a failure.
    Result<std::optional<std::uint64_t>> none = table_file_coverage(fake, "GEOLOC.DAT", one);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none.value());

    fake.add_file("GEOLOC.DAT", "# AU\r\n1.0.0.0|1.0.3.255|AU");
    Result<std::optional<std::uint64_t>> counted = table_file_coverage(fake, "GEOLOC.DAT", one);
    ASSERT_TRUE(counted.ok());
    EXPECT_EQ(counted.value(), 1024u);
    EXPECT_EQ(fake.open_files(), 0);

    fake.fail(testing::FileOp::read, "GEOLOC.DAT", 0, "Input/output error");
    Result<std::optional<std::uint64_t>> failed = table_file_coverage(fake, "GEOLOC.DAT", one);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.status().reason(), "Input/output error");
    // The file must be closed on the way out after a failed read, too.
    EXPECT_EQ(fake.open_files(), 0);
}

// Read in parts, each line is counted once, by the part it begins in,
// wherever the parts' edges fall and however little each read returns.
TEST(TableCoverage, TheFileInParts) {
    const std::string table =
        "# AU,CN\r\n1.0.0.0|1.0.0.255|AU\r\n1.0.1.0|1.0.3.255|CN\r\n2.0.0.0|2.0.0.0|CN\r\n\r\n"
        "3.0.0.0|3.0.255.255|00\r\n4.0.0.0|4.0.0.9|FR";
    const std::uint64_t expected = 256 + 768 + 1 + 10;
    for (unsigned workers : {2u, 3u, 4u}) {
        // A min_part of 1 gives one part for each worker, and the full table size gives a single
        // part.
        for (std::uint64_t min_part = 1; min_part <= table.size(); ++min_part) {
            for (std::size_t read_limit : {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
                testing::FakePlatform fake;
                fake.add_file("GEOLOC.DAT", table);
                fake.read_limit = read_limit;
                // Each part writes only to its own slot, so the order in which the parts run must
                // not change the sum.
                FakeWorkers shared(workers, TaskOrder::backward);
                Result<std::optional<std::uint64_t>> counted =
                    table_file_coverage(fake, "GEOLOC.DAT", shared, min_part);
                ASSERT_TRUE(counted.ok());
                EXPECT_EQ(counted.value(), expected)
                    << workers << " workers, parts from " << min_part << " bytes, reads of " << read_limit;
            }
        }
    }
}

}  // namespace
}  // namespace quarnel
