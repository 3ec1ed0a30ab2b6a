/*
 * Checks how lines and whole registry files become address blocks, against a fake platform that
 * holds files, console text and failures in memory. The first tests feed single cleaned lines to
 * convert_line and compare the verdict and the records written. The later ones run whole files
 * through a RegistryConverter with an InputReport, then compare the console text, the outcome
 * counts and the record text. The expected console strings depend on report.finished() being
 * called after the conversion and before the text is read. Sets are filled with a known record
 * beforehand, so a test can tell blocks that were added from blocks that were there, and see a
 * failed file leave the earlier ones alone.
 */
#include "input/converter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "fake_platform.h"
#include "input/input_report.h"
#include "input/registry_format.h"
#include "platform/byte_case.h"
#include "record_forms.h"

namespace quarnel {
namespace {

using testing::FakePlatform;
using testing::FileOp;
using Kind = LineVerdict::Kind;

// One line and what it must give. The IPv6 fields have defaults, so an IPv4 case names only the
// first four; such a case then also demands that a set keeping IPv6 takes no IPv6 block from it.
struct LineCase {
    std::string line;  // already cleaned
    Kind kind;
    // Invalid is more than giving no block: a summary or an asn line gives none and is still not
    // invalid.
    bool invalid;
    std::string record;  // empty: none written
    // What a set that keeps IPv6 blocks takes beside: an IPv6 block
    // "first|last|label" (empty: none), or an invalid IPv6 record.
    std::string record6 = {};
    // Holds only for the set that keeps IPv6; the set that drops those blocks must not report the
    // same line at all.
    bool invalid6 = false;
};

// Each line converted into a set that drops IPv6 blocks, and into one that
// keeps them: the kind and the IPv4 block are the same in both.
void check_lines(const std::vector<LineCase>& cases) {
    // The line text is added to each expectation, because many cases share one loop and a bare
    // mismatch would not say which line failed.
    for (const LineCase& c : cases) {
        for (const bool keep : {false, true}) {
            SCOPED_TRACE(keep ? "keeping IPv6" : "without IPv6");
            // A fresh set for each pass, so nothing carries over from the line before. The record
            // already in it shows that a conversion appends after existing blocks and leaves them
            // unchanged, also when the line gives nothing.
            ConvertedBlocks out = blocks_from_records("0000000001|0000000002|BEFORE\r\n");
            out.keep_ipv6(keep);
            LineVerdict verdict = convert_line(c.line, out);
            EXPECT_EQ(verdict.kind, c.kind) << c.line;
            // A bad ipv6 record counts as invalid only in the pass that keeps IPv6, while a bad
            // IPv4 line counts in both. For the length 129 the verdict is therefore false in the
            // first pass and true in the second.
            EXPECT_EQ(verdict.invalid, c.invalid || (keep && c.invalid6)) << c.line;
            EXPECT_EQ(verdict.record, !c.record.empty()) << c.line;
            // The same text is expected in both passes, so an ipv6 line that slipped into the IPv4
            // records would show here.
            EXPECT_EQ(record_text(out),
                      "0000000001|0000000002|BEFORE\r\n" + (c.record.empty() ? "" : c.record + "\r\n"))
                << c.line;
            // Without IPv6 the text must be empty even where the case names a block.
            EXPECT_EQ(record6_text(out), keep && !c.record6.empty() ? c.record6 + "\r\n" : "") << c.line;
        }
    }
}

TEST(ConvertLine, RegistryLines) {
    check_lines({
        {"arin|US|ipv4|3.0.0.0|16777216|19880220|allocated", Kind::registry, false, "0050331648|0067108863|US"},
        {"arin|US|IPV4|3.0.0.0|16777216|19880220|allocated", Kind::registry, false, "0050331648|0067108863|US"},
        {"arin|US|IpV4|3.0.0.0|16777216|19880220|allocated", Kind::registry, false, "0050331648|0067108863|US"},
        {"arin|us|ipv4|3.0.0.0|256|20100101|assigned", Kind::registry, false, "0050331648|0050331903|US"},
        {"arin||ipv4|3.0.0.0|256|20100101|available", Kind::registry, false, "0050331648|0050331903|"},
        {"ripencc|EU|ipv4|2.0.0.0|1|20100101|reserved", Kind::registry, false, "0033554432|0033554432|EU"},
        {"arin|US|ipv4|3.0.0.0|256|a,b,c,d,e,f", Kind::registry, false, "0050331648|0050331903|US"},
        {"arin|US|ipv4|255.255.255.0|256|x", Kind::registry, false, "4294967040|4294967295|US"},
        {"arin|US|ipv4|0.0.0.0|4294967296|x", Kind::registry, false, "0000000000|4294967295|US"},
        {"arin|US|ipv4|0.0.1.0|&H100|x", Kind::registry, false, "0000000256|0000000511|US"},
        {"arin|US|ipv4|0.0.1.0|1E1|x", Kind::registry, false, "0000000256|0000000265|US"},
        // Lines that are registry lines but give no block.
        {"2|arin|20140101|2453|19700101|20140101|-0500", Kind::registry, false, ""},
        {"arin|*|ipv4|*|45187|summary", Kind::registry, false, ""},
        {"arin|US|asn|1|1|19840101|assigned", Kind::registry, false, ""},
        {"arin|US|ipv4x|3.0.0.0|256|x", Kind::registry, false, ""},
        {"|", Kind::registry, false, ""},
        // The single address 0.0.0.0 ends at 0: nothing, silently.
        {"arin|US|ipv4|0.0.0.0|1|x", Kind::registry, false, ""},
    });
}

// The value field of an ipv6 record is the prefix length of its block.
TEST(ConvertLine, RegistryIpv6RecordsForASetThatKeepsThem) {
    check_lines({
        {"arin|US|ipv6|2001:400::|32|19990803|allocated", Kind::registry, false, "",
         "2001:400::|2001:400:ffff:ffff:ffff:ffff:ffff:ffff|US"},
        {"apnic|jp|IPv6|2001:DB8:0:0::|48|x", Kind::registry, false, "",
         "2001:db8::|2001:db8:0:ffff:ffff:ffff:ffff:ffff|JP"},
        {"apnic|AU|IPV6|2001:db8::1|128|x", Kind::registry, false, "", "2001:db8::1|2001:db8::1|AU"},
        {"iana|ZZ|ipv6|::|0|x|reserved", Kind::registry, false, "", "::|ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff|ZZ"},
        {"iana||ipv6|::|128|x|available", Kind::registry, false, "", "::|::|"},
        {"ripencc|EU|ipv6|2a00::|012|x", Kind::registry, false, "",
         "2a00::|2a0f:ffff:ffff:ffff:ffff:ffff:ffff:ffff|EU"},
        // The host bits need not be clear: the prefix runs from the start.
        {"arin|US|ipv6|2001:400::1|33|x", Kind::registry, false, "", "2001:400::1|2001:400:8000::|US"},
        {"arin|US|ipv6|::ffff:1.2.3.4|128|x", Kind::registry, false, "", "::ffff:102:304|::ffff:102:304|US"},
        // Summaries give nothing.
        {"arin|*|ipv6|*|45187|summary", Kind::registry, false, ""},
        {"arin|*|ipv6|2001:400::|32|x", Kind::registry, false, ""},
        // Past the top, a length that is no prefix length, an unreadable start.
        {"arin|US|ipv6|ffff::|15|x", Kind::registry, false, "", "", true},
        {"arin|US|ipv6|::1|0|x", Kind::registry, false, "", "", true},
        {"arin|US|ipv6|2001:400::|129|x", Kind::registry, false, "", "", true},
        {"arin|US|ipv6|2001:400::|00000000129|x", Kind::registry, false, "", "", true},
        {"arin|US|ipv6|2001:400::|-1|x", Kind::registry, false, "", "", true},
        {"arin|US|ipv6|2001:400::|3.2|x", Kind::registry, false, "", "", true},
        {"arin|US|ipv6|2001:400::|&H20|x", Kind::registry, false, "", "", true},
        {"arin|US|ipv6|2001:400::||x", Kind::registry, false, "", "", true},
        {"arin|US|ipv6|2001:400::", Kind::registry, false, "", "", true},
        {"arin|US|ipv6|2001:400::/32|32|x", Kind::registry, false, "", "", true},
        {"arin|US|ipv6|3.0.0.0|32|x", Kind::registry, false, "", "", true},
        {"arin|US|ipv6||32|x", Kind::registry, false, "", "", true},
        {"arin|US|ipv6x|2001:400::|32|x", Kind::registry, false, ""},
        {"arin|US|ipv5|2001:400::|32|x", Kind::registry, false, ""},
        {"arin|US|ipV6 |2001:400::|32|x", Kind::registry, false, ""},
    });
}

TEST(ConvertLine, RegistryCountsOutsideTheAddressSpaceGiveNoBlock) {
    check_lines({
        {"arin|US|ipv4|3.0.0.0|0|x", Kind::registry, true, ""},
        {"arin|US|ipv4|3.0.0.0||x", Kind::registry, true, ""},
        {"arin|US|ipv4|0.0.0.0|0|x", Kind::registry, true, ""},
        {"arin|US|ipv4|3.0.0.0|-5|x", Kind::registry, true, ""},
        {"arin|US|ipv4|255.255.255.0|257|x", Kind::registry, true, ""},
        {"arin|US|ipv4|0.0.0.0|4294967297|x", Kind::registry, true, ""},
        {"arin|US|ipv4|255.255.255.255|4294967296|x", Kind::registry, true, ""},
        {"arin|US|ipv4|3.0.0.0|1e400|x", Kind::registry, true, ""},
        {"arin|US|ipv4|3.0.0.0|-1e400|x", Kind::registry, true, ""},
    });
}

TEST(ConvertLine, FractionalCountsRoundTheLastAddressHalvesToEven) {
    // The end is rounded, not the count. From 256 a count of 1.5 ends at 256.5, which goes to the
    // even 256, and 2.5 ends at 257.5, which goes to 258. With 0.4 the end is 255.4, rounded to
    // 255 and below the start, so invalid. At 4294967295 a count of 1.4999999999999998 ends just
    // under a half and stays in range; a sum in doubles would land on the half, round up to
    // 4294967296 and reject the block.
    check_lines({
        {"arin|US|ipv4|0.0.1.0|1.5|x", Kind::registry, false, "0000000256|0000000256|US"},  // 256.5
        {"arin|US|ipv4|0.0.1.0|2.5|x", Kind::registry, false, "0000000256|0000000258|US"},  // 257.5
        {"arin|US|ipv4|0.0.1.0|1.4|x", Kind::registry, false, "0000000256|0000000256|US"},
        {"arin|US|ipv4|0.0.1.0|0.5|x", Kind::registry, false, "0000000256|0000000256|US"},  // 255.5
        {"arin|US|ipv4|0.0.1.0|0.4|x", Kind::registry, true, ""},
        {"arin|US|ipv4|0.0.0.0|0.5|x", Kind::registry, false, ""},  // -0.5 rounds to 0
        // The sum is exact: no rounding on the way can push it over a half.
        {"arin|US|ipv4|255.255.255.255|0.5000000000000001|x", Kind::registry, false, "4294967295|4294967295|US"},
        {"arin|US|ipv4|255.255.255.255|1.4999999999999998|x", Kind::registry, false, "4294967295|4294967295|US"},
        {"arin|US|ipv4|255.255.255.254|2.4999999999999996|x", Kind::registry, false, "4294967294|4294967295|US"},
        {"arin|US|ipv4|255.255.255.255|1.5|x", Kind::registry, true, ""},  // 4294967295.5 rounds up
    });
}

TEST(ConvertLine, GeoIpLines) {
    check_lines({
        {"1.0.0.0,1.0.0.255,16777216,16777471,AU,Australia", Kind::geoip, false, "0016777216|0016777471|AU"},
        {"1.0.0.0,1.0.0.255,16777216,16777471,KR,Korea,Republicof", Kind::geoip, false, "0016777216|0016777471|KR"},
        {"1.0.0.0,1.0.0.255,16777216,16777471,au,Australia", Kind::geoip, false, "0016777216|0016777471|AU"},
        {"1.0.0.0,1.0.0.255,16777216,16777471,,Nowhere", Kind::geoip, false, "0016777216|0016777471|"},
        {"1.0.0.0,1.0.0.0,16777216,16777216,AU,Australia", Kind::geoip, false, "0016777216|0016777216|AU"},
        {"1.0.0.255,1.0.0.0,16777471,16777216,AU,Australia", Kind::geoip, true, ""},
        {"1.0.0.0,0.0.0.0,16777216,0,AU,Australia", Kind::geoip, true, ""},
        {"0.0.0.0,0.0.0.0,0,0,ZZ,Zero", Kind::geoip, false, ""},
        {"a,b,c,d,e,", Kind::geoip, false, ""},
    });
}

TEST(ConvertLine, SkippedAndUnknownLines) {
    // A leading # decides before the bars are looked at, so a commented-out record is skipped.
    // Four commas are one too few, which leaves the last line unknown even though its addresses
    // are good. Neither kind is marked invalid.
    check_lines({
        {"", Kind::skipped, false, ""},
        {"#arin|US|ipv4|3.0.0.0|256|x", Kind::skipped, false, ""},
        {"#", Kind::skipped, false, ""},
        {"hello", Kind::unknown, false, ""},
        {"1.0.0.0,1.0.0.255,16777216,16777471,AU", Kind::unknown, false, ""},
    });
}

TEST(CleanLine, RemovesTabsLineEndsBlanksAndQuotes) {
    const struct {
        std::string line, cleaned;
    } cases[] = {
        {"\"1.0.0.0\", \"1.0.0.255\", \"16777216\"\r\n", "1.0.0.0,1.0.0.255,16777216"},
        {"arin | US |\tipv4\n", "arin|US|ipv4"},
        {"  #x\r\n", "#x"},
        {" \t \r\n", ""},
        {"", ""},
        {"a\x01\x7F\xFFz", "a\x01\x7F\xFFz"},
    };
    // The output string starts with junk and is reused by each case, so a clean_line that
    // appended, or left the string alone for an empty line, would fail here.
    std::string out = "junk";
    for (const auto& c : cases) {
        // Blanks go from inside the line as well as from its ends. Control bytes other than tabs
        // and line ends stay, as do bytes above 127, so a later trace can still meet them.
        clean_line(c.line, out);
        EXPECT_EQ(out, c.cleaned) << c.line;
    }
}

// A file converted through the fake platform, with the run's records
// holding one record beforehand.
constexpr const char* kBefore = "0167772160|0184549375|PRIVATE\r\n";
// The IPv6 counterpart of kBefore, in the form record6_text writes; add_before6 must produce
// exactly this block for the comparisons to hold.
constexpr const char* kBefore6 = "fc00::|fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff|PRIVATE\r\n";

// Gives the records the IPv6 block of kBefore6 when they keep IPv6 blocks.
void add_before6(ConvertedBlocks& records) {
    // The shift puts 0xFC00 into the top 16 of 128 bits. The end is one below fe00::, that is fdff
    // followed by ones. Address6 has to be made before shifting, since a plain int cannot be
    // shifted by 112.
    records.add6(Address6(0xFC00) << 112, (Address6(0xFE00) << 112) - 1, "PRIVATE");
}

// Tests set the files and the switches first, call convert(), then look at the fake's console and
// at the two record strings.
class ConvertRegistryFile : public ::testing::Test {
protected:
    // Makes a new console, report and converter for each call, so only the fake platform carries
    // over between two calls in one test. Its console text therefore grows from call to call
    // unless the test clears it.
    ConversionOutcome convert(std::string_view name, std::string_view directory = "") {
        Console console(fake);
        console.set_debug(debug);
        InputReport report(fake, console);
        RegistryConverter converter(fake);
        converter.records() = blocks_from_records(kBefore);
        // This must come before add_before6, because the block is only taken by a set that already
        // keeps IPv6.
        converter.records().keep_ipv6(keep_ipv6);
        add_before6(converter.records());
        ConversionOutcome outcome = converter.convert_registry_file(directory, name, report);
        report.finished(name, outcome);
        // The texts are copied out here because the converter and its records end with this call.
        records = record_text(converter.records());
        records6 = record6_text(converter.records());
        return outcome;
    }

