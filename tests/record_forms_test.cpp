// The test helpers that read numbers, fields and block records back.

#include "record_forms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace quarnel {
namespace {

TEST(Low32Bits, RoundsHalvesToEvenAndKeepsLowBits) {
    // 4294967297.5 lies halfway and goes to the even 4294967298, which leaves 2; -4294967297
    // leaves the remainder -1, and adding 4294967296 gives 4294967295.
    const struct {
        double value;
        std::uint32_t bits;
    } cases[] = {
        {0, 0},
        {0.5, 0},
        {1.5, 2},
        {2.5, 2},
        {-0.5, 0},
        {-1, 4294967295},
        {4294967295, 4294967295},
        {4294967296, 0},
        {4294967297.5, 2},
        {-4294967297.0, 4294967295},
        {1e300, 0},
        {std::nan(""), 0},
        {std::numeric_limits<double>::infinity(), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(low_32_bits(c.value), c.bits) << c.value;
}

TEST(BlockRecord, ReadsBack) {
    // The last three records lack text in some fields: "5" has no delimiter, so its end is read
    // from an empty field and expected to be 0.
    const struct {
        std::string record;
        std::uint32_t start, end;
        std::string label;
    } cases[] = {
        {"0167772160|0184549375|PRIVATE", 167772160, 184549375, "PRIVATE"},
        {"4294967295|4294967295|BROADCAST", 4294967295u, 4294967295u, "BROADCAST"},
        {"0000000001|0000000002|", 1, 2, ""},
        {"", 0, 0, ""},
        {"5", 5, 0, ""},
        {"1|2", 1, 2, ""},
    };
    for (const auto& c : cases) {
        // The label is a view into c.record, so the record has to stay alive until the label is
        // compared.
        BlockFields fields = read_block_record(c.record);
        EXPECT_EQ(fields.start, c.start) << c.record;
        EXPECT_EQ(fields.end, c.end) << c.record;
        EXPECT_EQ(fields.label, c.label) << c.record;
    }
}

TEST(Field, CountsFromOne) {
    EXPECT_EQ(field("a|b|c", '|', 1), "a");
    EXPECT_EQ(field("a|b|c", '|', 2), "b");
    EXPECT_EQ(field("a|b|c", '|', 3), "c");
    // The search for a third delimiter fails, which gives the same empty result as the field that
    // exists but holds nothing in "a||c".
    EXPECT_EQ(field("a|b|c", '|', 4), "");
    EXPECT_EQ(field("a||c", '|', 2), "");
    EXPECT_EQ(field("", ',', 1), "");
    EXPECT_EQ(field(",x", ',', 1), "");
    // The field begins at 1, after the delimiter, and with none following runs to the end of the
    // text.
    EXPECT_EQ(field(",x", ',', 2), "x");
}

}  // namespace
}  // namespace quarnel
