/*
 * Checks the CSV splitter on well-formed and malformed lines, its field limit, and the helpers
 * that strip line ends and the byte order mark. The first two tests each reuse one CsvFields
 * object over several lines, so state left by an earlier split would show up in a later result.
 */
#include "input/csv_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnel {
namespace {

TEST(CsvFields, SplitsAsRfc4180) {
    const struct {
        std::string line;
        bool ok;
        std::vector<std::string> fields;
    } cases[] = {
        {"1.0.0.0,1.0.0.255,AU", true, {"1.0.0.0", "1.0.0.255", "AU"}},
        {"\"16777216\",\"16777471\",\"KR\",\"Korea, Republic of\"",
         true,
         {"16777216", "16777471", "KR", "Korea, Republic of"}},
        {"a,,c,", true, {"a", "", "c", ""}},
        {"", true, {""}},
        {"\"\"", true, {""}},
        {"\"say \"\"hi\"\"\",x", true, {"say \"hi\"", "x"}},
        {"\"\"\"\",\"a\"\"\"", true, {"\"", "a\""}},
        {" a , b ", true, {" a ", " b "}},
        {"\"open,x", false, {}},
        {"\"a\"b,c", false, {}},
        {"a\"b,c", false, {}},
        {"\"a\" ,c", false, {}},
        {"\"a\"\"", false, {}},
    };
    CsvFields fields;
    for (const auto& c : cases) {
        ASSERT_EQ(fields.split(c.line, 10), c.ok) << c.line;
        // For a malformed line only the false return is checked, not the fields kept before the
        // fault.
        if (!c.ok) continue;
        EXPECT_FALSE(fields.more()) << c.line;
        std::vector<std::string> got;
        // The views are copied into strings to compare them with the expected fields.
        for (std::size_t i = 0; i < fields.count(); ++i) got.emplace_back(fields[i]);
        EXPECT_EQ(got, c.fields) << c.line;
        // The index just past the last field must give an empty text.
        EXPECT_EQ(fields[fields.count()], "") << c.line;
    }
}

TEST(CsvFields, StopsAtTheLimit) {
    CsvFields fields;
    // The open quote lies in the fifth field, past the limit of 3, so the split still succeeds.
    ASSERT_TRUE(fields.split("a,b,c,d,\"open", 3));
    EXPECT_EQ(fields.count(), 3u);
    EXPECT_TRUE(fields.more());
    // Exactly three fields: the limit is reached but nothing follows, and more() must drop the
    // true of the split before.
    ASSERT_TRUE(fields.split("a,b,c", 3));
    EXPECT_FALSE(fields.more());
    // The quoted field that needs a copy stays valid beside the others.
    ASSERT_TRUE(fields.split("\"x\"\"y\",\"p\"\"q\",z", 3));
    EXPECT_EQ(fields[0], "x\"y");
    EXPECT_EQ(fields[1], "p\"q");
}

TEST(CsvFields, LineEndAndByteOrderMark) {
    EXPECT_EQ(without_line_end("a,b\r\n"), "a,b");
    EXPECT_EQ(without_line_end("a,b\n"), "a,b");
    EXPECT_EQ(without_line_end("a,b"), "a,b");
    // Only the CR at the very end goes; the one inside the line is data.
    EXPECT_EQ(without_line_end("a\r,b\r"), "a\r,b");
    EXPECT_EQ(without_byte_order_mark("\xEF\xBB\xBFnetwork"), "network");
    // Two of the mark's three bytes are no mark and stay.
    EXPECT_EQ(without_byte_order_mark("\xEF\xBBnetwork"), "\xEF\xBBnetwork");
}

}  // namespace
}  // namespace quarnel