    // Shared by the calls of one test: files, planned failures, console text and the list of
    // operations stay until the test changes them.
    FakePlatform fake;
    bool debug = false;
    bool keep_ipv6 = false;
    std::string records;   // the records after the last convert()
    std::string records6;  // their IPv6 blocks, when they keep them
};

TEST_F(ConvertRegistryFile, RegistryFile) {
    // The numbers in the file have to agree with its lines: the version line announces 3 records,
    // which are two ipv4 and one ipv6, and the summary announces 2 ipv4. A record that gives no
    // block still counts towards the 3, while the outcome counts just the 2 blocks.
    fake.add_file("delegated-test-latest",
                  "2|test|20140101|3|19700101|20140101|+0000\n"
                  "test|*|ipv4|*|2|summary\n"
                  "test|US|ipv4|3.0.0.0|16777216|19880220|allocated\r\n"
                  "test|US|ipv6|2001:400::|32|19990803|allocated\n"
                  "test|au|ipv4|1.0.0.0|256|20110811|assigned\n");
    ConversionOutcome outcome = convert("delegated-test-latest");
    EXPECT_EQ(fake.console, " + delegated-test-latest (ARIN format)\r\n   Found 2 address blocks\r\n");
    EXPECT_EQ(records, std::string(kBefore) + "0050331648|0067108863|US\r\n0016777216|0016777471|AU\r\n");
    EXPECT_EQ(outcome.records, 2);
    EXPECT_FALSE(outcome.input_failed);
    EXPECT_EQ(fake.open_files(), 0);
}

// A set that keeps IPv6 blocks takes those of the ipv6 records beside the
// IPv4 blocks; the console lines are the same, but for the traces of the
// ipv6 records that it alone reads.
TEST_F(ConvertRegistryFile, RegistryFileKeepingIpv6Blocks) {
    // The 5 announced records include the one with length 129: an invalid record still counts as
    // present, so the file is complete. The block with length 35 fixes three bits of the third
    // group, so it ends in 1fff there.
    fake.add_file("delegated-test-latest",
                  "2|test|20140101|5|19700101|20140101|+0000\n"
                  "test|*|ipv4|*|2|summary\n"
                  "test|*|ipv6|*|3|summary\n"
                  "test|US|ipv4|3.0.0.0|16777216|19880220|allocated\r\n"
                  "test|US|ipv6|2001:400::|32|19990803|allocated\n"
                  "test|au|ipv4|1.0.0.0|256|20110811|assigned\n"
                  "test|jp|IPV6|2001:200::|35|20110811|assigned\n"
                  "test|JP|ipv6|2001:200::|129|20110811|assigned\n");
    debug = true;
    const std::string ipv4 = std::string(kBefore) + "0050331648|0067108863|US\r\n0016777216|0016777471|AU\r\n";
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "keeping IPv6" : "without IPv6");
        keep_ipv6 = keep;
        // Both passes use the same fake platform, so the text of the first has to go before the
        // second is compared.
        fake.console.clear();
        ConversionOutcome outcome = convert("delegated-test-latest");
        EXPECT_EQ(fake.console,
                  " + delegated-test-latest (ARIN format)\r\n" +
                      std::string(keep ? "[D] Invalid address block: test|JP|ipv6|2001:200::|129|20110811|"
                                         "assigned\r\n"
                                       : "") +
                      "   Found 2 address blocks\r\n");
        EXPECT_EQ(records, ipv4);
        EXPECT_EQ(outcome.records, 2);
        EXPECT_EQ(records6, keep ? std::string(kBefore6) +
                                       "2001:400::|2001:400:ffff:ffff:ffff:ffff:ffff:ffff|US\r\n"
                                       "2001:200::|2001:200:1fff:ffff:ffff:ffff:ffff:ffff|JP\r\n"
                                 : "");
        // IPv6 blocks have their own count in the outcome; the "Found" line on the console stays
        // at the 2 IPv4 blocks in both passes.
        EXPECT_EQ(outcome.records6, keep ? 2 : 0);
        EXPECT_FALSE(outcome.input_failed);
    }
}

