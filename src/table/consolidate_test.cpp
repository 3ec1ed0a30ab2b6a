/*
 * Checks the consolidation steps on small tables written as text records, so that input and
 * expected result can be read side by side. Records become a table through Steps, which loads them
 * and discards the loading output, or through table_of, which loads them quietly; texts_of turns
 * the result back into text for an exact comparison. Returned counts are compared as well, and
 * often the exact console output with debug on. The steps build on each other: gaps are filled
 * first, overlaps are removed from the ordered table, and merging then works on disjoint
 * neighbours. The closing test runs ordering, removal, merging and rendering in that sequence on
 * one table.
 */
#include "table/consolidate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "fake_platform.h"
#include "table_records.h"

namespace quarnel {
namespace {

using Texts = std::vector<std::string>;

// A block in its ten-digit record form.
std::string R(std::uint32_t start, std::uint32_t end, std::string_view label) {
    // Two numbers of ten digits and two bars take 22 characters plus the terminator, so 32 bytes
    // hold the longest 32-bit values. The label is appended outside the buffer and may have any
    // length.
    char numbers[32];
    std::snprintf(numbers, sizeof numbers, "%010u|%010u|", start, end);
    return numbers + std::string(label);
}

// The same text R gives for 4294967295, 4294967295 and this label: start and end are both the
// highest 32-bit address.
const std::string kBroadcast = "4294967295|4294967295|BROADCAST";

// The labels live in the table and not in the block, so a block can only be written out together
// with the table it belongs to.
Texts texts_of(const BlockTable& table) {
    Texts texts;
    for (const Block& block : table.blocks) texts.push_back(block_record_text(block, table.labels));
    return texts;
}

// The blocks of a table written as its entries once were: "" marks an entry
// that a step emptied, which the plain table simply does not hold.
Texts blocks_of(const Texts& entries) {
    Texts texts;
    for (const std::string& text : entries)
        if (!text.empty()) texts.push_back(text);
    return texts;
}

// A table of the given records in the given order, not sorted.
BlockTable table_of(const Texts& texts) {
    // Empty entries are dropped before loading, so a case may keep its "" marks in the input as
    // well as in the expected table.
    std::string records;
    for (const std::string& text : blocks_of(texts)) records += text + "\r\n";
    // Loading goes to a sink of its own, so no loading output can reach the console that a test
    // compares later.
    NoTrace quiet;
    BlockTable table;
    load_records(table, records, quiet);
    return table;
}

// Unlike table_of this does not drop empty texts: a "" in the list would become a blank line in
// the records.
std::string records_of(const Texts& records) {
    std::string staging;
    for (const std::string& record : records) staging += record + "\r\n";
    return staging;
}

// Console lines; a line starting with "[D] " is a debug trace.
std::string lines(const Texts& texts) {
    // The last line gets its line end too, because the result is compared with the whole console
    // output.
    std::string out;
    for (const std::string& text : texts) out += text + "\r\n";
    return out;
}

// The number is the highest index of the listed entries, not the count of records. Two records,
// two empty entries and the added broadcast block are five entries, traced as 4.
std::string scrub_trace(std::int64_t upper_bound) {
    return "[D] Scrubbing and sorting list with " + std::to_string(upper_bound) + " records";
}

// One run's surroundings: a fake platform, a console writing to it, and the table. The fake is
// declared before the console because members are initialised in that order and the console is
// built on the fake. Both constructors switch debug on, so the steps' traces land in fake.console.
struct Steps {
    testing::FakePlatform fake;
    Console console{fake};
    BlockTable table;

    // Loads the records as the run does, then forgets what that printed.
    explicit Steps(const std::string& records) {
        // Debug is on before the load, so the load prints its traces too. Both console and titles
        // are cleared afterwards, or the exact comparisons would see them.
        console.set_debug(true);
        load_records(table, records, console);
        fake.console.clear();
        fake.titles.clear();
    }
    // Takes over a table built beforehand by table_of. Nothing has to be cleared here, since that
    // load never wrote to this console.
    explicit Steps(BlockTable&& start) : table(std::move(start)) { console.set_debug(true); }

