#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace quarnel {
namespace {

struct MaskCase {
    std::string pattern;
    std::string name;
    bool matches;
};

TEST(MatchesMask, Table) {
    const MaskCase cases[] = {
        {"delegated-*-latest", "delegated-arin-extended-latest", true},
        {"delegated-*-latest", "delegated-ripencc-latest", true},
        {"delegated-*-latest", "delegated--latest", true},
        {"delegated-*-latest", "delegated-arin-latest.md5", false},
        {"delegated-*-latest", "old-delegated-arin-latest", false},
        // Letter case does not count, on either side, also for code page 437 letters.
        {"DELEGATED-*-LATEST", "delegated-apnic-latest", true},
        {"*.DAT", "geoloc.dat", true},
        {"*.dat", "GEOLOC.DAT", true},
        {"abc", "ABC", true},
        {"\x84"
         "x",
         "\x8E"
         "X",
         true},
        {"\xA0", "\xB5", false},
        // "*" matches any run of characters, dots and none included.
        {"*", "a.b.c", true},
        {"a*", "a", true},
        {"*a", "ba", true},
        {"*a", "ab", false},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbYcd", false},
        {"a*b*c", "abcbc", true},
        {"**", "x", true},
        {"*x*x", "xaxbx", true},
        {"*.txt", "a.txt.bak", false},
        {"*.*.*", "a.b", false},
        // "*.*" matches every name, also one without a dot.
        {"*.*", "README", true},
        {"*.*", "a.b", true},
        {"*.*", ".profile", true},
        // "?" matches any one character, no more and no less.
        {"delegated-?\?\?-latest", "delegated-ARIN-latest", false},
        {"delegated-?\?\?-latest", "delegated-lir-latest", true},
        {"a?c", "a.c", true},
        {"a?c", "ac", false},
        {"a?c", "abbc", false},
        {"?", "", false},
        {"??", "\x80\xFF", true},
        {"*?", "a", true},
        {"?*", "", false},
        {"*.?", "x.md5", false},
        {"*?x", "axbx", true},
        // Every other character matches itself only.
        {"[ab].txt", "[ab].txt", true},
        {"[ab].txt", "a.txt", false},
        {"a.b", "aXb", false},
        {"abc", "abcd", false},
        {"abcd", "abc", false},
        {"", "a", false},
        {"*a*a*a*a*a*b", std::string(2000, 'a'), false},
    };
    for (const MaskCase& c : cases)
        EXPECT_EQ(matches_mask(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
}

}  // namespace
}  // namespace quarnel
