/*
 * Checks that the IPv4 table writer gives the same bytes however the work is split. The expected
 * text is built here by a plain route, one line after the other, while the writer renders pieces,
 * perhaps on several workers. Literal cases cover tables of no, one and two blocks, and a failing
 * write must end the output.
 */
#include "output/location_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "table_records.h"

namespace quarnel {
namespace {

struct Line {
    std::uint32_t start, end;
    std::string label;
};

BlockTable table_of(const std::vector<Line>& lines) {
    BlockTable table;
    for (const Line& line : lines) table.blocks.push_back(Block{line.start, line.end, table.labels.intern(line.label)});
    return table;
}

// An address in dotted quads, spelled out byte by byte.
std::string dotted(std::uint32_t address) {
    // The shift binds tighter than the mask: 16777471 splits into 1, 0, 0 and 255, giving
    // 1.0.0.255.
    return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 255) + "." +
           std::to_string(address >> 8 & 255) + "." + std::to_string(address & 255);
}

// The lines as the file holds them.
std::string expected_lines(const std::vector<Line>& lines) {
    std::string text;
    for (const Line& line : lines) {
        // A line holds at least its addresses, so the text is empty only before the first one,
        // even when labels are empty.
        if (!text.empty()) text += "\r\n";
        text += dotted(line.start) + '|' + dotted(line.end) + '|' + line.label.substr(0, line.label.find('|'));
    }
    return text;
}

// Every byte value in every place of an address, and labels of many lengths:
// none, one with a "|" (shown up to it) and ones longer than a line's room
// for the addresses.
std::vector<Line> assorted_lines(std::size_t count) {
    const std::string labels[] = {"US", "", "BROADCAST", "A|X", "RESERVED", std::string(40, 'Z'), "DE"};
    std::vector<Line> lines;
    for (std::size_t k = 0; k < count; ++k) {
        const auto byte = static_cast<std::uint32_t>(k % 256);
        const std::uint32_t start = byte << ((k / 256) % 4 * 8) | static_cast<std::uint32_t>(k * 2654435761u) >> 24;
        lines.push_back({start, ~start ^ byte, labels[k % std::size(labels)]});
    }
    lines.push_back({0, 0, "RESERVED"});
    lines.push_back({0xFFFFFFFF, 0xFFFFFFFF, "BROADCAST"});
    return lines;
}

TEST(WriteLocationTable, TheSameBytesWhateverThePiecesAndThreads) {
    const std::vector<Line> lines = assorted_lines(1100);
    const BlockTable table = table_of(lines);
    const std::string blocks = expected_lines(lines);
    ASSERT_EQ(render_location_table(table), blocks);
    for (bool no_comment_line : {false, true}) {
        // With 1102 lines, 7 blocks a piece leave 3 for the last of 158 pieces, and 1101 leave a
        // single one; 1102 and 1103 make one piece, written without the workers.
        for (std::size_t piece_blocks : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{255},
                                         lines.size() - 1, lines.size(), lines.size() + 1}) {
            // The writer takes one renderer fewer than workers.count(), at most four: counts of 2,
            // 3, 4 and 16 allow 1, 2, 3 and 4.
            for (const testing::WorkerSetup& setup : testing::worker_setups({2, 3, 4, 16})) {
                SCOPED_TRACE(::testing::Message() << "comment line " << !no_comment_line << ", " << piece_blocks
                                                  << " blocks a piece, " << setup.name());
                testing::FakeWorkers workers = setup.workers();
                KeptFile file;
                ASSERT_TRUE(
                    write_location_table(file, table, "BROADCAST,DE,US", no_comment_line, {workers, piece_blocks})
                        .ok());
                EXPECT_EQ(file.bytes(), (no_comment_line ? "" : "# BROADCAST,DE,US\r\n") + blocks);
            }
        }
    }
}

TEST(WriteLocationTable, SmallTablesWithAndWithoutTheCommentLine) {
    struct Case {
        const char* name;
        std::vector<Line> lines;
        bool no_comment_line;
        std::string bytes;
    };
    const Case cases[] = {
        {"no blocks", {}, false, "# \r\n"},
        {"no blocks, no comment line", {}, true, ""},
        {"one block", {{16777216, 16777471, "AU"}}, false, "# AU\r\n1.0.0.0|1.0.0.255|AU"},
        {"two blocks, no comment line",
         {{0, 0, "RESERVED"}, {167772160, 184549375, ""}},
         true,
         "0.0.0.0|0.0.0.0|RESERVED\r\n10.0.0.0|10.255.255.255|"},
    };
    for (const Case& c : cases) {
        for (const testing::WorkerSetup& setup : testing::worker_setups({4})) {
            SCOPED_TRACE(::testing::Message() << c.name << ", " << setup.name());
            testing::FakeWorkers workers = setup.workers();
            KeptFile file;
            const std::string codes = c.lines.empty() ? "" : "AU";
            // One block a piece, so that two blocks make two pieces, the fewest that can go to the
            // workers.
            ASSERT_TRUE(write_location_table(file, table_of(c.lines), codes, c.no_comment_line, {workers, 1}).ok());
            EXPECT_EQ(file.bytes(), c.bytes);
        }
    }
}

// A write that fails ends the writing with its reason: later pieces are not
// written, however many threads render them.
TEST(WriteLocationTable, AFailedWriteStopsTheWriting) {
    const std::vector<Line> lines = assorted_lines(300);
    const BlockTable table = table_of(lines);
    for (const testing::WorkerSetup& setup : testing::worker_setups({2, 4})) {
        // 302 lines in pieces of 8 make 38 pieces, the last of 6; with the comment line before
        // them that is 39 writes.
        for (int fail_at : {1, 2, 5, 39}) {  // the comment line, pieces, the last piece
            SCOPED_TRACE(::testing::Message() << setup.name() << ", write " << fail_at << " fails");
            testing::FakeWorkers workers = setup.workers();
            KeptFile file(fail_at);
            Status status = write_location_table(file, table, "US", false, {workers, 8});
            EXPECT_FALSE(status.ok());
            EXPECT_EQ(status.reason(), "No space left on device");
            // The failed write counts too, so an equal count shows that none followed it.
            EXPECT_EQ(file.writes, fail_at);
        }
    }
}

}  // namespace
}  // namespace quarnel