    // Fills the gaps as the run does: the fillers are sorted into place.
    std::int64_t fill() {
        // The ordering is repeated only when fillers were added. Cases without a gap therefore
        // expect a single sort trace and cases with gaps expect two.
        const std::int64_t gaps = fill_address_gaps(table, console, testing::one_worker());
        if (gaps > 0) table.order_blocks(console, testing::one_worker());
        return gaps;
    }
};

// --- fill_address_gaps --------------------------------------------------------

struct GapCase {
    const char* name;
    // The order matters: two cases hold the same two records swapped and differ in whether a
    // second broadcast block is added.
    Texts staging;
    // Written with "" for empty entries, which blocks_of drops before the comparison.
    Texts after;
    std::int64_t gaps;
    // The expected lines without their line ends, in the order they are printed.
    Texts console;
};

// A filler runs from one past the end of a block to one before the start of the next: 100..200 and
// 300..4294967295 give 201..299. The first trace there is 4, for five entries. The second sort
// starts from three blocks and one empty entry, highest index 3, and one step of eleven makes it
// 14.
TEST(GapFilling, AddsTheBroadcastBlockAndOneFillerPerGap) {
    // What decides on the broadcast block is the label of the top record, not its addresses:
    // 101..200 labelled BROADCAST gets none added, while a block reaching 4294967295 under another
    // label does. The trace shows the difference, 3 against 4 for two records.
    const GapCase cases[] = {
        {"one gap, no plural",
         {R(100, 200, "US"), R(300, 4294967295u, "DE")},
         {R(100, 200, "US"), R(201, 299, "00"), R(300, 4294967295u, "DE"), kBroadcast, ""},
         1,
         {scrub_trace(4), scrub_trace(14)}},
        {"touching blocks ending at 255.255.255.254",
         {R(100, 200, "US"), R(201, 4294967294u, "DE")},
         {R(100, 200, "US"), R(201, 4294967294u, "DE"), kBroadcast, ""},
         0,
         {scrub_trace(4)}},
        {"touching blocks ending in the broadcast record",
         {R(0, 4294967294u, "US"), kBroadcast},
         {R(0, 4294967294u, "US"), kBroadcast, ""},
         0,
         {scrub_trace(3)}},
        {"the highest record is labelled BROADCAST",
         {R(0, 100, "US"), R(101, 200, "BROADCAST")},
         {R(0, 100, "US"), R(101, 200, "BROADCAST"), ""},
         0,
         {scrub_trace(3)}},
        {"last block ends at 255.255.255.200",
         {R(0, 4294967240u, "US")},
         {R(0, 4294967240u, "US"), R(4294967241u, 4294967294u, "00"), kBroadcast, ""},
         1,
         {scrub_trace(3), scrub_trace(13)}},
        {"240.0.0.0-255.255.255.255, then the broadcast record",
         {R(4026531840u, 4294967295u, "XX"), kBroadcast},
         {R(4026531840u, 4294967295u, "XX"), kBroadcast, ""},
         0,
         {scrub_trace(3)}},
        {"no records", {}, {kBroadcast, ""}, 0, {scrub_trace(2)}},
        // Keys M M 0 0: the partition puts the second record at last_index.
        {"greatest start shared, US on top",
         {kBroadcast, R(4294967295u, 4294967295u, "US")},
         {kBroadcast, kBroadcast, R(4294967295u, 4294967295u, "US"), ""},
         0,
         {scrub_trace(4)}},
        {"greatest start shared, BROADCAST on top",
         {R(4294967295u, 4294967295u, "US"), kBroadcast},
         {kBroadcast, R(4294967295u, 4294967295u, "US"), ""},
         0,
         {scrub_trace(3)}},
        // Judged against the directly preceding record: 21..1999 is filled
        // though 0..1000 covers part of it.
        {"a record enclosed in a larger one",
         {R(0, 1000, "US"), R(10, 20, "DE"), R(2000, 4294967295u, "FR")},
         {R(0, 1000, "US"), R(10, 20, "DE"), R(21, 1999, "00"), R(2000, 4294967295u, "FR"), kBroadcast, ""},
         1,
         {scrub_trace(5), scrub_trace(15)}},
        {"overlapping neighbours leave no gap",
         {R(0, 500, "US"), R(400, 4294967295u, "DE")},
         {R(0, 500, "US"), R(400, 4294967295u, "DE"), kBroadcast, ""},
         0,
         {scrub_trace(4)}},
    };
    for (const GapCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh table and console for each case, so no output or block carries over.
        Steps run(records_of(c.staging));
        // The fill has to come first: the table and console checks below read what it left behind.
        EXPECT_EQ(run.fill(), c.gaps);
        EXPECT_EQ(texts_of(run.table), blocks_of(c.after));
        EXPECT_EQ(run.fake.console, lines(c.console));
        // The constructor cleared the titles, so a title found here would have been set by the
        // filling itself.
        EXPECT_TRUE(run.fake.titles.empty());
    }
}

// A run of `count` blocks `width` addresses wide every `stride` addresses,
// then one block from `top_start` to the top: a gap after every block of the
// run, each filled in address order, while the table grows in steps of
// eleven entries as the sort's traces show.
TEST(GapFilling, ManyGapsGrowTheTableInStepsAndSortEveryFillerIntoPlace) {
    // With 12, 10, 5 and 200 the run is 0..4, 10..14 up to 110..114, and the fillers are 5..9,
    // 15..19 and so on, the last one 115..199. The stride must exceed the width, or there would be
    // no gap to fill.
    const struct {
        const char* name;
        std::uint32_t count, stride, width, top_start;
        // For 1234 gaps 112 steps of eleven would hold only 1232 fillers, so a 113th is needed:
        // 1236 + 1243 = 2479.
        std::vector<std::int64_t> listed;  // the lengths the sort traces
    } cases[] = {
        // 13 records, two empty entries and the broadcast record: upper bound
        // 15; after the first rebuild 14, then 14 + 11 + 11.
        {"twelve gaps: two steps of eleven", 12, 10, 5, 200, {15, 36}},
        // 1236 + 11 * 113: the first bound that holds 1234 more entries.
        {"1234 gaps", 1234, 3, 1, 3702, {1237, 2479}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Texts records, expected;
        for (std::uint32_t k = 0; k < c.count; ++k) {
            const std::uint32_t start = c.stride * k;
            records.push_back(R(start, start + c.width - 1, "US"));
            expected.push_back(records.back());
            // Between blocks of the run the filler ends before the next start, but after the last
            // one it ends before top_start: for 1234 blocks of width 1 and stride 3 that is
            // 3700..3701.
            expected.push_back(R(start + c.width, k + 1 < c.count ? start + c.stride - 1 : c.top_start - 1, "00"));
        }
        records.push_back(R(c.top_start, 4294967295u, "DE"));
        expected.push_back(records.back());
        // The top record is labelled DE, so the broadcast block is still added. It lies inside
        // that record and therefore leaves no further gap.
        expected.push_back(kBroadcast);
        expected.emplace_back();

        Steps run(records_of(records));
        EXPECT_EQ(run.fill(), c.count);
        EXPECT_EQ(texts_of(run.table), blocks_of(expected));
        Texts traces;
        for (std::int64_t listed : c.listed) traces.push_back(scrub_trace(listed));
        EXPECT_EQ(run.fake.console, lines(traces));
    }
}

// The filler after an enclosed record is settled by overlap removal.
TEST(GapFilling, FillerAfterAnEnclosedRecordIsClippedOrRemovedLater) {
    // The filler is 21..1999 in both cases, because it is measured from 10..20 and not from the
    // larger block around it. An outer block ending at 1000 clips it to 1001..1999; one ending at
    // 3000 encloses it and also clips the FR block to 3001.
    struct Case {
        std::uint32_t outer_end;
        Texts after;
    };
    const Case cases[] = {
        {1000, {R(0, 1000, "US"), "", R(1001, 1999, "00"), R(2000, 4294967294u, "FR"), kBroadcast, ""}},
        {3000, {R(0, 3000, "US"), "", "", R(3001, 4294967294u, "FR"), kBroadcast, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outer_end);
        // The top block stops at 4294967294 so that the broadcast block only touches it and
        // survives the overlap removal.
        Steps run(records_of({R(0, c.outer_end, "US"), R(10, 20, "DE"), R(2000, 4294967294u, "FR")}));
        EXPECT_EQ(run.fill(), 1);
        run.table.order_blocks(run.console, testing::one_worker());
        remove_overlaps(run.table, run.console, testing::one_worker());
        EXPECT_EQ(texts_of(run.table), blocks_of(c.after));
    }
}

// --- remove_overlaps ----------------------------------------------------------

struct OverlapCase {
    const char* name;
    Texts records;  // in any order: the table is rebuilt first
    Texts after;
    Texts console;
};

TEST(OverlapRemoval, FirstBlockWinsDuplicatesAndEnclosedBlocksAreEmptiedOthersClipped) {
    // This line is expected first in all cases, even for an empty table.
    const std::string looking = "[D] Looking for address block overlap";
    const OverlapCase cases[] = {
        {"a duplicate",
         {R(100, 200, "US"), R(100, 200, "US")},
         {R(100, 200, "US"), "", ""},
         {looking, "[D] Removed duplicate block " + R(100, 200, "US")}},
        {"three identical records",
         {R(100, 200, "US"), R(100, 200, "US"), R(100, 200, "US")},
         {R(100, 200, "US"), "", "", ""},
         {looking, "[D] Removed duplicate block " + R(100, 200, "US"),
          "[D] Removed duplicate block " + R(100, 200, "US")}},
        {"an enclosed block",
         {R(100, 200, "US"), R(150, 180, "DE")},
         {R(100, 200, "US"), "", ""},
         {looking, "[D] Removed overlap block " + R(150, 180, "DE")}},
        {"a block reaching past",
         {R(100, 200, "US"), R(150, 300, "DE")},
         {R(100, 200, "US"), R(201, 300, "DE"), ""},
         {looking, "[D] Clipped block to " + R(201, 300, "DE")}},
        {"touching blocks",
         {R(100, 200, "US"), R(201, 300, "DE")},
         {R(100, 200, "US"), R(201, 300, "DE"), ""},
         {looking}},
        {"same start, the shorter wins",
         {R(100, 500, "DE"), R(100, 200, "US")},
         {R(100, 200, "US"), R(201, 500, "DE"), ""},
         {looking, "[D] Clipped block to " + R(201, 500, "DE")}},
        {"same block, the first label wins",
         {R(100, 200, "US"), R(100, 200, "DE")},
         {R(100, 200, "DE"), "", ""},
         {looking, "[D] Removed overlap block " + R(100, 200, "US")}},
        {"one block encloses several",
         {R(0, 100, "A"), R(20, 30, "B"), R(40, 50, "C"), R(90, 200, "D")},
         {R(0, 100, "A"), "", "", R(101, 200, "D"), ""},
         {looking, "[D] Removed overlap block " + R(20, 30, "B"), "[D] Removed overlap block " + R(40, 50, "C"),
          "[D] Clipped block to " + R(101, 200, "D")}},
        {"a block ending at 255.255.255.255, then the broadcast record",
         {R(4026531840u, 4294967295u, "XX"), kBroadcast},
         {R(4026531840u, 4294967295u, "XX"), "", ""},
         {looking, "[D] Removed overlap block " + kBroadcast}},
        {"after 255.255.255.255 everything goes",
         {R(0, 4294967295u, "A"), R(5, 10, "B"), kBroadcast},
         {R(0, 4294967295u, "A"), "", "", ""},
         {looking, "[D] Removed overlap block " + R(5, 10, "B"), "[D] Removed overlap block " + kBroadcast}},
        {"the last record enclosed",
         {R(0, 100, "A"), R(10, 20, "B")},
         {R(0, 100, "A"), "", ""},
         {looking, "[D] Removed overlap block " + R(10, 20, "B")}},
        // A clipped block is the predecessor of what follows.
        {"blocks after a clipped one",
         {R(0, 100, "A"), R(50, 300, "B"), R(60, 70, "C"), R(250, 400, "D"), R(500, 600, "E")},
         {R(0, 100, "A"), R(101, 300, "B"), "", R(301, 400, "D"), R(500, 600, "E"), ""},
         {looking, "[D] Clipped block to " + R(101, 300, "B"), "[D] Removed overlap block " + R(60, 70, "C"),
          "[D] Clipped block to " + R(301, 400, "D")}},
        // After an enclosed block the next one is measured against the same
        // predecessor and not tested for being its duplicate.
        {"a duplicate after an enclosed block",
         {R(0, 100, "A"), R(0, 100, "A"), R(10, 20, "B"), R(10, 20, "B")},
         {R(0, 100, "A"), "", "", "", ""},
         {looking, "[D] Removed duplicate block " + R(0, 100, "A"), "[D] Removed overlap block " + R(10, 20, "B"),
          "[D] Removed overlap block " + R(10, 20, "B")}},
        {"the first copy of a clipped block",
         {R(0, 100, "A"), R(50, 300, "B"), R(50, 300, "B")},
         {R(0, 100, "A"), R(101, 300, "B"), "", ""},
         {looking, "[D] Clipped block to " + R(101, 300, "B"), "[D] Removed overlap block " + R(50, 300, "B")}},
        {"no overlaps",
         {R(0, 0, "RESERVED"), R(10, 20, "US"), R(30, 40, "DE"), kBroadcast},
         {R(0, 0, "RESERVED"), R(10, 20, "US"), R(30, 40, "DE"), kBroadcast, ""},
         {looking}},
        {"an empty table", {}, {"", ""}, {looking}},
    };
    for (const OverlapCase& c : cases) {
        SCOPED_TRACE(c.name);
        Steps run(table_of(c.records));
        // The ordering settles which block wins: 100..500 DE is listed before 100..200 US, but the
        // shorter one sorts first and is kept whole. For equal addresses the label decides, so DE
        // stays and US goes.
        run.table.order_blocks(run.console, testing::one_worker());
        // Drops the ordering's traces, so that only those of the overlap removal are compared.
        run.fake.console.clear();
        remove_overlaps(run.table, run.console, testing::one_worker());
        EXPECT_EQ(texts_of(run.table), blocks_of(c.after));
        EXPECT_EQ(run.fake.console, lines(c.console));
    }
}

// Debug is left off here, so the untraced way through the removal is taken. The second 0..100 and
// the enclosed 10..20 count as removed; 50..300 is only clipped to 101..300 and does not count,
// which gives 2.
TEST(OverlapRemoval, ReturnsTheRemovedCountAndIsQuietWithoutDebug) {
    testing::FakePlatform fake;
    Console console(fake);
    // Written in ascending order, since this test does not order the table before the removal.
    BlockTable table = table_of({R(0, 100, "A"), R(0, 100, "A"), R(10, 20, "B"), R(50, 300, "C"), ""});
    EXPECT_EQ(remove_overlaps(table, console, testing::one_worker()), 2);
    EXPECT_EQ(fake.console, "");
}

// --- merge_same_country and the country code list -----------------------------

struct MergeCase {
    const char* name;
    Texts before;  // as overlap removal leaves the table
    Texts after;
    // Counts joins and not resulting blocks: a run of three blocks that becomes one has 2.
    std::int64_t merges;
    std::string countries;
};

// Neighbours join when the label is the same and the next start is the end plus one: 16777471 + 1
// = 16777472 and 16777727 + 1 = 16777728, so three AU blocks become 16777216..16778239 with two
// joins. The code list is checked along with it, because labels are collected whether or not
// anything is joined.
TEST(MergeSameCountry, JoinsTouchingBlocksOfOneLabelFromTheTopDown) {
    // The wrap case puts the highest block before 0..10 on purpose. The sum is taken in 64 bits,
    // so 4294967295 + 1 is 4294967296 and does not equal the start 0.
    const MergeCase cases[] = {
        {"three blocks into one",
         {"0016777216|0016777471|AU", "0016777472|0016777727|AU", "0016777728|0016778239|AU", ""},
         {"0016777216|0016778239|AU", ""},
         2,
         "AU"},
        {"one join",
         {R(0, 10, "US"), R(11, 20, "US"), R(30, 40, "DE"), ""},
         {R(0, 20, "US"), R(30, 40, "DE"), ""},
         1,
         "DE,US"},
        {"a gap keeps them apart",
         {R(0, 10, "US"), R(12, 20, "US"), ""},
         {R(0, 10, "US"), R(12, 20, "US"), ""},
         0,
         "US"},
        {"different labels stay apart",
         {R(0, 10, "US"), R(11, 20, "DE"), ""},
         {R(0, 10, "US"), R(11, 20, "DE"), ""},
         0,
         "DE,US"},
        {"4294967295 + 1 does not wrap to 0",
         {R(4294967000u, 4294967295u, "US"), R(0, 10, "US"), ""},
         {R(4294967000u, 4294967295u, "US"), R(0, 10, "US"), ""},
         0,
         "US"},
        // Entries that overlap removal emptied stand between no two blocks.
        {"an emptied entry does not keep neighbours apart",
         {R(0, 10, "US"), "", R(11, 20, "US"), ""},
         {R(0, 20, "US"), ""},
         1,
         "US"},
        {"several emptied entries between neighbours",
         {R(0, 10, "US"), "", "", "", R(11, 20, "US"), R(21, 30, "US"), ""},
         {R(0, 30, "US"), ""},
         2,
         "US"},
        {"the nearest block below decides, not one further down",
         {R(0, 10, "US"), "", R(11, 20, "DE"), "", R(21, 30, "US"), ""},
         {R(0, 10, "US"), "", R(11, 20, "DE"), "", R(21, 30, "US"), ""},
         0,
         "DE,US"},

        {"nothing joined leaves every entry in place",
         {R(0, 10, "US"), "", R(30, 40, "DE"), "", ""},
         {R(0, 10, "US"), "", R(30, 40, "DE"), "", ""},
         0,
         "DE,US"},
        {"reserved labels are joined but never listed",
         {R(0, 0, "RESERVED"), R(1, 10, "RESERVED"), R(11, 20, "PRIVATE"), R(21, 30, "PRIVATE"), R(31, 40, "LOCAL"),
          R(41, 50, "LOCAL"), R(51, 60, "BROADCAST"), R(61, 70, "BROADCAST"), R(71, 80, "TEST"), R(81, 90, "TEST"),
          R(91, 100, "LOOPBACK"), R(101, 110, "LOOPBACK"), R(111, 120, "00"), R(121, 130, "00"), ""},
         {R(0, 10, "RESERVED"), R(11, 30, "PRIVATE"), R(31, 50, "LOCAL"), R(51, 70, "BROADCAST"), R(71, 90, "TEST"),
          R(91, 110, "LOOPBACK"), R(111, 130, "00"), ""},
         7,
         ""},
        {"the lowest entry's label is listed",
         {R(0, 10, "ZZ"), R(20, 30, "US"), ""},
         {R(0, 10, "ZZ"), R(20, 30, "US"), ""},
         0,
         "US,ZZ"},
        {"a single entry", {R(0, 10, "ZZ"), ""}, {R(0, 10, "ZZ"), ""}, 0, "ZZ"},
        {"codes in byte order",
         {R(0, 9, "AU"), R(20, 29, "A1"), R(40, 49, "DE"), R(60, 69, "US"), ""},
         {R(0, 9, "AU"), R(20, 29, "A1"), R(40, 49, "DE"), R(60, 69, "US"), ""},
         0,
         "A1,AU,DE,US"},
        {"each code once",
         {R(0, 9, "US"), R(20, 29, "DE"), R(40, 49, "US"), R(60, 69, "DE"), R(80, 89, "US"), ""},
         {R(0, 9, "US"), R(20, 29, "DE"), R(40, 49, "US"), R(60, 69, "DE"), R(80, 89, "US"), ""},
         0,
         "DE,US"},
        {"an empty label is not a code",
         {R(0, 10, ""), R(20, 30, "US"), ""},
         {R(0, 10, ""), R(20, 30, "US"), ""},
         0,
         "US"},
        {"no entries", {"", ""}, {"", ""}, 0, ""},
        // An empty label is compared with the nearest block below, not with
        // the empty entry between them.
        {"an empty label does not join an empty entry",
         {R(0, 0, "A"), "", R(1, 9, ""), ""},
         {R(0, 0, "A"), "", R(1, 9, ""), ""},
         0,
         "A"},
        {"an empty label joins a block with an empty label",
         {R(0, 0, ""), "", R(1, 9, ""), ""},
         {R(0, 9, ""), ""},
         1,
         ""},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is not ordered here: that would move the high block of the wrap case behind
        // the low one, and the two would no longer meet in the order the case needs.
        Steps run(table_of(c.before));
        // A new list for each case, because collect adds to what the list already holds.
        CountryCodeList countries;
        EXPECT_EQ(merge_same_country(run.table, run.console, countries, testing::one_worker()), c.merges);
        // The single line expected however many joins there are: a join leaves no trace of its
        // own.
        Texts console = {"[D] Looking for contiguous address blocks for same country"};
        EXPECT_EQ(texts_of(run.table), blocks_of(c.after));
        EXPECT_EQ(countries.finished(), c.countries);
        EXPECT_EQ(run.fake.console, lines(console));
    }
}

// Of five labels only US and DE count, as the empty one, 00 and RESERVED are left out. A list
// without codes must give 0, although its finished text is an empty string and not a missing one.
TEST(MergeSameCountry, CountsCodesWithoutTheEmptyLabel) {
    struct Case {
        Texts table;
        std::int64_t count;
    };
    const Case cases[] = {
        {{"", ""}, 0},
        {{R(0, 10, "US"), ""}, 1},
        {{R(0, 10, ""), R(20, 30, "US"), R(40, 50, "00"), R(60, 70, "RESERVED"), R(80, 90, "DE"), ""}, 2},
    };
    for (const Case& c : cases) {
        testing::FakePlatform fake;
        Console console(fake);
        BlockTable table = table_of(c.table);
        CountryCodeList countries;
        merge_same_country(table, console, countries, testing::one_worker());
        EXPECT_EQ(countries.count(), c.count);
    }
}

// A block the run added itself (a gap or reserved block) holds no input
// address; one joined from it and an input block does.
TEST(MergeSameCountry, AJoinedBlockHoldsInputAddressesWhenEitherPartDoes) {
    const struct {
        const char* name;
        Texts table;
        // Counted from the front of the table, so 1 marks only the lower block as the run's own.
        std::size_t added;  // the first blocks of the table, the run's own
        std::int64_t input_blocks;
    } cases[] = {
        {"two input blocks joined", {R(0, 10, "US"), R(11, 20, "US")}, 0, 1},
        {"an added block joined to an input block", {R(0, 10, "US"), R(11, 20, "US")}, 1, 1},
        {"two added blocks joined", {R(0, 10, "US"), R(11, 20, "US")}, 2, 0},
        {"an added block kept apart", {R(0, 10, "US"), R(12, 20, "US")}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NoTrace quiet;
        BlockTable table;
        // The joined block counts as the run's own only if both parts are. With one added block
        // the flag becomes true && false, so the result still counts as an input block; with two
        // it stays true and the count is 0.
        load_records(table, records_of(c.table), quiet, c.added);
        CountryCodeList countries;
        merge_same_country(table, quiet, countries, testing::one_worker());
        EXPECT_EQ(table.input_block_count(testing::one_worker()), c.input_blocks);
    }
}

// The loop includes 1000, so there are 1001 blocks of one address each, and joining them into
// 0..1000 takes 1000 joins. The console has debug off and must stay empty.
TEST(MergeSameCountry, JoinsALongRunIntoItsLowestEntry) {
    Texts texts;
    for (std::uint32_t k = 0; k <= 1000; ++k) texts.push_back(R(k, k, "US"));
    texts.emplace_back();
    testing::FakePlatform fake;
    Console console(fake);
    BlockTable table = table_of(texts);
    CountryCodeList countries;
    EXPECT_EQ(merge_same_country(table, console, countries, testing::one_worker()), 1000);
    EXPECT_EQ(texts_of(table), (Texts{R(0, 1000, "US")}));
    EXPECT_EQ(fake.console, "");
}

// --- render_location_table ----------------------------------------------------

TEST(RenderLocationTable, OneLinePerNonEmptyEntryWithoutAFinalLineEnd) {
    struct Case {
        const char* name;
        Texts table;
        std::string text;
    };
    const Case cases[] = {
        {"two blocks",
         {"0016777216|0016777471|AU", "0016777472|0016778239|CN", ""},
         "1.0.0.0|1.0.0.255|AU\r\n1.0.1.0|1.0.3.255|CN"},
        {"no blocks", {"", ""}, ""},
        {"reserved and broadcast",
         {R(0, 0, "RESERVED"), kBroadcast, ""},
         "0.0.0.0|0.0.0.0|RESERVED\r\n255.255.255.255|255.255.255.255|BROADCAST"},
        {"an empty label", {"0167772160|0184549375|", ""}, "10.0.0.0|10.255.255.255|"},
        {"emptied entries give no lines",
         {"", R(1, 2, "US"), "", "", R(3, 4, "DE"), "", ""},
         "0.0.0.1|0.0.0.2|US\r\n0.0.0.3|0.0.0.4|DE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole text is compared, so a line end after the last block would fail the case.
        EXPECT_EQ(render_location_table(table_of(c.table)), c.text);
    }
}

// --- labels that hold "|" (a GeoLite2 country code can) ------------------------

// The whole record orders the blocks; the table, the merge and the country
// list see the label up to its "|"; a clipped block keeps only that part.
TEST(LabelWithABar, OrdersByTheWholeRecordAndShowsTheLabelUpToTheBar) {
    // Three of the labels hold a bar, and plain B stands among them, so that a whole label and a
    // shortened one meet in the merge.
    Steps run(records_of({R(0, 10, "A|X"), R(0, 10, "AB"), R(5, 20, "B|Y"), R(21, 30, "B"), R(31, 40, "B|Z")}));
    run.table.order_blocks(run.console, testing::one_worker());
    // "B" is a lower byte than "|", so AB comes before A|X at equal addresses. The parentheses
    // around the list keep the commas between its elements from splitting the macro's arguments.
    EXPECT_EQ(texts_of(run.table),
              (Texts{R(0, 10, "AB"), R(0, 10, "A|X"), R(5, 20, "B|Y"), R(21, 30, "B"), R(31, 40, "B|Z")}));
    run.fake.console.clear();
    // Only A|X goes: it has the addresses of AB but another label, so it is traced as an overlap
    // and not as a duplicate. B|Y is clipped from 5..20 to 11..20, which does not count as a
    // removal.
    EXPECT_EQ(remove_overlaps(run.table, run.console, testing::one_worker()), 1);
    EXPECT_EQ(run.fake.console,
              lines({"[D] Looking for address block overlap", "[D] Removed overlap block " + R(0, 10, "A|X"),
                     "[D] Clipped block to " + R(11, 20, "B")}));
    CountryCodeList countries;
    // After the clipping 11..20, 21..30 and 31..40 touch and all show B, the last one although its
    // record says B|Z. Two joins make them 11..40.
    EXPECT_EQ(merge_same_country(run.table, run.console, countries, testing::one_worker()), 2);
    EXPECT_EQ(countries.finished(), "AB,B");
    EXPECT_EQ(render_location_table(run.table), "0.0.0.0|0.0.0.10|AB\r\n0.0.0.11|0.0.0.40|B");
}

}  // namespace
}  // namespace quarnel
