/*
 * Checks reading a file in pieces against reading it line by line, which serves as the reference
 * for blocks, IPv6 blocks and console text. The texts below are joined into whole files, and
 * expect_pieces_agree() reads each one both ways at several piece sizes, with IPv6 blocks kept and
 * without. Other tests expect read_in_pieces() to return false for files that hold a line the
 * pieces do not take, or check the format that piece_format() picks from the first bytes. The
 * expected counts, offsets and blocks depend on the exact text of the shared rows, so a change to
 * a row must be followed through the tests that use it.
 */
#include "input/file_pieces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_reading.h"
#include "input/line_reader.h"

namespace quarnel {
namespace {

using testing::FileRead;
using testing::read_in_pieces;
using testing::read_line_by_line;

// The fourth field, 6, is the number of lines in kRecords: four ipv4 and two asn. A record added
// there needs this number and the one in kSummary raised too, or the case of agreeing counts no
// longer agrees.
const std::string kVersion = "2|test|20141201|6|19830101|20141130|+0000\n";
const std::string kSummary = "test|*|ipv4|*|4|summary\ntest|*|asn|*|2|summary\n";
// The four ipv4 lines include one whose count is "1e3" and one whose count is 0; kSummary counts
// them all the same. The lower case "de" is there for the change of case in country codes.
const std::string kRecords =
    "test|US|ipv4|1.0.0.0|256|20100101|allocated\n"
    "test|de|ipv4|2.0.0.0|1024|20100101|assigned\n"
    "test|US|asn|100|1|20100101|allocated\n"
    "test|FR|ipv4|3.0.0.0|1e3|20100101|allocated\n"
    "test|*|asn|*|1|20100101|available\n"
    "test|JP|ipv4|4.0.0.0|0|20100101|allocated\n";
// With ipv6 records, which give IPv6 blocks when they are kept: a prefix, a
// single address of a prefix that runs past the top, one that has no
// country, one of no prefix length.
const std::string kVersion6 = "2|test|20141201|11|19830101|20141130|+0000\n";
// Built from kSummary, so it must stay below it: strings at namespace scope in one source file are
// set up in the order they are defined. The 5 counts the lines of kRecords6, and with the 6 of
// kRecords gives the 11 in kVersion6.
const std::string kSummary6 = kSummary + "test|*|ipv6|*|5|summary\n";
const std::string kRecords6 =
    "test|JP|ipv6|2001:200::|32|20100101|allocated\n"
    "test|de|IPv6|2001:db8::|120|20100101|assigned\n"
    "test|DE|ipv6|ffff::1|16|20100101|assigned\n"
    "test||ipv6|::|0|20100101|available\n"
    "test|FR|ipv6|2001:db8::|1e2|20100101|allocated\n";

// The file read in pieces of each size from `smallest_piece` on gives what
// reading it line by line gives, with its IPv6 blocks kept and without; the
// console line is the same either way. Returns the IPv6 blocks kept.
std::string expect_pieces_agree(const std::string& bytes, std::uint64_t smallest_piece = 1,
                                const std::string& name = "f", const testing::FilesBeside& beside = {}) {
    // Read first without IPv6, to show that no IPv6 block comes out unless asked for, and that
    // asking for them changes neither the IPv4 records nor the console text.
    const FileRead without_ipv6 = read_line_by_line(bytes, name, beside);
    EXPECT_EQ(without_ipv6.records6, "");
    const FileRead expected = read_line_by_line(bytes, name, beside, true);
    EXPECT_EQ(expected.records, without_ipv6.records);
    EXPECT_EQ(expected.console, without_ipv6.console);
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "keeping IPv6" : "without IPv6");
        // At a size of 1 a record of 42 bytes spans about 42 pieces, and the one that holds its
        // first byte has to convert all of it. At 1000 the shorter files fit in one piece, so the
        // joining is tested from many pieces down to one.
        for (std::uint64_t piece_size : {1, 2, 3, 7, 13, 40, 100, 1000}) {
            SCOPED_TRACE(piece_size);
            if (piece_size < smallest_piece) continue;
            FileRead pieced;
            // The result must be true: false means the file has to be read line by line, and then
            // the comparisons below would say nothing about the pieces.
            EXPECT_TRUE(read_in_pieces(bytes, piece_size, pieced, name, beside, testing::TaskOrder::forward, keep));
            EXPECT_EQ(pieced.records, expected.records);
            EXPECT_EQ(pieced.records6, keep ? expected.records6 : "");
            EXPECT_EQ(pieced.console, expected.console);
        }
    }
    // Returned so that a test can compare it with blocks written out by hand. Agreement alone
    // would also hold if both ways of reading lost the same blocks.
    return expected.records6;
}

