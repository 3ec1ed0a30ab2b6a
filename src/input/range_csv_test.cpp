// Lines of a file that is not a GeoLite2 file: range CSV and IP2Location
// rows beside registry and legacy GeoIP lines, as the converter tells them
// apart on each line as read.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/converter.h"
#include "record_forms.h"

namespace quarnel {
namespace {

using Kind = LineVerdict::Kind;

struct LineCase {
    std::string line;  // as read, without its line end
    Kind kind;
    std::string record;  // empty: none written
};

void check_lines(const std::vector<LineCase>& cases) {
    CsvFields fields;
    for (const LineCase& c : cases) {
        std::string cleaned;
        ConvertedBlocks out = blocks_from_records("0000000001|0000000002|BEFORE\r\n");
        clean_line(c.line, cleaned);
        LineVerdict verdict = convert_input_line(c.line, cleaned, fields, out);
        EXPECT_EQ(verdict.kind, c.kind) << c.line;
        EXPECT_EQ(verdict.record, !c.record.empty()) << c.line;
        EXPECT_EQ(record_text(out), "0000000001|0000000002|BEFORE\r\n" + (c.record.empty() ? "" : c.record + "\r\n"))
            << c.line;
    }
}

TEST(RangeCsvLine, DottedQuadsAndNumbers) {
    check_lines({
        {"1.0.0.0,1.0.0.255,AU", Kind::range, "0016777216|0016777471|AU"},
        {"\"1.0.0.0\",\"1.0.0.255\",\"AU\"", Kind::range, "0016777216|0016777471|AU"},
        {"1.0.0.0,1.0.0.0,AU", Kind::range, "0016777216|0016777216|AU"},
        {"0.0.0.0,255.255.255.255,US", Kind::range, "0000000000|4294967295|US"},
        {"16777216,16777471,AU", Kind::range, "0016777216|0016777471|AU"},
        {"0,4294967295,US", Kind::range, "0000000000|4294967295|US"},
        // A single address 0.0.0.0 ends at 0: no block, as on every line.
        {"0.0.0.0,0.0.0.0,US", Kind::range, ""},
        // IPv6 rows are recognised and give nothing.
        {"2001:200::,2001:200:ffff:ffff:ffff:ffff:ffff:ffff,JP", Kind::range, ""},
        {"::ffff:1.0.0.0,::ffff:1.0.0.255,AU", Kind::range, ""},
        // An address that holds ":" is an IPv6 address, whatever else it holds.
        {":,: ,", Kind::range, ""},
        {"x:y,1:2,AU", Kind::range, ""},
        {"\" ::\",\"::\t\",AU", Kind::range, ""},
        {"::\r1,:/:,AU", Kind::range, ""},
        {std::string("::\0,::,AU", 9), Kind::range, ""},
    });
}

TEST(RangeCsvLine, Labels) {
    check_lines({
        {"1.0.0.0,1.0.0.255,au", Kind::range, "0016777216|0016777471|AU"},
        {"1.0.0.0,1.0.0.255,", Kind::range, ""},
        {"1.0.0.0,1.0.0.255,\"\"", Kind::range, ""},
        {"1.0.0.0,1.0.0.255,-", Kind::range, ""},
        {"1.0.0.0,1.0.0.255,ZZ", Kind::range, ""},
        {"1.0.0.0,1.0.0.255,zz", Kind::range, ""},
        {"1.0.0.0,1.0.0.255,EU", Kind::range, "0016777216|0016777471|EU"},
        // Bytes that a record cannot hold are left out, before the label is
        // told to name no country.
        {"1.0.0.0,1.0.0.255,\"A U\"", Kind::range, "0016777216|0016777471|AU"},
        {"9,9,\" \"", Kind::range, ""},
        {"1,2,\"ZZ \"", Kind::range, ""},
        {"1,2,\"- \"", Kind::range, ""},
        {"1,2,\"\tz\"\"z\r\"", Kind::range, ""},
        {"1,2,\" Z\"", Kind::range, "0000000001|0000000002|Z"},
    });
}

TEST(Ip2LocationLine, Rows) {
    check_lines({
        {"\"16777216\",\"16777471\",\"US\",\"United States of America\"", Kind::ip2location,
         "0016777216|0016777471|US"},
        {"\"17498112\",\"17563647\",\"KR\",\"Korea (Republic of)\"", Kind::ip2location, "0017498112|0017563647|KR"},
        {"\"17498112\",\"17563647\",\"KR\",\"Korea, Republic of\"", Kind::ip2location, "0017498112|0017563647|KR"},
        {"16777216,16777471,us,United States", Kind::ip2location, "0016777216|0016777471|US"},
        {"\"0\",\"16777215\",\"-\",\"-\"", Kind::ip2location, ""},
        {"\"4294967295\",\"4294967295\",\"ZZ\",\"x\"", Kind::ip2location, "4294967295|4294967295|ZZ"},
        // The IPv6 edition: numbers above 4294967295 give nothing.
        {"\"0\",\"281470681743359\",\"-\",\"-\"", Kind::ip2location, ""},
        {"\"281470698520576\",\"281470698520831\",\"US\",\"United States of America\"", Kind::ip2location, ""},
        {"\"58569107296622255421594597096899477504\",\"340282366920938463463374607431768211455\",\"-\",\"-\"",
         Kind::ip2location, ""},
    });
}

TEST(CountryCsvLines, NearMissesStayUnknown) {
    check_lines({
        {"1.0.0.255,1.0.0.0,AU", Kind::unknown, ""},  // first above the second
        {"1.0.0.0,16777471,AU", Kind::unknown, ""},   // one dotted, one number
        {"1.0.0.0,1.0.0.256,AU", Kind::unknown, ""},
        {"1.0.0.0,4294967296,AU", Kind::unknown, ""},
        {"1.0.0.0, 1.0.0.255, AU", Kind::unknown, ""},  // blanks: not the strict form
        {"1.0.0.0,1.0.0.255", Kind::unknown, ""},
        {"1.0.0.0,1.0.0.255,AU,Australia,x", Kind::unknown, ""},  // five fields
        {"\"1.0.0.0,1.0.0.255,AU", Kind::unknown, ""},            // a quote left open
        {"1.0.0.0,::1,AU", Kind::unknown, ""},
        {"\"16777471\",\"16777216\",\"US\",\"x\"", Kind::unknown, ""},  // first above the second
        {"\"16777216\",\"16777471\",\"USA\",\"x\"", Kind::unknown, ""},
        {"\"16777216\",\"16777471\",\"U1\",\"x\"", Kind::unknown, ""},
        {"\"16777216\",\"16777471\",\"\",\"x\"", Kind::unknown, ""},
        {"\"1.0.0.0\",\"1.0.0.255\",\"AU\",\"Australia\"", Kind::unknown, ""},
        {"\"-1\",\"16777471\",\"US\",\"x\"", Kind::unknown, ""},
        {"\"0\",\"340282366920938463463374607431768211456\",\"-\",\"-\"", Kind::unknown, ""},
    });
}

TEST(CountryCsvLines, RegistryAndLegacyLinesAsBefore) {
    check_lines({
        // A "|" makes a registry line, whatever else the line holds.
        {"1.0.0.0,1.0.0.255,A|U", Kind::registry, ""},
        {"arin|US|ipv4|3.0.0.0|256|x", Kind::registry, "0050331648|0050331903|US"},
        {"\"1.0.0.0\", \"1.0.0.255\", \"16777216\", \"16777471\", \"AU\", \"Australia\"", Kind::geoip,
         "0016777216|0016777471|AU"},
        // Four fields as read, more once the quotes are gone: a legacy line, as before.
        {"\"1.0.0.0\",\"1.0.0.255\",\"AU\",\"A, B, C, D, E\"", Kind::geoip, "0016777216|0016777471|B"},
        {"", Kind::skipped, ""},
        {"  # 1.0.0.0,1.0.0.255,AU", Kind::skipped, ""},
    });
}

TEST(CountryCsvLines, GeoLite2RowWithoutItsHeaderGivesNoBlock) {
    check_lines({
        {"1.0.0.0/24,2077456,2077456,,0,0", Kind::unknown, ""},
        {"\"1.0.0.0/24\",\"2077456\",\"2077456\",\"\",\"0\",\"0\",\"0\"", Kind::unknown, ""},
        {"1.0.0.0,1.0.0.255/8,1,2,AU,Australia", Kind::geoip, "0016777216|0016777471|AU"},
    });
}

}  // namespace
}  // namespace quarnel