TEST_F(ConvertRegistryFile, GeoIpFileWithQuotesAndBlanks) {
    // The quotes are taken out before the line is split, so the comma in "Korea, Republic of"
    // becomes one more separator. It falls after the country code and changes nothing.
    fake.add_file("GeoIPCountryWhois.csv",
                  "\"1.0.0.0\", \"1.0.0.255\", \"16777216\", \"16777471\", \"AU\", \"Australia\"\r\n"
                  "\"1.0.1.0\", \"1.0.3.255\", \"16777472\", \"16778239\", \"CN\", \"China\"\r\n"
                  "\"1.11.0.0\", \"1.11.255.255\", \"17498112\", \"17563647\", \"KR\", \"Korea, Republic of\"\r\n");
    ConversionOutcome outcome = convert("GeoIPCountryWhois.csv");
    EXPECT_EQ(fake.console, " + GeoIPCountryWhois.csv (MaxMind format)\r\n   Found 3 address blocks\r\n");
    EXPECT_EQ(records, std::string(kBefore) +
                           "0016777216|0016777471|AU\r\n"
                           "0016777472|0016778239|CN\r\n"
                           "0017498112|0017563647|KR\r\n");
    EXPECT_EQ(outcome.records, 3);
}

TEST_F(ConvertRegistryFile, MixedFormatsPrintTheFirstAndConvertBoth) {
    // The first line of a known format fixes the label that is printed, and there is just one
    // label per file. The format is still judged line by line, so the registry line after it gives
    // its block too.
    fake.add_file("mixed.txt",
                  "1.0.0.0,1.0.0.255,16777216,16777471,AU,Australia\n"
                  "test|US|ipv4|3.0.0.0|256|19880220|allocated\n");
    ConversionOutcome outcome = convert("mixed.txt");
    EXPECT_EQ(fake.console, " + mixed.txt (MaxMind format)\r\n   Found 2 address blocks\r\n");
    EXPECT_EQ(outcome.records, 2);
}

