// Whole runs on the in-memory platform: what the run does when any one of
// its file operations fails.

#include "driver/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <new>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "platform/version.h"

namespace quarnel {
namespace {

using testing::FakePlatform;
using testing::FileOp;
using testing::JobRunning;
using testing::TaskOrder;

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

const std::string kOldList = "XX\r\n";

// Neither output file changed, and no new file was left beside them.
void expect_old_files_kept(const FakePlatform& fake) {
    EXPECT_EQ(fake.contents("GEOLOC.DAT"), kOldTable);
    EXPECT_EQ(fake.contents("COUNTRY.LST"), kOldList);
    EXPECT_FALSE(fake.exists(".GEOLOC.DAT.tmp"));
    EXPECT_FALSE(fake.exists(".COUNTRY.LST.tmp"));
}

// The steps' summaries, as the run prints them: counts in their console
// forms, one block without a plural.
TEST(Run, SummariesOfTheSteps) {
    auto registry_lines = [](std::uint32_t count, std::uint32_t step, std::uint32_t size, const char* label) {
        std::string text;
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint32_t start = 16777216 + k * step;
            text += "x|" + std::string(label) + "|ipv4|" + std::to_string(start >> 24) + "." +
                    std::to_string((start >> 16) & 255) + "." + std::to_string((start >> 8) & 255) + "." +
                    std::to_string(start & 255) + "|" + std::to_string(size) + "|0|a\n";
        }
        return text;
    };
    struct Case {
        const char* name;
        std::string command;
        std::string input;
        std::vector<std::string> lines;  // each a whole console line, in this order
    };
    const Case cases[] = {
        {"1,234 gaps",
         "/F",
         registry_lines(1234, 2, 1, "US"),
         {"Filling gaps...", " * Filled 1,234 gaps", "Cleaning..."}},
        {"one gap", "/F", "x|US|ipv4|0.0.0.1|4294967293|0|a\n", {"Filling gaps...", " * Filled 1 gap"}},
        {"no gap", "/F", "x|US|ipv4|0.0.0.1|4294967294|0|a\n", {"Filling gaps...", " * No gaps found."}},
        {"1,000 joins",
         "",
         registry_lines(1001, 1, 1, "US"),
         {" * Combined 1,000 address blocks (consecutive for same country)"}},
        {"one join", "", registry_lines(2, 1, 1, "US"), {" * Combined 1 address block (consecutive for same country)"}},
        {"overlaps",
         "",
         "x|US|ipv4|1.0.0.0|16|0|a\nx|DE|ipv4|1.0.0.4|1|0|a\nx|DE|ipv4|1.0.0.8|1|0|a\n",
         {" * Removed 2 overlapping blocks"}},
        {"one overlap", "", "x|US|ipv4|1.0.0.0|16|0|a\nx|DE|ipv4|1.0.0.4|1|0|a\n", {" * Removed 1 overlapping block"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform fake;
        fake.command = c.command;
        fake.add_file("delegated-a-latest", c.input);
        EXPECT_EQ(run(fake), 0);
        std::size_t at = 0;
        for (const std::string& line : c.lines) {
            at = fake.console.find("\r\n" + line + "\r\n", at);
            ASSERT_NE(at, std::string::npos) << line << "\n" << fake.console;
        }
    }
}

TEST(Run, CleanRunOnTheFake) {
    FakePlatform fake;
    set_up(fake);
    fake.separate_errors = true;
    EXPECT_EQ(run(fake), 0);
    EXPECT_NE(fake.console.find(" * Found a total of 3 unique address blocks."), std::string::npos) << fake.console;
    EXPECT_EQ(fake.contents("COUNTRY.LST"), "AU,CN,US\r\n");
    EXPECT_EQ(fake.contents("GEOLOC.DAT").substr(0, 12), "# AU,CN,US\r\n");
    EXPECT_EQ(fake.open_files(), 0);
    EXPECT_EQ(fake.errors, "");
    EXPECT_FALSE(fake.exists(".GEOLOC.DAT.tmp"));
    EXPECT_FALSE(fake.exists(".COUNTRY.LST.tmp"));
    // The old files are never opened: only their new content is written.
    for (const auto& op : fake.operations) {
        if (op.path == "GEOLOC.DAT" || op.path == "COUNTRY.LST") {
            EXPECT_EQ(op.op, FileOp::rename) << op.path;
        }
    }
}

// A new file that another process removes once it is written: the run
// fails before either old file is replaced. A run with no old table and a
// COUNTRY.LST that cannot be renamed leaves no table either.
TEST(Run, NewFileGoneOrSecondRenameFailedKeepsBothOldFiles) {
    for (const char* gone : {".GEOLOC.DAT.tmp", ".COUNTRY.LST.tmp"}) {
        SCOPED_TRACE(gone);
        FakePlatform fake;
        set_up(fake);
        fake.on_operation = [&](FileOp op, const std::string& path) {
            if (op == FileOp::close && path == gone) fake.files.erase(path);
        };
        EXPECT_EQ(run(fake), 2);
        const std::string file = std::string(gone).substr(1, std::string(gone).size() - 5);
        EXPECT_TRUE(fake.console.ends_with("Error: Cannot write " + file + " (No such file or directory).\r\n"))
            << fake.console;
        expect_old_files_kept(fake);
    }

    FakePlatform fake;
    set_up(fake);
    fake.files.erase("GEOLOC.DAT");
    fake.fail(FileOp::rename, "COUNTRY.LST", 1, "Permission denied");
    EXPECT_EQ(run(fake), 2);
    EXPECT_FALSE(fake.exists("GEOLOC.DAT"));
    EXPECT_EQ(fake.contents("COUNTRY.LST"), kOldList);
}

// A GEOLOC.DAT with other names (hard links) gets a new file under this name
// only, and the run says so; a table with one name gets no warning.
TEST(Run, HardLinkedTableIsWarnedAbout) {
    for (const std::uint64_t links : {1u, 2u, 3u}) {
        SCOPED_TRACE(links);
        FakePlatform fake;
        set_up(fake);
        fake.files["GEOLOC.DAT"].links = links;
        EXPECT_EQ(run(fake), 0);
        const std::string warning =
            "Warning: GEOLOC.DAT has " + std::to_string(links) + " links; the other names keep the old table\r\n";
        EXPECT_EQ(fake.console.find(warning) != std::string::npos, links > 1) << fake.console;
        EXPECT_NE(fake.contents("GEOLOC.DAT"), kOldTable);
    }
}

// Each operation of a clean run fails in turn, with a reason as another
// process holding the file would give, and as a full disk would. Whenever
// the run does not end with 0, the old GEOLOC.DAT and COUNTRY.LST keep their
// bytes, also when the rename of COUNTRY.LST fails after GEOLOC.DAT's.
TEST(Run, EveryFailedFileOperationEndsAsTheRulesSay) {
    FakePlatform clean;
    set_up(clean);
    ASSERT_EQ(run(clean), 0);
    const std::vector<FakePlatform::Operation> operations = clean.operations;
    ASSERT_GT(operations.size(), 10u);
    std::printf("fault points: %zu operations, each failed two ways\n", operations.size());

    for (const char* reason : {"Resource temporarily unavailable", "No space left on device"}) {
        for (std::size_t k = 1; k <= operations.size(); ++k) {
            const FakePlatform::Operation& op = operations[k - 1];
            SCOPED_TRACE(std::to_string(k) + ": " + testing::op_name(op.op) + " " + op.path + " / " + reason);
            FakePlatform fake;
            set_up(fake);
            fake.separate_errors = true;
            fake.fail_operation_number(static_cast<std::int64_t>(k), reason);
            EXPECT_EQ(run(fake), 2);
            EXPECT_EQ(fake.open_files(), 0);
            const std::string& console = fake.console;
            EXPECT_EQ(console.find(" * Found a total"), std::string::npos) << console;
            // The output file an operation belongs to: its new file, or its rename.
            std::string output = op.path;
            if (output.size() > 5 && output[0] == '.' && output.ends_with(".tmp"))
                output = output.substr(1, output.size() - 5);
            if (output == "GEOLOC.DAT" || output == "COUNTRY.LST") {
                // The error line is the last one, and names the file and the reason.
                const std::string error = "Error: Cannot write " + output + " (" + reason + ").";
                EXPECT_TRUE(console.ends_with(error + "\r\n")) << console;
                EXPECT_EQ(fake.errors, "quarnel: " + error + "\n");
                expect_old_files_kept(fake);
            } else {
                // An input: its error on its line, the run goes on to the
                // end of the reading and stops there.
                EXPECT_NE(console.find(std::string("   Error: ") + reason + "\r\n"), std::string::npos) << console;
                EXPECT_TRUE(console.ends_with("Error: GEOLOC.DAT kept unchanged (1 input file failed).\r\n"))
                    << console;
                EXPECT_EQ(console.find("Sorting..."), std::string::npos) << console;
                EXPECT_EQ(fake.errors, "quarnel: " + op.path + ": " + reason +
                                           "\nquarnel: Error: GEOLOC.DAT kept unchanged (1 input file failed).\n");
                expect_old_files_kept(fake);
            }
        }
    }
}

// With --max-shrink the old table is read to be counted: a failure there
// keeps it, as a failure of the new files does.
TEST(Run, EveryFailedFileOperationUnderMaxShrinkKeepsTheOldFiles) {
    FakePlatform clean;
    set_up(clean);
    clean.command += " --max-shrink 5";
    ASSERT_EQ(run(clean), 0);
    const std::vector<FakePlatform::Operation> operations = clean.operations;
    std::size_t old_table_reads = 0;
    for (const FakePlatform::Operation& op : operations)
        old_table_reads += op.path == "GEOLOC.DAT" && op.op != testing::FileOp::rename;
    ASSERT_GE(old_table_reads, 3u);  // open, read, close at least

    const char* reason = "Input/output error";
    for (std::size_t k = 1; k <= operations.size(); ++k) {
        const FakePlatform::Operation& op = operations[k - 1];
        if (op.path != "GEOLOC.DAT" || op.op == testing::FileOp::rename) continue;
        SCOPED_TRACE(std::to_string(k) + ": " + testing::op_name(op.op) + " " + op.path);
        FakePlatform fake;
        set_up(fake);
        fake.command += " --max-shrink 5";
        fake.separate_errors = true;
        fake.fail_operation_number(static_cast<std::int64_t>(k), reason);
        EXPECT_EQ(run(fake), 2);
        EXPECT_EQ(fake.open_files(), 0);
        const std::string error = std::string("Error: Cannot read GEOLOC.DAT (") + reason + ").";
        EXPECT_TRUE(fake.console.ends_with("Writing GEOLOC.DAT file...\r\n" + error + "\r\n")) << fake.console;
        EXPECT_EQ(fake.errors, "quarnel: " + error + "\n");
        expect_old_files_kept(fake);
    }
}

TEST(Run, EndingsThatKeepTheOldFiles) {
    const struct {
        const char* name;
        const char* command;
        std::vector<std::pair<std::string, std::string>> inputs;
        int status;
        std::string last_line;
        std::string copy = {};  // on standard error; the last line when empty
    } cases[] = {
        {"two inputs failed",
         "/C delegated-*",
         {{"delegated-a-latest", "held"},
          {"delegated-b-latest", "held"},
          {"delegated-c-latest", "x|US|ipv4|1.0.0.0|1|0|a\n"}},
         2,
         "Error: GEOLOC.DAT kept unchanged (2 input files failed)."},
        {"no address block",
         "/C /R delegated-*",
         {{"delegated-a-latest", "# nothing\n"}, {"delegated-b-latest", "x|US|ipv6|::|32|0|a\n"}},
         2,
         "Error: GEOLOC.DAT kept unchanged (no address blocks found)."},
        {"nothing found",
         "/C missing-*",
         {},
         2,
         "Input file not found. Use /? for help.",
         "MISSING-*: input file not found"},
        {"the table itself", "/C ./geoloc.dat", {}, 1, "Error: Input file and output file can not be the same name."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform fake;
        fake.command = c.command;
        fake.add_file("GEOLOC.DAT", kOldTable);
        fake.add_file("COUNTRY.LST", kOldList);
        for (const auto& [name, bytes] : c.inputs) {
            fake.add_file(name, bytes);
            fake.files[name].held = bytes == "held";
        }
        fake.separate_errors = true;
        EXPECT_EQ(run(fake), c.status);
        EXPECT_TRUE(fake.console.ends_with(c.last_line + "\r\n")) << fake.console;
        EXPECT_TRUE(fake.errors.ends_with("quarnel: " + (c.copy.empty() ? c.last_line : c.copy) + "\n")) << fake.errors;
        expect_old_files_kept(fake);
    }
}

// --version prints the one line and touches nothing; beside a help word
// the help screen comes, beside a word that is refused the refusal.
TEST(Run, VersionAloneWhereTheRestOfTheLineIsSound) {
    const struct {
        const char* command;
        int status;
        std::string console;  // all of it for the version, else how it starts
    } cases[] = {
        {"--version", 0, "quarnel " QUARNEL_VERSION "\n"},
        {"/C --version delegated-*", 0, "quarnel " QUARNEL_VERSION "\n"},
        // Quiet keeps a run's transcript off standard output, not the line asked for.
        {"-q --version", 0, "quarnel " QUARNEL_VERSION "\n"},
        {"--version /?", 0, "Quarnel 20101201\r\nThis program creates the GEOLOC.DAT file in VESKO-OS format.\r\n"},
        {"--version --bogus", 1, "Quarnel 20101201\r\nError: Unknown option --bogus. Use /? for help.\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        FakePlatform fake;
        set_up(fake);
        fake.command = c.command;
        EXPECT_EQ(run(fake), c.status);
        if (c.console.starts_with("quarnel "))
            EXPECT_EQ(fake.console, c.console);  // the version line, nothing more
        else
            EXPECT_TRUE(fake.console.starts_with(c.console)) << fake.console;
        expect_old_files_kept(fake);
    }
}

// Standard output fails at each line of a clean run in turn (a full disk, a
// closed pipe): the run ends with 2 and says so once on standard error. Up
// to the renames the old files are kept; the lines after them come too late
// for that, and the new files stay in place.
TEST(Run, FailedConsoleEndsTheRunWithTwo) {
    FakePlatform clean;
    set_up(clean);
    ASSERT_EQ(run(clean), 0);
    const std::string new_table = clean.contents("GEOLOC.DAT");
    const std::string new_list = clean.contents("COUNTRY.LST");
    const std::size_t placed = clean.console.find("Writing COUNTRY.LST ...\r\n");
    ASSERT_NE(placed, std::string::npos) << clean.console;

    for (std::size_t line_start = 0; line_start < clean.console.size();
         line_start = clean.console.find("\r\n", line_start) + 2) {
        SCOPED_TRACE(clean.console.substr(line_start, clean.console.find("\r\n", line_start) - line_start));
        FakePlatform fake;
        set_up(fake);
        fake.separate_errors = true;
        fake.console_failure = "No space left on device";
        // Room for a line end, which must not go out after the line failed.
        fake.console_room = line_start + 2;
        EXPECT_EQ(run(fake), 2);
        EXPECT_EQ(fake.console, clean.console.substr(0, line_start));
        EXPECT_EQ(fake.errors, "quarnel: cannot write the output (No space left on device)\n");
        EXPECT_EQ(fake.open_files(), 0);
        if (line_start < placed) {
            expect_old_files_kept(fake);
        } else {
            EXPECT_EQ(fake.contents("GEOLOC.DAT"), new_table);
            EXPECT_EQ(fake.contents("COUNTRY.LST"), new_list);
        }
    }
}

// A run that fails anyway keeps its status and its own error, and the lost
// output is told beside it.
TEST(Run, FailedConsoleBesideAnotherFailure) {
    const struct {
        const char* command;
        int status;
        std::string error;
    } cases[] = {
        {"/C missing-*", 2, "quarnel: MISSING-*: input file not found\n"},
        {"/C geoloc.dat", 1, "quarnel: Error: Input file and output file can not be the same name.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        FakePlatform fake;
        fake.command = c.command;
        fake.add_file("GEOLOC.DAT", kOldTable);
        fake.add_file("COUNTRY.LST", kOldList);
        fake.separate_errors = true;
        fake.console_failure = "Broken pipe";
        EXPECT_EQ(run(fake), c.status);
        EXPECT_EQ(fake.console, "");
        EXPECT_EQ(fake.errors, c.error + "quarnel: cannot write the output (Broken pipe)\n");
        expect_old_files_kept(fake);
    }
}

// A registry file of `count` blocks from the `first`-th /24 on, most of them
// of `label`; large enough, it is read in pieces.
std::string nightly_registry_file(int count, const char* label, int first) {
    std::string text = "2|test|20141201|" + std::to_string(count) + "|19830101|20141130|+0000\n";
    for (int k = first; k < first + count; ++k)
        text += std::string("test|") + (k % 7 == 0 ? "DE" : label) + "|ipv4|" + std::to_string(1 + k / 65536) + "." +
                std::to_string((k / 256) % 256) + "." + std::to_string(k % 256) + ".0|256|0|allocated\n";
    return text;
}

const std::string kNightlyLarge = nightly_registry_file(9000, "US", 0);
const std::string kNightlyOther = nightly_registry_file(7000, "FR", 20000);

// The nightly run's directory: a checksum file beside each large registry
// file, a small file without one, and the old files.
void set_up_nightly(FakePlatform& fake, const std::string& command, const std::string& large_digest) {
    fake.command = command;
    fake.add_file("delegated-a-latest", kNightlyLarge);
    fake.add_file("delegated-a-latest.md5", large_digest);
    fake.add_file("delegated-b-latest", kNightlyOther);
    fake.add_file("delegated-b-latest.md5", FakePlatform::md5_of(kNightlyOther));
    fake.add_file("delegated-c-latest", "x|AU|ipv4|1.0.0.0|256|0|allocated\n");
    fake.add_file("GEOLOC.DAT", kOldTable);
    fake.add_file("COUNTRY.LST", kOldList);
}

// Every file's bytes, the new files under their temporary names among them.
std::map<std::string, std::string> every_file(const FakePlatform& fake) {
    std::map<std::string, std::string> bytes;
    for (const auto& [path, entry] : fake.files)
        if (!entry.directory) bytes[path] = entry.bytes;
    return bytes;
}

// The nightly run: a checksum file beside each registry file, files large
// enough to be read in pieces, and an old table. On any number of workers,
// in any order, the run tells and writes what it tells and writes on one;
// a checksum that does not agree keeps the old files, also when the table
// was built and written to its new file while the digests ran.
TEST(Run, NightlyRunOnWorkersTellsAndWritesWhatOneProcessorDoes) {
    struct Case {
        const char* name;
        std::string command;
        std::string large_digest;
        int status;
    };
    const Case cases[] = {
        {"checked", "/C /F /R", FakePlatform::md5_of(kNightlyLarge), 0},
        {"checked, traced", "/D /C", FakePlatform::md5_of(kNightlyLarge), 0},
        {"a checksum that does not agree", "/C /F", FakePlatform::md5_of(kNightlyOther), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform serial;
        set_up_nightly(serial, c.command, c.large_digest);
        ASSERT_EQ(run(serial), c.status) << serial.console;
        for (unsigned processors : {2u, 5u}) {
            for (TaskOrder order : {TaskOrder::forward, TaskOrder::backward, TaskOrder::shuffled}) {
                SCOPED_TRACE(std::to_string(processors) + " processors, order " +
                             std::to_string(static_cast<int>(order)));
                FakePlatform fake;
                set_up_nightly(fake, c.command, c.large_digest);
                fake.processor_count = processors;
                fake.task_order = order;
                EXPECT_EQ(run(fake), c.status);
                EXPECT_EQ(fake.console, serial.console);
                EXPECT_EQ(fake.contents("GEOLOC.DAT"), serial.contents("GEOLOC.DAT"));
                EXPECT_EQ(fake.contents("COUNTRY.LST"), serial.contents("COUNTRY.LST"));
                EXPECT_EQ(fake.open_files(), 0);
                EXPECT_FALSE(fake.exists(".GEOLOC.DAT.tmp"));
                EXPECT_FALSE(fake.exists(".COUNTRY.LST.tmp"));
                if (c.status != 0) expect_old_files_kept(fake);
            }
        }
    }
}

// Memory that runs out on several workers before anything of their work is
// told, in a read of the reading, a digest beside it, or a write of the new
// files: the run drops that work, its new files with it, and does it again
// on one worker, telling, writing and ending exactly as a run on one
// processor. Memory that runs out once the lines are told, or again on the
// one worker, ends the run with the old files kept.
TEST(Run, OutOfMemoryOnWorkersEndsAsARunOnOneProcessor) {
    // Digests that run out of memory at their `nth` update counted over all
    // of them, once, or from then on.
    class Platform final : public FakePlatform {
    public:
        int nth = 0;
        bool once = true;
        Result<std::unique_ptr<Md5>> start_md5() override {
            class CountedMd5 final : public Md5 {
            public:
                explicit CountedMd5(Platform& platform) : platform_(platform) {}
                void update(std::string_view bytes) override {
                    if (++platform_.updates_ == platform_.nth ||
                        (!platform_.once && platform_.updates_ > platform_.nth))
                        throw std::bad_alloc();
                    message_.append(bytes);
                }
                Result<std::string> finish() override { return FakePlatform::md5_of(message_); }

            private:
                Platform& platform_;
                std::string message_;
            };
            return std::unique_ptr<Md5>(std::make_unique<CountedMd5>(*this));
        }

    private:
        int updates_ = 0;
    };
    const std::string command = "/C /F /R";
    const std::string digest = FakePlatform::md5_of(kNightlyLarge);
    Platform serial;
    set_up_nightly(serial, command, digest);
    ASSERT_EQ(run(serial), 0) << serial.console;
    auto expect_as_serial = [&](Platform& fake, int status) {
        EXPECT_EQ(run(fake), status);
        EXPECT_EQ(fake.console, serial.console);
        EXPECT_EQ(every_file(fake), every_file(serial));
        EXPECT_EQ(fake.open_files(), 0);
    };
    auto set_up_threaded = [&](Platform& fake, JobRunning jobs) {
        set_up_nightly(fake, command, digest);
        fake.processor_count = 4;
        fake.task_order = TaskOrder::backward;
        fake.job_running = jobs;
    };
    for (JobRunning jobs : {JobRunning::refused, JobRunning::when_waited}) {
        SCOPED_TRACE(jobs == JobRunning::refused ? "jobs refused" : "jobs run when waited");
        Platform clean;
        set_up_threaded(clean, jobs);
        expect_as_serial(clean, 0);
        const std::vector<FakePlatform::Operation> operations = clean.operations;
        // Done once: the work of a run that has the memory is not done again.
        EXPECT_EQ(std::count_if(operations.begin(), operations.end(),
                                [](const FakePlatform::Operation& op) { return op.path == ".GEOLOC.DAT.tmp"; }),
                  std::count_if(serial.operations.begin(), serial.operations.end(),
                                [](const FakePlatform::Operation& op) { return op.path == ".GEOLOC.DAT.tmp"; }));
        const auto placing = std::find_if(operations.begin(), operations.end(),
                                          [](const FakePlatform::Operation& op) { return op.op == FileOp::rename; });
        ASSERT_NE(placing, operations.end());
        for (std::size_t k = 1; k <= operations.size(); ++k) {
            const FakePlatform::Operation& op = operations[k - 1];
            SCOPED_TRACE(std::to_string(k) + ": " + op_name(op.op) + " " + op.path);
            Platform fake;
            set_up_threaded(fake, jobs);
            std::size_t seen = 0;
            fake.on_operation = [&](FileOp, const std::string&) {
                if (++seen == k) throw std::bad_alloc();
            };
            if (k <= static_cast<std::size_t>(placing - operations.begin())) {
                expect_as_serial(fake, 0);
                continue;
            }
            // Out of memory after the lines are told: the run ends there.
            EXPECT_EQ(run(fake), 2);
            EXPECT_TRUE(fake.console.starts_with(serial.console.substr(0, serial.console.find("Writing COUNTRY.LST"))))
                << fake.console;
            EXPECT_TRUE(fake.console.ends_with("Error: Out of memory.\r\n")) << fake.console;
            EXPECT_EQ(fake.open_files(), 0);
            EXPECT_FALSE(fake.exists(".GEOLOC.DAT.tmp"));
            EXPECT_FALSE(fake.exists(".COUNTRY.LST.tmp"));
        }
        for (int nth : {1, 2, 5, 9}) {
            SCOPED_TRACE("digest update " + std::to_string(nth));
            Platform fake;
            set_up_threaded(fake, jobs);
            fake.nth = nth;
            expect_as_serial(fake, 0);
        }
    }
    // Memory that runs out again on one worker, or on one processor, ends
    // the run as memory running out ends it there.
    Platform failing;
    set_up_nightly(failing, command, digest);
    failing.nth = 1;
    failing.once = false;
    EXPECT_EQ(run(failing), 2);
    EXPECT_TRUE(failing.console.ends_with("Error: Out of memory.\r\n")) << failing.console;
    expect_old_files_kept(failing);
    for (JobRunning jobs : {JobRunning::refused, JobRunning::when_waited}) {
        Platform fake;
        set_up_threaded(fake, jobs);
        fake.nth = 1;
        fake.once = false;
        EXPECT_EQ(run(fake), 2);
        EXPECT_EQ(fake.console, failing.console);
        EXPECT_EQ(every_file(fake), every_file(failing));
        EXPECT_EQ(fake.open_files(), 0);
    }
}

TEST(Run, StaleNewFilesOfAKilledRunAreRemoved) {
    for (const char* command : {"/C", "", "/C nothing"}) {
        FakePlatform fake;
        set_up(fake);
        fake.command = command;
        fake.add_file(".GEOLOC.DAT.tmp", "# XX\r\n9.0.0.0|9.0");
        fake.add_file(".COUNTRY.LST.tmp", "X");
        run(fake);
        // Only a run that got as far as its claim looks for them.
        const bool claimed = std::string(command) != "/C nothing";
        EXPECT_EQ(fake.exists(".GEOLOC.DAT.tmp"), !claimed) << command;
        EXPECT_EQ(fake.exists(".COUNTRY.LST.tmp"), !claimed) << command;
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
              "Error: Cannot write GEOLOC.DAT (another quarnel run is writing in this directory).\r\n");
    EXPECT_TRUE(fake.operations.empty());
    EXPECT_EQ(fake.contents("GEOLOC.DAT"), kOldTable);
}

// The summary and the metrics of a run, byte for byte: the fake's clock
// stands still, so that the figures are fixed.
TEST(Run, SummaryAndMetricsOfACleanRun) {
    FakePlatform fake;
    set_up(fake);
    fake.command = "/C /R /F --summary run.json --metrics run.prom";
    fake.add_file("delegated-b-latest.md5", "0000\n");
    fake.add_file("delegated-a-latest.md5", FakePlatform::md5_of(fake.contents("delegated-a-latest")) + "\n");
    ASSERT_EQ(run(fake), 2);  // the checksum of b does not match
    EXPECT_EQ(fake.contents("run.json"), R"({
  "version": ")" QUARNEL_VERSION R"(",
  "started": "2026-12-25T10:00:00Z",
  "seconds": 0.0,
  "status": 2,
  "replaced": false,
  "error": "Error: GEOLOC.DAT kept unchanged (1 input file failed).",
  "inputs": [
    {
      "name": "delegated-a-latest",
      "format": "ARIN",
      "blocks": 3,
      "checksum": "good",
      "published": null,
      "error": null
    },
    {
      "name": "delegated-b-latest",
      "format": null,
      "blocks": 0,
      "checksum": "mismatch",
      "published": null,
      "error": "No checksum in delegated-b-latest.md5"
    }
  ],
  "totals": null
}
)");
    fake.files.erase("delegated-b-latest.md5");
    ASSERT_EQ(run(fake), 0);
    const nlohmann::json summary = nlohmann::json::parse(fake.contents("run.json"));
    EXPECT_EQ(summary["replaced"], true);
    EXPECT_EQ(summary["totals"], nlohmann::json::parse(R"({"blocks": 3, "codes": 3})"));
    EXPECT_EQ(fake.contents("run.prom").substr(fake.contents("run.prom").find("\nquarnel_run_status")),
              "\nquarnel_run_status 0\n"
              "# HELP quarnel_blocks The unique address blocks of the table the last run built; 0 when it built "
              "none.\n"
              "# TYPE quarnel_blocks gauge\n"
              "quarnel_blocks 3\n"
              "# HELP quarnel_run_seconds How long the last run took, in seconds.\n"
              "# TYPE quarnel_run_seconds gauge\n"
              "quarnel_run_seconds 0\n"
              "# HELP quarnel_input_blocks The address blocks that each input file of the last run gave.\n"
              "# TYPE quarnel_input_blocks gauge\n"
              "quarnel_input_blocks{file=\"delegated-a-latest\"} 3\n"
              "quarnel_input_blocks{file=\"delegated-b-latest\"} 1\n"
              "# HELP quarnel_input_failed 1 for each input file of the last run that failed, else 0.\n"
              "# TYPE quarnel_input_failed gauge\n"
              "quarnel_input_failed{file=\"delegated-a-latest\"} 0\n"
              "quarnel_input_failed{file=\"delegated-b-latest\"} 0\n");
}

// Summary files that would overwrite the tables are not written, both
// told, also where the run ends before it has looked at its inputs.
TEST(Run, SummaryFilesThatAreTheTablesAreNotWritten) {
    for (const char* command : {"/C --summary GEOLOC.DAT --metrics country.lst",
                                "--summary GEOLOC.DAT --metrics country.lst --no-such-option"}) {
        FakePlatform fake;
        set_up(fake);
        fake.command = command;
        fake.separate_errors = true;
        EXPECT_EQ(run(fake), 1) << command;
        expect_old_files_kept(fake);
        EXPECT_TRUE(fake.errors.ends_with(
            "quarnel: Error: --summary GEOLOC.DAT names a file that the run reads or writes. Use /? for help.\n"
            "quarnel: Error: --metrics country.lst names a file that the run reads or writes. Use /? for help.\n"))
            << fake.errors;
    }
}

// Every file operation of a run with a summary and metrics, failed in
// turn: both files tell the run as it ended, or the one that could not be
// written says so and fails the run; the other is written all the same.
TEST(Run, EveryFailedFileOperationLeavesATrueSummary) {
    const auto prepare = [](FakePlatform& fake) {
        set_up(fake);
        fake.command = "/C /R /F --summary run.json --metrics run.prom";
        fake.add_file("run.json", "old summary");
        fake.add_file("run.prom", "quarnel_last_success_timestamp_seconds 1700000000\n");
        fake.separate_errors = true;
    };
    FakePlatform clean;
    prepare(clean);
    ASSERT_EQ(run(clean), 0);
    const std::vector<FakePlatform::Operation> operations = clean.operations;
    for (std::size_t k = 1; k <= operations.size(); ++k) {
        const FakePlatform::Operation& op = operations[k - 1];
        SCOPED_TRACE(std::to_string(k) + ": " + testing::op_name(op.op) + " " + op.path);
        FakePlatform fake;
        prepare(fake);
        fake.fail_operation_number(static_cast<std::int64_t>(k), "Input/output error");
        const int status = run(fake);
        EXPECT_EQ(fake.open_files(), 0);
        const bool summary_failed = op.path == "run.json" || op.path == ".run.json.tmp";
        const bool metrics_failed = op.path == ".run.prom.tmp" || (op.path == "run.prom" && op.op == FileOp::rename);
        if (summary_failed || metrics_failed) {
            const std::string file = summary_failed ? "run.json" : "run.prom";
            EXPECT_EQ(status, 2);
            EXPECT_TRUE(fake.errors.ends_with("quarnel: Error: Cannot write " + file + " (Input/output error).\n"))
                << fake.errors;
            EXPECT_FALSE(fake.exists("." + file + ".tmp"));
        }
        if (summary_failed) {
            EXPECT_EQ(fake.contents("run.json"), "old summary");
        } else {
            const nlohmann::json summary = nlohmann::json::parse(fake.contents("run.json"));
            EXPECT_EQ(summary["status"], metrics_failed ? 0 : status);
            EXPECT_EQ(summary["replaced"], summary["status"] == 0);
        }
        if (metrics_failed) {
            EXPECT_EQ(fake.contents("run.prom"), "quarnel_last_success_timestamp_seconds 1700000000\n");
            continue;
        }
        const std::string metrics = fake.contents("run.prom");
        const bool succeeded = status == 0 || summary_failed;
        // An earlier metrics file that cannot be read tells no last success.
        const bool read_failed = op.path == "run.prom";
        const std::string last = succeeded ? "1798192800" : read_failed ? "0" : "1700000000";
        EXPECT_NE(metrics.find("\nquarnel_last_success_timestamp_seconds " + last + "\n"), std::string::npos)
            << metrics;
        EXPECT_NE(metrics.find("\nquarnel_run_status " + std::to_string(succeeded ? 0 : status) + "\n"),
                  std::string::npos)
            << metrics;
    }
}

// --wait tries the claim again every tenth of a second, up to the time
// asked for, and no longer.
TEST(Run, WaitingForAnotherRunsClaim) {
    const struct {
        const char* command;
        int released_after;  // pauses before the other run lets go (-1: never); the try after the next one takes it
        int status;
        std::size_t pauses;
    } cases[] = {
        {"--wait 2", 3, 0, 4},
        {"--wait 2", -1, 2, 20},
        {"--wait 0", -1, 2, 0},
        {"", -1, 2, 0},
    };
    for (const auto& c : cases) {
        FakePlatform fake;
        set_up(fake);
        fake.command = c.command;
        fake.claim_taken = true;
        fake.on_monotonic = [&] {
            if (c.released_after >= 0 && fake.pauses.size() >= static_cast<std::size_t>(c.released_after))
                fake.claim_taken = false;
        };
        EXPECT_EQ(run(fake), c.status) << c.command;
        EXPECT_EQ(fake.pauses.size(), c.pauses) << c.command;
        for (std::int64_t pause : fake.pauses) EXPECT_EQ(pause, 100000000) << c.command;
        if (c.status != 0) {
            EXPECT_EQ(fake.contents("GEOLOC.DAT"), kOldTable) << c.command;
        }
    }
}

// --- /6: GEOLOC6.DAT beside GEOLOC.DAT ----------------------------------

const std::string kOldTable6 = "# XX\r\n2001:db8::|2001:db8::ff|XX";

// Inputs with IPv4 and IPv6 blocks, and an old GEOLOC6.DAT beside the old
// GEOLOC.DAT and COUNTRY.LST.
void set_up_ipv6(FakePlatform& fake, const char* command) {
    set_up(fake);
    fake.command = command;
    fake.add_file("delegated-c-latest",
                  "x|JP|ipv6|2001:200::|35|0|allocated\nx|JP|ipv6|2001:200:2000::|35|0|allocated\n"
                  "x|AU|ipv6|2001:db8::|32|0|allocated\n");
    fake.add_file("GEOLOC6.DAT", kOldTable6);
}

const std::string kNewTable6 =
    "# AU,JP\r\n2001:200::|2001:200:3fff:ffff:ffff:ffff:ffff:ffff|JP\r\n"
    "2001:db8::|2001:db8:ffff:ffff:ffff:ffff:ffff:ffff|AU";

// All three old files kept (GEOLOC6.DAT as `old6`: kOldTable6, or absent
// when empty), and no new file left beside them.
void expect_all_old_files_kept(const FakePlatform& fake, const std::string& old6 = kOldTable6) {
    expect_old_files_kept(fake);
    if (old6.empty()) {
        EXPECT_FALSE(fake.exists("GEOLOC6.DAT"));
    } else {
        EXPECT_EQ(fake.contents("GEOLOC6.DAT"), old6);
    }
    EXPECT_FALSE(fake.exists(".GEOLOC6.DAT.tmp"));
}

TEST(RunIpv6, CleanRunWritesBothTables) {
    for (const char* command : {"/6 /C", "/6 /C /X", "/6", "/C"}) {
        SCOPED_TRACE(command);
        FakePlatform fake;
        set_up_ipv6(fake, command);
        const bool ipv6 = std::string(command).find("/6") != std::string::npos;
        const bool comment = std::string(command).find("/X") == std::string::npos;
        EXPECT_EQ(run(fake), 0);
        const std::string total = " * Found a total of 3 unique address blocks.\r\n";
        const std::string total6 = " * Found a total of 2 unique IPv6 address blocks.\r\n";
        EXPECT_NE(fake.console.find(ipv6 ? total + total6 + "Completed in " : total + "Completed in "),
                  std::string::npos)
            << fake.console;
        EXPECT_EQ(fake.contents("GEOLOC6.DAT"), !ipv6     ? kOldTable6
                                                : comment ? kNewTable6
                                                          : kNewTable6.substr(kNewTable6.find("\r\n") + 2));
        // COUNTRY.LST holds the IPv4 table's codes alone.
        if (std::string(command).find("/C") != std::string::npos) {
            EXPECT_EQ(fake.contents("COUNTRY.LST"), "AU,CN,US\r\n");
        }
        EXPECT_EQ(fake.open_files(), 0);
        EXPECT_FALSE(fake.exists(".GEOLOC6.DAT.tmp"));
        // Without /6 GEOLOC6.DAT is not even looked at.
        for (const auto& op : fake.operations) {
            if (op.path.find("GEOLOC6") == std::string::npos) continue;
            EXPECT_TRUE(ipv6) << op.path;
            if (op.path == "GEOLOC6.DAT") {
                EXPECT_EQ(op.op, FileOp::rename);
            }
        }
    }
}

// Each file operation of a /6 run fails in turn: a run that does not end
// with 0 leaves GEOLOC.DAT, GEOLOC6.DAT and COUNTRY.LST as they were, also
// when a rename fails after others have been made, and also where there
// was no GEOLOC6.DAT before (none is left then).
TEST(RunIpv6, EveryFailedFileOperationKeepsAllOldFiles) {
    // GEOLOC6.DAT is written on a job of the workers where they run one.
    const std::pair<const char*, JobRunning> settings[] = {
        {"/6 /C /R", JobRunning::refused}, {"/6 /X", JobRunning::refused}, {"/6 /C", JobRunning::when_waited}};
    for (const auto& [command, jobs] : settings) {
        for (const bool old6 : {true, false}) {
            const auto prepare = [&](FakePlatform& fake) {
                set_up_ipv6(fake, command);
                if (!old6) fake.files.erase("GEOLOC6.DAT");
                fake.separate_errors = true;
                fake.job_running = jobs;
            };
            FakePlatform clean;
            prepare(clean);
            ASSERT_EQ(run(clean), 0) << clean.console;
            const std::vector<FakePlatform::Operation> operations = clean.operations;
            std::size_t renames = 0;
            for (const FakePlatform::Operation& op : operations) renames += op.op == FileOp::rename;
            ASSERT_EQ(renames, std::string(command).find("/C") != std::string::npos ? 3u : 2u);
            for (std::size_t k = 1; k <= operations.size(); ++k) {
                const FakePlatform::Operation& op = operations[k - 1];
                // Without /C the old COUNTRY.LST is read once the tables are
                // in place, to be compared: that failing fails nothing.
                if (op.path == "COUNTRY.LST" && op.op != FileOp::rename) continue;
                SCOPED_TRACE(std::string(command) + (old6 ? "" : ", no old GEOLOC6.DAT") + ", " + std::to_string(k) +
                             ": " + testing::op_name(op.op) + " " + op.path);
                FakePlatform fake;
                prepare(fake);
                fake.fail_operation_number(static_cast<std::int64_t>(k), "No space left on device");
                EXPECT_EQ(run(fake), 2);
                EXPECT_EQ(fake.open_files(), 0);
                EXPECT_EQ(fake.console.find(" * Found a total"), std::string::npos) << fake.console;
                std::string output = op.path;
                if (output.size() > 5 && output[0] == '.' && output.ends_with(".tmp"))
                    output = output.substr(1, output.size() - 5);
                if (output == "GEOLOC.DAT" || output == "GEOLOC6.DAT" || output == "COUNTRY.LST") {
                    EXPECT_TRUE(
                        fake.console.ends_with("Error: Cannot write " + output + " (No space left on device).\r\n"))
                        << fake.console;
                }
                expect_all_old_files_kept(fake, old6 ? kOldTable6 : "");
            }
        }
    }
}

// The new GEOLOC6.DAT gone before the renames: nothing is replaced.
TEST(RunIpv6, NewTableGoneKeepsAllOldFiles) {
    FakePlatform fake;
    set_up_ipv6(fake, "/6 /C");
    fake.on_operation = [&](FileOp op, const std::string& path) {
        if (op == FileOp::close && path == ".GEOLOC6.DAT.tmp") fake.files.erase(path);
    };
    EXPECT_EQ(run(fake), 2);
    EXPECT_TRUE(fake.console.ends_with("Error: Cannot write GEOLOC6.DAT (No such file or directory).\r\n"))
        << fake.console;
    expect_all_old_files_kept(fake);
}

TEST(RunIpv6, EndingsThatKeepAllOldFiles) {
    const struct {
        const char* name;
        const char* command;
        std::vector<std::pair<std::string, std::string>> inputs;
        int status;
        std::string last_line;
    } cases[] = {
        {"no IPv6 block",
         "/6 /C delegated-*",
         {{"delegated-a-latest", "x|US|ipv4|1.0.0.0|256|0|a\n"}},
         2,
         "Error: GEOLOC.DAT kept unchanged (no IPv6 address blocks found)."},
        {"dry run without an IPv6 block",
         "/6 --dry-run delegated-*",
         {{"delegated-a-latest", "x|US|ipv4|1.0.0.0|256|0|a\n"}},
         2,
         "Error: GEOLOC.DAT kept unchanged (no IPv6 address blocks found)."},
        {"no block at all",
         "/6 delegated-*",
         {{"delegated-a-latest", "# nothing\n"}},
         2,
         "Error: GEOLOC.DAT kept unchanged (no address blocks found)."},
        {"an input failed",
         "/6 delegated-*",
         {{"delegated-a-latest", "held"}, {"delegated-c-latest", "x|JP|ipv6|2001:200::|35|0|a\n"}},
         2,
         "Error: GEOLOC.DAT kept unchanged (1 input file failed)."},
        {"the IPv6 table itself",
         "/6 geoloc6.dat",
         {},
         1,
         "Error: Input file and output file can not be the same name."},
        {"the IPv6 table by another name",
         "/6 ./Geoloc6.Dat",
         {},
         1,
         "Error: Input file and output file can not be the same name."},
        {"a summary over the IPv6 table",
         "/6 --summary geoloc6.dat",
         {},
         1,
         "Error: --summary geoloc6.dat names a file that the run reads or writes. Use /? for help."},
        {"the claim taken",
         "/6 /C",
         {{"delegated-c-latest", "x|JP|ipv6|2001:200::|35|0|a\n"}},
         2,
         "Error: Cannot write GEOLOC.DAT (another quarnel run is writing in this directory)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform fake;
        set_up_ipv6(fake, c.command);
        fake.claim_taken = std::string(c.name) == "the claim taken";
        for (const char* input : {"delegated-a-latest", "delegated-b-latest", "delegated-c-latest"})
            fake.files.erase(input);
        for (const auto& [name, bytes] : c.inputs) {
            fake.add_file(name, bytes);
            fake.files[name].held = bytes == "held";
        }
        EXPECT_EQ(run(fake), c.status);
        EXPECT_TRUE(fake.console.ends_with(c.last_line + "\r\n")) << fake.console;
        expect_all_old_files_kept(fake);
    }
}

// A GEOLOC6.DAT that cannot be replaced at all is told before anything is
// read; without /6 it is none of the run's business.
TEST(RunIpv6, IrreplaceableTableIsToldFirst) {
    for (const char* command : {"/6 /C", "/C"}) {
        SCOPED_TRACE(command);
        FakePlatform fake;
        set_up_ipv6(fake, command);
        fake.files.erase("GEOLOC6.DAT");
        fake.add_directory("GEOLOC6.DAT");
        const bool ipv6 = std::string(command).find("/6") != std::string::npos;
        EXPECT_EQ(run(fake), ipv6 ? 2 : 0);
        EXPECT_EQ(fake.console.find("Reading...") == std::string::npos, ipv6) << fake.console;
        if (ipv6) {
            EXPECT_TRUE(fake.console.ends_with("Error: Cannot write GEOLOC6.DAT (Is a directory).\r\n"))
                << fake.console;
            expect_old_files_kept(fake);
        }
    }
}

// A GEOLOC6.DAT with other names is warned about as GEOLOC.DAT is; under
// --strict the warning keeps all the old files.
TEST(RunIpv6, HardLinkedIpv6TableIsWarnedAbout) {
    const std::string warning = "Warning: GEOLOC6.DAT has 2 links; the other names keep the old table\r\n";
    for (const char* command : {"/6", "/6 --strict", "--strict"}) {
        SCOPED_TRACE(command);
        FakePlatform fake;
        set_up_ipv6(fake, command);
        fake.add_file("COUNTRY.LST", "AU,CN,US\r\n");
        fake.files["GEOLOC6.DAT"].links = 2;
        const std::string text = command;
        const bool ipv6 = text.find("/6") != std::string::npos;
        const bool kept = ipv6 && text.find("--strict") != std::string::npos;
        EXPECT_EQ(run(fake), kept ? 2 : 0);
        EXPECT_EQ(fake.console.find(warning) != std::string::npos, ipv6) << fake.console;
        if (kept) {
            EXPECT_TRUE(
                fake.console.ends_with(warning + "Error: GEOLOC.DAT kept unchanged (1 warning under --strict).\r\n"))
                << fake.console;
        }
        EXPECT_EQ(fake.contents("GEOLOC6.DAT") == kOldTable6, kept || !ipv6);
    }
}

// Without /6 the name GEOLOC6.DAT is an input like any other, and a
// summary may be written there.
TEST(RunIpv6, WithoutTheSwitchGeoloc6IsAnyFile) {
    FakePlatform fake;
    set_up(fake);
    fake.command = "/C --summary GEOLOC6.DAT delegated-a-latest";
    EXPECT_EQ(run(fake), 0) << fake.console;
    EXPECT_NE(fake.contents("GEOLOC6.DAT").find("\"status\""), std::string::npos);

    FakePlatform read;
    set_up(read);
    read.command = "GEOLOC6.DAT";
    read.add_file("GEOLOC6.DAT", "x|AU|ipv4|1.0.0.0|256|0|allocated\n");
    EXPECT_EQ(run(read), 0) << read.console;
    EXPECT_NE(read.console.find(" + GEOLOC6.DAT (ARIN format)"), std::string::npos) << read.console;
}

// A /6 dry run builds and tells both tables and writes nothing.
TEST(RunIpv6, DryRunWritesNothing) {
    FakePlatform fake;
    set_up_ipv6(fake, "/6 /C --dry-run");
    EXPECT_EQ(run(fake), 0);
    EXPECT_NE(fake.console.find(" * Found a total of 2 unique IPv6 address blocks.\r\n"), std::string::npos)
        << fake.console;
    expect_all_old_files_kept(fake);
    for (const auto& op : fake.operations) EXPECT_NE(op.op, FileOp::write) << op.path;
}

TEST(RunIpv6, StaleNewTableOfAKilledRunIsRemoved) {
    for (const char* command : {"/6", ""}) {
        FakePlatform fake;
        set_up_ipv6(fake, command);
        fake.add_file(".GEOLOC6.DAT.tmp", "# XX\r\n2001:db8::|2");
        EXPECT_EQ(run(fake), 0);
        // Without /6 the file is none of the run's business.
        EXPECT_EQ(fake.exists(".GEOLOC6.DAT.tmp"), *command == '\0') << command;
    }
}

}  // namespace
}  // namespace quarnel