// The file's lines with CR LF line ends.
std::string with_crlf(const std::string& text) {
    // The text must have plain LF line ends, since a CR LF already in it would become CR CR LF.
    // Other bytes are copied one at a time, a NUL included.
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

TEST(FilePieces, GiveWhatReadingLineByLineGivesWhereverThePiecesEnd) {
    const std::string crlf = with_crlf(kVersion + kSummary + kRecords);
    // The first piece must hold the first line that counts: a file is read
    // in pieces only when that line comes within its first bytes.
    const struct {
        const char* name;
        std::string bytes;
        // The comments and empty line of the third case take 10 + 1 + 3 = 14 bytes, so the version
        // line starts at offset 14 and a first piece of 15 bytes is the shortest to reach it. Of
        // the sizes tried, that leaves 40, 100 and 1000.
        std::uint64_t smallest_piece = 1;
    } cases[] = {
        {"counts that agree", kVersion + kSummary + kRecords},
        {"line ends CR LF", crlf},
        {"comments and empty lines first", "# heading\n\n#\t\n" + kVersion + kSummary + kRecords, 15},
        {"a record missing", kVersion + kSummary + kRecords.substr(0, kRecords.size() - 43)},
        {"a summary that disagrees", kVersion + "test|*|ipv4|*|5|summary\n" + kRecords},
        {"no version line", kRecords + "\n\n"},
        {"last line cut", kVersion + kSummary + kRecords.substr(0, kRecords.size() - 5)},
        {"bytes that cleaning removes", "te st|\"US\"|ip\tv4|5.0.0.0|16| x\n" + kRecords},
        {"NUL bytes", "test|U\0S|ipv4|5.0.0.0|16\n" + kRecords + "test|J\0P|ipv4|6.0.0.0|16"},
        {"a first line that is a comment once its NUL is a blank", std::string("\0#x|y\n", 6) + kRecords, 13},
        {"invalid blocks", kRecords + "test|US|ipv4|255.255.255.0|512\ntest|US|ipv4|7.0.0.0|-1\ntest|US|ipv4\n"},
        {"ipv6 records", kVersion6 + kSummary6 + kRecords + kRecords6},
        {"ipv6 records, CR LF, a cleaning and a NUL byte",
         with_crlf(kRecords6 + kRecords) + std::string("test|J\0P|ipv6|2001:db8:: |48\r\n", 30)},
        {"ipv6 records whose counts disagree", kVersion + kSummary + kRecords6 + kRecords},
    };
    // Two cases cut kRecords by bytes. Its last line is 42 bytes long, so taking off 43 removes
    // that line and the LF before it, and the file then ends in an asn record without a line end.
    // Taking off 5 leaves the last line ending in "alloc". Both numbers change with the text of
    // that line.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An assertion that ends the test: if a case is not seen as a registry file, the cases
        // after it are not run either.
        ASSERT_EQ(piece_format(c.bytes), PieceFormat::registry);
        expect_pieces_agree(c.bytes, c.smallest_piece);
    }
    // Three of the five IPv6 records give a block. A /120 at 2001:db8:: holds 256 addresses and so
    // ends in ff, and ::/0 is the whole address space with an empty country. The /16 that starts
    // at ffff::1 would end one past the highest address, and "1e2" is no prefix length, so these
    // two give none.
    EXPECT_EQ(expect_pieces_agree(kVersion6 + kSummary6 + kRecords + kRecords6),
              "2001:200::|2001:200:ffff:ffff:ffff:ffff:ffff:ffff|JP\r\n"
              "2001:db8::|2001:db8::ff|DE\r\n"
              "::|ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff|\r\n");
}

