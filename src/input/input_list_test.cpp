/*
 * Checks list_input_files with a table of mask lists, each matched against the same set of files
 * in the fake platform. The resulting entries are turned into texts by shown(), which makes order,
 * directory and mask visible in one comparison.
 */
#include "input/input_list.h"

#include <gtest/gtest.h>

#include "fake_platform.h"

namespace quarnel {
namespace {

// One text per entry: "directory+name <- mask", or "(none) <- mask".
std::vector<std::string> shown(const std::vector<InputFile>& inputs) {
    std::vector<std::string> texts;
    for (const InputFile& in : inputs)
        texts.push_back((in.name.empty() ? std::string("(none)") : in.directory() + in.name) + " <- " + in.mask());
    return texts;
}

// The masks are matched in the order given; expected holds one text of shown() per entry.
struct Case {
    const char* name;
    std::vector<std::string> masks;
    std::vector<std::string> expected;
};

TEST(InputList, EachMaskInTurnEachFileOnce) {
    testing::FakePlatform fake;
    // The same file name in two directories, and checksum names in several letter cases, are there
    // for the cases below.
    for (const char* path : {"delegated-apnic-latest", "delegated-arin-latest", "GeoIP.csv", "in/a.txt", "in/b.txt",
                             "a.txt", "delegated-arin-latest.md5", "delegated-apnic-latest.Md5", "in/SUMS.MD5"})
        fake.add_file(path, "x");
    const Case cases[] = {
        {"one mask",
         {"delegated-*"},
         {"delegated-apnic-latest <- delegated-*", "delegated-arin-latest <- delegated-*"}},
        {"in the order of the masks",
         {"*.csv", "delegated-ar*"},
         {"GeoIP.csv <- *.csv", "delegated-arin-latest <- delegated-ar*"}},
        {"a file found twice is read at its first place",
         {"delegated-arin-latest", "delegated-*", "*arin*"},
         {"delegated-arin-latest <- delegated-arin-latest", "delegated-apnic-latest <- delegated-*"}},
        {"another directory is another file",
         {"in/*", "a.txt", "in/a.txt"},
         {"in/a.txt <- in/*", "in/b.txt <- in/*", "a.txt <- a.txt"}},
        {"a mask that matches nothing keeps its place",
         {"nothing-*", "*.csv", "more-nothing"},
         {"(none) <- nothing-*", "GeoIP.csv <- *.csv", "(none) <- more-nothing"}},
        {"a mask whose files all came before is no failure", {"*.csv", "GEOIP.CSV"}, {"GeoIP.csv <- *.csv"}},
        {"no mask matches anything", {"nothing-*", "more-nothing"}, {}},
        // A checksum file, in any letter case, is never an input.
        {"checksum files are left out",
         {"*", "in/*"},
         {"GeoIP.csv <- *", "a.txt <- *", "delegated-apnic-latest <- *", "delegated-arin-latest <- *",
          "in/a.txt <- in/*", "in/b.txt <- in/*"}},
        {"a mask of checksum files alone matches nothing",
         {"delegated-arin-latest.md5", "*.md5", "a.txt"},
         {"(none) <- delegated-arin-latest.md5", "(none) <- *.md5", "a.txt <- a.txt"}},
        {"nor when no other mask matches", {"in/*.MD5"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<MaskMatch> matches;
        // A mask that finds nothing is passed on too, with an empty list of names, because
        // list_input_files has to keep its place.
        for (const std::string& mask : c.masks) matches.push_back(MaskMatch{mask, fake.find_files(mask)});
        EXPECT_EQ(shown(list_input_files(std::move(matches))), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace quarnel
