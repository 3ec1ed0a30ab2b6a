/*
 * Checks the GeoLite2 reader in two ways: the header and file name functions by direct calls, and
 * the rest by converting whole files. The fixture's convert() runs a RegistryConverter over files
 * that a test has put into the fake platform, and leaves the records as text to be compared beside
 * the console output. Debug output is on, so a row that names no country, or that is unknown or
 * invalid, shows up as a "[D]" line. Rows passed over in silence, such as comments, are seen by
 * the lack of one.
 */
#include "input/geolite2.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "fake_platform.h"
#include "input/converter.h"
#include "input/input_report.h"
#include "record_forms.h"

namespace quarnel {
namespace {

using testing::FakePlatform;

const std::string kBlocksHeader =
    "network,geoname_id,registered_country_geoname_id,represented_country_geoname_id,is_anonymous_proxy,"
    "is_satellite_provider,is_anycast";
const std::string kLocationsHeader =
    "geoname_id,locale_code,continent_code,continent_name,country_iso_code,country_name,is_in_european_union";

TEST(GeoLite2, HeadersTellTheFiles) {
    EXPECT_EQ(geolite2_header(kBlocksHeader), GeoLite2Header::blocks);
    EXPECT_EQ(geolite2_header("network,geoname_id,registered_country_geoname_id,represented_country_geoname_id"),
              GeoLite2Header::blocks);
    EXPECT_EQ(geolite2_header(kLocationsHeader), GeoLite2Header::locations);
    EXPECT_EQ(geolite2_header("geoname_id,locale_code,country_iso_code"), GeoLite2Header::locations);
    // Near misses: a blocks header one column short or with a capital letter, a locations header
    // without country_iso_code or without locale_code in second place, and an empty line.
    for (const char* other : {"network,geoname_id,registered_country_geoname_id",
                              "Network,geoname_id,registered_country_geoname_id,represented_country_geoname_id",
                              "geoname_id,locale_code,continent_code,country_name",
                              "geoname_id,locale_code,subdivision_iso_code", "geoname_id,country_iso_code", ""})
        EXPECT_EQ(geolite2_header(other), GeoLite2Header::none) << other;
}

TEST(GeoLite2, LocationsFileName) {
    EXPECT_EQ(geolite2_locations_name("GeoLite2-Country-Blocks-IPv4.csv"), "GeoLite2-Country-Locations-en.csv");
    EXPECT_EQ(geolite2_locations_name("GeoLite2-Country-Blocks-IPv6.csv"), "GeoLite2-Country-Locations-en.csv");
    EXPECT_EQ(geolite2_locations_name("GeoIP2-Country-Blocks-IPv4.csv"), "GeoIP2-Country-Locations-en.csv");
    // Just the matched part gets its fixed spelling; the rest keeps the letter case of the blocks
    // file's name.
    EXPECT_EQ(geolite2_locations_name("geolite2-country-blocks-ipv4.csv"), "geolite2-country-Locations-en.csv");
    EXPECT_EQ(geolite2_locations_name("blocks.csv"), "");
}

// The blocks file "GeoLite2-Country-Blocks-IPv4.csv" converted through the
// fake platform, with no record beforehand.
class GeoLite2File : public ::testing::Test {
protected:
    // Each call builds a new console, report and converter, so the records hold this call's blocks
    // alone, while fake.console goes on growing from call to call.
    ConversionOutcome convert(std::string_view name, std::string_view directory = "") {
        Console console(fake);
        console.set_debug(true);
        InputReport report(fake, console);
        RegistryConverter converter(fake);
        // The choice has to reach the record set before the file is converted, since each IPv6 row
        // is checked against it.
        converter.records().keep_ipv6(keep_ipv6);
        ConversionOutcome outcome = converter.convert_registry_file(directory, name, report);
        report.finished(name, outcome);
        records = record_text(converter.records());
        records6 = record6_text(converter.records());
        return outcome;
    }