TEST(FilePieces, LongLinesPastWhatAPieceReadsBeyondItsEnd) {
    // Lines that run past the bytes a piece reads beyond its end, past each
    // stretch it reads on, and up to the longest line that comes whole; one
    // longer sends the file to be read line by line.
    const std::string record = "test|DE|ipv4|2.0.0.0|256|";
    // The length counts the LF, so a line of kMaxLine bytes with its LF is still taken and one
    // byte more is not. The values are spelled as std::size_t because a braced list in a range-for
    // needs elements of one type.
    for (const std::size_t length : {std::size_t{4095}, std::size_t{4097}, std::size_t{65537}, std::size_t{3 << 16},
                                     LineReader::kMaxLine - 1, LineReader::kMaxLine, LineReader::kMaxLine + 1}) {
        SCOPED_TRACE(length);
        for (const char filler : {'x', ' '}) {
            // The record's start is 25 bytes long, so for a length of 4095 the filler is 4095 - 25
            // - 1 = 4069 bytes. It goes after the address and the count, which stay the same at
            // every length. Records follow the long line to show that reading picks up again at
            // the right byte.
            const std::string bytes =
                kVersion + kRecords + record + std::string(length - record.size() - 1, filler) + "\n" + kRecords;
            const FileRead expected = read_line_by_line(bytes);
            for (std::uint64_t piece_size : {1000, 4096, 1 << 16, 1 << 20}) {
                SCOPED_TRACE(piece_size);
                FileRead pieced;
                const bool taken = read_in_pieces(bytes, piece_size, pieced);
                EXPECT_EQ(taken, length <= LineReader::kMaxLine);
                if (!taken) continue;
                EXPECT_EQ(pieced.records, expected.records);
                EXPECT_EQ(pieced.console, expected.console);
            }
        }
    }
}

TEST(FilePieces, SendTheFileToBeReadLineByLineForLinesTheyDoNotTake) {
    const struct {
        const char* name;
        // Each text begins with registry records, so its first line is one the pieces take and the
        // refusal has to come from a line further on. The long line has 25 bytes before its filler
        // and an LF after it, so it passes kMaxLine by 26.
        std::string bytes;
    } cases[] = {
        {"a legacy GeoIP line",
         kRecords + "\"1.0.0.0\",\"1.0.0.255\",\"16777216\",\"16777471\",\"AU\",\"Australia\"\n"},
        {"a range CSV row", kRecords + "1.0.0.0,1.0.0.255,AU\n" + kRecords},
        {"a line too long to come whole",
         kRecords + "test|US|ipv4|1.0.0.0|256|" + std::string(LineReader::kMaxLine, 'x') + "\n" + kRecords},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The refusal must not depend on where the pieces end: pieces of 7 bytes cut across the
        // offending line, while 4 MiB holds the short texts whole.
        for (std::uint64_t piece_size : {7, 100, 1 << 22}) {
            FileRead pieced;
            EXPECT_FALSE(read_in_pieces(c.bytes, piece_size, pieced)) << piece_size;
        }
    }
}

// The first line that is neither empty nor a comment decides, and its LF must be among the bytes
// given. A byte order mark is accepted ahead of a range row or a blocks header, but ahead of a
// version line or a comment the file is read line by line.
TEST(FilePieces, AreTakenForFilesThatBeginInAFormatTheyConvert) {
    const struct {
        std::string first_bytes;
        PieceFormat format;
    } cases[] = {
        {kVersion, PieceFormat::registry},
        {"# comment\n\n" + kRecords, PieceFormat::registry},
        {"\xEF\xBB\xBF" + kVersion, PieceFormat::line_by_line},
        {"1.0.0.0,1.0.0.255,AU\n" + kRecords, PieceFormat::range},
        {"# comment\n\r\n16777216,16777471,AU\n", PieceFormat::range},
        {"\xEF\xBB\xBF"
         "1.0.0.0,1.0.0.255,AU\r\n",
         PieceFormat::range},
        {"::,::ffff,ZZ\n", PieceFormat::range},
        {":,: ,\n", PieceFormat::range},
        {"\" :\",\":\t\",AU\r\n", PieceFormat::range},
        {std::string("\0#|\n", 4) + kRecords, PieceFormat::registry},
        {std::string("\0#|\n", 4), PieceFormat::line_by_line},
        {"network,geoname_id,registered_country_geoname_id,represented_country_geoname_id\"\n",
         PieceFormat::geolite2_blocks},
        {"\"16777216\",\"16777471\",\"AU\",\"Australia\"\n", PieceFormat::ip2location},
        {"\"0\",\"16777215\",\"-\",\"-\"\r\n", PieceFormat::ip2location},
        {"network,geoname_id,registered_country_geoname_id,represented_country_geoname_id\n",
         PieceFormat::geolite2_blocks},
        {"\xEF\xBB\xBFnetwork,geoname_id,registered_country_geoname_id,represented_country_geoname_id,x\r\n",
         PieceFormat::geolite2_blocks},
        {"geoname_id,locale_code,continent_code,country_iso_code\n1,en,EU,DE\n", PieceFormat::line_by_line},
        {"\"1.0.0.0\",\"1.0.0.255\",\"16777216\",\"16777471\",\"AU\",\"Australia\"\n", PieceFormat::line_by_line},
        {"first,last,country\n1.0.0.0,1.0.0.255,AU\n", PieceFormat::line_by_line},
        {"1.0.0.9,1.0.0.0,AU\n", PieceFormat::line_by_line},  // no range: first above last
        {"\"16777216\",\"16777471\",\"AU\",\"Austr\nalia\"\n", PieceFormat::line_by_line},
        {"\xEF\xBB\xBF# comment\n1.0.0.0,1.0.0.255,AU\n", PieceFormat::line_by_line},
        {"# only comments\n#\n", PieceFormat::line_by_line},
        {"2|test|20141201", PieceFormat::line_by_line},  // the first line does not end in what was read
        {"1.0.0.0,1.0.0.255,AU", PieceFormat::line_by_line},
    };
    for (const auto& c : cases) EXPECT_EQ(piece_format(c.first_bytes), c.format) << c.first_bytes;
}