TEST_F(ConvertRegistryFile, OneBlockHasNoPluralS) {
    fake.add_file("one", "test|US|ipv4|3.0.0.0|256|19880220|allocated\n");
    EXPECT_EQ(convert("one").records, 1);
    EXPECT_EQ(fake.console, " + one (ARIN format)\r\n   Found 1 address block\r\n");
}

TEST_F(ConvertRegistryFile, NothingRecognisedPrintsOneConsoleLine) {
    // Comments and blanks, no bytes at all, and text of no known kind. None of them names a
    // format, so the name line stays open and the count follows on it. A file without blocks is
    // not a failure.
    const struct {
        const char* bytes;
    } files[] = {{"# comment\n   # indented comment\n\t \r\n\n"}, {""}, {"junk\nmore junk"}};
    for (const auto& f : files) {
        fake.console.clear();
        // Adds the file under the same name each time, so one expected console string serves the
        // three contents.
        fake.add_file("notes.txt", f.bytes);
        ConversionOutcome outcome = convert("notes.txt");
        EXPECT_EQ(fake.console, " + notes.txt   Found 0 address blocks\r\n") << f.bytes;
        EXPECT_EQ(outcome.records, 0);
        EXPECT_FALSE(outcome.input_failed);
        EXPECT_EQ(records, kBefore);
    }
}

