/*
 * Tests the counting of registry lines through whole small files, given line by line to
 * RecordCounts, and the calendar functions that its published day rests on. Each file gets a fresh
 * object, because the first line taken settles whether the rest is checked.
 */
#include "input/record_counts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/calendar_day.h"

namespace quarnel {
namespace {

TEST(RecordCounts, VersionAndSummaryLinesAgainstTheRecords) {
    // Announces three records, which the cases sharing this line meet or miss.
    const std::string version = "2|test|20140101|3|19700101|20140101|+0000";
    struct Case {
        const char* name;
        std::vector<std::string> lines;  // cleaned, neither empty nor comments
        bool checked;
        std::string failure;
    };
    // Where the total is 3 as announced, the summaries decide. In the case of another format, one
    // ipv4 record and two lines without a bar make 3, so the total passes and ipv4 fails with 1 of
    // 2. The malformed summary counts as a record itself, which brings its two records to 3.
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
        // Lines go in file order: a version line that comes second no longer turns checking on.
        RecordCounts counts;
        for (const std::string& line : c.lines) counts.take(line);
        EXPECT_EQ(counts.checked(), c.checked);
        EXPECT_EQ(counts.failure(), c.failure);
    }
}

TEST(RecordCounts, ThePublishedDayOfTheVersionLine) {
    struct Case {
        const char* version;
        const char* published;  // "" when none
    };
    // The serial is tried first, then the end date: 1417388399 is no date, so 20141130 gives the
    // day.
    const Case cases[] = {
        {"2|apnic|20140701|3|19830613|20140630|+1000", "2014-07-01"},
        {"2|ripencc|1417388399|3|19830705|20141130|+0100", "2014-11-30"},  // a serial that is no date
        {"2|test|20140231|3|19700101|20140230|+0000", ""},                 // days the calendar does not have
        {"2|test|x|3|19700101|x|+0000", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        RecordCounts counts;
        counts.take(c.version);
        // Makes sure that a missing day comes from the dates and not from a file left unchecked.
        ASSERT_TRUE(counts.checked());
        EXPECT_EQ(counts.published() ? date_text(*counts.published()) : "", c.published);
    }
    RecordCounts unchecked;
    unchecked.take("test|US|ipv4|3.0.0.0|256");
    EXPECT_FALSE(unchecked.published());
}

TEST(CalendarDay, DatesAndMoments) {
    EXPECT_EQ(day_of_date("19700101"), 0);
    // 2024 has 366 days, so its last day lies 365 after its first.
    EXPECT_EQ(day_of_date("20241231").value() - day_of_date("20240101").value(), 365);  // a leap year
    // Twelve years with three leap days make 4383 days up to 1 July 2026, and 177 more lead to 25
    // December.
    EXPECT_EQ(day_of_date("20261225").value() - day_of_date("20140701").value(), 4560);
    // In turn: no leap year, month 13, day 0, all zeros, seven digits, and dashes between the
    // parts.
    for (const char* no_date : {"20140229", "20141301", "20140100", "00000000", "2014070", "2014-7-1"})
        EXPECT_FALSE(day_of_date(no_date)) << no_date;
    EXPECT_EQ(date_text(*day_of_date("20261225")), "2026-12-25");
    // 1798156800 is 20812 times 86400, the first second of its day; one second less falls on the
    // day before.
    EXPECT_EQ(day_of_moment(1798156800), *day_of_date("20261225"));  // midnight
    EXPECT_EQ(day_of_moment(1798156799), *day_of_date("20261224"));
    // Rounds down, not toward zero: the second before 1970 belongs to day -1.
    EXPECT_EQ(day_of_moment(-1), -1);
}

}  // namespace
}  // namespace quarnel
