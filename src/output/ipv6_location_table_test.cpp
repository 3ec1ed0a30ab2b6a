/*
 * Pins down the exact bytes that the IPv6 table writer hands to its output. Small tables are built
 * from address texts and written to a KeptFile, then compared with literal text; a large one is
 * compared with text built beside it. The last test makes a chosen write fail and looks at the
 * status that comes back.
 */
#include "output/ipv6_location_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table_records.h"

namespace quarnel {
namespace {

// Texts, not numbers, so that a case can give a spelling the writer must change, such as capitals
// or written-out zeros.
struct Line {
    const char* start;
    const char* end;
    const char* label;
};

Ipv6Table table_of(const std::vector<Line>& lines, std::string country_codes) {
    Ipv6Table table;
    for (const Line& line : lines) {
        Address6 start = 0, end = 0;
        // EXPECT, because gtest's ASSERT macros cannot stand in a function that returns a value.
        // After a failed read the block is still added.
        EXPECT_TRUE(read_ipv6_address(line.start, start));
        EXPECT_TRUE(read_ipv6_address(line.end, end));
        table.blocks.push_back(Block6{start, end, table.labels.intern(line.label)});
    }
    table.country_codes = std::move(country_codes);
    table.block_total = static_cast<std::int64_t>(table.blocks.size());
    return table;
}

TEST(WriteIpv6LocationTable, ExactBytes) {
    struct Case {
        const char* name;
        std::vector<Line> blocks;
        std::string country_codes;
        std::string with_comment, without_comment;
    };
    // The third case has two zero runs of equal length: in 2001:0:0:1:0:0:1:100 the first is
    // shortened, giving 2001::1:0:0:1:100.
    const Case kCases[] = {
        {"no blocks", {}, "", "# \r\n", ""},
        {"one block",
         {{"2001:DB8:0:0:0:0:0:0", "2001:db8:0:0:ffff:ffff:ffff:ffff", "AU"}},
         "AU",
         "# AU\r\n2001:db8::|2001:db8::ffff:ffff:ffff:ffff|AU",
         "2001:db8::|2001:db8::ffff:ffff:ffff:ffff|AU"},
        {"canonical text, labels up to a \"|\", an empty label, the top address",
         {{"::", "::", "RESERVED"},
          {"2001:db8:0:1:0:0:0:0", "2001:db8:0:1:0:0:0:ff", "AU|X"},
          {"2001:0:0:1:0:0:1:100", "2001:0:0:1:0:0:1:1ff", ""},
          {"fe80::", "fe80::ffff:ffff:ffff:ffff", "LOCAL"},
          {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:fff0", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "DE"}},
         "AU,DE",
         "# AU,DE\r\n::|::|RESERVED\r\n2001:db8:0:1::|2001:db8:0:1::ff|AU\r\n2001::1:0:0:1:100|2001::1:0:0:1:1ff|\r\n"
         "fe80::|fe80::ffff:ffff:ffff:ffff|LOCAL\r\n"
         "ffff:ffff:ffff:ffff:ffff:ffff:ffff:fff0|ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff|DE",
         "::|::|RESERVED\r\n2001:db8:0:1::|2001:db8:0:1::ff|AU\r\n2001::1:0:0:1:100|2001::1:0:0:1:1ff|\r\n"
         "fe80::|fe80::ffff:ffff:ffff:ffff|LOCAL\r\n"
         "ffff:ffff:ffff:ffff:ffff:ffff:ffff:fff0|ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff|DE"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Ipv6Table table = table_of(c.blocks, c.country_codes);
        for (bool no_comment_line : {false, true}) {
            KeptFile file;
            ASSERT_TRUE(write_ipv6_location_table(file, table, no_comment_line).ok());
            EXPECT_EQ(file.bytes(), no_comment_line ? c.without_comment : c.with_comment);
        }
    }
}

TEST(WriteIpv6LocationTable, ALargeTableInLargePieces) {
    Ipv6Table table;
    const std::uint32_t au = table.labels.intern("AU");
    std::string expected = "# AU\r\n";
    const int kBlocks = 100000;
    for (int k = 0; k < kBlocks; ++k) {
        // Neighbouring blocks of 65536 addresses: k = 1 gives 2a00::1:0 to 2a00::1:ffff, and k =
        // 65536 carries into the next group, 2a00::1:0:0.
        const Address6 start = Address6{0x2a00} << 112 | Address6(k) << 16;
        table.blocks.push_back(Block6{start, start | 0xffff, au});
        if (k > 0) expected += "\r\n";
        expected += ipv6_address_text(start) + "|" + ipv6_address_text(start | 0xffff) + "|AU";
    }
    table.country_codes = "AU";
    KeptFile file;
    ASSERT_TRUE(write_ipv6_location_table(file, table, false).ok());
    EXPECT_EQ(file.bytes(), expected);
    // About 3.4 million bytes in pieces of 1 MiB or just over make four writes; the bound leaves
    // slack but still catches a write for each line.
    EXPECT_LT(file.writes, 10);
}

TEST(WriteIpv6LocationTable, AFailedWriteIsReported) {
    Ipv6Table table = table_of({{"2001:db8::", "2001:db8::ff", "AU"}}, "AU");
    // The comment line waits in the same buffer as the block. If it went out on its own, the block
    // would be the second write and fail_at 2 would fail.
    for (int fail_at : {1, 2}) {
        KeptFile file(fail_at);
        const Status status = write_ipv6_location_table(file, table, false);
        if (fail_at == 1) {
            EXPECT_FALSE(status.ok());
            EXPECT_EQ(status.reason(), "No space left on device");
        } else {
            EXPECT_TRUE(status.ok());  // one write holds it all
        }
    }
}

}  // namespace
}  // namespace quarnel
