// Whole runs whose outcome differs between Linux and Windows: how the
// arguments become the command text, which characters separate directories,
// whether letter case tells two files apart, and files that another Windows
// process holds. Each case runs on its own side only; with
// $QUARNEL_E2E_WINDOWS set, the binary is the Windows one run under a runner
// (Wine), which hands over an argument that holds a blank or a tab in double
// quotes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "e2e/harness.h"

namespace quarnel::e2e {
namespace {

bool on_windows() {
    return std::getenv("QUARNEL_E2E_WINDOWS") != nullptr;
}

enum class Side { linux_only, windows_only };

bool runs_here(Side side) {
    return (side == Side::windows_only) == on_windows();
}
const char* kOtherSide = "a case of the other system";

const std::string kTwoBlocks =
    "apnic|AU|ipv4|1.0.0.0|256|20110811|assigned\napnic|CN|ipv4|1.0.2.0|512|20110414|allocated\n";
const std::string kTwoBlocksTable = "# AU,CN\r\n1.0.0.0|1.0.0.255|AU\r\n1.0.2.0|1.0.3.255|CN";

// The run of one input file that holds kTwoBlocks.
std::string two_blocks_read_as(const std::string& name, const std::vector<std::string>& switches = {},
                               const std::vector<std::string>& after_writing = {}) {
    return Transcript{.switches = switches,
                      .reading = {" + " + name + " (ARIN format)", "   Found 2 address blocks"},
                      .codes = 2,
                      .after_writing = after_writing,
                      .total = 2}
        .text();
}

using Files = std::vector<std::pair<std::string, std::string>>;

struct SideCase {
    const char* name;
    Side side;
    Files files;  // written before the run; a name ending in "/" is a directory
    std::vector<std::string> arguments;
    std::string console;  // elapsed time masked
    int exit_status;
    Files after;  // files afterwards, by their exact names; kAbsent: must not exist
};

void PrintTo(const SideCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string kCreateList = "+ Create country code file (COUNTRY.LST)";
const std::vector<std::string> kListWritten = {"Writing COUNTRY.LST ...",
                                               " + This file holds the master country code list.",
                                               " + You can use this list in your DENYZONE.CTL file."};

std::vector<SideCase> side_cases() {
    const Side lin = Side::linux_only;
    const Side win = Side::windows_only;
    return {
        // Linux takes each word as the shell passed it; on Windows the runner
        // quotes an argument that holds a blank, and the quotes stay in the name.
        {"blank_inside_an_argument_stays_in_the_name",
         lin,
         {{"my file.txt", kTwoBlocks}},
         {"my file.txt"},
         two_blocks_read_as("my file.txt"),
         0,
         {{"GEOLOC.DAT", kTwoBlocksTable}}},
        {"quoted_name_is_searched_with_its_quotes",
         win,
         {{"my file.txt", kTwoBlocks}},
         {"my file.txt"},
         crlf_lines({kBanner, kNotFound}),
         2,
         {{"GEOLOC.DAT", kAbsent}}},
        {"quoted_name_with_a_switch_inside",
         win,
         {{"my file.txt", kTwoBlocks}},
         {"my file.txt /c"},
         crlf_lines({kBanner, kCreateList, kNotFound}),
         2,
         {{"GEOLOC.DAT", kAbsent}}},
        // A tab is not trimmed: it stays part of the mask.
        {"tab_at_the_end_of_a_word_stays_in_the_name",
         lin,
         {{"a.txt\t", kTwoBlocks}, {"a.txt", kTwoBlocks}},
         {"a.txt\t", "/c"},
         two_blocks_read_as("a.txt\t", {kCreateList}, kListWritten),
         0,
         {{"GEOLOC.DAT", kTwoBlocksTable}, {"COUNTRY.LST", "AU,CN\r\n"}}},
        // A "?" inside a name asks for help on Windows; on Linux it is one
        // character of a mask.
        {"question_mark_inside_a_name_asks_for_help",
         win,
         {{"xay", kTwoBlocks}},
         {"/D", "x?y", "/C"},
         help_screen(),
         0,
         {{"GEOLOC.DAT", kAbsent}}},
        {"question_mark_inside_a_name_is_a_wildcard",
         lin,
         {{"xay", kTwoBlocks}},
         {"x?y", "/C"},
         two_blocks_read_as("xay", {kCreateList}, kListWritten),
         0,
         {{"GEOLOC.DAT", kTwoBlocksTable}, {"COUNTRY.LST", "AU,CN\r\n"}}},
        // On Windows the two letters of a switch are taken wherever they stand.
        {"only_the_switch_letters_are_taken",
         win,
         {{"delegated-apnic-latest", kTwoBlocks}},
         {"/DEBUG"},
         crlf_lines({kBanner, "+ Debug mode enabled", kNotFound}),
         2,
         {{"GEOLOC.DAT", kAbsent}}},
        // Directories: "/" on both sides; "\" and a drive's ":" on Windows.
        {"backslash_separates_directories",
         win,
         {{"in/two.txt", kTwoBlocks}},
         {"in\\*"},
         two_blocks_read_as("two.txt"),
         0,
         {{"GEOLOC.DAT", kTwoBlocksTable}}},
        {"backslash_is_part_of_a_name",
         lin,
         {{"in/two.txt", kTwoBlocks}},
         {"in\\*"},
         crlf_lines({kBanner, kNotFound}),
         2,
         {{"GEOLOC.DAT", kAbsent}}},
        {"mask_ending_in_backslash_reads_the_directory",
         win,
         {{"in/two.txt", kTwoBlocks}, {"in/deeper/", ""}},
         {"IN\\"},
         two_blocks_read_as("two.txt"),
         0,
         {{"GEOLOC.DAT", kTwoBlocksTable}}},
        {"mask_ending_in_a_drive_reads_the_current_directory",
         win,
         {{"two.txt", kTwoBlocks}},
         {"z:"},
         two_blocks_read_as("two.txt"),
         0,
         {{"GEOLOC.DAT", kTwoBlocksTable}}},
        {"mask_ending_in_slash_reads_the_directory",
         lin,
         {{"in/two.txt", kTwoBlocks}},
         {"in/"},
         two_blocks_read_as("two.txt"),
         0,
         {{"GEOLOC.DAT", kTwoBlocksTable}}},
        {"mask_ending_in_slash_matches_nothing",
         win,
         {{"in/two.txt", kTwoBlocks}},
         {"in/"},
         crlf_lines({kBanner, kNotFound}),
         2,
         {{"GEOLOC.DAT", kAbsent}}},

        // On Windows a table in another letter case is the staging file
        // itself, which the run finds while it holds it and rewrites; on
        // Linux it is an input file like any other.
        {"staging_file_in_another_case_matched_by_the_mask",
         win,
         {{"geoloc.dat", kOldTable}, {"two.dat", kTwoBlocks}},
         {"*.DAT"},
         Transcript{.reading = {" + geoloc.dat   Found 0 address blocks", " + two.dat (ARIN format)",
                                "   Found 2 address blocks"},
                    .codes = 2,
                    .total = 2}
             .text(),
         0,
         {{"geoloc.dat", kTwoBlocksTable}, {"GEOLOC.DAT", kAbsent}}},
        {"table_in_another_case_is_another_file",
         lin,
         {{"geoloc.dat", kTwoBlocks}},
         {"*.DAT"},
         two_blocks_read_as("geoloc.dat"),
         0,
         {{"geoloc.dat", kTwoBlocks}, {"GEOLOC.DAT", kTwoBlocksTable}}},
    };
}

void check_side_case(const SideCase& c) {
    ScratchDirectory dir;
    for (const auto& [name, bytes] : c.files) {
        if (name.back() == '/')
            std::filesystem::create_directories(dir.at(name));
        else
            dir.write(name, bytes);
    }
    RunResult result = run_quarnel(dir.path(), c.arguments);
    EXPECT_EQ(mask_elapsed(result.console), c.console);
    EXPECT_EQ(result.exit_status, c.exit_status);
    for (const auto& [name, bytes] : c.after) expect_file(dir, name, bytes);
    // Nothing else is left behind, such as the run's claim on the directory.
    std::set<std::string> expected, left;
    for (const auto& [name, bytes] : c.files) expected.insert(name.substr(0, name.find('/')));
    for (const auto& [name, bytes] : c.after)
        if (bytes != kAbsent) expected.insert(name);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, expected);
}

class SideSpecific : public ::testing::TestWithParam<SideCase> {};
TEST_P(SideSpecific, Run) {
    if (!runs_here(GetParam().side)) GTEST_SKIP() << kOtherSide;
    check_side_case(GetParam());
}
INSTANTIATE_TEST_SUITE_P(E2E, SideSpecific, ::testing::ValuesIn(side_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Another Windows process that holds a file, or the claim on a directory,
// the way quarnel does, until it is let go. It reports the system's reason
// for refusing a second open, which is what quarnel must show.
class WindowsHolder {
public:
    WindowsHolder(const std::string& directory, const std::string& what) {
        std::string holder = holder_program();
        std::vector<std::string> command;
        if (const char* runner = std::getenv("QUARNEL_E2E_RUNNER"); runner != nullptr && *runner != '\0') {
            std::istringstream words(runner);
            for (std::string word; words >> word;) command.push_back(word);
        }
        command.push_back(holder);
        command.push_back(what);
        int to_child[2], from_child[2];
        if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(to_child[0], STDIN_FILENO);
            ::dup2(from_child[1], STDOUT_FILENO);
            ::close(to_child[0]);
            ::close(to_child[1]);
            ::close(from_child[0]);
            ::close(from_child[1]);
            if (::chdir(directory.c_str()) != 0) ::_exit(127);
            std::vector<char*> argv;
            for (std::string& word : command) argv.push_back(word.data());
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(to_child[0]);
        ::close(from_child[1]);
        release_ = to_child[1];
        // A run started while it holds must not keep the holder's input open.
        ::fcntl(release_, F_SETFD, FD_CLOEXEC);
        // "held " and the reason, once the file is open.
        std::string line;
        char c;
        while (::read(from_child[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(from_child[0]);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("held ", 0) == 0) {
            reason_ = line.substr(5);
        } else {
            ADD_FAILURE() << "the holder " << holder << " did not hold " << what << ": " << line;
        }
    }
    ~WindowsHolder() {
        if (release_ >= 0) ::close(release_);
        if (pid_ > 0) {
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    WindowsHolder(const WindowsHolder&) = delete;
    WindowsHolder& operator=(const WindowsHolder&) = delete;

    bool holding() const { return !reason_.empty(); }
    const std::string& reason() const { return reason_; }

private:
    // $QUARNEL_E2E_HOLDER, or the holder built beside the binary under test.
    static std::string holder_program() {
        if (const char* holder = std::getenv("QUARNEL_E2E_HOLDER")) return holder;
        const char* binary = std::getenv("QUARNEL_E2E_BINARY");
        std::filesystem::path base = binary != nullptr ? std::filesystem::path(binary).parent_path() : ".";
        return (base / "tests" / "quarnel_hold_file.exe").string();
    }

    pid_t pid_ = -1;
    int release_ = -1;
    std::string reason_;
};

TEST(E2EWindows, InputHeldByAnotherProcessIsAnErrorWithItsReason) {
    if (!runs_here(Side::windows_only)) GTEST_SKIP() << kOtherSide;
    ScratchDirectory dir;
    dir.write("delegated-a-latest", kTwoBlocks);
    dir.write("delegated-b-latest", "x|US|ipv4|3.0.0.0|256|0|allocated\n");
    dir.write("GEOLOC.DAT", kOldTable);
    WindowsHolder held(dir.path(), "delegated-b-latest");
    ASSERT_TRUE(held.holding());
    RunResult result = run_quarnel(dir.path(), {});
    // The order of the two files is the file system's.
    const std::string a = crlf_lines({" + delegated-a-latest (ARIN format)", "   Found 2 address blocks"});
    const std::string b = crlf_lines({" + delegated-b-latest   Error: " + held.reason()});
    const std::string before = crlf_lines({kBanner, "Reading..."});
    const std::string after = crlf_lines({"Error: GEOLOC.DAT kept unchanged (1 input file failed)."});
    EXPECT_TRUE(result.console == before + a + b + after || result.console == before + b + a + after) << result.console;
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(dir.read("GEOLOC.DAT"), kOldTable);
}

TEST(E2EWindows, TableHeldByAnotherProcessKeepsItsContent) {
    if (!runs_here(Side::windows_only)) GTEST_SKIP() << kOtherSide;
    ScratchDirectory dir;
    dir.write("delegated-a-latest", kTwoBlocks);
    dir.write("GEOLOC.DAT", kOldTable);
    WindowsHolder held(dir.path(), "GEOLOC.DAT");
    ASSERT_TRUE(held.holding());
    RunResult result = run_quarnel(dir.path(), {"/C"});
    // The table is written in full beside the held one, which then cannot be replaced.
    const std::string expected = two_blocks_read_as("delegated-a-latest", {kCreateList});
    const std::string written = expected.substr(0, expected.find("Writing GEOLOC.DAT file...\r\n") + 28);
    EXPECT_EQ(result.console.substr(0, written.size()), written);
    const std::string error = result.console.substr(std::min(written.size(), result.console.size()));
    EXPECT_TRUE(error.starts_with("Error: Cannot write GEOLOC.DAT (") && error.ends_with(").\r\n") &&
                error.find("\r\n") == error.size() - 2)
        << error;
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(dir.read("GEOLOC.DAT"), kOldTable);
    EXPECT_FALSE(dir.exists("COUNTRY.LST"));
    EXPECT_FALSE(dir.exists(".GEOLOC.DAT.tmp"));
    EXPECT_FALSE(dir.exists(".COUNTRY.LST.tmp"));
}

TEST(E2EWindows, SecondRunInTheSameDirectoryFailsAtOnce) {
    if (!runs_here(Side::windows_only)) GTEST_SKIP() << kOtherSide;
    ScratchDirectory dir;
    dir.write("delegated-a-latest", kTwoBlocks);
    WindowsHolder first_run(dir.path(), "/claim");
    ASSERT_TRUE(first_run.holding());
    RunResult result = run_quarnel(dir.path(), {});
    EXPECT_EQ(result.console, crlf_lines({kBanner, "Error: Cannot write GEOLOC.DAT (" + first_run.reason() + ")."}));
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_FALSE(dir.exists("GEOLOC.DAT"));
}

// With --wait the run tries again until the other run lets go, and a
// claim held past the wait fails the run as it would at once.
TEST(E2EWindows, WaitForAnotherRunsClaim) {
    if (!runs_here(Side::windows_only)) GTEST_SKIP() << kOtherSide;
    for (const bool released : {true, false}) {
        SCOPED_TRACE(released ? "released in time" : "held past the wait");
        ScratchDirectory dir;
        dir.write("delegated-a-latest", kTwoBlocks);
        auto first_run = std::make_unique<WindowsHolder>(dir.path(), "/claim");
        ASSERT_TRUE(first_run->holding());
        const std::string reason = first_run->reason();
        const BackgroundRun run = start_in_background(dir.path(), {"--wait", released ? "60" : "1"});
        if (released) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            first_run.reset();
        }
        const RunResult result = wait_for_background(run);
        first_run.reset();
        if (released) {
            EXPECT_EQ(result.exit_status, 0) << result.console;
            EXPECT_EQ(dir.read("GEOLOC.DAT"), kTwoBlocksTable);
        } else {
            EXPECT_EQ(result.console, crlf_lines({kBanner, "Error: Cannot write GEOLOC.DAT (" + reason + ")."}));
            EXPECT_EQ(result.exit_status, 2);
            EXPECT_FALSE(dir.exists("GEOLOC.DAT"));
        }
    }
}

}  // namespace
}  // namespace quarnel::e2e
