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

const std::string kVersion = "2|test|20141201|6|19830101|20141130|+0000\n";
const std::string kSummary = "test|*|ipv4|*|4|summary\ntest|*|asn|*|2|summary\n";
const std::string kRecords =
    "test|US|ipv4|1.0.0.0|256|20100101|allocated\n"
    "test|de|ipv4|2.0.0.0|1024|20100101|assigned\n"
    "test|US|asn|100|1|20100101|allocated\n"
    "test|FR|ipv4|3.0.0.0|1e3|20100101|allocated\n"
    "test|*|asn|*|1|20100101|available\n"
    "test|JP|ipv4|4.0.0.0|0|20100101|allocated\n";

TEST(FilePieces, GiveWhatReadingLineByLineGivesWhereverThePiecesEnd) {
    const std::string crlf = [] {
        std::string text;
        for (char c : kVersion + kSummary + kRecords) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return text;
    }();
    // The first piece must hold the first line that counts: a file is read
    // in pieces only when that line comes within its first bytes.
    const struct {
        const char* name;
        std::string bytes;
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
        {"invalid blocks", kRecords + "test|US|ipv4|255.255.255.0|512\ntest|US|ipv4|7.0.0.0|-1\ntest|US|ipv4\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(allows_pieces(c.bytes));
        const FileRead expected = read_line_by_line(c.bytes);
        for (std::uint64_t piece_size : {1, 2, 3, 7, 13, 40, 100, 1000}) {
            SCOPED_TRACE(piece_size);
            if (piece_size < c.smallest_piece) continue;
            FileRead pieced;
            ASSERT_TRUE(read_in_pieces(c.bytes, piece_size, pieced));
            EXPECT_EQ(pieced.records, expected.records);
            EXPECT_EQ(pieced.console, expected.console);
        }
    }
}

TEST(FilePieces, SendTheFileToBeReadLineByLineForLinesTheyDoNotTake) {
    const struct {
        const char* name;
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
        for (std::uint64_t piece_size : {7, 100, 1 << 22}) {
            FileRead pieced;
            EXPECT_FALSE(read_in_pieces(c.bytes, piece_size, pieced)) << piece_size;
        }
    }
}

TEST(FilePieces, AreTakenOnlyForFilesThatBeginAsRegistryFiles) {
    const struct {
        std::string first_bytes;
        bool allowed;
    } cases[] = {
        {kVersion, true},
        {"# comment\n\n" + kRecords, true},
        {"\xEF\xBB\xBF" + kVersion, false},
        {"network,geoname_id,registered_country_geoname_id\n", false},
        {"1.0.0.0,1.0.0.255,AU\n" + kRecords, false},
        {"# only comments\n#\n", false},
        {"2|test|20141201", false},  // the first line does not end in what was read
    };
    for (const auto& c : cases) EXPECT_EQ(allows_pieces(c.first_bytes), c.allowed) << c.first_bytes;
}

}  // namespace
}  // namespace quarnel
