#include "input/input_report.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_platform.h"

namespace quarnel {
namespace {

// The window title while input files are read: one report for the run, as
// the driver keeps it.
class InputReportTitle : public ::testing::Test {
protected:
    // The console looks at the terminal when the run starts.
    void start(bool terminal) {
        fake.terminal = terminal;
        console = std::make_unique<Console>(fake);
        report = std::make_unique<InputReport>(fake, *console);
    }
    void convert(std::string_view name) {
        RegistryConverter converter(fake);
        report->finished(name, converter.convert_registry_file("", name, *report));
    }

    testing::FakePlatform fake;
    std::unique_ptr<Console> console;
    std::unique_ptr<InputReport> report;
};

TEST_F(InputReportTitle, AtTheFirstLineAndWhenASecondHasPassed) {
    start(true);
    fake.add_file("t.txt", "# one\n# two\nl|US|ipv4|1.0.0.0|1|x\n\nl|US|ipv4|2.0.0.0|1|x\n");
    fake.add_file("empty.txt", "");
    convert("t.txt");
    convert("t.txt");  // each file starts afresh, so its first line sets the title again
    convert("empty.txt");
    EXPECT_EQ(fake.titles, (std::vector<std::string>{"Quarnel t.txt 1", "Quarnel t.txt 1"}));

    // The monotonic clock moves on by a second while the third line is
    // taken, then by less than a second while the fifth is.
    fake.titles.clear();
    int calls = 0;
    fake.on_monotonic = [&] {
        ++calls;
        if (calls == 3) fake.nanoseconds += 1000000000;
        if (calls == 5) fake.nanoseconds += 999999999;
    };
    convert("t.txt");
    EXPECT_EQ(fake.titles, (std::vector<std::string>{"Quarnel t.txt 1", "Quarnel t.txt 3"}));
}

TEST_F(InputReportTitle, NoneWithoutATerminal) {
    start(false);
    fake.add_file("t.txt", "l|US|ipv4|1.0.0.0|1|x\n");
    convert("t.txt");
    EXPECT_TRUE(fake.titles.empty());
    EXPECT_EQ(fake.console, " + t.txt (ARIN format)\r\n   Found 1 address block\r\n");
}

}  // namespace
}  // namespace quarnel
