// The exports' pieces: prefixes and address texts, the blocks exported, the
// text formats byte for byte, and the export command on the in-memory
// platform. The files are read back by their real consumers in the
// end-to-end suite.

#include <gtest/gtest.h>

#include "fake_platform.h"
#include "fake_workers.h"
#include "loaded_table.h"
#include "table_tool/command.h"
#include "table_tool/export_mmdb.h"
#include "table_tool/export_reading.h"
#include "table_tool/export_table.h"
#include "table_tool/export_text.h"

namespace quarnel::table_tool {
namespace {

using testing::FakePlatform;

// Widens `high` before the shift, as a 64-bit number cannot be shifted by 64.
Address128 v6(std::uint64_t high, std::uint64_t low) {
    return Address128(high) << 64 | low;
}

std::string address_text(Family family, Address128 address) {
    std::string text;
    append_address(text, family, address);
    return text;
}

std::string prefixes(Family family, Address128 first, Address128 last) {
    std::string text;
    for_each_prefix(family, first, last, [&](Address128 start, int length) {
        if (!text.empty()) text += ' ';
        append_prefix(text, family, start, length);
    });
    return text;
}

TEST(ExportPrefixes, FewestInAddressOrder) {
    struct Case {
        Family family;
        Address128 first, last;
        const char* expected;
    };
    // The range from 0 to this address has 2^128 addresses, a count that does not fit in 128 bits.
    // prefix_size() therefore tests the span, which is one less, before it adds 1.
    const Address128 kAll6 = ~Address128(0);
    const Case cases[] = {
        {Family::ipv4, 0, 0xFFFFFFFF, "0.0.0.0/0"},
        {Family::ipv4, 0x01000100, 0x010003FF, "1.0.1.0/24 1.0.2.0/23"},
        {Family::ipv4, 0x01000001, 0x01000001, "1.0.0.1/32"},
        {Family::ipv4, 0xFFFFFFFE, 0xFFFFFFFF, "255.255.255.254/31"},
        {Family::ipv4, 0x0A000001, 0x0A000006, "10.0.0.1/32 10.0.0.2/31 10.0.0.4/31 10.0.0.6/32"},
        {Family::ipv6, 0, kAll6, "::/0"},
        {Family::ipv6, v6(0x2001'0db8'0000'0000, 0), v6(0x2001'0db8'0000'0001, ~std::uint64_t(0)), "2001:db8::/63"},
        {Family::ipv6, kAll6 - 1, kAll6, "ffff:ffff:ffff:ffff:ffff:ffff:ffff:fffe/127"},
        {Family::ipv6, 1, 2, "::1/128 ::2/128"},
    };
    for (const Case& c : cases) EXPECT_EQ(prefixes(c.family, c.first, c.last), c.expected);
    EXPECT_EQ(single_prefix_length(Family::ipv4, 0x01000400, 0x010007FF), 22);
    EXPECT_EQ(single_prefix_length(Family::ipv4, 0x01000100, 0x010003FF), -1);
    EXPECT_EQ(single_prefix_length(Family::ipv6, 0, kAll6), 0);
}

TEST(ExportAddresses, CanonicalText) {
    struct Case {
        Address128 address;
        const char* expected;
    };
    // In 2001:0:0:1:0:0:0:1 the run of three zero groups beats the run of two before it; in
    // 2001:db8:0:0:1:0:0:1 both runs are two long and the first goes. An IPv4-mapped address stays
    // in hex: ::ffff:102:304.
    const Case cases[] = {
        {0, "::"},
        {1, "::1"},
        {v6(0x2001'0db8'0000'0000, 1), "2001:db8::1"},
        // One zero group stays; the longest run goes, the first on a tie.
        {v6(0x2001'0db8'0000'0001, 0x0001'0001'0001'0001), "2001:db8:0:1:1:1:1:1"},
        {v6(0x2001'0000'0000'0001, 0x0000'0000'0000'0001), "2001:0:0:1::1"},
        {v6(0x2001'0db8'0000'0000, 0x0001'0000'0000'0001), "2001:db8::1:0:0:1"},
        {v6(0x0000'0000'0000'0000, 0x0000'ffff'0102'0304), "::ffff:102:304"},
        {v6(0xfe80'0000'0000'0000, 0), "fe80::"},
        {~Address128(0), "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
    };
    for (const Case& c : cases) EXPECT_EQ(address_text(Family::ipv6, c.address), c.expected);
    EXPECT_EQ(address_text(Family::ipv4, 0), "0.0.0.0");
    EXPECT_EQ(address_text(Family::ipv4, 0xC0A8640A), "192.168.100.10");
}

// Makes a table by hand, without the reader, so nothing checks the blocks here: a test must give
// them in address order and with label numbers within `labels`.
LoadedTable table_of(std::vector<std::string> labels, std::vector<TableBlock> blocks) {
    LoadedTable table;
    table.labels = std::move(labels);
    table.blocks = std::move(blocks);
    return table;
}

Result<ExportTable> exported_of(const LoadedTable& ipv4, const LoadedTable* ipv6 = nullptr) {
    testing::FakeWorkers workers(4, testing::TaskOrder::shuffled);
    std::vector<const LoadedTable*> ipv6_pieces;
    if (ipv6 != nullptr) ipv6_pieces.push_back(ipv6);
    return export_table(workers, {&ipv4}, ipv6_pieces);
}

std::string blocks_text(const ExportTable& table) {
    std::string text;
    for_each_family(table, [&](Family family, const auto& blocks) {
        for (const auto& block : blocks) {
            append_address(text, family, block.first);
            text += '-';
            append_address(text, family, block.last);
            text += ' ' + table.countries[block.country] + '\n';
        }
    });
    return text;
}

// Cut into pieces anywhere, a table gives the blocks it gives whole: a
// country's neighbours are joined across pieces, also over pieces of one
// block and pieces without a country.
TEST(ExportTable, PiecesJoinedAsTheWholeTable) {
    // Three touching AU blocks, a CN block that touches them, and CN blocks both after a PRIVATE
    // pair and after a gap at 1.0.8.0. Joining gives five blocks, and the cuts below can fall
    // within a run, at its edge or inside the part left out.
    const LoadedTable ipv4 = table_of({"AU", "PRIVATE", "CN"}, {{0x01000000, 0x010000FF, 0},
                                                                {0x01000100, 0x010001FF, 0},
                                                                {0x01000200, 0x010002FF, 0},
                                                                {0x01000300, 0x010003FF, 2},
                                                                {0x01000400, 0x010004FF, 1},
                                                                {0x01000500, 0x010005FF, 1},
                                                                {0x01000600, 0x010006FF, 2},
                                                                {0x01000700, 0x010007FF, 2},
                                                                {0x01000900, 0x010009FF, 2},
                                                                {0x01000A00, 0x01000AFF, 0}});
    LoadedTable ipv6;
    ipv6.ipv6 = true;
    ipv6.labels = {"DE", "AU"};
    // The two DE blocks join. The AU block ends at the top address, so adding 1 to its end gives
    // 0, and no block may be taken to follow it.
    ipv6.blocks6 = {{v6(0x2001'0db8'0000'0000, 0), v6(0x2001'0db8'0000'0000, 0xFF), 0},
                    {v6(0x2001'0db8'0000'0000, 0x100), v6(0x2001'0db8'0000'0000, 0x1FF), 0},
                    {v6(0x2001'0db8'0000'0000, 0x200), ~Address128(0), 1}};
    Result<ExportTable> whole = exported_of(ipv4, &ipv6);
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(blocks_text(whole.value()),
              "1.0.0.0-1.0.2.255 AU\n1.0.3.0-1.0.3.255 CN\n1.0.6.0-1.0.7.255 CN\n1.0.9.0-1.0.9.255 CN\n"
              "1.0.10.0-1.0.10.255 AU\n2001:db8::-2001:db8::1ff DE\n"
              "2001:db8::200-ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff AU\n");
    // Every way to cut the IPv4 table in three, each piece numbering its labels its own way.
    const std::size_t n = ipv4.blocks.size();
    // `a` and `b` are the ends of the first and second piece. With 10 blocks that makes 66 cuts,
    // among them those with `a` at 0, `b` equal to `a` or `b` at 10, where a piece is empty.
    for (std::size_t a = 0; a <= n; ++a) {
        for (std::size_t b = a; b <= n; ++b) {
            std::vector<LoadedTable> cut(3);
            const std::size_t ends[] = {a, b, n};
            std::size_t begin = 0;
            for (std::size_t k = 0; k < 3; ++k) {
                cut[k].labels = {"CN", "AU", "PRIVATE"};
                // Indexed by the label number in the whole table: AU goes from 0 to 1, PRIVATE
                // from 1 to 2 and CN from 2 to 0. In the sorted countries AU is 0 and CN is 1, so
                // a label number used unmapped as a country number would swap the two.
                const std::uint32_t renumbered[] = {1, 2, 0};
                for (std::size_t e = begin; e < ends[k]; ++e) {
                    TableBlock block = ipv4.blocks[e];
                    block.label = renumbered[block.label];
                    cut[k].blocks.push_back(block);
                }
                begin = ends[k];
            }
            testing::FakeWorkers workers(4, testing::TaskOrder::backward);
            Result<ExportTable> pieced = export_table(workers, {&cut[0], &cut[1], &cut[2]}, {&ipv6});
            ASSERT_TRUE(pieced.ok());
            EXPECT_EQ(blocks_text(pieced.value()), blocks_text(whole.value())) << a << " " << b;
        }
    }
}

TEST(ExportTable, CountriesOnlyInByteOrderNeighboursJoined) {
    // "00" is made of digits and would do as the name of a set; it is missing from the countries
    // below because it counts as reserved.
    Result<ExportTable> exported =
        exported_of(table_of({"ZA", "PRIVATE", "", "AU", "00", "RESERVED", "EU"}, {
                                                                                      {0, 0, 5},
                                                                                      {0x01000000, 0x010000FF, 3},
                                                                                      {0x01000100, 0x010001FF, 3},
                                                                                      {0x01000200, 0x010002FF, 2},
                                                                                      {0x01000300, 0x010003FF, 3},
                                                                                      {0x0A000000, 0x0AFFFFFF, 1},
                                                                                      {0x0B000000, 0x0B0000FF, 4},
                                                                                      {0x0C000000, 0x0C0000FF, 0},
                                                                                      {0x0D000000, 0x0D0000FF, 6},
                                                                                  }));
    ASSERT_TRUE(exported.ok());
    const ExportTable& table = exported.value();
    EXPECT_EQ(table.countries, (std::vector<std::string>{"AU", "EU", "ZA"}));
    // Five blocks of a country become four: the first two AU blocks touch and are joined, while
    // the third stays apart, since the block with the empty label lies between them.
    ASSERT_EQ(table.ipv4.size(), 4u);
    EXPECT_EQ(table.ipv4[0].first, 0x01000000u);
    EXPECT_EQ(table.ipv4[0].last, 0x010001FFu);
    EXPECT_EQ(table.ipv4[0].country, 0u);
    EXPECT_EQ(table.ipv4[1].first, 0x01000300u);
    EXPECT_EQ(table.ipv4[2].country, 2u);
    EXPECT_EQ(table.ipv4[3].country, 1u);
}

TEST(ExportTable, RefusesLabelsThatCannotNameASet) {
    // Each label breaks one rule: lower case, a hyphen, a blank, 16 characters, a semicolon.
    for (const char* label : {"au", "A-B", "A B", "ABCDEFGHIJKLMNOP", "A;"}) {
        Result<ExportTable> exported = exported_of(table_of({label}, {{1, 1, 0}}));
        ASSERT_FALSE(exported.ok()) << label;
        EXPECT_NE(exported.status().reason().find("cannot name a country set"), std::string::npos);
    }
    // Fifteen letters, the longest label taken, so that the limit is tested from both sides.
    EXPECT_TRUE(exported_of(table_of({"ABCDEFGHIJKLMNO"}, {{1, 1, 0}})).ok());
}

// The blocks of a table read in pieces, "first-last label" a line.
std::string block_lines(const std::vector<LoadedTable>& pieces) {
    // Each block's label is looked up in its own piece, because the pieces number their labels on
    // their own. Where one piece ends and the next begins does not show in the lines, so a cut
    // table and a whole one compare equal.
    std::string lines;
    for (const LoadedTable& piece : pieces) {
        for (const TableBlock& block : piece.blocks)
            lines +=
                std::to_string(block.first) + "-" + std::to_string(block.last) + " " + piece.labels[block.label] + "\n";
        for (const TableBlock6& block : piece.blocks6)
            lines += ipv6_address_text(block.first) + "-" + ipv6_address_text(block.last) + " " +
                     piece.labels[block.label] + "\n";
    }
    return lines;
}

// A table read in pieces at once is the table one reader reads, or nothing
// when that reader finds any problem; pieces are cut at every line.
TEST(ExportReading, PiecesReadAsOneReaderReadsOrNothing) {
    struct Case {
        const char* name;
        std::string text;
        bool sound;
    };
    // Has a block of a single address, a reserved label that the comment line "# AU,CN" does not
    // name, and no line end after its last line.
    const std::string kBlocks =
        "1.0.0.0|1.0.0.255|AU\r\n1.0.1.0|1.0.3.255|CN\r\n1.0.4.0|1.0.4.0|AU\r\n2.0.0.0|2.0.0.0|RESERVED";
    // The comment line may be missing, but where there is one it must be the first line and name
    // the labels in order and with the blank, "# AU,CN". Blocks of one country may touch without
    // being joined; blocks that overlap or go back make the table unsound.
    const Case cases[] = {
        {"comment_and_blocks", "# AU,CN\r\n" + kBlocks, true},
        {"without_comment_line", kBlocks + "\r\n", true},
        {"line_feeds_only", "# AU,CN\n1.0.0.0|1.0.0.255|AU\n1.0.1.0|1.0.3.255|CN\n", true},
        {"last_line_a_lone_cr", kBlocks + "\r\n\r", true},
        {"comment_otherwise", "# CN,AU\r\n" + kBlocks, false},
        {"comment_missing_a_label", "# AU\r\n" + kBlocks, false},
        {"comment_without_blank", "#AU,CN\r\n" + kBlocks, false},
        {"comment_below_the_first_line", "# AU,CN\r\n1.0.0.0|1.0.0.255|AU\r\n# AU,CN\r\n1.0.1.0|1.0.3.255|CN", false},
        {"out_of_order", "1.0.1.0|1.0.3.255|CN\r\n1.0.0.0|1.0.0.255|AU", false},
        {"overlap", "1.0.0.0|1.0.1.255|AU\r\n1.0.1.0|1.0.3.255|CN", false},
        {"touching_is_fine", "1.0.0.0|1.0.0.255|AU\r\n1.0.1.0|1.0.3.255|AU", true},
        {"empty_line", "1.0.0.0|1.0.0.255|AU\r\n\r\n1.0.1.0|1.0.3.255|CN", false},
        {"not_a_block", "1.0.0.0|1.0.0.255|AU\r\nx\r\n1.0.1.0|1.0.3.255|CN", false},
        {"only_a_comment_line", "# \r\n", false},
        {"nothing", "", false},
    };
    for (const Case& c : cases) {
        LoadedTable whole = read_table(c.text);
        // Checks the case itself against one reader first, so that a wrong expectation is not
        // mistaken for an error of the reading in pieces.
        ASSERT_EQ(whole.sound(), c.sound) << c.name;
        // One more than the line feeds, which counts a last line without a line end. The loop goes
        // one further, so that more pieces are asked for than there are lines: a text with 3 line
        // feeds has 4 lines and is cut into 1 to 5 pieces.
        const std::size_t lines = std::count(c.text.begin(), c.text.end(), '\n') + 1;
        for (std::size_t pieces = 1; pieces <= lines + 1; ++pieces) {
            testing::FakeWorkers workers(4, testing::TaskOrder::shuffled);
            std::optional<std::vector<LoadedTable>> read = read_sound_table_text(c.text, workers, pieces);
            ASSERT_EQ(read.has_value(), c.sound) << c.name << " in " << pieces;
            if (!read) continue;
            EXPECT_EQ(block_lines(*read), block_lines({whole})) << c.name << " in " << pieces;
        }
    }
}

// Keeps the bytes that TextSink passes on. Small texts stay in the base class until finish(), so
// `written` is complete only after that call.
class StringSink final : public TextSink {
public:
    std::string written;

protected:
    Status write(std::string_view bytes) override {
        written += bytes;
        return Status::success();
    }
};

ExportTable small_table() {
    ExportTable table;
    table.countries = {"AU", "CN"};
    table.ipv4 = {{0x01000000, 0x010000FF, 0}, {0x01000100, 0x010003FF, 1}, {0x01000400, 0x010007FF, 0}};
    return table;
}

// The text, the same whether the pieces are handed on beside the rendering or after it.
template <typename Write>
std::string rendered(Write write, const ExportTable& table) {
    std::string texts[2];
    // With jobs refused, render_pieces() hands on each window itself. With jobs run when waited
    // for, a window is handed on after the next one is rendered, so a text shared by both windows
    // would come out wrong.
    for (testing::JobRunning jobs : {testing::JobRunning::refused, testing::JobRunning::when_waited}) {
        StringSink sink;
        testing::FakeWorkers workers(4, testing::TaskOrder::shuffled, 1, jobs);
        write(table, workers, sink);
        EXPECT_TRUE(sink.finish().ok());
        texts[jobs == testing::JobRunning::refused ? 0 : 1] = sink.written;
    }
    EXPECT_EQ(texts[0], texts[1]);
    return texts[0];
}

TEST(ExportText, Csv) {
    ExportTable table = small_table();
    table.ipv6 = {{v6(0x2001'0db8'0000'0000, 0), v6(0x2001'0db8'ffff'ffff, ~std::uint64_t(0)), 1}};
    EXPECT_EQ(rendered(write_csv_export, table),
              "1.0.0.0,1.0.0.255,AU\n1.0.1.0,1.0.3.255,CN\n1.0.4.0,1.0.7.255,AU\n"
              "2001:db8::,2001:db8:ffff:ffff:ffff:ffff:ffff:ffff,CN\n");
}

TEST(ExportText, CidrLinesOfACountryInPieces) {
    ExportTable table = small_table();
    // AU now has blocks 0, 2 and 3 and CN block 1, so the index holds the order 0, 2, 3, 1 with
    // starts 0, 3, 4. Cut by two, that gives AU 0-2, AU 2-3 and CN 3-4.
    table.ipv4.push_back({0x02000000, 0x020000FF, 0});
    CountryIndex index = index_by_country(table.ipv4, table.countries.size());
    std::vector<CountryPiece> pieces = country_pieces(index, 2);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_TRUE(pieces[0].opens && !pieces[0].closes && !pieces[1].opens && pieces[1].closes);
    EXPECT_TRUE(pieces[2].opens && pieces[2].closes && pieces[2].country == 1);
    // Rendered in any order on the workers, handed on in the order of the pieces.
    testing::FakeWorkers workers(4, testing::TaskOrder::backward);
    std::vector<std::string> lists(2);
    // Adding to a country's list needs no lock, since take() gets the pieces one after the other.
    // The order of the pieces also keeps each list in address order.
    render_pieces(
        workers, pieces.size(),
        [&](std::size_t k, std::string& text) { append_cidr_lines(text, Family::ipv4, table.ipv4, index, pieces[k]); },
        [&](std::size_t k, std::string& text) { lists[pieces[k].country] += text; });
    EXPECT_EQ(lists[0], "1.0.0.0/24\n1.0.4.0/22\n2.0.0.0/24\n");
    EXPECT_EQ(lists[1], "1.0.1.0/24\n1.0.2.0/23\n");
}

TEST(ExportText, PiecesHandedOnInOrderWindowAfterWindow) {
    std::string expected;
    for (int k = 0; k < 100; ++k) expected += std::to_string(k) + ",";
    for (testing::JobRunning jobs : {testing::JobRunning::refused, testing::JobRunning::when_waited}) {
        // With a worker count of 3 a window is 4 * 3 = 12 pieces, so 100 pieces fill eight windows
        // and leave 4 for a ninth. Both sets of texts are used again several times, and the last
        // window is a short one.
        testing::FakeWorkers workers(3, testing::TaskOrder::backward, 1, jobs);
        std::string taken;
        render_pieces(
            workers, 100, [](std::size_t k, std::string& text) { text += std::to_string(k) + ","; },
            [&](std::size_t, std::string& text) { taken += std::move(text); });
        EXPECT_EQ(taken, expected);
    }
}

TEST(ExportText, Nft) {
    ExportTable table = small_table();
    table.ipv6 = {{v6(0x2001'0db8'0000'0000, 0), v6(0x2001'0db8'ffff'ffff, ~std::uint64_t(0)), 1}};
    EXPECT_EQ(rendered(write_nft_export, table),
              "#!/usr/sbin/nft -f\n"
              "# Country sets of the quarnel location tables.\n"
              "table inet quarnel\n"
              "delete table inet quarnel\n"
              "table inet quarnel {\n"
              "\tset country_au_v4 {\n\t\ttype ipv4_addr\n\t\tflags interval\n\t\telements = {\n"
              "\t\t\t1.0.0.0/24,\n\t\t\t1.0.4.0/22\n\t\t}\n\t}\n"
              "\tset country_cn_v4 {\n\t\ttype ipv4_addr\n\t\tflags interval\n\t\telements = {\n"
              "\t\t\t1.0.1.0-1.0.3.255\n\t\t}\n\t}\n"
              "\tset country_cn_v6 {\n\t\ttype ipv6_addr\n\t\tflags interval\n\t\telements = {\n"
              "\t\t\t2001:db8::/32\n\t\t}\n\t}\n"
              "}\n");
}

TEST(ExportText, Ipset) {
    // Each set is filled under a second name and then swapped in, so the set in use is not seen
    // half filled. With -exist, create accepts a set that is already there, and flush empties one
    // left over. The CN range becomes two entries, a /24 and a /23.
    const std::string kParameters = " hash:net family inet maxelem 16777216 -exist\n";
    EXPECT_EQ(rendered(write_ipset_export, small_table()),
              "create quarnel-au-v4" + kParameters + "create quarnel-au-v4-new" + kParameters +
                  "flush quarnel-au-v4-new\n"
                  "add quarnel-au-v4-new 1.0.0.0/24\nadd quarnel-au-v4-new 1.0.4.0/22\n"
                  "swap quarnel-au-v4-new quarnel-au-v4\ndestroy quarnel-au-v4-new\n"
                  "create quarnel-cn-v4" +
                  kParameters + "create quarnel-cn-v4-new" + kParameters +
                  "flush quarnel-cn-v4-new\n"
                  "add quarnel-cn-v4-new 1.0.1.0/24\nadd quarnel-cn-v4-new 1.0.2.0/23\n"
                  "swap quarnel-cn-v4-new quarnel-cn-v4\ndestroy quarnel-cn-v4-new\n");
    // A set takes no prefix of length 0; every address is its two halves.
    ExportTable whole;
    whole.countries = {"AU"};
    whole.ipv6 = {{0, ~Address128(0), 0}};
    std::string text = rendered(write_ipset_export, whole);
    EXPECT_NE(text.find("family inet6 maxelem 16777216 -exist\n"), std::string::npos);
    // Searching as far as "swap" checks that nothing is added after the two halves; 8000:: is the
    // address with just the top bit set.
    EXPECT_NE(text.find("add quarnel-au-v6-new ::/1\nadd quarnel-au-v6-new 8000::/1\nswap"), std::string::npos);
}

TEST(ExportMmdb, RecordSizeIsTheSmallestThatHoldsEveryValue) {
    struct Case {
        std::uint64_t nodes, data;
        int expected;
    };
    // The cases put the limit where nodes + 16 + data reaches 2 to the power of the record size.
    // (1 << 24) - 39 nodes and 22 bytes of data add up to 2^24 - 1 and take 24 bits; one node more
    // takes 28. At 2^32 no size is left, and the answer is 0.
    const Case cases[] = {
        {1, 22, 24},
        {(1 << 24) - 16 - 22 - 1, 22, 24},
        {(1 << 24) - 16 - 22, 22, 28},
        {(1 << 28) - 39, 22, 28},
        {(1 << 28), 22, 32},
        {(std::uint64_t(1) << 32) - 38, 22, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(mmdb_record_size(c.nodes, c.data), c.expected) << c.nodes;
}

TEST(ExportMmdb, SameTableSameBytesWhateverTheThreads) {
    ExportTable table = small_table();
    // Enough blocks for the tree to be built in several parts.
    for (std::uint32_t k = 0; k < 40000; ++k)
        table.ipv4.push_back({0x10000000 + k * 0x00010000, 0x10000000 + k * 0x00010000 + 0x00FFF, k % 2});
    testing::FakeWorkers forward(4, testing::TaskOrder::forward);
    testing::FakeWorkers shuffled(4, testing::TaskOrder::shuffled);
    Result<std::string> first = mmdb_export(table, 1700000000, forward);
    Result<std::string> again = mmdb_export(table, 1700000000, shuffled);
    // Given a time one second later, the file must differ. That shows that the time goes into the
    // bytes, and that the first two files are equal because theirs was the same.
    Result<std::string> later = mmdb_export(table, 1700000001, forward);
    ASSERT_TRUE(first.ok() && again.ok() && later.ok());
    EXPECT_EQ(first.value(), again.value());
    EXPECT_NE(first.value(), later.value());
    EXPECT_NE(first.value().find("Quarnel-Country"), std::string::npos);
}

// The country that a MaxMind DB file gives an address, "" for none: its
// tree walked bit by bit from the top, as its readers walk it.
std::string mmdb_country(const std::string& file, Address128 address) {
    // The marker is searched from the end, as the metadata comes last and the same bytes might
    // occur earlier in the file.
    const std::size_t metadata = file.rfind("\xAB\xCD\xEFMaxMind.com");
    // Reads the number that follows a key: the low five bits of the byte after the key give its
    // length, and its bytes are put together with the highest first. Two bytes 01 02 give 0x102 =
    // 258.
    auto number = [&](const std::string& key) {
        std::size_t at = file.find(key, metadata) + key.size();
        std::uint64_t value = 0;
        for (int k = 0; k < (file[at] & 0x1F); ++k) value = value << 8 | static_cast<unsigned char>(file[at + 1 + k]);
        return value;
    };
    const std::uint64_t nodes = number("node_count");
    const int record_size = static_cast<int>(number("record_size"));
    // Goes through unsigned char, as a byte above 0x7F would otherwise turn negative where char is
    // signed and set the upper bits of the record.
    auto byte = [&](std::size_t at) -> std::uint32_t { return static_cast<unsigned char>(file[at]); };
    std::uint64_t record = 0;
    // A record below the node count names the next node, one equal to it says there is no country,
    // and a larger one points to data; so the walk ends at the first record that is no node.
    for (int depth = 0; depth < 128 && record < nodes; ++depth) {
        // A node holds two records, so it takes record_size / 4 bytes: 6, 7 or 8.
        const std::size_t at = record * record_size / 4;
        const int side = static_cast<int>((address >> (127 - depth)) & 1);
        if (record_size == 24) {
            const std::size_t r = at + 3 * side;
            record = byte(r) << 16 | byte(r + 1) << 8 | byte(r + 2);
        } else if (record_size == 28) {
            // At 28 bits the fourth byte of the node is shared: its upper half tops the left
            // record, its lower half the right one. Bytes 01 02 03 A4 05 06 07 give 0xA010203 and
            // 0x4050607.
            const std::size_t r = side == 0 ? at : at + 4;
            const std::uint32_t high = side == 0 ? byte(at + 3) >> 4 : byte(at + 3) & 0x0F;
            record = high << 24 | byte(r) << 16 | byte(r + 1) << 8 | byte(r + 2);
        } else {
            const std::size_t r = at + 4 * side;
            record = byte(r) << 24 | byte(r + 1) << 16 | byte(r + 2) << 8 | byte(r + 3);
        }
    }
    if (record <= nodes) return "";
    // {"country": {"iso_code": CC}}: the string after "iso_code".
    std::size_t data = nodes * record_size / 4 + 16 + (record - nodes - 16);
    // `data` skips the tree and the 16 bytes after it; the 16 taken off the record is the same
    // gap, counted into its value. With 10 nodes of 6 bytes, record 26 points to byte 76. The 8 is
    // the length of "iso_code".
    std::size_t code = file.find("iso_code", data) + 8;
    return file.substr(code + 1, file[code] & 0x1F);
}

// IPv4 addresses answer under ::/96, ::ffff:0:0/96 and 2002::/16; IPv6
// blocks there give way to them, and the rest of such a block stays.
TEST(ExportMmdb, IPv4UnderItsPrefixesIPv6AroundThem) {
    ExportTable table = small_table();
    table.countries.push_back("DE");
    table.countries.push_back("FR");
    // The IPv6 blocks leave no gap from :: to the top address. A case below that expects no
    // country is therefore one where the IPv4 blocks decide and none of them holds the address.
    table.ipv6 = {{0, v6(0x2001'0db7'ffff'ffff, ~std::uint64_t(0)), 2},
                  {v6(0x2001'0db8'0000'0000, 0), v6(0x2001'0db8'0000'0000, 0xFF), 3},
                  {v6(0x2001'0db8'0000'0000, 0x100), ~Address128(0), 2}};
    const Address128 mapped = Address128(0xFFFF) << 32;
    auto six_to_four = [](std::uint32_t ipv4) { return Address128(0x2002) << 112 | Address128(ipv4) << 80; };
    struct Case {
        Address128 address;
        const char* expected;
    };
    // Several DE cases sit at the edges of the IPv4 prefixes: the first address after ::/96, those
    // just before and just after ::ffff:0:0/96, and those around 2002::/16. In
    // six_to_four(0x010007FF) | 0xFFFF the low bits are set to check that they do not count.
    const Case cases[] = {
        {0x01000001, "AU"},
        {0x01000101, "CN"},
        {0x02000000, ""},
        {mapped | 0x01000001, "AU"},
        {mapped | 0x010003FF, "CN"},
        {mapped | 0x02000000, ""},
        {six_to_four(0x01000400), "AU"},
        {six_to_four(0x010007FF) | 0xFFFF, "AU"},
        {six_to_four(0x7F000001), ""},
        {Address128(1) << 32, "DE"},
        {mapped - 1, "DE"},
        {mapped + (Address128(1) << 32), "DE"},
        {(Address128(0x2002) << 112) - 1, "DE"},
        {Address128(0x2003) << 112, "DE"},
        {v6(0x2001'0db8'0000'0000, 0x80), "FR"},
        {v6(0x2001'0db8'0000'0000, 0x100), "DE"},
        {~Address128(0), "DE"},
    };
    testing::FakeWorkers workers(4, testing::TaskOrder::shuffled);
    Result<std::string> file = mmdb_export(table, 1700000000, workers);
    ASSERT_TRUE(file.ok());
    for (const Case& c : cases)
        EXPECT_EQ(mmdb_country(file.value(), c.address), c.expected) << ipv6_address_text(c.address);
    // Without IPv6 blocks the IPv6 addresses outside those prefixes have no country.
    Result<std::string> ipv4_only = mmdb_export(small_table(), 1700000000, workers);
    ASSERT_TRUE(ipv4_only.ok());
    EXPECT_EQ(mmdb_country(ipv4_only.value(), mapped | 0x01000001), "AU");
    EXPECT_EQ(mmdb_country(ipv4_only.value(), Address128(0x2003) << 112), "");
}

// The export command on the in-memory platform.
struct CommandCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string output;
    std::string errors;
    int status;
};

// GoogleTest finds this function by the type of its argument and prints the case's name; without
// it a failure would show the bytes of the struct.
void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string kTable = "# AU,CN\r\n0.0.0.0|0.0.0.0|RESERVED\r\n1.0.0.0|1.0.0.255|AU\r\n1.0.1.0|1.0.3.255|CN";
const std::string kTable6 =
    "# CN,DE\r\n::1|::1|LOOPBACK\r\n2001:db8::|2001:db8::ffff|DE\r\n2001:db8::1:0|2001:db8::1:ffff|CN";
const std::string kSeeHelp = "quarnel-table: see quarnel-table --help\n";

class ExportCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(ExportCommand, Run) {
    const CommandCase& c = GetParam();
    FakePlatform platform;
    platform.add_file("GEOLOC.DAT", kTable);
    platform.add_file("RESERVED.DAT", "0.0.0.0|0.0.0.0|RESERVED\r\n10.0.0.0|10.255.255.255|PRIVATE");
    platform.add_file("LOWER.DAT", "1.0.0.0|1.0.0.255|au");
    platform.add_file("BAD.DAT", "1.0.0.0|1.0.0.255|AU\r\n1.0.0.128|1.0.3.255|CN");
    // An earlier export, by which the test can tell whether a failed run has written.
    platform.add_file("GEOLOC.csv", "old");
    // A folder of its own for a table with an IPv6 table beside it. The top folder has no
    // GEOLOC6.DAT, so the cases that run there export IPv4 blocks alone unless --table6 names a
    // table.
    platform.add_directory("six");
    platform.add_file("six/GEOLOC.DAT", kTable);
    platform.add_file("six/GEOLOC6.DAT", kTable6);
    platform.add_file("six/GEOLOC.csv", "old");
    platform.add_file("ONLY6.DAT", "# AU\r\n2001:db8::|2001:db8::ffff|AU");
    platform.add_file("BAD6.DAT", "2001:db8::|2001:db8::ffff|AU\r\n2001:db8::1|2001:db8::2|CN");
    platform.add_file("LOWER6.DAT", "2001:db8::|2001:db8::ffff|de");
    platform.add_file("RESERVED6.DAT", "::1|::1|LOOPBACK");
    EXPECT_EQ(run_table_tool(platform, c.arguments), c.status);
    EXPECT_EQ(platform.console, c.output);
    EXPECT_EQ(platform.errors, c.errors);
    EXPECT_EQ(platform.open_files(), 0);
    if (c.status != 0) {
        EXPECT_EQ(platform.contents("GEOLOC.csv"), "old");
        EXPECT_EQ(platform.contents("six/GEOLOC.csv"), "old");
    }
}

// Shared countries count once: ONLY6.DAT holds an AU block and the count stays at 2, while the
// tables in `six` add DE and make 3. The last argument names each test after its case, so the
// names must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Export, ExportCommand,
    ::testing::Values(
        CommandCase{"csv", {"export", "csv"}, "GEOLOC.csv: 2 IPv4 blocks of 2 countries\n", "", 0},
        CommandCase{"out", {"export", "--out", "X.csv", "csv"}, "X.csv: 2 IPv4 blocks of 2 countries\n", "", 0},
        CommandCase{"no_format",
                    {"export"},
                    "",
                    "quarnel-table: export needs a format: mmdb, nft, ipset, cidr or csv\n" + kSeeHelp,
                    2},
        CommandCase{"unknown_format",
                    {"export", "json"},
                    "",
                    "quarnel-table: unknown export format \"json\": mmdb, nft, ipset, cidr or csv\n" + kSeeHelp,
                    2},
        CommandCase{
            "two_formats", {"export", "csv", "nft"}, "", "quarnel-table: export takes one format\n" + kSeeHelp, 2},
        CommandCase{"out_without_name",
                    {"export", "csv", "--out"},
                    "",
                    "quarnel-table: --out needs a file name\n" + kSeeHelp,
                    2},
        CommandCase{"out_is_the_table",
                    {"export", "csv", "--out", "GEOLOC.DAT"},
                    "",
                    "quarnel-table: --out names the table GEOLOC.DAT itself\n" + kSeeHelp,
                    2},
        CommandCase{
            "unknown_option", {"export", "csv", "-x"}, "", "quarnel-table: unknown option \"-x\"\n" + kSeeHelp, 2},
        CommandCase{"no_table",
                    {"export", "csv", "--table", "NONE.DAT"},
                    "",
                    "quarnel-table: cannot read NONE.DAT (No such file or directory)\n",
                    2},
        CommandCase{"unsound_table",
                    {"export", "csv", "--table", "BAD.DAT"},
                    "",
                    "quarnel-table: BAD.DAT:2: blocks overlap: 1.0.0.0-1.0.0.255 and 1.0.0.128-1.0.3.255\n"
                    "quarnel-table: BAD.DAT is not a sound table: 1 problem (quarnel-table check BAD.DAT shows them)\n",
                    2},
        CommandCase{"no_country",
                    {"export", "csv", "--table", "RESERVED.DAT"},
                    "",
                    "quarnel-table: RESERVED.DAT has no blocks of a country; nothing written\n",
                    2},
        CommandCase{"label_no_set_name",
                    {"export", "csv", "--table", "LOWER.DAT"},
                    "",
                    "quarnel-table: LOWER.DAT: label \"au\" cannot name a country set: labels of up to 15 capital "
                    "letters A to Z and digits are exported; nothing written\n",
                    2},
        CommandCase{"ipv6_table_beside",
                    {"export", "csv", "--table", "six/GEOLOC.DAT", "--out", "six/GEOLOC.csv"},
                    "six/GEOLOC.csv: 2 IPv4 and 2 IPv6 blocks of 3 countries\n",
                    "",
                    0},
        CommandCase{"ipv6_table_named",
                    {"export", "csv", "--table6=ONLY6.DAT"},
                    "GEOLOC.csv: 2 IPv4 and 1 IPv6 blocks of 2 countries\n",
                    "",
                    0},
        CommandCase{"ipv6_table_without_country",
                    {"export", "csv", "--table6", "RESERVED6.DAT"},
                    "GEOLOC.csv: 2 IPv4 and 0 IPv6 blocks of 2 countries\n",
                    "",
                    0},
        CommandCase{"ipv6_table_named_missing",
                    {"export", "csv", "--table6", "NONE6.DAT"},
                    "",
                    "quarnel-table: cannot read NONE6.DAT (No such file or directory)\n",
                    2},
        CommandCase{"ipv6_table_unsound",
                    {"export", "csv", "--table6", "BAD6.DAT"},
                    "",
                    "quarnel-table: BAD6.DAT:2: blocks overlap: 2001:db8::-2001:db8::ffff and 2001:db8::1-2001:db8::2\n"
                    "quarnel-table: BAD6.DAT is not a sound table: 1 problem (quarnel-table check BAD6.DAT shows "
                    "them)\n",
                    2},
        CommandCase{"ipv6_table_of_ipv4",
                    {"export", "csv", "--table6", "GEOLOC.DAT"},
                    "",
                    "quarnel-table: GEOLOC.DAT is an IPv4 table; IPv6 blocks are exported from an IPv6 table "
                    "(--table6 FILE); nothing written\n",
                    2},
        CommandCase{"ipv4_table_of_ipv6",
                    {"export", "csv", "--table", "ONLY6.DAT"},
                    "",
                    "quarnel-table: ONLY6.DAT is an IPv6 table; IPv4 blocks are exported from an IPv4 table "
                    "(--table FILE); nothing written\n",
                    2},
        CommandCase{"ipv6_label_no_set_name",
                    {"export", "csv", "--table6", "LOWER6.DAT"},
                    "",
                    "quarnel-table: LOWER6.DAT: label \"de\" cannot name a country set: labels of up to 15 capital "
                    "letters A to Z and digits are exported; nothing written\n",
                    2},
        CommandCase{"no_country_in_either",
                    {"export", "csv", "--table", "RESERVED.DAT", "--table6", "RESERVED6.DAT"},
                    "",
                    "quarnel-table: RESERVED.DAT and RESERVED6.DAT have no blocks of a country; nothing written\n",
                    2},
        CommandCase{"out_is_the_ipv6_table",
                    {"export", "csv", "--table", "six/GEOLOC.DAT", "--out", "six/GEOLOC6.DAT"},
                    "",
                    "quarnel-table: --out names the table six/GEOLOC6.DAT itself\n" + kSeeHelp,
                    2}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

TEST(ExportCommand, BothFamiliesCountriesShared) {
    FakePlatform platform;
    platform.add_file("GEOLOC.DAT", kTable);
    platform.add_file("GEOLOC6.DAT", kTable6);
    EXPECT_EQ(run_table_tool(platform, {"export", "csv"}), 0);
    EXPECT_EQ(platform.errors, "");
    EXPECT_EQ(platform.contents("GEOLOC.csv"),
              "1.0.0.0,1.0.0.255,AU\n1.0.1.0,1.0.3.255,CN\n"
              "2001:db8::,2001:db8::ffff,DE\n2001:db8::1:0,2001:db8::1:ffff,CN\n");
    EXPECT_EQ(run_table_tool(platform, {"export", "cidr"}), 0);
    // 2001:db8:: to 2001:db8::ffff is 65536 addresses, so 128 - 16 = 112. Each family has its own
    // folder, and a country is given a file just where it has blocks, as the missing ipv6/au.cidr
    // shows.
    EXPECT_EQ(platform.contents("cidr/ipv6/de.cidr"), "2001:db8::/112\n");
    EXPECT_EQ(platform.contents("cidr/ipv6/cn.cidr"), "2001:db8::1:0/112\n");
    EXPECT_FALSE(platform.exists("cidr/ipv6/au.cidr"));
    EXPECT_EQ(platform.contents("cidr/ipv4/au.cidr"), "1.0.0.0/24\n");
}

TEST(ExportCommand, WritesBesideAndRenames) {
    FakePlatform platform;
    platform.add_file("GEOLOC.DAT", kTable);
    platform.add_file("GEOLOC.nft", "last night");
    platform.fail(testing::FileOp::write, FakePlatform::replacement_path("GEOLOC.nft"), 1, "No space left on device");
    EXPECT_EQ(run_table_tool(platform, {"export", "nft"}), 2);
    EXPECT_EQ(platform.errors, "quarnel-table: cannot write GEOLOC.nft (No space left on device)\n");
    // The export in place is untouched and the unfinished replacement is gone, so the failed run
    // leaves nothing behind that a later one could trip over.
    EXPECT_EQ(platform.contents("GEOLOC.nft"), "last night");
    EXPECT_FALSE(platform.exists(FakePlatform::replacement_path("GEOLOC.nft")));
}

TEST(ExportCommand, CidrFolderPerFamilyWithoutTheCountriesGone) {
    FakePlatform platform;
    platform.add_file("GEOLOC.DAT", kTable);
    platform.add_directory("lists");
    platform.add_directory("lists/ipv4");
    platform.add_file("lists/ipv4/au.cidr", "old\n");
    platform.add_file("lists/ipv4/de.cidr", "gone\n");
    platform.add_file("lists/ipv4/notes.txt", "kept\n");
    EXPECT_EQ(run_table_tool(platform, {"export", "cidr", "--out=lists"}), 0);
    EXPECT_EQ(platform.errors, "");
    EXPECT_EQ(platform.contents("lists/ipv4/au.cidr"), "1.0.0.0/24\n");
    EXPECT_EQ(platform.contents("lists/ipv4/cn.cidr"), "1.0.1.0/24\n1.0.2.0/23\n");
    // A list left from an earlier export would still speak for a country that has no blocks now,
    // so it is removed; notes.txt is no country's list and stays.
    EXPECT_FALSE(platform.exists("lists/ipv4/de.cidr"));
    EXPECT_TRUE(platform.exists("lists/ipv4/notes.txt"));
    EXPECT_FALSE(platform.exists("lists/ipv6"));
}

}  // namespace
}  // namespace quarnel::table_tool
