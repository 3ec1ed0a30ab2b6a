/*
 * Checks how a block table is loaded from record text and how it is then put in order. The two
 * tests that run over case lists load records as text, read the blocks back as text and compare
 * the console with the exact traces expected. Loading has to keep the record order and settle the
 * BROADCAST flag, and it leaves in `listed` the count that the next sort reports. The last test
 * fills the table by hand instead, so that it can choose the added flag of each block.
 */
#include "table/block_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "fake_platform.h"
#include "table_records.h"

namespace quarnel {
namespace {

// Label ids are turned back into names here, so comparisons do not depend on the ids the pool gave
// out. The text leaves out the added flag, which therefore needs checks of its own.
std::vector<std::string> texts_of(const BlockTable& table) {
    std::vector<std::string> texts;
    for (const Block& block : table.blocks) texts.push_back(block_record_text(block, table.labels));
    return texts;
}

std::string traces(std::initializer_list<std::string_view> texts) {
    std::string out;
    for (std::string_view text : texts) {
        out += "[D] ";
        out += text;
        out += "\r\n";
    }
    return out;
}

// --- load_block_table -------------------------------------------------------

struct LoadCase {
    const char* name;
    std::string records;
    // One more than the records, for the empty piece after the last CR LF: two records give 3, and
    // an empty text still gives 1.
    std::size_t pieces;      // what the trace counts
    bool ends_in_broadcast;  // what gap filling will look at
};

TEST(BlockTableLoad, KeepsEveryRecordInOrderAndTellsWhetherTheFirstOrderingEndsInBroadcast) {
    const std::string kBroadcast = "4294967295|4294967295|BROADCAST\r\n";
    // Only blocks at the greatest start count. If they are all BROADCAST or all something else,
    // the flag follows at once; if both kinds share that start, first_ordering_last has to tell
    // which entry ends last. A single BROADCAST at 0 takes that second way too, because the empty
    // entries also start at 0.
    const LoadCase cases[] = {
        {"no records", "", 1, false},
        {"BROADCAST on top", "0000000001|0000000002|US\r\n" + kBroadcast, 3, true},
        {"BROADCAST first in the text", kBroadcast + "0000000001|0000000001|US\r\n2147483648|2147483648|HI\r\n", 4,
         true},
        {"a lower BROADCAST does not count", "0000000001|0000000002|BROADCAST\r\n0000000005|0000000006|DE\r\n", 3,
         false},
        {"all on top are BROADCAST", kBroadcast + "4294967295|4294967295|BROADCAST\r\n", 3, true},
        // Keys M M 0 0: the partition leaves the second record last.
        {"greatest start shared, US second", kBroadcast + "4294967295|4294967295|US\r\n", 3, false},
        {"greatest start shared, BROADCAST second", "4294967295|4294967295|US\r\n" + kBroadcast, 3, true},
        // Keys M M M 0 0: the second again, whichever of the three is BROADCAST.
        {"three share it, BROADCAST second", "4294967295|4294967295|A\r\n" + kBroadcast + "4294967295|4294967295|B\r\n",
         4, true},
        {"three share it, BROADCAST first", kBroadcast + "4294967295|4294967295|A\r\n4294967295|4294967295|B\r\n", 4,
         false},
        // All at 0: the empty entries after the records share the greatest start.
        {"BROADCAST at 0 among the empty entries", "0000000000|0000000000|BROADCAST\r\n", 2, true},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakePlatform fake;
        Console console(fake);
        console.set_debug(true);
        BlockTable table;
        load_records(table, c.records, console);
        EXPECT_EQ(table.first_ordering_ends_in_broadcast, c.ends_in_broadcast);
        EXPECT_EQ(table.listed, static_cast<std::int64_t>(c.pieces));

        // Loading traces "Sorting table data" but leaves the blocks in input order, so the joined
        // texts must equal the input.
        std::string joined;
        for (const std::string& text : texts_of(table)) joined += text + "\r\n";
        std::string expected = c.records;
        if (!expected.empty() && !expected.ends_with("\r\n")) expected += "\r\n";
        EXPECT_EQ(joined, expected);

        EXPECT_EQ(fake.console,
                  traces({"Parsing geo chunk", "Resizing table for " + std::to_string(c.pieces) + " records",
                          "Parsing data into table", "Building sort table data", "Sorting table data"}));
    }
}

TEST(BlockTableLoad, MarksTheRunsOwnBlocksAndWritesNoTraceWithoutDebug) {
    testing::FakePlatform fake;
    Console console(fake);
    BlockTable table;
    load_records(table, "0000000001|0000000002|US\r\n0000000003|0000000004|US\r\n0000000005|0000000006|US\r\n", console,
                 2);
    // Stops the test here on a wrong size, since the lines below index the blocks.
    ASSERT_EQ(table.blocks.size(), 3u);
    EXPECT_TRUE(table.blocks[0].added);
    EXPECT_TRUE(table.blocks[1].added);
    EXPECT_FALSE(table.blocks[2].added);
    EXPECT_EQ(table.input_block_count(testing::one_worker()), 1);
    table.order_blocks(console, testing::one_worker());
    EXPECT_EQ(fake.console, "");
}

// --- order_blocks -------------------------------------------------------------

struct OrderCase {
    const char* name;
    std::vector<std::string> before;
    std::vector<std::string> after;
};

TEST(BlockTableOrder, OrdersByStartEndAndLabelBytes) {
    // Each expected order fails under a signed comparison where the values are high: 2147483648
    // would come before 0, and the byte E9 (233) before "00" instead of after "~" (126).
    const OrderCase cases[] = {
        {"same start, smaller end first",
         {"0000000010|0000000020|US", "0000000010|0000000015|DE"},
         {"0000000010|0000000015|DE", "0000000010|0000000020|US"}},
        {"identical records are both kept",
         {"0000000100|0000000200|US", "0000000050|0000000060|DE", "0000000100|0000000200|US"},
         {"0000000050|0000000060|DE", "0000000100|0000000200|US", "0000000100|0000000200|US"}},
        {"nothing", {}, {}},
        {"unsigned starts",
         {"4294967295|4294967295|BROADCAST", "2147483648|2147483648|HI", "0000000000|0000000000|LO"},
         {"0000000000|0000000000|LO", "2147483648|2147483648|HI", "4294967295|4294967295|BROADCAST"}},
        // Labels compare byte by byte, unsigned; a prefix comes first.
        {"labels in byte order",
         {"0000000001|0000000001|\xE9", "0000000001|0000000001|ZZ", "0000000001|0000000001|Z", "0000000001|0000000001|",
          "0000000001|0000000001|00", "0000000001|0000000001|~"},
         {"0000000001|0000000001|", "0000000001|0000000001|00", "0000000001|0000000001|Z", "0000000001|0000000001|ZZ",
          "0000000001|0000000001|~", "0000000001|0000000001|\xE9"}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakePlatform fake;
        Console console(fake);
        console.set_debug(true);
        std::string records;
        for (const std::string& text : c.before) records += text + "\r\n";
        BlockTable table;
        load_records(table, records, console);
        // Drops the traces of loading, so that the comparison below sees those of the sort alone.
        fake.console.clear();
        table.order_blocks(console, testing::one_worker());
        EXPECT_EQ(texts_of(table), c.after);
        // The sort reports `listed` before it updates it, so the count is still the one from
        // loading: the blocks and one more, or 1 for no records.
        EXPECT_EQ(fake.console,
                  traces({"Scrubbing and sorting list with " + std::to_string(c.before.size() + 1) + " records"}));
    }
}

TEST(BlockTableOrder, ManyRunsAndAnInputBlockBeforeAnEqualAddedOne) {
    // More ascending runs than are merged: the blocks are sorted outright.
    // Start 7 comes from k = 11, an input block; its added twin stands first.
    BlockTable table;
    const std::uint32_t us = table.labels.intern("US");
    table.blocks.push_back(Block{7, 500, us, true});
    // 37 and 200 share no factor, so each start from 0 to 199 comes up exactly once, and 7 is the
    // only start held twice, counting the block above. For k = 11, 407 % 200 = 7, and an odd k
    // makes an input block.
    for (std::uint32_t k = 0; k < 200; ++k) table.blocks.push_back(Block{(k * 37) % 200, 500, us, k % 2 == 0});
    NoTrace quiet;
    table.order_blocks(quiet, testing::one_worker());
    for (std::size_t k = 1; k < table.blocks.size(); ++k) {
        const Block& a = table.blocks[k - 1];
        const Block& b = table.blocks[k];
        // End and label are the same throughout, so only the start and the added flag can decide
        // the order.
        EXPECT_TRUE(a.start < b.start || (a.start == b.start && !a.added && b.added)) << k;
    }
    EXPECT_EQ(table.blocks[7].start, 7u);
    EXPECT_FALSE(table.blocks[7].added);
    EXPECT_TRUE(table.blocks[8].added);
    // After a sort no spare entry is counted: 200 blocks from the loop and the one before it.
    EXPECT_EQ(table.listed, 201);
}

}  // namespace
}  // namespace quarnel