TEST_F(ConvertRegistryFile, NamesThatAreNotPlainFilesGiveNothing) {
    fake.add_directory("folder");
    // Names that are missing, a directory, empty, or hold a wildcard or a drive prefix. They are
    // passed over silently: no name line, no failure.
    for (const char* name : {"missing", "folder", "", "a*b", "a?b", "c:"}) {
        ConversionOutcome outcome = convert(name);
        EXPECT_EQ(outcome.records, 0) << name;
        EXPECT_FALSE(outcome.input_failed) << name;
    }
    EXPECT_EQ(fake.console, "");
    // No file operation was recorded either, so these names are turned down before an open is
    // tried.
    EXPECT_TRUE(fake.operations.empty());
}

TEST_F(ConvertRegistryFile, DebugTraceContinuesTheOpenPiece) {
    // The last line shows which columns set a block: its number columns 1 and 2 are in order, but
    // its addresses run backwards, and it is invalid. The second line gives no block and still
    // fixes the format, so the label comes before its own trace. The traces show lines after
    // cleaning, hence "junkline".
    const char* bytes =
        "junk line\n"
        "test|US|ipv4|3.0.0.0|0|x|y\n"
        "test|US|ipv4|3.0.0.0|256|x|y\n"
        "more junk\n"
        "1.0.0.255, 1.0.0.0, 1, 2, AU, x\n";
    fake.add_file("t.txt", bytes);
    debug = true;
    convert("t.txt");
    EXPECT_EQ(fake.console,
              " + t.txt[D] Unknown record type: junkline\r\n"
              " (ARIN format)\r\n"
              "[D] Invalid address block: test|US|ipv4|3.0.0.0|0|x|y\r\n"
              "[D] Unknown record type: morejunk\r\n"
              "[D] Invalid address block: 1.0.0.255,1.0.0.0,1,2,AU,x\r\n"
              "   Found 1 address block\r\n");

    // The same file without the trace: the unknown and invalid lines leave no mark, and the label
    // goes back onto the name line.
    fake.console.clear();
    debug = false;
    convert("t.txt");
    EXPECT_EQ(fake.console, " + t.txt (ARIN format)\r\n   Found 1 address block\r\n");
}

TEST_F(ConvertRegistryFile, ControlBytesShowAsQuestionMarksOnATerminal) {
    // The replacement is tied to output that goes to a terminal. Both the file name and the traced
    // line pass through it, so the escape byte and the byte 1 each come out as one question mark.
    fake.terminal = true;
    debug = true;
    fake.add_file("a\x1b.txt", "x\x01y\n");
    convert("a\x1b.txt");
    EXPECT_EQ(fake.console, " + a?.txt[D] Unknown record type: x?y\r\n   Found 0 address blocks\r\n");
}

TEST_F(ConvertRegistryFile, NameInTheMasksDirectoryIsShownBare) {
    fake.add_file("data/in.txt", "test|US|ipv4|3.0.0.0|256|19880220|allocated\n");
    // The directory is passed with its closing slash and stands in front of the name when the file
    // is looked up; the console gets the name alone.
    ConversionOutcome outcome = convert("in.txt", "data/");
    EXPECT_EQ(fake.console, " + in.txt (ARIN format)\r\n   Found 1 address block\r\n");
    EXPECT_EQ(outcome.records, 1);
}

// Readers do not stop readers: an input and its checksum file that another
// reader has open are read.
TEST_F(ConvertRegistryFile, InputsReadElsewhereAreRead) {
    const std::string bytes = "test|US|ipv4|3.0.0.0|256|19880220|allocated\n";
    fake.add_file("in.txt", bytes);
    // The checksum file is found by adding .md5 to the input's name, and its whole content may be
    // just the digest.
    fake.add_file("in.txt.md5", FakePlatform::md5_of(bytes));
    auto reader = fake.open("in.txt", OpenMode::read_shared);
    auto checksum_reader = fake.open("in.txt.md5", OpenMode::read_shared);
    // Stops here if the fake refuses either open, because the conversion would then prove nothing
    // about sharing.
    ASSERT_TRUE(reader.ok() && checksum_reader.ok());
    debug = true;
    ConversionOutcome outcome = convert("in.txt");
    EXPECT_EQ(fake.console,
              " + in.txt (ARIN format)\r\n[D] Checksum verified: in.txt.md5\r\n   Found 1 address block\r\n");
    EXPECT_EQ(outcome.records, 1);
    // The two readers of this test are still open, so a count of 2 means the converter closed both
    // files it opened.
    EXPECT_EQ(fake.open_files(), 2);
}

// A writer's exclusive lock stops the input, with a reason that says so.
TEST_F(ConvertRegistryFile, LockedInputIsAnErrorOnTheNameLine) {
    fake.add_file("in.txt", "test|US|ipv4|3.0.0.0|256|19880220|allocated\n");
    // Stands for another program holding the file. The open fails before a line is read, so the
    // error follows the name without a format label.
    fake.files["in.txt"].held = true;
    ConversionOutcome outcome = convert("in.txt");
    EXPECT_EQ(fake.console, " + in.txt   Error: Locked by another program for writing\r\n");
    EXPECT_TRUE(outcome.input_failed);
    EXPECT_EQ(outcome.records, 0);
    EXPECT_EQ(records, kBefore);
    EXPECT_EQ(fake.open_files(), 0);
}

