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
    // What a set that keeps IPv6 blocks takes beside: an IPv6 block
    // "first|last|label" (empty: none), or an invalid IPv6 row.
    std::string record6 = {};
    bool invalid6 = false;
};

// Each line converted into a set that drops IPv6 blocks, and into one that
// keeps them: the kind and the IPv4 block are the same in both.
void check_lines(const std::vector<LineCase>& cases) {
    CsvFields fields;
    for (const LineCase& c : cases) {
        for (const bool keep : {false, true}) {
            SCOPED_TRACE(keep ? "keeping IPv6" : "without IPv6");
            std::string cleaned;
            ConvertedBlocks out = blocks_from_records("0000000001|0000000002|BEFORE\r\n");
            out.keep_ipv6(keep);
            clean_line(c.line, cleaned);
            LineVerdict verdict = convert_input_line(c.line, cleaned, fields, out);
            EXPECT_EQ(verdict.kind, c.kind) << c.line;
            EXPECT_EQ(verdict.record, !c.record.empty()) << c.line;
            EXPECT_EQ(verdict.invalid, keep && c.invalid6) << c.line;
            EXPECT_EQ(record_text(out),
                      "0000000001|0000000002|BEFORE\r\n" + (c.record.empty() ? "" : c.record + "\r\n"))
                << c.line;
            EXPECT_EQ(record6_text(out), keep && !c.record6.empty() ? c.record6 + "\r\n" : "") << c.line;
        }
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
    });
}

TEST(RangeCsvLine, Ipv6Rows) {
    check_lines({
        // IPv6 blocks only for a set that keeps them.
        {"2001:200::,2001:200:ffff:ffff:ffff:ffff:ffff:ffff,JP", Kind::range, "",
         "2001:200::|2001:200:ffff:ffff:ffff:ffff:ffff:ffff|JP"},
        {"\"2001:DB8::1\",\"2001:db8::1\",\"jp\"", Kind::range, "", "2001:db8::1|2001:db8::1|JP"},
        {"::,ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff,EU", Kind::range, "",
         "::|ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff|EU"},
        {"::,::,AU", Kind::range, "", "::|::|AU"},
        // A mapped IPv4 address is an IPv6 address here.
        {"::ffff:1.0.0.0,::ffff:1.0.0.255,AU", Kind::range, "", "::ffff:100:0|::ffff:100:ff|AU"},
        // No country: no block, as for IPv4 rows.
        {"2001:200::,2001:200::ff,", Kind::range, ""},
        {"2001:200::,2001:200::ff,-", Kind::range, ""},
        {"2001:200::,2001:200::ff,zZ", Kind::range, ""},
        {"2001:200::,2001:200::ff,\" Z\"", Kind::range, "", "2001:200::|2001:200::ff|Z"},
        // Reversed or unreadable: an invalid row for a set that reads it.
        {"2001:200::1,2001:200::,JP", Kind::range, "", "", true},
        {"2001:200::/32,2001:200::ff,JP", Kind::range, "", "", true},
        {"2001:200::,2001:200:::ff,JP", Kind::range, "", "", true},
        // An address that holds ":" is an IPv6 address, whatever else it holds.
        {":,: ,", Kind::range, "", "", true},
        {"x:y,1:2,AU", Kind::range, "", "", true},
        {"\" ::\",\"::\t\",AU", Kind::range, "", "", true},
        {"::\r1,:/:,AU", Kind::range, "", "", true},
        {std::string("::\0,::,AU", 9), Kind::range, "", "", true},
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
        {"\"0\",\"281470681743359\",\"-\",\"-\"", Kind::ip2location, ""},
        {"\"58569107296622255421594597096899477504\",\"340282366920938463463374607431768211455\",\"-\",\"-\"",
         Kind::ip2location, ""},
    });
}

// The IPv6 edition: ::ffff:0:0/96 holds its IPv4 blocks, which every set
// takes; the rows above 4294967295 outside it are IPv6 blocks.
TEST(Ip2LocationLine, Ipv6Edition) {
    check_lines({
        // ::ffff:1.0.0.0 - ::ffff:1.0.0.255
        {"\"281470698520576\",\"281470698520831\",\"US\",\"United States of America\"", Kind::ip2location,
         "0016777216|0016777471|US"},
        // The ends of the mapped range, and leading zeros.
        {"\"281470681743360\",\"281470681743615\",\"au\",\"x\"", Kind::ip2location, "0000000000|0000000255|AU"},
        {"\"281474976710400\",\"281474976710655\",\"AU\",\"x\"", Kind::ip2location, "4294967040|4294967295|AU"},
        {"\"0281470681743361\",\"00281470681743361\",\"AU\",\"x\"", Kind::ip2location, "0000000001|0000000001|AU"},
        // ::ffff:0.0.0.0 alone ends at 0: no block, as on every line.
        {"\"281470681743360\",\"281470681743360\",\"AU\",\"x\"", Kind::ip2location, ""},
        {"\"281470681743360\",\"281474976710655\",\"-\",\"-\"", Kind::ip2location, ""},
        // Outside it, or running into or out of it: IPv6 blocks, whole.
        {"\"281470681743359\",\"281470681743359\",\"US\",\"x\"", Kind::ip2location, "",
         "::fffe:ffff:ffff|::fffe:ffff:ffff|US"},
        {"\"281470681743359\",\"281470681743360\",\"US\",\"x\"", Kind::ip2location, "",
         "::fffe:ffff:ffff|::ffff:0:0|US"},
        {"\"281474976710655\",\"281474976710656\",\"US\",\"x\"", Kind::ip2location, "",
         "::ffff:ffff:ffff|::1:0:0:0|US"},
        {"\"4294967295\",\"4294967296\",\"US\",\"x\"", Kind::ip2location, "", "::ffff:ffff|::1:0:0|US"},
        {"\"42540528726795050063891204319802818560\",\"42540528806023212578155541913346768895\",\"JP\",\"Japan\"",
         Kind::ip2location, "", "2001:200::|2001:200:ffff:ffff:ffff:ffff:ffff:ffff|JP"},
        {"\"340282366920938463463374607431768211455\",\"340282366920938463463374607431768211455\",\"AU\",\"x\"",
         Kind::ip2location, "", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff|ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff|AU"},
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
