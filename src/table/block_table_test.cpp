#include "table/block_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/console.h"
#include "fake_platform.h"

namespace quarnel {
namespace {

std::vector<std::string> texts_of(const BlockTable& table) {
    std::vector<std::string> texts;
    for (const BlockEntry& entry : table.entries) texts.push_back(table.text(entry));
    return texts;
}

BlockTable table_of(const std::vector<std::string>& texts) {
    BlockTable table;
    table.entries.clear();
    for (const std::string& text : texts) table.entries.push_back(table.make_entry(text));
    table.last_index = table.upper_bound();
    return table;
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

// --- sort_ascending ---------------------------------------------------------

struct SortCase {
    std::vector<std::uint32_t> keys;
    // Where each key ends: companion[k] is the original index of the key at k.
    std::vector<std::uint32_t> companion;
};

// Each expectation was worked out by hand from the partition rules: the
// middle key is the pivot, keys equal to it stop both scans and are
// exchanged, then the ranges lo..j and i..hi are sorted.
TEST(BlockTableSortAscending, EqualKeysEndWhereThePartitionRulesPutThem) {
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

// --- load_block_table -------------------------------------------------------

struct LoadCase {
    const char* name;
    std::string staging;
    std::size_t entries;  // table size: pieces + 1
    std::size_t empty_entries;
    std::string at_last_index;  // what gap filling will look at
};

TEST(BlockTableLoad, KeepsEveryPieceAndPutsTheGreatestStartAtLastIndex) {
    const LoadCase cases[] = {
        {"empty staging file", "", 2, 2, ""},
        {"no final line end", "0000000001|0000000002|US\r\n0000000005|0000000006|DE", 3, 1, "0000000005|0000000006|DE"},
        {"starts compare unsigned", "2147483648|2147483648|HI\r\n2147483647|2147483647|LO\r\n", 4, 2,
         "2147483648|2147483648|HI"},
        {"starts compare unsigned, other order", "2147483647|2147483647|LO\r\n2147483648|2147483648|HI\r\n", 4, 2,
         "2147483648|2147483648|HI"},
        {"255.255.255.255 first in the file",
         "4294967295|4294967295|BROADCAST\r\n0000000001|0000000001|US\r\n2147483648|2147483648|HI\r\n", 5, 2,
         "4294967295|4294967295|BROADCAST"},
        // Keys 7 7 7 0 0: the partition leaves the second record at the top.
        {"three equal greatest starts",
         "0000000007|0000000007|A\r\n0000000007|0000000008|B\r\n0000000007|0000000009|C\r\n", 5, 2,
         "0000000007|0000000008|B"},
        // Keys 7 7 0 0 leave the second record there, keys 7 7 0 the first.
        {"two equal greatest starts", "0000000007|0000000009|A\r\n0000000007|0000000008|B\r\n", 4, 2,
         "0000000007|0000000008|B"},
        {"two equal greatest starts, no final line end", "0000000007|0000000009|A\r\n0000000007|0000000008|B", 3, 1,
         "0000000007|0000000009|A"},
        // Keys 9 3 9 1 9 0.
        {"equal greatest starts between others",
         "0000000009|0000000009|A\r\n0000000003|0000000003|X\r\n0000000009|0000000010|B\r\n"
         "0000000001|0000000001|Y\r\n0000000009|0000000011|C",
         6, 1, "0000000009|0000000010|B"},
        // Keys 1500000000, 9999999999 mod 2^32 = 1410065407, 4294967295.
        {"an eleven-digit start reads as its number",
         "1500000000|1500000000|MID\r\n9999999999|9999999999|WRAP\r\n04294967295|04294967295|ELEVEN\r\n", 5, 2,
         "04294967295|04294967295|ELEVEN"},
        {"a start beyond 32 bits keeps its low 32 bits", "1500000000|1500000000|MID\r\n9999999999|9999999999|WRAP\r\n",
         4, 2, "1500000000|1500000000|MID"},
        {"texts that are no block records", "garbage\r\n12|34\r\n0000000011|0000000011|US\r\n", 5, 2, "12|34"},
        {"a start with a fraction is rounded", "3.5|x\r\n0000000003|0000000009|US\r\n", 4, 2, "3.5|x"},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakePlatform fake;
        Console console(fake);
        console.set_debug(true);
        BlockTable table;
        table.load_block_table(c.staging, console);

        EXPECT_EQ(table.entries.size(), c.entries);
        EXPECT_EQ(table.last_index, table.upper_bound());
        std::vector<std::string> texts = texts_of(table);
        EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string()), static_cast<long>(c.empty_entries));
        EXPECT_EQ(texts.back(), c.at_last_index);

        // Every piece of the file is in the table once, in some order.
        std::vector<std::string> pieces;
        std::size_t begin = 0;
        for (std::size_t at; (at = c.staging.find("\r\n", begin)) != std::string::npos; begin = at + 2)
            pieces.push_back(c.staging.substr(begin, at - begin));
        pieces.push_back(c.staging.substr(begin));
        pieces.emplace_back();
        std::sort(pieces.begin(), pieces.end());
        std::sort(texts.begin(), texts.end());
        EXPECT_EQ(texts, pieces);

        EXPECT_EQ(fake.console,
                  traces({"Parsing geo chunk", "Resizing table for " + std::to_string(c.entries - 1) + " records",
                          "Parsing data into table", "Building sort table data", "Sorting table data"}));
    }
}

TEST(BlockTableLoad, WritesNoTraceWithoutDebug) {
    testing::FakePlatform fake;
    Console console(fake);
    BlockTable table;
    table.load_block_table("0000000001|0000000002|US\r\n", console);
    table.scrub_and_sort(console);
    EXPECT_EQ(fake.console, "");
}

// --- scrub_and_sort -----------------------------------------------------------

struct ScrubCase {
    const char* name;
    std::vector<std::string> before;
    std::vector<std::string> after;
};

TEST(BlockTableScrubAndSort, OrdersByTextAndKeepsOneEmptyEntryAtTheEnd) {
    const ScrubCase cases[] = {
        {"same start, smaller end first",
         {"0000000010|0000000020|US", "0000000010|0000000015|DE", ""},
         {"0000000010|0000000015|DE", "0000000010|0000000020|US", ""}},
        {"identical records are both kept",
         {"0000000100|0000000200|US", "", "0000000050|0000000060|DE", "0000000100|0000000200|US"},
         {"0000000050|0000000060|DE", "0000000100|0000000200|US", "0000000100|0000000200|US", ""}},
        {"empty, B, empty, A", {"", "B", "", "A"}, {"A", "B", ""}},
        {"nothing left", {"", "", "", ""}, {"", ""}},
        {"a single entry", {""}, {"", ""}},
        {"unsigned starts",
         {"4294967295|4294967295|BROADCAST", "2147483648|2147483648|HI", "0000000000|0000000000|LO"},
         {"0000000000|0000000000|LO", "2147483648|2147483648|HI", "4294967295|4294967295|BROADCAST", ""}},
        // Labels compare byte by byte, unsigned; a prefix comes first.
        {"labels in byte order",
         {"0000000001|0000000001|\xE9", "0000000001|0000000001|ZZ", "0000000001|0000000001|Z", "0000000001|0000000001|",
          "0000000001|0000000001|00", "0000000001|0000000001|a"},
         {"0000000001|0000000001|", "0000000001|0000000001|00", "0000000001|0000000001|Z", "0000000001|0000000001|ZZ",
          "0000000001|0000000001|a", "0000000001|0000000001|\xE9", ""}},
        // Texts that are no block records sort as text among the records.
        {"other texts sort as their text",
         {"garbage", "12|34", "1200000000|1200000000|X", "00000000100|00000000200|US", "0000000013|0000000013|US",
          "9999999999|0000000001|X", "0000000010|0000000020|US|extra", "0000000010|0000000020|US"},
         {"00000000100|00000000200|US", "0000000010|0000000020|US", "0000000010|0000000020|US|extra",
          "0000000013|0000000013|US", "1200000000|1200000000|X", "12|34", "9999999999|0000000001|X", "garbage", ""}},
    };
    for (const ScrubCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakePlatform fake;
        Console console(fake);
        console.set_debug(true);
        BlockTable table = table_of(c.before);
        table.scrub_and_sort(console);
        EXPECT_EQ(texts_of(table), c.after);
        EXPECT_EQ(table.last_index, static_cast<std::int64_t>(c.after.size()) - 1);
        EXPECT_EQ(fake.console,
                  traces({"Scrubbing and sorting list with " + std::to_string(c.before.size() - 1) + " records"}));
    }
}

TEST(BlockTableScrubAndSort, TraceShowsTheUpperBoundNotTheRecordCount) {
    testing::FakePlatform fake;
    Console console(fake);
    console.set_debug(true);
    BlockTable table = table_of({"", "0000000002|0000000002|B", "", "", "0000000001|0000000001|A", "", "", ""});
    table.last_index = 2;  // the bound shown is the table's, not last_index
    table.scrub_and_sort(console);
    EXPECT_EQ(fake.console, traces({"Scrubbing and sorting list with 7 records"}));
    EXPECT_EQ(texts_of(table), (std::vector<std::string>{"0000000001|0000000001|A", "0000000002|0000000002|B", ""}));
    EXPECT_EQ(table.last_index, 2);
}

// Entries that are no block records read their fields as a record is read.
TEST(BlockTableEntries, OtherTextsReadTheirFieldsAsText) {
    struct Case {
        std::string text;
        std::uint32_t start, end;
        std::string label;
    };
    const Case cases[] = {
        {"garbage", 0, 0, ""},
        {"12|34", 12, 34, ""},
        {"00000000100|00000000200|US", 100, 200, "US"},
        {"9999999999|4294967296|X", 1410065407u, 0, "X"},
        {"0000000010|0000000020|US|extra", 10, 20, "US"},
        {"0000000001|0000000002|us", 1, 2, "us"},
    };
    BlockTable table;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        BlockEntry entry = table.make_entry(c.text);
        EXPECT_EQ(table.text(entry), c.text);
        EXPECT_EQ(table.start_of(entry), c.start);
        EXPECT_EQ(table.end_of(entry), c.end);
        EXPECT_EQ(table.label_of(entry), c.label);
    }
}

}  // namespace
}  // namespace quarnel
