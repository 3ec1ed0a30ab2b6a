// Every quarnel command line that the README and the manual page show, run
// exactly as written through the shell, in a directory laid out as the
// examples assume: the example files, with copies in data/ and 2014/.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "e2e/harness.h"

namespace quarnel::e2e {
namespace {

namespace fs = std::filesystem;

// Keeps the documentation and the program in step from two sides. One test pulls the command lines
// out of the README and the manual page and demands that examples() has a row for each; the other
// runs the rows through the shell in a scratch directory and reads the switch messages and file
// names back out of the console text. The table in examples() joins the two, so a newly documented
// command line fails the first test until it has a row with its expected result. Setting
// QUARNEL_E2E_WINDOWS skips the runs but not the comparison.
bool on_windows() {
    return std::getenv("QUARNEL_E2E_WINDOWS") != nullptr;
}

// A file that cannot be opened gives an empty string and no error; it shows only later, as too few
// command lines found.
std::string read_source(const std::string& name) {
    std::ifstream in(fs::path(QUARNEL_SOURCE_DIR) / name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// "quarnel ..." in an inline code span or on a line of a ```sh block of the
// README (a "  # comment" after it left out), and on the lines of the manual
// page's examples (.nf to .fi), roff escapes undone.
std::set<std::string> documented_command_lines() {
    std::set<std::string> found;
    // Lines holding < or [ are left out as patterns rather than commands to run. The set folds a
    // line shown in both documents into one.
    auto add = [&](std::string line) {
        line = std::regex_replace(line, std::regex("\\s+#.*$"), "");
        if (line.rfind("quarnel ", 0) == 0 && line.find_first_of("<[") == std::string::npos) found.insert(line);
    };
    std::istringstream readme(read_source("README.md"));
    bool in_sh = false;
    static const std::regex inline_code("`(quarnel [^`]*)`");
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("```", 0) == 0) {
            // Only an exact sh fence opens a block; the fence that closes it finds in_sh true and
            // turns it off. Blocks of other languages leave it false, so their lines are searched
            // for inline spans like prose.
            in_sh = !in_sh && line == "```sh";
            continue;
        }
        if (in_sh)
            add(line);
        else
            for (std::sregex_iterator it(line.begin(), line.end(), inline_code), end; it != end; ++it) add((*it)[1]);
    }
    std::istringstream manual(read_source("man/quarnel.1"));
    bool in_example = false;
    for (std::string line; std::getline(manual, line);) {
        if (line == ".nf" || line == ".fi") {
            in_example = line == ".nf";
            continue;
        }
        if (!in_example) continue;
        // With these steps \(aqdelegated\-*\(aq comes out as 'delegated-*', the form that the
        // table holds.
        line = std::regex_replace(line, std::regex("\\\\-"), "-");
        line = std::regex_replace(line, std::regex("\\\\\\(aq"), "'");
        line = std::regex_replace(line, std::regex("\\\\e"), "\\\\");
        add(line);
    }
    return found;
}

struct Example {
    const char* command_line;           // exactly as documented
    std::vector<std::string> switches;  // the switch messages, in order
    std::set<std::string> read;         // the names of the files read
    // When set, the console must equal the help screen and no table may exist; switches and read
    // are then not compared.
    bool help = false;
    const char* log = nullptr;  // the file that the command line sends the transcript to
};

void PrintTo(const Example& e, std::ostream* os) {
    *os << e.command_line;
}

const std::set<std::string> kRegistries = {"delegated-afrinic-latest", "delegated-apnic-latest",
                                           "delegated-arin-extended-latest", "delegated-lacnic-latest",
                                           "delegated-ripencc-latest"};
const std::string kC = "+ Create country code file (COUNTRY.LST)";
const std::string kD = "+ Debug mode enabled";
const std::string kX = "+ Building old beta format GEOLOC.DAT";
const std::string kF = "+ Address gap filling enabled";
const std::string kR = "+ Addresses assigned by RFC included in output";

// The example directory's files whose names end in ".csv" (the shell's "*.csv").
const std::set<std::string> kCsvFiles = {"GeoIPCountrySample.csv", "GeoIPCountryWhois.csv",
                                         "GeoLite2-Country-Blocks-IPv4.csv", "GeoLite2-Country-Locations-en.csv",
                                         "dbip-country-lite-sample.csv"};

std::set<std::string> joined(std::set<std::string> a, const std::set<std::string>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

// Switches stand in the order the program prints them, not the order typed: /R /F and -fr both
// expect kF before kR. Quoted patterns reach the program, unquoted ones are expanded by the shell,
// whose *.csv minds case; so IP2LOCATION-LITE-DB1.CSV is added only for '*'.
std::vector<Example> examples() {
    return {
        {"quarnel delegated-ripencc-latest", {}, {"delegated-ripencc-latest"}},
        {"quarnel /C", {kC}, kRegistries},
        {"quarnel /C /6", {kC}, kRegistries},
        {"quarnel /D", {kD}, kRegistries},
        {"quarnel /F", {kF}, kRegistries},
        {"quarnel /R /F", {kF, kR}, kRegistries},
        {"quarnel /X", {kX}, kRegistries},
        {"quarnel -h", {}, {}, true},
        {"quarnel delegated-*", {}, kRegistries},
        {"quarnel 'delegated-*'", {}, kRegistries},
        {"quarnel 'data/delegated-*' -c", {kC}, kRegistries},
        {"quarnel delegated-apnic-latest GeoIPCountrySample.csv /F/R",
         {kF, kR},
         {"delegated-apnic-latest", "GeoIPCountrySample.csv"}},
        {"quarnel DELEGATED-APNIC-LATEST", {}, {"delegated-apnic-latest"}},
        {"quarnel GeoIPCountryWhois.csv -fr", {kF, kR}, {"GeoIPCountryWhois.csv"}},
        {"quarnel '2014/*-latest' /X", {kX}, kRegistries},
        {"quarnel /C --max-age 3 --max-shrink 5 > quarnel.log", {kC}, kRegistries, false, "quarnel.log"},
        {"quarnel delegated-ripencc-latest delegated-apnic-latest *.csv",
         {},
         joined({"delegated-ripencc-latest", "delegated-apnic-latest"}, kCsvFiles)},
        {"quarnel *.csv", {}, kCsvFiles},
        {"quarnel GeoLite2-*", {}, {"GeoLite2-Country-Blocks-IPv4.csv", "GeoLite2-Country-Locations-en.csv"}},
        {"quarnel '*'", {}, joined(kRegistries, joined(kCsvFiles, {"IP2LOCATION-LITE-DB1.CSV"}))},
    };
}

TEST(DocumentedExamples, EveryDocumentedCommandLineIsACase) {
    std::set<std::string> cases;
    for (const Example& e : examples()) cases.insert(e.command_line);
    const std::set<std::string> documented = documented_command_lines();
    // Without this an extraction that found nothing would pass, since the loop below would have
    // nothing to check.
    EXPECT_GT(documented.size(), 5u);
    for (const std::string& line : documented) EXPECT_TRUE(cases.count(line)) << "not run by a test: " << line;
}

class DocumentedExample : public ::testing::TestWithParam<Example> {};

TEST_P(DocumentedExample, WorksAsShown) {
    if (on_windows()) GTEST_SKIP() << "the examples are Linux shell command lines";
    const Example& e = GetParam();
    ScratchDirectory dir;
    const fs::path examples = fs::path(QUARNEL_SOURCE_DIR) / "examples";
    for (const char* sub : {"", "data", "2014"}) {
        fs::create_directories(fs::path(dir.path()) / sub);
        for (const auto& entry : fs::directory_iterator(examples))
            if (*sub == '\0' || entry.path().filename().string().rfind("delegated-", 0) == 0)
                fs::copy_file(entry.path(), fs::path(dir.path()) / sub / entry.path().filename());
    }
    // copy_file throws if the target exists, so examples/ must not hold a file of this name
    // itself.
    fs::copy_file(examples / "GeoIPCountrySample.csv", dir.at("GeoIPCountryWhois.csv"));

    RunResult result = run_shell(dir.path(), e.command_line);
    // With the transcript sent to a file nothing may reach the console; the file's text then takes
    // its place for the checks below.
    if (e.log != nullptr) {
        EXPECT_EQ(result.console, "");
        result.console = dir.read(e.log);
    }
    EXPECT_EQ(result.exit_status, 0) << result.console;
    if (e.help) {
        EXPECT_EQ(result.console, help_screen());
        EXPECT_FALSE(dir.exists("GEOLOC.DAT"));
        return;
    }
    std::istringstream lines(result.console);
    std::vector<std::string> switches;
    std::set<std::string> read;
    for (std::string line; std::getline(lines, line);) {
        // getline leaves the CR of each CR LF in place, and the substr cuts it off.
        if (line.rfind("+ ", 0) == 0) switches.push_back(line.substr(0, line.size() - 1));
        // The name ends at the earliest of the format note, the three blanks before a count or
        // error, and a trace; find gives npos, the largest value, for those absent. In " +
        // delegated-apnic-latest (ARIN format)" the note starts at 25, so 22 characters are taken.
        // The lines with This and You come from writing COUNTRY.LST.
        if (line.rfind(" + ", 0) == 0 && line.rfind(" + This", 0) != 0 && line.rfind(" + You", 0) != 0)
            read.insert(line.substr(3, std::min({line.find(" ("), line.find("   "), line.find("[D]")}) - 3));
    }
    EXPECT_EQ(switches, e.switches);
    EXPECT_EQ(read, e.read);
    // A table of at least one block.
    EXPECT_NE(dir.read("GEOLOC.DAT").find("\r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(E2E, DocumentedExample, ::testing::ValuesIn(examples()), [](const auto& info) {
    std::string name;
    // Test names may hold only letters, digits and underscores: quarnel /C becomes quarnel__C_1,
    // where the index keeps apart lines that differ only in punctuation.
    for (char c : std::string(info.param.command_line)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name + "_" + std::to_string(info.index);
});

}  // namespace
}  // namespace quarnel::e2e