    FakePlatform fake;
    bool keep_ipv6 = false;
    std::string records;   // the records after the last convert()
    std::string records6;  // their IPv6 blocks, when they keep them
};

// Holds the forms a location can take here: a plain country, a country name with a comma inside
// quotes, two continents without a code (6255147 and 6255148), and a row quoted throughout. The id
// 999 that a test uses is left out of it.
const std::string kLocations = kLocationsHeader +
                               "\r\n"
                               "2077456,en,OC,Oceania,AU,Australia,0\r\n"
                               "1814991,en,AS,Asia,CN,China,0\r\n"
                               "1835841,en,AS,Asia,KR,\"Korea, Republic of\",0\r\n"
                               "6255147,en,AS,Asia,,,0\r\n"
                               "6255148,en,EU,Europe,,,0\r\n"
                               "1861060,en,AS,Asia,JP,Japan,0\r\n"
                               "\"2921044\",\"en\",\"EU\",\"Europe\",\"DE\",\"Germany\",\"1\"\r\n";

// Twelve networks go in: six give blocks, three name no country, two are unknown, and the IPv6 one
// leaves no trace, as the records do not keep IPv6. The empty line and the comment leave none
// either, and the last row is read although no line end follows it.
TEST_F(GeoLite2File, BlocksAndLocations) {
    fake.add_file("GeoLite2-Country-Locations-en.csv", kLocations);
    fake.add_file("GeoLite2-Country-Blocks-IPv4.csv",
                  "\xEF\xBB\xBF" + kBlocksHeader +
                      "\r\n"
                      "1.0.0.0/24,2077456,2077456,,0,0,0\r\n"
                      "1.0.1.0/24,,1814991,,0,0,0\r\n"         // no location: the registered country
                      "1.0.2.0/23,6255147,1814991,,0,0,0\r\n"  // a continent: the registered country
                      "1.11.0.0/16,1835841,1835841,,0,0,0\r\n"
                      "\"2.16.0.0/13\",\"2921044\",\"6255148\",\"\",\"0\",\"0\",\"0\"\r\n"
                      "\r\n"
                      "# a comment\r\n"
                      "5.1.0.0/16,6255148,,,0,0,0\r\n"  // a continent alone: no country
                      "5.2.0.0/16,999,,,1,0,0\r\n"      // an id without a location
                      "5.3.0.0/16,,,,1,0,0\r\n"
                      "5.4.0.1/16,2921044,2921044,,0,0,0\r\n"     // host bits set
                      "5.4.0.0,2921044,2921044,,0,0,0\r\n"        // not a network
                      "2001:200::/32,1861060,1861060,,0,0,0\r\n"  // IPv6: silently nothing
                      "3.0.0.0/8,2077456,2077456,,0,0,0");
    ConversionOutcome outcome = convert("GeoLite2-Country-Blocks-IPv4.csv");
    EXPECT_EQ(fake.console,
              " + GeoLite2-Country-Blocks-IPv4.csv (GeoLite2 format)\r\n"
              "[D] No country for 5.1.0.0/16\r\n"
              "[D] No country for 5.2.0.0/16\r\n"
              "[D] No country for 5.3.0.0/16\r\n"
              "[D] Unknown record type: 5.4.0.1/16,2921044,2921044,,0,0,0\r\n"
              "[D] Unknown record type: 5.4.0.0,2921044,2921044,,0,0,0\r\n"
              "   Found 6 address blocks\r\n");
    EXPECT_EQ(records,
              "0016777216|0016777471|AU\r\n"
              "0016777472|0016777727|CN\r\n"
              "0016777728|0016778239|CN\r\n"
              "0017498112|0017563647|KR\r\n"
              "0034603008|0035127295|DE\r\n"
              "0050331648|0067108863|AU\r\n");
    EXPECT_EQ(outcome.records, 6);
    EXPECT_FALSE(outcome.input_failed);
    EXPECT_EQ(fake.open_files(), 0);
}

// Here the code column is third and not fifth, and the locations file differs from the wanted name
// in letter case. Id 2 has no code, so the row takes NZ from its registered country, id 1.
TEST_F(GeoLite2File, ColumnsFoundByTheirNames) {
    fake.add_file("data/geolite2-country-locations-EN.csv",
                  "geoname_id,locale_code,country_iso_code,continent_code\n1,en,NZ,OC\n2,en,,OC\n");
    fake.add_file("data/GeoLite2-Country-Blocks-IPv4.csv",
                  "network,geoname_id,registered_country_geoname_id,represented_country_geoname_id\n"
                  "1.2.3.0/24,2,1\n");
    EXPECT_EQ(convert("GeoLite2-Country-Blocks-IPv4.csv", "data/").records, 1);
    EXPECT_EQ(records, "0016909056|0016909311|NZ\r\n");
}

// The first three lines of the locations file are skipped, the third because its first character
// besides spaces and quotes is "#". The columns are then geoname_id at 2 and country_iso_code at
// 0. Cleaning empties the code of id 2, a quoted tab, and turns " au" into AU.
TEST_F(GeoLite2File, LocationsFoundByTheirColumnsAfterComments) {
    // No locale_code, other columns between, comments and an empty line first.
    fake.add_file("GeoLite2-Country-Locations-en.csv",
                  "# locations\n\n \"#\"x\ncountry_iso_code,x,geoname_id\nNZ,,1\n\"\t\",,2\n\" au\",,3\n");
    fake.add_file("GeoLite2-Country-Blocks-IPv4.csv",
                  "network,geoname_id,registered_country_geoname_id,represented_country_geoname_id\n"
                  "1.0.0.0/24,1,,\n"
                  "1.0.1.0/24,2,,\n"   // a code that cleaning empties names no country
                  "1.0.2.0/24,2,1,\n"  // ... and the registered country counts
                  "1.0.3.0/24,3,,\n");
    EXPECT_EQ(convert("GeoLite2-Country-Blocks-IPv4.csv").records, 3);
    EXPECT_EQ(fake.console,
              " + GeoLite2-Country-Blocks-IPv4.csv (GeoLite2 format)\r\n"
              "[D] No country for 1.0.1.0/24\r\n"
              "   Found 3 address blocks\r\n");
    EXPECT_EQ(records,
              "0016777216|0016777471|NZ\r\n"
              "0016777728|0016777983|NZ\r\n"
              "0016777984|0016778239|AU\r\n");
}

TEST_F(GeoLite2File, HeaderReadAsFarAsItIsCsv) {
    // The header begins as a blocks header and is no well-formed CSV further
    // on: its columns are those that can be read. A row that cannot be read
    // is unknown; a network that holds ":" is IPv6, whatever else it holds.
    fake.add_file("GeoLite2-Country-Locations-en.csv", kLocations);
    fake.add_file("GeoLite2-Country-Blocks-IPv4.csv",
                  "network,geoname_id,registered_country_geoname_id,represented_country_geoname_id\"\n"
                  "1.0.0.0/24,2077456,2077456,,0,0,0\n"
                  "x:y,2077456,2077456,,0,0,0\n"
                  "\" :\t\",2077456,2077456,,0,0,0\n"
                  "1.0.1.0/24,\"2077456,2077456,,0,0,0\n"
                  "1.0.2.0/24,1814991,1814991\n");
    // The two blocks come from the first row and the last; the last has just three fields, which
    // are all that the columns call for. The two rows with ":" give neither a block nor a message.
    EXPECT_EQ(convert("GeoLite2-Country-Blocks-IPv4.csv").records, 2);
    // The unclosed quote makes the split fail, and the message shows the row without that quote.
    EXPECT_EQ(fake.console,
              " + GeoLite2-Country-Blocks-IPv4.csv (GeoLite2 format)\r\n"
              "[D] Unknown record type: 1.0.1.0/24,2077456,2077456,,0,0,0\r\n"
              "   Found 2 address blocks\r\n");
    EXPECT_EQ(records, "0016777216|0016777471|AU\r\n0016777728|0016777983|CN\r\n");
}

// The row has five commas, enough for a legacy GeoIP line, but starts with a network and not an
// address, so it stays unknown. No locations file exists here, and the output has no error about
// one.
TEST_F(GeoLite2File, QuotedFieldsInTheHeader) {
    // A quoted header is no GeoLite2 header: its rows are lines like any other.
    fake.add_file("GeoLite2-Country-Blocks-IPv4.csv",
                  "\"network\",\"geoname_id\",\"registered_country_geoname_id\",\"represented_country_geoname_id\","
                  "\"is_anonymous_proxy\",\"is_satellite_provider\"\n"
                  "1.0.0.0/24,2077456,2077456,,0,0\n");
    EXPECT_EQ(convert("GeoLite2-Country-Blocks-IPv4.csv").records, 0);
    EXPECT_EQ(fake.console,
              " + GeoLite2-Country-Blocks-IPv4.csv (MaxMind format)\r\n"
              "[D] Unknown record type: 1.0.0.0/24,2077456,2077456,,0,0\r\n"
              "   Found 0 address blocks\r\n");
}

// A locations file is known by its header and reported as GeoLite2 format, yet its rows give
// neither blocks nor messages about unknown lines.
TEST_F(GeoLite2File, LocationsFileAloneGivesNoBlock) {
    fake.add_file("GeoLite2-Country-Locations-en.csv", kLocations);
    EXPECT_EQ(convert("GeoLite2-Country-Locations-en.csv").records, 0);
    EXPECT_EQ(fake.console, " + GeoLite2-Country-Locations-en.csv (GeoLite2 format)\r\n   Found 0 address blocks\r\n");
}

// The IPv6 networks give IPv6 blocks, by the rule of the IPv4 networks, to
// a set that keeps them; another does not read them.
TEST_F(GeoLite2File, Ipv6BlocksFile) {
    fake.add_file("GeoLite2-Country-Locations-en.csv", kLocations);
    // Of the twelve rows, six give IPv6 blocks to a set that keeps them, two name no country,
    // three are invalid, and the last is IPv4 and gives its record in both rounds.
    fake.add_file("GeoLite2-Country-Blocks-IPv6.csv",
                  kBlocksHeader +
                      "\n"
                      "2001:200::/32,1861060,1861060,,0,0,0\n"
                      "2001:208::/32,,1814991,,0,0,0\n"         // no location: the registered country
                      "2001:20c::/31,6255147,1814991,,0,0,0\n"  // a continent: the registered country
                      "\"2001:DB8::/48\",\"2921044\",\"\",\"\",\"0\",\"0\",\"0\"\n"
                      "::ffff:1.0.0.0/120,2077456,,,0,0,0\n"
                      "2001:210::/32,6255148,,,0,0,0\n"  // a continent alone: no country
                      "2001:214::/32,,,,1,0,0\n"
                      "2001:218::1/32,1861060,,,0,0,0\n"  // host bits set
                      "2001:21c::/129,1861060,,,0,0,0\n"
                      "2001:220::,1861060,,,0,0,0\n"  // not a network
                      "::/0,2077456,,,0,0,0\n"
                      "1.0.0.0/24,2077456,2077456,,0,0,0\n");
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "keeping IPv6" : "without IPv6");
        keep_ipv6 = keep;
        // Without this the second round would be compared with the output of both.
        fake.console.clear();
        const ConversionOutcome outcome = convert("GeoLite2-Country-Blocks-IPv6.csv");
        EXPECT_EQ(outcome.records, 1);
        EXPECT_EQ(records, "0016777216|0016777471|AU\r\n");
        // Without IPv6 the invalid rows are not even reported, since their networks are not read.
        EXPECT_EQ(fake.console, " + GeoLite2-Country-Blocks-IPv6.csv (GeoLite2 format)\r\n" +
                                    std::string(keep ? "[D] No country for 2001:210::/32\r\n"
                                                       "[D] No country for 2001:214::/32\r\n"
                                                       "[D] Invalid address block: 2001:218::1/32,1861060,,,0,0,0\r\n"
                                                       "[D] Invalid address block: 2001:21c::/129,1861060,,,0,0,0\r\n"
                                                       "[D] Invalid address block: 2001:220::,1861060,,,0,0,0\r\n"
                                                     : "") +
                                    "   Found 1 address block\r\n");
        EXPECT_EQ(records6, keep ? "2001:200::|2001:200:ffff:ffff:ffff:ffff:ffff:ffff|JP\r\n"
                                   "2001:208::|2001:208:ffff:ffff:ffff:ffff:ffff:ffff|CN\r\n"
                                   "2001:20c::|2001:20d:ffff:ffff:ffff:ffff:ffff:ffff|CN\r\n"
                                   "2001:db8::|2001:db8:0:ffff:ffff:ffff:ffff:ffff|DE\r\n"
                                   "::ffff:100:0|::ffff:100:ff|AU\r\n"
                                   "::|ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff|AU\r\n"
                                 : "");
        EXPECT_EQ(outcome.records6, keep ? 6 : 0);
    }
}

