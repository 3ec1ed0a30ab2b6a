// Whole runs on the in-memory platform: what the run does when any one of
// its file operations fails.

#include "driver/run.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "fake_platform.h"

namespace quarnel {
namespace {

using testing::FakePlatform;
using testing::FileOp;

const std::string kOldTable = "# XX\r\n9.0.0.0|9.0.0.255|XX";

void set_up(FakePlatform& fake) {
    fake.command = "/C /R /F";
    fake.add_file("delegated-a-latest",
                  "x|AU|ipv4|1.0.0.0|256|0|allocated\nx|CN|ipv4|1.0.1.0|256|0|allocated\n"
                  "x|CN|ipv4|1.0.2.0|512|0|allocated\n");
    fake.add_file("delegated-b-latest", "\"3.0.0.0\",\"3.0.0.255\",\"1\",\"2\",\"US\",\"United States\"\n");
    fake.add_file("GEOLOC.DAT", kOldTable);
    fake.add_file("COUNTRY.LST", "XX\r\n");
    // Small reads, so that inputs take several.
    fake.read_limit = 64;
}

TEST(Run, CleanRunOnTheFake) {
    FakePlatform fake;
    set_up(fake);
    EXPECT_EQ(run(fake), 0);
    EXPECT_NE(fake.console.find(" * Found a total of 3 unique address blocks."), std::string::npos) << fake.console;
    EXPECT_EQ(fake.contents("COUNTRY.LST"), "AU,CN,US\r\n");
    EXPECT_EQ(fake.contents("GEOLOC.DAT").substr(0, 12), "# AU,CN,US\r\n");
    EXPECT_EQ(fake.open_files(), 0);
}

// Each operation of a clean run fails in turn, with a reason as another
// process holding the file would give, and as a full disk would.
TEST(Run, EveryFailedFileOperationEndsAsTheRulesSay) {
    FakePlatform clean;
    set_up(clean);
    ASSERT_EQ(run(clean), 0);
    const std::vector<FakePlatform::Operation> operations = clean.operations;
    ASSERT_GT(operations.size(), 20u);
    std::printf("fault points: %zu operations, each failed two ways\n", operations.size());

    for (const char* reason : {"Resource temporarily unavailable", "No space left on device"}) {
        for (std::size_t k = 1; k <= operations.size(); ++k) {
            const FakePlatform::Operation& op = operations[k - 1];
            SCOPED_TRACE(std::to_string(k) + ": " + testing::op_name(op.op) + " " + op.path + " / " + reason);
            FakePlatform fake;
            set_up(fake);
            fake.fail_operation_number(static_cast<std::int64_t>(k), reason);
            EXPECT_EQ(run(fake), 2);
            EXPECT_EQ(fake.open_files(), 0);
            const std::string& console = fake.console;
            const bool output_file = op.path == "GEOLOC.DAT" || op.path == "COUNTRY.LST";
            if (output_file) {
                std::string error = "Error: Cannot ";
                std::size_t at = console.rfind(error);
                ASSERT_NE(at, std::string::npos) << console;
                // The error line is the last one, and names the file and the reason.
                std::string last = console.substr(at);
                EXPECT_NE(last.find(op.path), std::string::npos) << last;
                EXPECT_NE(last.find(std::string("(") + reason + ")."), std::string::npos) << last;
                EXPECT_EQ(last.find("\r\n"), last.size() - 2) << last;
                EXPECT_EQ(console.find(" * Found a total"), std::string::npos);
                // A table that could not even be created keeps its old content.
                if (k == 1) {
                    ASSERT_EQ(op.op, FileOp::open);
                    EXPECT_EQ(fake.contents("GEOLOC.DAT"), kOldTable);
                }
            } else {
                EXPECT_NE(console.find(std::string("   Error: ") + reason + "\r\n"), std::string::npos) << console;
                EXPECT_NE(console.find(" * Found a total of"), std::string::npos) << console;
                // The file that failed adds nothing: only the other file's blocks remain.
                const std::string table = fake.contents("GEOLOC.DAT");
                const bool a_failed = op.path == "delegated-a-latest";
                EXPECT_EQ(table.find("|AU") == std::string::npos, a_failed) << table;
                EXPECT_EQ(table.find("|US") == std::string::npos, !a_failed) << table;
            }
        }
    }
}

TEST(Run, RunAlreadyHoldingTheDirectoryTouchesNothing) {
    FakePlatform fake;
    set_up(fake);
    fake.claim_taken = true;
    EXPECT_EQ(run(fake), 2);
    EXPECT_EQ(fake.console,
              "Quarnel 20101201\r\n+ Create country code file (COUNTRY.LST)\r\n"
              "+ Address gap filling enabled\r\n+ Addresses assigned by RFC included in output\r\n"
              "Error: Cannot write GEOLOC.DAT (Resource temporarily unavailable).\r\n");
    EXPECT_TRUE(fake.operations.empty());
    EXPECT_EQ(fake.contents("GEOLOC.DAT"), kOldTable);
}

}  // namespace
}  // namespace quarnel