TEST_F(ConvertRegistryFile, TheRunsOwnTableIsListedUnread) {
    // The content is a valid record on purpose: reading the file would give one block, and so the
    // zero found shows that it was left unread.
    fake.add_file("GEOLOC.DAT", "test|US|ipv4|3.0.0.0|256|19880220|allocated\n");
    ConversionOutcome outcome = convert("GEOLOC.DAT");
    EXPECT_EQ(fake.console, " + GEOLOC.DAT   Found 0 address blocks\r\n");
    EXPECT_FALSE(outcome.input_failed);
    EXPECT_EQ(outcome.records, 0);
    EXPECT_EQ(records, kBefore);
    // The stronger proof: no file operation at all, not even an open.
    EXPECT_TRUE(fake.operations.empty());
}

TEST_F(ConvertRegistryFile, ReadErrorLeavesTheRecordsAsTheyWereBeforeTheFile) {
    std::string big;
    // The first octet runs from 1 to 200 and repeats. The lines add up to some 375 KB, and the
    // file has to be long enough for the 100th read to happen, or the planned failure would never
    // strike.
    for (int i = 0; i < 10000; ++i) big += "test|US|ipv4|" + std::to_string(i % 200 + 1) + ".0.0.0|256|20100101|a\n";
    fake.add_file("big", big);
    // Late enough that more than one batch of records was already kept.
    fake.fail(FileOp::read, "big", 100, "Input/output error");
    // Makes standard error a stream apart from the console, so the failure is expected in both
    // places: as the closing line on the console, and with the program and file name in front on
    // the error stream.
    fake.separate_errors = true;
    ConversionOutcome outcome = convert("big");
    EXPECT_EQ(fake.console, " + big (ARIN format)\r\n   Error: Input/output error\r\n");
    EXPECT_EQ(fake.errors, "quarnel: big: Input/output error\n");
    EXPECT_TRUE(outcome.input_failed);
    EXPECT_EQ(outcome.records, 0);
    // Blocks from the reads that worked are taken out again, and the record from before the file
    // remains. The outcome reports 0 to match.
    EXPECT_EQ(records, kBefore);
    EXPECT_EQ(fake.open_files(), 0);

    // Its IPv6 blocks go as well.
    std::string big6;
    // The decimal numbers 1 to 200 serve as hexadecimal groups here; their digits are valid in
    // either base, so each line gives a block.
    for (int i = 0; i < 10000; ++i) big6 += "test|US|ipv6|2001:" + std::to_string(i % 200 + 1) + "::|32|20100101|a\n";
    fake.add_file("big6", big6);
    fake.fail(FileOp::read, "big6", 100, "Input/output error");
    keep_ipv6 = true;
    outcome = convert("big6");
    EXPECT_TRUE(outcome.input_failed);
    EXPECT_EQ(outcome.records6, 0);
    EXPECT_EQ(records6, kBefore6);

    // A new platform, where the very first read fails. No line has been seen by then, so the error
    // follows the name with no format label, and a converter that began without records must end
    // without them.
    FakePlatform first;
    first.add_file("big", big);
    first.fail(FileOp::read, "big", 1, "Input/output error");
    Console console(first);
    InputReport report(first, console);
    RegistryConverter converter(first);
    ConversionOutcome failed = converter.convert_registry_file("", "big", report);
    report.finished("big", failed);
    EXPECT_TRUE(failed.input_failed);
    EXPECT_EQ(first.console, " + big   Error: Input/output error\r\n");
    EXPECT_EQ(first.errors, "");  // standard error is standard output here
    EXPECT_EQ(converter.records().size(), 0u);
}