TEST_F(GeoLite2File, LocationsThatCannotBeHadAreInputFailures) {
    // The one row is good, so a case without records failed for its locations alone.
    const std::string blocks = kBlocksHeader + "\n1.0.0.0/24,2077456,2077456,,0,0,0\n";
    const struct {
        const char* name;
        bool locations;  // the locations file exists
        // Stands for another program that has the locations file open for writing.
        bool held;
        // The text of the locations file; not used when held is set or the file does not exist.
        const char* locations_bytes;
        const char* console;
    } cases[] = {
        {"GeoLite2-Country-Blocks-IPv4.csv", false, false, "",
         " + GeoLite2-Country-Blocks-IPv4.csv   Error: GeoLite2-Country-Locations-en.csv not found\r\n"},
        {"country-blocks.csv", true, false, "", " + country-blocks.csv   Error: Locations file not found\r\n"},
        {"GeoLite2-Country-Blocks-IPv4.csv", true, true, "",
         " + GeoLite2-Country-Blocks-IPv4.csv   Error: Locked by another program for writing\r\n"},
        {"GeoLite2-Country-Blocks-IPv4.csv", true, false, "geoname_id,locale_code,country_name\n1,en,x\n",
         " + GeoLite2-Country-Blocks-IPv4.csv   Error: GeoLite2-Country-Locations-en.csv is not a locations file\r\n"},
        {"GeoLite2-Country-Blocks-IPv4.csv", true, false, "locale_code,country_iso_code\nen,AU\n",
         " + GeoLite2-Country-Blocks-IPv4.csv   Error: GeoLite2-Country-Locations-en.csv is not a locations file\r\n"},
        {"GeoLite2-Country-Blocks-IPv4.csv", true, false, "# only a comment\n\n",
         " + GeoLite2-Country-Blocks-IPv4.csv   Error: GeoLite2-Country-Locations-en.csv is not a locations file\r\n"},
        {"GeoLite2-Country-Blocks-IPv4.csv", true, false, "",
         " + GeoLite2-Country-Blocks-IPv4.csv   Error: GeoLite2-Country-Locations-en.csv is not a locations file\r\n"},
    };
    for (const auto& c : cases) {
        // A new platform takes the place of the fixture's own, which clears the files and console
        // text of the case before; f is the same object that convert() uses.
        FakePlatform& f = fake = FakePlatform();
        f.add_file(c.name, blocks);
        if (c.locations) {
            // A held file gets the good text, so that the lock is the sole reason to fail.
            f.add_file("GeoLite2-Country-Locations-en.csv", std::string(c.held ? kLocations : c.locations_bytes));
            f.files["GeoLite2-Country-Locations-en.csv"].held = c.held;
        }
        ConversionOutcome outcome = convert(c.name);
        EXPECT_EQ(f.console, c.console) << c.name;
        // Several cases share a file name, so the expected output tells which one failed.
        EXPECT_TRUE(outcome.input_failed) << c.console;
        EXPECT_EQ(outcome.records, 0);
        EXPECT_EQ(records, "");
        EXPECT_EQ(f.open_files(), 0);
    }
}

}  // namespace
}  // namespace quarnel