// Rows of the CSV formats, each file's own and some that give no block.
const std::string kRangeRows =
    "1.0.0.0,1.0.0.255,AU\n"
    "1.0.1.0,1.0.3.255,cn\n"
    "1.0.4.0,1.0.7.255,ZZ\n"
    "16778240,16779263,AU\n"
    "1.0.8.0,1.0.8.0,-\n"
    "2.0.0.0,2.0.0.255,\n"
    "2001:200::,2001:200:ffff:ffff:ffff:ffff:ffff:ffff,JP\n"
    "2001:200::,2001:200::ff,zz\n"
    "2001:200::1,2001:200::,JP\n"
    "::ffff:1.0.0.0,::ffff:1.0.0.255,AU\n"
    "3.0.0.0,3.255.255.255,\"US\"\n";
// These numbers are whole addresses, IPv4 and IPv6 in one numbering. 281470681743360 is 65535 *
// 2^32, or ::ffff:0:0, where the IPv4-mapped addresses begin; one row lies wholly within them and
// the next starts one address below.
const std::string kIp2LocationRows =
    "\"0\",\"16777215\",\"-\",\"-\"\r\n"
    "\"16777216\",\"16777471\",\"AU\",\"Australia\"\r\n"
    "\"16777472\",\"16778239\",\"CN\",\"China\"\r\n"
    "\"16778240\",\"16779263\",\"KR\",\"Korea, Republic of\"\r\n"
    "\"16779264\",\"16781311\",\"us\",\"United \"\"States\"\"\"\r\n"
    "\"281470681743360\",\"281470698520575\",\"AU\",\"Australia\"\r\n"
    "\"281470681743359\",\"281470681743360\",\"AU\",\"Australia\"\r\n"
    "\"42540528726795050063891204319802818560\",\"42540528806023212578155541913346768895\",\"JP\",\"Japan\"\r\n"
    "\"42540528806023212578155541913346768896\",\"42540528885251375092419879506890719231\",\"-\",\"-\"\r\n"
    "16781312,16781567,JP,Japan\r\n"
    "\"16781568\",\"16781823\",\"JP\",\"\"\r\n"
    "\"16781824\",\"16782079\",\"jp\",Japan\r\n";
const std::string kBlocksName = "GeoLite2-Country-Blocks-IPv4.csv";
const std::string kBlocksHeader =
    "network,geoname_id,registered_country_geoname_id,represented_country_geoname_id,is_anonymous_proxy,"
    "is_satellite_provider,is_anycast\n";
const std::string kBlocksRows =
    "1.0.0.0/24,2077456,2077456,,0,0,0\n"
    "1.0.28.0/22,2077456,1814991,,0,0,0\n"  // the location before the registered country
    "1.0.1.0/24,,1814991,,0,0,0\n"          // no location: the registered country
    "1.0.2.0/23,6255147,1814991,,0,0,0\n"   // a continent: the registered country
    "1.0.4.0/22,999,998,,0,0,0\n"           // geoname ids of no country
    "1.0.8.0/21,,,,1,0,0\n"                 // no country at all
    "1.0.16.0/22,2077456\n"                 // short rows
    "1.0.20.0/22\n"
    "1.0.24.0/22,20|77456,1814991,,0,0,0\n"
    "2001:200::/32,1861060,1861060,,0,0,0\n"
    "2001:208::/32,,1814991,,0,0,0\n"   // no location: the registered country
    "2001:20c::/32,,,,1,0,0\n"          // no country at all
    "2001:210::1/32,1861060,,,0,0,0\n"  // host bits set
    "2001:214::/129,1861060,,,0,0,0\n"
    "\"2.0.0.0/8\",\"2921044\",\"2921044\",,0,0,0\n";
