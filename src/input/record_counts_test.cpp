#include "input/record_counts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnel {
namespace {

TEST(RecordCounts, VersionAndSummaryLinesAgainstTheRecords) {
    const std::string version = "2|test|20140101|3|19700101|20140101|+0000";
    struct Case {
        const char* name;
        std::vector<std::string> lines;  // cleaned, neither empty nor comments
        bool checked;
        std::string failure;
    };
    const Case cases[] = {
        {"counts agree",
         {version, "test|*|ipv4|*|2|summary", "test|*|asn|*|1|summary", "test|US|ipv4|3.0.0.0|256|x|allocated",
          "test|US|asn|1|1|x|allocated", "test|AU|IPV4|1.0.0.0|256|x|assigned"},
         true,
         ""},
        {"too few records",
         {version, "test|*|ipv4|*|3|summary", "test|US|ipv4|3.0.0.0|256|x|allocated"},
         true,
         "Incomplete file (1 of 3 records)"},
        {"one record more",
         {version, "test|a|ipv4|1|1", "test|b|ipv4|2|1", "test|c|ipv4|3|1", "test|d|ipv4|4|1"},
         true,
         "Incomplete file (4 of 3 records)"},
        {"the first summary line that fails is reported",
         {version, "test|*|asn|*|1|summary", "test|*|ipv6|*|2|summary", "test|*|ipv4|*|5|summary", "test|US|asn|1|1",
          "test|US|ipv4|3.0.0.0|256", "test|US|ipv4|4.0.0.0|256"},
         true,
         "Incomplete file (0 of 2 ipv6 records)"},
        {"a line of another format is a record of no type",
         {version, "test|*|ipv4|*|2|summary", "test|US|ipv4|3.0.0.0|256", "1.0.0.0,1.0.0.255,1,2,AU,Australia",
          "unknown"},
         true,
         "Incomplete file (1 of 2 ipv4 records)"},
        {"a summary line in another letter case, with leading zeros",
         {"2.3|arin|20140101|0002|19700101|20140101|-0500", "arin|*|IPv4|*|02|Summary", "arin|US|ipv4|3.0.0.0|256",
          "arin|US|ipv4|4.0.0.0|256"},
         true,
         ""},
        {"a malformed summary line is a record",
         {version, "test|*|ipv4|*|x|summary", "test|US|ipv4|3.0.0.0|256", "test|US|ipv4|4.0.0.0|256"},
         true,
         ""},
        {"no version line first: not checked",
         {"test|US|ipv4|3.0.0.0|256", version, "test|*|ipv4|*|9|summary"},
         false,
         ""},
        {"a version line of six fields is none", {"2|test|20140101|3|19700101|20140101"}, false, ""},
        {"a version line with a count that is no number is none",
         {"2|test|20140101|3a|19700101|20140101|+0000"},
         false,
         ""},
        {"a version line with a version that is no number is none",
         {"v2|test|20140101|3|19700101|20140101|+0000"},
         false,
         ""},
        {"an announced count past 64 bits",
         {"2|test|1|123456789012345678901234567890|1|1|0"},
         true,
         "Incomplete file (0 of 123456789012345678901234567890 records)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordCounts counts;
        for (const std::string& line : c.lines) counts.take(line);
        EXPECT_EQ(counts.checked(), c.checked);
        EXPECT_EQ(counts.failure(), c.failure);
    }
}

}  // namespace
}  // namespace quarnel
