/*
 * Checks that FieldCursor hands out fields from the left, keeps empty ones, and goes on giving
 * empty fields once the line is used up. Each case takes five fields whatever the line holds, and
 * counts how often more() is true after a take.
 */
#include "input/fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnel {
namespace {

TEST(FieldCursor, TakesFieldsFromTheLeftAndEmptyOnesPastTheEnd) {
    struct Case {
        std::string line;
        char delimiter;
        std::vector<std::string> fields;  // the first five taken
        int delimited;                    // how many of them a delimiter followed
    };
    const Case cases[] = {
        {"a|b|c", '|', {"a", "b", "c", "", ""}, 2},
        {"a||c|", '|', {"a", "", "c", "", ""}, 3},
        {"", '|', {"", "", "", "", ""}, 0},
        {"|", '|', {"", "", "", "", ""}, 1},
        {"1,2,3,4,5,6", ',', {"1", "2", "3", "4", "5"}, 5},
        {"1,2,3,4,5", ',', {"1", "2", "3", "4", "5"}, 4},
        {"a|b,c", ',', {"a|b", "c", "", "", ""}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        FieldCursor cursor(c.line, c.delimiter);
        int delimited = 0;
        for (const std::string& expected : c.fields) {
            EXPECT_EQ(cursor.next(), expected);
            // more() is read after next(), so it tells about the field just taken: "a||c|" counts
            // 3, as its fourth, empty field ends the line.
            delimited += cursor.more();
        }
        EXPECT_EQ(delimited, c.delimited);
    }
}

}  // namespace
}  // namespace quarnel