// Covers both ways an id can lead to no country: 6255147 is listed with an empty country code,
// while 999 and 998 are not listed at all.
const testing::FilesBeside kLocations = {
    {"GeoLite2-Country-Locations-en.csv",
     "geoname_id,locale_code,continent_code,continent_name,country_iso_code,country_name,is_in_european_union\n"
     "2077456,en,OC,Oceania,AU,Australia,0\n"
     "1814991,en,AS,Asia,CN,China,0\n"
     "6255147,en,AS,Asia,,,0\n"
     "2921044,en,EU,Europe,DE,Germany,1\n"
     "1861060,en,AS,Asia,JP,Japan,0\n"}};

TEST(FilePieces, GiveWhatReadingLineByLineGivesForCsvFiles) {
    const struct {
        const char* name;
        std::string bytes;
        bool geolite2 = false;
        // The cases are filled in by position, so one that sets this limit must give `geolite2` as
        // well, even when it is false.
        std::uint64_t smallest_piece = 1;
    } cases[] = {
        {"range rows", kRangeRows},
        {"range rows, CR LF", with_crlf(kRangeRows)},
        {"range rows after a byte order mark", "\xEF\xBB\xBF" + kRangeRows},
        {"range rows, the last without LF", kRangeRows + "4.0.0.0,4.0.0.255,DE"},
        {"range rows among comments and empty lines", "# heading\n\n" + kRangeRows + "\n \t\n# tail\n" + kRangeRows,
         false, 22},
        {"range rows with bytes that cleaning removes", kRangeRows + "4.0.0.0,4.0.0.255,D\tE \n"},
        {"range rows with NUL bytes", kRangeRows + "4.0.0.0,4.0.0.255,D" + std::string(1, '\0') + "\n"},
        {"range rows whose labels cleaning empties or makes no country",
         kRangeRows + "9,9,\" \"\n1,2,\"ZZ \"\n1,2,\"- \"\n3,4,\" a\tu\"\n" + kRangeRows},
        {"range rows whose addresses hold \":\" and more", ":,: ,\n\" ::\",\"::\t\",AU\nx:y,1:2,AU\n" + kRangeRows},
        {"IP2Location rows", kIp2LocationRows},
        {"IP2Location rows, LF, the last without it", kIp2LocationRows + "\"16781312\",\"16785407\",\"JP\",\"Japan\""},
        {"GeoLite2 networks", kBlocksHeader + kBlocksRows, true},
        {"GeoLite2 networks, CR LF", with_crlf(kBlocksHeader + kBlocksRows), true},
        {"GeoLite2 networks after a byte order mark", "\xEF\xBB\xBF" + kBlocksHeader + kBlocksRows, true},
        {"GeoLite2 networks, the last without LF", kBlocksHeader + kBlocksRows + "3.0.0.0/8,2077456,,,0,0,0", true},
        {"GeoLite2 networks among comments", kBlocksHeader + "# note\n\n" + kBlocksRows + "#\n", true},
        {"GeoLite2 networks under a header that is CSV only at first",
         "network,geoname_id,registered_country_geoname_id,represented_country_geoname_id\"\n" + kBlocksRows +
             "x:y,2077456,,,0,0,0\n\" :\",,,\n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A blocks file needs both its own name and the locations file beside it to be read in
        // pieces; the other formats do with any name and nothing beside them.
        const std::string name = c.geolite2 ? kBlocksName : "f";
        const testing::FilesBeside beside = c.geolite2 ? kLocations : testing::FilesBeside{};
        expect_pieces_agree(c.bytes, c.smallest_piece, name, beside);
    }
    // The IPv6 blocks that each format gives.
    EXPECT_EQ(expect_pieces_agree(kRangeRows),
              "2001:200::|2001:200:ffff:ffff:ffff:ffff:ffff:ffff|JP\r\n"
              "::ffff:100:0|::ffff:100:ff|AU\r\n");
    // The row from 281470681743359 to 281470681743360 crosses into the mapped addresses, so it
    // stays an IPv6 block. The row that lies wholly within them is missing here: it comes out as
    // IPv4 0 to 16777215 in the records checked below.
    EXPECT_EQ(expect_pieces_agree(kIp2LocationRows),
              "::fffe:ffff:ffff|::ffff:0:0|AU\r\n"
              "2001:200::|2001:200:ffff:ffff:ffff:ffff:ffff:ffff|JP\r\n");
    // The first block takes its country from the location id, 1861060, and the second, which has
    // none, from the registered country, 1814991.
    EXPECT_EQ(expect_pieces_agree(kBlocksHeader + kBlocksRows, 1, kBlocksName, kLocations),
              "2001:200::|2001:200:ffff:ffff:ffff:ffff:ffff:ffff|JP\r\n"
              "2001:208::|2001:208:ffff:ffff:ffff:ffff:ffff:ffff|CN\r\n");
    // The IPv4-mapped rows of the IPv6 edition give IPv4 blocks, kept or not.
    EXPECT_EQ(read_line_by_line(kIp2LocationRows).records,
              "0016777216|0016777471|AU\r\n0016777472|0016778239|CN\r\n0016778240|0016779263|KR\r\n"
              "0016779264|0016781311|US\r\n0000000000|0016777215|AU\r\n0016781312|0016781567|JP\r\n"
              "0016781568|0016781823|JP\r\n0016781824|0016782079|JP\r\n");
}

// Near neighbours of rows that are taken above. A range row with its IPv4 addresses in the wrong
// order refuses the file, while the IPv6 one in kRangeRows just gives no block; blanks before an
// address refuse it, while blanks within a label do not.
TEST(FilePieces, SendCsvFilesToBeReadLineByLineForLinesTheyDoNotTake) {
    const struct {
        const char* name;
        // Each text starts with good rows of its format, so the refusal comes from the line added
        // after them. In some cases good rows follow it as well, so a refusal must hold even when
        // later pieces convert.
        std::string bytes;
        bool geolite2 = false;
    } cases[] = {
        {"a quoted field that runs past the line's end",
         kIp2LocationRows + "\"16781312\",\"16785407\",\"JP\",\"Ja\r\npan\"\r\n" + kIp2LocationRows},
        {"a range header later in the file", kRangeRows + "first,last,country\n" + kRangeRows},
        {"a GeoLite2 header later in the file", kBlocksHeader + kBlocksRows + kBlocksHeader + kBlocksRows, true},
        {"a GeoLite2 row that is no network", kBlocksHeader + kBlocksRows + "1.0.0.1/24,2077456,,,0,0,0\n", true},
        {"an IP2Location row among range rows", kRangeRows + kIp2LocationRows},
        {"a range row among IP2Location rows", kIp2LocationRows + kRangeRows},
        {"an IP2Location row with a \"|\"", kIp2LocationRows + "\"16782080\",\"16782335\",\"JP\",\"Ja|pan\"\r\n"},
        {"an IP2Location row without its first address",
         kIp2LocationRows + "\"\",\"16782335\",\"JP\",\"Japan\"\r\n" + kIp2LocationRows},
        {"an IP2Location row of five fields", kIp2LocationRows + "\"16782080\",\"16782335\",\"JP\",\"Japan\",\"\"\r\n"},
        {"an IP2Location row with blanks between its fields",
         kIp2LocationRows + "\"16782080\", \"16782335\", \"JP\", \"Japan\"\r\n"},
        {"a registry line among range rows", kRangeRows + kRecords},
        {"a legacy GeoIP line among range rows",
         kRangeRows + "\"1.0.0.0\",\"1.0.0.255\",\"16777216\",\"16777471\",\"AU\",\"Australia\"\n"},
        {"a range row whose first address lies past its last", kRangeRows + "1.0.0.9,1.0.0.0,AU\n"},
        {"a range row with blanks", kRangeRows + "4.0.0.0, 4.0.0.255, DE\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.geolite2 ? kBlocksName : "f";
        const testing::FilesBeside beside = c.geolite2 ? kLocations : testing::FilesBeside{};
        for (std::uint64_t piece_size : {7, 100, 1 << 22}) {
            FileRead pieced;
            EXPECT_FALSE(read_in_pieces(c.bytes, piece_size, pieced, name, beside)) << piece_size;
        }
    }
    // A blocks file without its locations file fails the line-by-line way.
    FileRead pieced;
    // The same bytes are read in pieces in the test above, where kLocations is given, so only the
    // lack of that file can make the difference here.
    EXPECT_FALSE(read_in_pieces(kBlocksHeader + kBlocksRows, 100, pieced, kBlocksName));
}

}  // namespace
}  // namespace quarnel