// A registry file's checksum file and its own record counts; a file that
// fails a check adds no block.
TEST(ConvertRegistryFileChecks, ChecksumsAndRecordCounts) {
    // The version line announces 3 records: two ipv4 and one asn, which counts although it gives
    // no block. The cases below cut or change this text so that one check or another no longer
    // holds.
    const std::string good =
        "2|test|20140101|3|19700101|20140101|+0000\n"
        "test|*|ipv4|*|2|summary\n"
        "test|US|ipv4|3.0.0.0|256|x|allocated\n"
        "test|US|asn|1|1|x|allocated\n"
        "test|AU|ipv4|1.0.0.0|256|x|assigned\n";
    const std::string digest = FakePlatform::md5_of(good);
    const std::string name = "delegated-test-latest";
    const std::string announced = " + " + name + " (ARIN format)\r\n";
    const std::string found = "   Found 2 address blocks\r\n";
    const std::string verified = "[D] Checksum verified: " + name + ".md5\r\n";
    // One file, its checksum file if there is one, and the console text it must give.
    struct Case {
        const char* what;
        std::string bytes;
        std::string checksum_name;  // empty: none
        std::string checksum;
        std::string console;  // with the debug trace
        bool held = false;    // the checksum file held by another process
        bool read_fails = false;
    };
    // Some cases break more than one check, which pins the order: a checksum file without a digest
    // comes first, then a read error, a mismatch, a cut last line, the total count, and the count
    // per type. The file cut short has 1 of 3 records and also 1 of 2 ipv4 ones, and the total is
    // what gets reported. Dropping the last 5 bytes turns "assigned" into "assi" and loses the
    // line end; the counts still agree, so only the missing line end gives it away.
    const Case cases[] = {
        {"no checksum file", good, "", "", announced + found},
        {"tagged layout", good, name + ".md5", "MD5 (" + name + ") = " + digest + "\n", announced + verified + found},
        {"plain layout, in capitals", good, name + ".md5", to_upper(digest) + "  delegated-test-20140101\n",
         announced + verified + found},
        {"checksum file named in another letter case", good, "DELEGATED-TEST-LATEST.MD5", digest,
         announced + "[D] Checksum verified: DELEGATED-TEST-LATEST.MD5\r\n" + found},
        {"mismatch", good + "test|US|ipv6|::|32|x|allocated\n", name + ".md5", digest,
         announced + "   Error: Checksum mismatch (" + name + ".md5)\r\n"},
        {"mismatch on a file of no known format", "<html>Not Found</html>\n", name + ".md5", digest,
         " + " + name + "[D] Unknown record type: <html>NotFound</html>\r\n   Error: Checksum mismatch (" + name +
             ".md5)\r\n"},
        {"no digest in the checksum file", good, name + ".md5", "<html>Not Found</html>\n",
         " + " + name + "   Error: No checksum in " + name + ".md5\r\n"},
        {"empty checksum file", good, name + ".md5", "",
         " + " + name + "   Error: No checksum in " + name + ".md5\r\n"},
        {"digest after a tab", good, name + ".md5", "\t" + digest + "\n",
         " + " + name + "   Error: No checksum in " + name + ".md5\r\n"},
        {"checksum file that cannot be read", good, name + ".md5", digest,
         " + " + name + "   Error: No checksum in " + name + ".md5\r\n", true},
        {"file cut short", good.substr(0, good.find("test|US|asn")), "", "",
         announced + "   Error: Incomplete file (1 of 3 records)\r\n"},
        {"a summary count that fails", good.substr(0, good.find("test|AU")) + "test|AU|ipv6|::|32|x|assigned\n", "", "",
         announced + "   Error: Incomplete file (1 of 2 ipv4 records)\r\n"},
        {"last line cut, counts agreeing", good.substr(0, good.size() - 5), "", "",
         announced + "   Error: Incomplete file (last line cut)\r\n"},
        {"a cut last line is reported before the counts", good.substr(0, good.find("test|AU") + 20), "", "",
         announced +
             "[D] Invalid address block: test|AU|ipv4|1.0.0.0\r\n   Error: Incomplete file (last line cut)\r\n"},
        {"the checksum is reported before a cut", good.substr(0, good.size() - 5), name + ".md5", digest,
         announced + "   Error: Checksum mismatch (" + name + ".md5)\r\n"},
        {"a read error is reported before the checksum", good, name + ".md5", "0" + digest.substr(1),
         " + " + name + "   Error: Input/output error\r\n", false, true},
        {"a file without version line is not checked", "test|US|ipv4|3.0.0.0|256|x|allocated\ntest|AU|ipv4|1.0.0.0|256",
         "", "", announced + found},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakePlatform fake;
        fake.add_file(name, c.bytes);
        if (!c.checksum_name.empty()) {
            fake.add_file(c.checksum_name, c.checksum);
            // The entry is looked up by the checksum file's name, so this may only run when the
            // case has one; otherwise it could touch an entry for the empty name.
            fake.files[c.checksum_name].held = c.held;
        }
        if (c.read_fails) fake.fail(FileOp::read, name, 1, "Input/output error");
        Console console(fake);
        console.set_debug(true);
        InputReport report(fake, console);
        RegistryConverter converter(fake);
        converter.records() = blocks_from_records(kBefore);
        // The IPv6 blocks of a file that fails its checks go too.
        converter.records().keep_ipv6(true);
        add_before6(converter.records());
        ConversionOutcome outcome = converter.convert_registry_file("", name, report);
        report.finished(name, outcome);
        EXPECT_EQ(record6_text(converter.records()), kBefore6);
        // Success or failure is read from the expected console text, so a case cannot contradict
        // itself. A failed file must give 0 blocks and the untouched earlier records, a good one
        // exactly 2.
        const bool failed = c.console.find("Error") != std::string::npos;
        EXPECT_EQ(outcome.input_failed, failed);
        EXPECT_EQ(outcome.records, failed ? 0 : 2);
        EXPECT_EQ(record_text(converter.records()),
                  std::string(kBefore) + (failed ? "" : "0050331648|0050331903|US\r\n0016777216|0016777471|AU\r\n"));
        EXPECT_EQ(fake.open_files(), 0);
        // Without a digest the file itself is never opened.
        if (c.console.find("No checksum") != std::string::npos) {
            // Goes through the recorded operations and finds none on the data file: a missing
            // digest is settled before that file is opened.
            for (const auto& operation : fake.operations) EXPECT_NE(operation.path, name);
        }
    }
}

TEST(ConvertRegistryFileChecks, ARegistrysFileMustLookLikeOne) {
    // Announces 2 records, which the case with the bare summary then lacks. That file fails both
    // for having no records and for its count, and having no records is the reason given.
    const std::string version = "2|apnic|20141201|2|19830613|20141130|+1000\n";
    const std::string records =
        "apnic|AU|ipv4|1.0.0.0|256|20110811|assigned\napnic|CN|ipv4|1.0.1.0|256|20110414|allocated\n";
    const std::string no_version = "   Error: Not a registry statistics file (no version line)\r\n";
    const std::string no_records = "   Error: Not a registry statistics file (no records)\r\n";
    struct Case {
        const char* what;
        std::string name;
        std::string bytes;
        std::string console;  // after " + NAME"
    };
    // The same bytes fail or pass by name. An empty file is an error under a registry's own name,
    // extended, dated or in capitals, and simply 0 blocks under another. Records without a version
    // line still get the format label before the error, because the label comes with the first
    // recognised line and the missing version line is only known at the end.
    const Case cases[] = {
        {"a whole file", "delegated-apnic-latest", version + records,
         " (ARIN format)\r\n   Found 2 address blocks\r\n"},
        {"empty", "delegated-apnic-latest", "", no_version},
        {"an error page", "delegated-apnic-latest", "<!DOCTYPE html>\n<html><body>Not Found</body></html>\n",
         no_version},
        {"cut inside its comment header", "delegated-apnic-latest", "# APNIC statistics\n#\n# Reading this file\n",
         no_version},
        {"records without a version line", "delegated-apnic-latest", records, " (ARIN format)\r\n" + no_version},
        {"the version line and summaries alone", "delegated-apnic-latest",
         "2|apnic|20141201|0|19830613|20141130|+1000\napnic|*|ipv4|*|0|summary\n", " (ARIN format)\r\n" + no_records},
        {"no records before an announced count", "delegated-apnic-latest", version + "apnic|*|ipv4|*|2|summary\n",
         " (ARIN format)\r\n" + no_records},
        {"the extended file, in capitals", "DELEGATED-RIPENCC-EXTENDED-LATEST", "", no_version},
        {"a dated file", "delegated-lacnic-20141201", "", no_version},
        {"another name: read as before", "delegated-test-latest", "", "   Found 0 address blocks\r\n"},
        {"another name with records", "apnic-copy.txt", records, " (ARIN format)\r\n   Found 2 address blocks\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakePlatform fake;
        fake.add_file(c.name, c.bytes);
        // The trace stays off here, so the unknown lines of the error page do not appear between
        // the name and the error.
        Console console(fake);
        InputReport report(fake, console);
        RegistryConverter converter(fake);
        ConversionOutcome outcome = converter.convert_registry_file("", c.name, report);
        report.finished(c.name, outcome);
        EXPECT_EQ(fake.console, " + " + c.name + c.console);
        EXPECT_EQ(outcome.input_failed, c.console.find("Error") != std::string::npos);
    }
}

TEST(ConvertRegistryFileChecks, AFileNotYetInItsPlaceIsCheckedByTheNameItWillHave) {
    const std::string whole =
        "2|apnic|20141201|1|19830613|20141130|+1000\napnic|AU|ipv4|1.0.0.0|256|20110811|assigned\n";
    FakePlatform fake;
    fake.add_directory("d");
    // The checksum file of the old file stays out of it: the new bytes are checked already.
    fake.add_file("d/delegated-apnic-latest.md5", "0123456789abcdef0123456789abcdef\n");
    fake.add_file("d/.new.tmp", whole);
    // A version line with no record after it: enough to be told apart by name alone, since only a
    // registry's own name demands records.
    fake.add_file("d/.cut.tmp", "2|apnic|20141201|0|19830613|20141130|+1000\n");
    Console console(fake);
    InputReport report(fake, console);
    RegistryConverter converter(fake);
    // The first argument is the path that is opened, the third the name whose rules apply. By its
    // own name, .new.tmp would get no registry checks.
    ConversionOutcome read = converter.convert_file_as("d/.new.tmp", "d/", "delegated-apnic-latest", report);
    EXPECT_FALSE(read.input_failed) << read.failure;
    EXPECT_EQ(read.records, 1);
    ConversionOutcome cut = converter.convert_file_as("d/.cut.tmp", "d/", "delegated-apnic-latest", report);
    EXPECT_TRUE(cut.input_failed);
    // The reason is read from the outcome itself, since report.finished() is not called in this
    // test.
    EXPECT_EQ(cut.failure, "Not a registry statistics file (no records)");
    // Under another name the same bytes are read as before.
    EXPECT_FALSE(converter.convert_file_as("d/.cut.tmp", "d/", "apnic-copy.txt", report).input_failed);
}

TEST(RegistryFileName, TheRegistriesOwnNamesInAnyLetterCase) {
    // The shape is delegated-, a registry, an optional -extended, then latest or eight digits, in
    // any mix of letter case.
    for (const char* name :
         {"delegated-afrinic-latest", "delegated-apnic-latest", "delegated-arin-extended-latest",
          "delegated-iana-latest", "delegated-lacnic-latest", "delegated-ripencc-latest",
          "Delegated-RIPENCC-Extended-Latest", "delegated-apnic-20141201", "delegated-ripencc-extended-20260101"})
        EXPECT_TRUE(is_registry_file_name(name)) << name;
    // Near misses: an unknown registry, something before or after the name, seven digits, a letter
    // in the eighth place, a missing end or a missing hyphen. The whole name has to match, so a
    // copy with .txt added loses the strict checks.
    for (const char* name :
         {"delegated-test-latest", "delegated-apnic-latest.txt", "delegated-apnic-ipv6-assigned-latest",
          "delegated-apnic-2014120", "delegated-apnic-2014120x", "delegated-apnic-extended-", "delegated-apnic-",
          "delegated-apniclatest", "x-delegated-apnic-latest", "GeoIPCountryWhois.csv"})
        EXPECT_FALSE(is_registry_file_name(name)) << name;
}

TEST(ConvertRegistryFileChecks, AChecksumFileInTheMasksDirectory) {
    FakePlatform fake;
    const std::string bytes = "test|US|ipv4|3.0.0.0|256|x|allocated\n";
    fake.add_file("in/a", bytes);
    fake.add_file("in/a.md5", FakePlatform::md5_of(bytes));
    // A decoy beside the working files. If the checksum were looked for without the directory,
    // this one would be found and the input would fail for having no digest.
    fake.add_file("a.md5", "no digest here");
    Console console(fake);
    console.set_debug(true);
    InputReport report(fake, console);
    RegistryConverter converter(fake);
    ConversionOutcome outcome = converter.convert_registry_file("in/", "a", report);
    report.finished("a", outcome);
    EXPECT_FALSE(outcome.input_failed);
    EXPECT_EQ(fake.console, " + a (ARIN format)\r\n[D] Checksum verified: a.md5\r\n   Found 1 address block\r\n");
}

}  // namespace
}  // namespace quarnel
