// The options for runs nobody watches: quiet runs and warnings on standard
// error, the output directory, waiting for another run, dry runs, the
// thread count and the end of the options. On both systems, where the
// Windows command text takes the same words.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "e2e/harness.h"

namespace quarnel::e2e {
namespace {

// Presence of the variable alone decides, so even an empty value selects Windows. The answer picks
// expected texts while the cases are built and skips tests while they run.
bool on_windows() {
    return std::getenv("QUARNEL_E2E_WINDOWS") != nullptr;
}

const std::string kA = "apnic|AU|ipv4|1.0.0.0|256|20110811|assigned\napnic|CN|ipv4|1.0.2.0|512|20110414|allocated\n";
// The exact bytes a successful run leaves for kA: a header of the codes, then one range a line.
// Lines are parted by CRLF and the last one has no line end, so a trailing newline would fail the
// comparison.
const std::string kATable = "# AU,CN\r\n1.0.0.0|1.0.0.255|AU\r\n1.0.2.0|1.0.3.255|CN";
const std::vector<std::string> kReadA = {" + delegated-a-latest (ARIN format)", "   Found 2 address blocks"};
// Kept without a prefix because the two streams frame it differently: the console shows it after "
// + ", standard error after "warning: " and the name of the list.
const std::string kOutdated = "Outdated information found! Use the /C command line switch to update.";
// The count is part of the text, so this fits cases in which exactly one input fails.
const std::string kKept = "Error: GEOLOC.DAT kept unchanged (1 input file failed).";

using Files = std::vector<std::pair<std::string, std::string>>;

// One run and everything it must leave behind. The cases fill the fields by position, so a new
// field belongs at the end with a default; put elsewhere it would shift the values of the cases
// below.
struct OptionCase {
    const char* name;
    Files files;  // beside delegated-a-latest and the old GEOLOC.DAT
    // With no mask among the words the run still reads delegated-a-latest, which is why cases with
    // options alone expect kATable.
    std::vector<std::string> words;
    std::string console;  // standard output, exact, elapsed time masked
    std::string errors;   // standard error
    int exit_status;
    std::string geoloc;  // GEOLOC.DAT afterwards (kOldTable: kept)
    // Both streams go to one file, so `console` must then hold the error lines too and `errors` is
    // not compared. A case that needs just `several_masks` has to spell out false here to reach
    // it.
    bool errors_into_output = false;
    bool several_masks = false;  // Linux only: the Windows command text is one mask
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OptionCase. Without it a failing case would be described by a dump of its bytes.
void PrintTo(const OptionCase& c, std::ostream* os) {
    *os << c.name;
}

// Standard error lines end in a bare LF, unlike the CRLF of the console text. For example {"a",
// "b"} gives "quarnel: a\nquarnel: b\n", and an empty list gives an empty string.
std::string on_error(std::initializer_list<std::string_view> lines) {
    std::string text;
    for (std::string_view line : lines) text += "quarnel: " + std::string(line) + "\n";
    return text;
}

// The exit statuses follow one pattern through the table: 0 for success, with or without warnings
// or for the help screen, 1 for a command line that is refused, 2 for input that is missing or
// failed. With 1 or 2 the old table is expected to survive.
std::vector<OptionCase> quiet_cases() {
    const std::string read_a = Transcript{.reading = kReadA, .codes = 2, .total = 2}.text();
    // What the console shows when the list beside the table is stale. The check is reported after
    // the table is written, so the run still ends with the new table and status 0.
    const std::string warned =
        Transcript{
            .reading = kReadA, .codes = 2, .after_writing = {"Checking COUNTRY.LST ...", " + " + kOutdated}, .total = 2}
            .text();
    // The list names AU alone while kA yields AU and CN, and that difference is what sets off the
    // outdated warning.
    const Files stale_list = {{"COUNTRY.LST", "AU\r\n"}};
    return {
        // Warnings are copied to standard error as errors are, unless it goes with standard output.
        {"warning_copied_to_standard_error",
         stale_list,
         {},
         warned,
         on_error({"warning: COUNTRY.LST: " + kOutdated}),
         0,
         kATable},
        {"warning_not_copied_where_standard_error_is_standard_output", stale_list, {}, warned, "", 0, kATable, true},
        {"quiet_success", {}, {"-q"}, "", "", 0, kATable},
        {"quiet_long_word", {}, {"--quiet", "/D"}, "", "", 0, kATable},
        {"quiet_warning", stale_list, {"-q"}, "", on_error({"warning: COUNTRY.LST: " + kOutdated}), 0, kATable},
        {"quiet_failed_input",
         {},
         {"-q", "delegated-a-latest", "delegated-z-latest"},
         "",
         on_error({"delegated-z-latest: No matching file", kKept}),
         2,
         kOldTable,
         false,
         true},
        {"quiet_no_input",
         {},
         {"nothing-*", "--quiet"},
         "",
         on_error({on_windows() ? "NOTHING-*: input file not found" : "nothing-*: input file not found"}),
         2,
         kOldTable},
        {"quiet_same_name",
         {},
         {"-q", "geoloc.dat"},
         "",
         on_error({"Error: Input file and output file can not be the same name."}),
         1,
         kOldTable},
        {"quiet_bad_value",
         {},
         {"-q", "--threads", "0"},
         "",
         on_error({"Error: Bad value \"0\" for --threads (a whole number from 1 to 256). Use /? for help."}),
         1,
         kOldTable},
        // Where standard error is standard output, a quiet run still tells what went wrong, once.
        {"quiet_errors_into_output",
         stale_list,
         {"-q", "delegated-a-latest", "delegated-z-latest"},
         on_error({"delegated-z-latest: No matching file", kKept}),
         on_error({"delegated-z-latest: No matching file", kKept}),
         2,
         kOldTable,
         true,
         true},
        {"quiet_warning_into_output",
         stale_list,
         {"-q"},
         on_error({"warning: COUNTRY.LST: " + kOutdated}),
         on_error({"warning: COUNTRY.LST: " + kOutdated}),
         0,
         kATable,
         true},
        // A help word asks for the help screen, quiet or not.
        {"quiet_help", {}, {"-q", "--help"}, help_screen(), "", 0, kOldTable},
        // The threads asked for share the work; the output is the same.
        {"threads", {}, {"--threads", "3"}, read_a, "", 0, kATable},
        {"threads_after_equals", {}, {"--threads=1"}, read_a, "", 0, kATable},
        {"threads_missing_value",
         {},
         {"delegated-a-latest", "--threads"},
         crlf_lines({kBanner, "Error: Option --threads needs a value (N). Use /? for help."}),
         on_error({"Error: Option --threads needs a value (N). Use /? for help."}),
         1,
         kOldTable},
        // After "--" every word is a mask.
        {"end_of_options",
         {{"-q", kA}},
         {"--", "-q"},
         Transcript{.reading = {" + -q (ARIN format)", "   Found 2 address blocks"}, .codes = 2, .total = 2}.text(),
         "",
         0,
         kATable},
    };
}

// Empty, as each run builds its own directory; the class just carries the parameter and gives the
// tests their suite name.
class Options : public ::testing::TestWithParam<OptionCase> {};

// Each case runs the program once in a fresh directory and then checks console, standard error,
// exit status and table. The checks are EXPECTs, so one mismatch does not hide the others.
TEST_P(Options, Run) {
    const OptionCase& c = GetParam();
    if (on_windows() && c.errors_into_output) GTEST_SKIP() << "one file for both streams";
    if (on_windows() && c.several_masks) GTEST_SKIP() << "several masks";
    ScratchDirectory dir;
    dir.write("delegated-a-latest", kA);
    // An old table is there before every run, so a case can tell "kept" from "replaced": its bytes
    // afterwards are either kOldTable or the new ones.
    dir.write("GEOLOC.DAT", kOldTable);
    for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
    RunResult result =
        c.errors_into_output ? run_quarnel_errors_into_output(dir.path(), c.words) : run_quarnel(dir.path(), c.words);
    // The elapsed time differs from run to run, so it is masked before the otherwise exact
    // comparison.
    EXPECT_EQ(mask_elapsed(result.console), c.console);
    // With a shared file there is no separate error text to compare; the console check above has
    // already covered those lines.
    if (!c.errors_into_output) {
        EXPECT_EQ(result.errors, c.errors);
    }
    EXPECT_EQ(result.exit_status, c.exit_status);
    expect_file(dir, "GEOLOC.DAT", c.geoloc);
}

// The case name becomes the last part of the test name, as in Quiet/Options.Run/quiet_success.
// GoogleTest accepts letters, digits and underscores there and needs the names to be unique.
INSTANTIATE_TEST_SUITE_P(Quiet, Options, ::testing::ValuesIn(quiet_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The path of `name` in the directory "out" as the run names it.
std::string in_out(const std::string& name) {
    // Just the expected messages need this. The words given to the run keep "out" and "out/" on
    // both systems, while the messages are expected with the system's own separator.
    return (on_windows() ? "out\\" : "out/") + name;
}

const std::vector<std::string> kListWritten = {"Writing COUNTRY.LST ...",
                                               " + This file holds the master country code list.",
                                               " + You can use this list in your DENYZONE.CTL file."};

// Like OptionCase, but for runs where it matters which directory a file ends up in, so it names
// several files to check afterwards. It is filled by position too, with the rarely used flags
// last.
struct PlaceCase {
    const char* name;
    // A name ending in "/" asks for a directory instead of a file and its bytes are ignored.
    // "out/GEOLOC.DAT/" thus puts a directory where the table should go.
    Files files;  // beside delegated-a-latest, the old GEOLOC.DAT and the directory out/
    // A relative target is resolved from the link's own directory: "../shared/T.DAT" at
    // out/GEOLOC.DAT leads to shared/T.DAT in the scratch directory.
    std::vector<std::pair<std::string, std::string>> links;  // link -> target (Linux only)
    std::vector<std::string> words;
    std::string console;  // standard output, exact, elapsed time masked
    std::string errors;   // standard error
    int exit_status;
    Files after;                 // files afterwards (kAbsent: none)
    // Stricter than `after`: a file that appears, vanishes or changes anywhere in the directory
    // fails the case, even one that `after` does not mention.
    bool unchanged = false;      // the whole directory keeps its bytes (a dry run)
    bool several_masks = false;  // Linux only: the Windows command text is one mask
};

void PrintTo(const PlaceCase& c, std::ostream* os) {
    *os << c.name;
}

// Binary mode keeps CRLF as it is on Windows, where text mode would turn it into LF. A file that
// cannot be opened yields an empty string.
std::string bytes_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Every file, directory and link under `root`, with its bytes or its target.
std::map<std::string, std::string> snapshot(const std::string& root) {
    namespace fs = std::filesystem;
    // Sorted by name, so two snapshots compare equal whatever order the file system lists the
    // entries in.
    std::map<std::string, std::string> seen;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).generic_string();
        // Links must be asked for first: is_directory() follows a link, so a link to a directory
        // would otherwise be recorded as a directory and its target lost. The iterator does not
        // descend through such links by default.
        if (entry.is_symlink())
            seen[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            seen[name] = "(directory)";
        else
            seen[name] = bytes_of(entry.path());
    }
    return seen;
}

// Expected texts are built once here and shared, since a dry run must print what a real run prints
// and then one line more.
std::vector<PlaceCase> place_cases() {
    const std::string read_a = Transcript{.reading = kReadA, .codes = 2, .total = 2}.text();
    const std::string read_a_list = Transcript{.switches = {"+ Create country code file (COUNTRY.LST)"},
                                               .reading = kReadA,
                                               .codes = 2,
                                               .after_writing = kListWritten,
                                               .total = 2}
                                        .text();
    // The usual transcript comes first and unchanged; the extra line is the sole difference from a
    // run that writes.
    const std::string dry = read_a + "Dry run: nothing was written.\r\n";
    const std::string same_name = "Error: Input file and output file can not be the same name.";
    // The system's words (under Wine, Wine's).
    const std::string kNoDirectory = on_windows() ? "Error: Cannot write none\\GEOLOC.DAT (Path not found)."
                                                  : "Error: Cannot write none/GEOLOC.DAT (No such file or directory).";
    return {
        // The tables go to the output directory; the current one keeps its own.
        {"output_directory",
         {},
         {},
         {"-o", "out", "/C"},
         read_a_list,
         "",
         0,
         {{"out/GEOLOC.DAT", kATable},
          {"out/COUNTRY.LST", "AU,CN\r\n"},
          {"GEOLOC.DAT", kOldTable},
          {"COUNTRY.LST", kAbsent}}},
        {"output_directory_long_word",
         {{"out/GEOLOC.DAT", kOldTable}},
         {},
         {"--output=out/"},
         read_a,
         "",
         0,
         {{"out/GEOLOC.DAT", kATable}, {"GEOLOC.DAT", kOldTable}}},
        {"output_directory_list_checked_there",
         {{"out/COUNTRY.LST", "AU\r\n"}, {"COUNTRY.LST", "AU,CN\r\n"}},
         {},
         {"-o", "out"},
         Transcript{.reading = kReadA,
                    .codes = 2,
                    .after_writing = {"Checking COUNTRY.LST ...", " + " + kOutdated},
                    .total = 2}
             .text(),
         on_error({"warning: " + in_out("COUNTRY.LST") + ": " + kOutdated}),
         0,
         {{"out/GEOLOC.DAT", kATable}, {"out/COUNTRY.LST", "AU\r\n"}}},
        {"output_directory_missing",
         {},
         {},
         {"-o", "none"},
         crlf_lines({kBanner, kNoDirectory}),
         on_error({kNoDirectory}),
         2,
         {{"GEOLOC.DAT", kOldTable}, {"none", kAbsent}}},
        {"output_missing_value",
         {},
         {},
         {"-o"},
         crlf_lines({kBanner, "Error: Option --output needs a value (DIR). Use /? for help."}),
         on_error({"Error: Option --output needs a value (DIR). Use /? for help."}),
         1,
         {{"GEOLOC.DAT", kOldTable}}},
        // The same-name check follows the output directory.
        {"same_name_in_the_output_directory",
         {{"out/GEOLOC.DAT", kOldTable}},
         {},
         {"-o", "out", "out/geoloc.dat"},
         crlf_lines({kBanner, same_name}),
         on_error({same_name}),
         1,
         {{"out/GEOLOC.DAT", kOldTable}}},
        {"same_name_before_the_table_exists",
         {},
         {},
         {"-o", "out", "out/GEOLOC.DAT"},
         crlf_lines({kBanner, same_name}),
         on_error({same_name}),
         1,
         {{"out/GEOLOC.DAT", kAbsent}}},
        {"output_table_matched_by_a_wildcard_is_not_read",
         {{"out/GEOLOC.DAT", kOldTable}, {"out/delegated-a-latest", kA}},
         {},
         {"-o", "out", "out/*"},
         Transcript{.reading = {" + delegated-a-latest (ARIN format)", "   Found 2 address blocks",
                                " + GEOLOC.DAT   Found 0 address blocks"},
                    .codes = 2,
                    .total = 2}
             .text(),
         "",
         0,
         {{"out/GEOLOC.DAT", kATable}}},
        // A link: its final target is replaced, the link stays.
        {"output_table_is_a_link",
         {{"shared/T.DAT", kOldTable}},
         {{"out/GEOLOC.DAT", "../shared/T.DAT"}},
         {"-o", "out"},
         read_a,
         "",
         0,
         {{"shared/T.DAT", kATable}}},
        {"output_directory_is_a_link",
         {{"real/GEOLOC.DAT", kOldTable}},
         {{"linked", "real"}},
         {"-o", "linked", "/C"},
         read_a_list,
         "",
         0,
         {{"real/GEOLOC.DAT", kATable}, {"real/COUNTRY.LST", "AU,CN\r\n"}}},
        // A dry run reads and checks everything and changes nothing, with the status a run would have.
        {"dry_run", {{".GEOLOC.DAT.tmp", "a killed run's new table"}}, {}, {"--dry-run"}, dry, "", 0, {}, true},
        {"dry_run_with_list",
         {},
         {},
         {"--dry-run", "/C"},
         read_a_list + "Dry run: nothing was written.\r\n",
         "",
         0,
         {{"COUNTRY.LST", kAbsent}},
         true},
        {"dry_run_into_the_output_directory", {}, {}, {"--dry-run", "-o", "out"}, dry, "", 0, {}, true},
        {"dry_run_warns_as_a_run_does",
         {{"COUNTRY.LST", "AU\r\n"}},
         {},
         {"--dry-run"},
         Transcript{.reading = kReadA,
                    .codes = 2,
                    .after_writing = {"Checking COUNTRY.LST ...", " + " + kOutdated},
                    .total = 2}
                 .text() +
             "Dry run: nothing was written.\r\n",
         on_error({"warning: COUNTRY.LST: " + kOutdated}),
         0,
         {},
         true},
        {"dry_run_failed_input",
         {},
         {},
         {"--dry-run", "delegated-a-latest", "delegated-z"},
         crlf_lines({kBanner, "Reading...", kReadA[0], kReadA[1], " + delegated-z   Error: No matching file", kKept}),
         on_error({"delegated-z: No matching file", kKept}),
         2,
         {},
         true,
         true},
        {"dry_run_table_that_cannot_be_written",
         {{"out/GEOLOC.DAT/", ""}},
         {},
         {"--dry-run", "-o", "out"},
         crlf_lines({kBanner, "Error: Cannot write " + in_out("GEOLOC.DAT") + " (Is a directory)."}),
         on_error({"Error: Cannot write " + in_out("GEOLOC.DAT") + " (Is a directory)."}),
         2,
         {},
         true},
    };
}

class Places : public ::testing::TestWithParam<PlaceCase> {};

// The order of the setup matters: directory, files, links, then the snapshot, then the run. The
// snapshot has to see the finished setup, or the setup itself would count as a change.
TEST_P(Places, Run) {
    const PlaceCase& c = GetParam();
    if (on_windows() && !c.links.empty()) GTEST_SKIP() << "links";
    if (on_windows() && c.several_masks) GTEST_SKIP() << "several masks";
    ScratchDirectory dir;
    dir.write("delegated-a-latest", kA);
    dir.write("GEOLOC.DAT", kOldTable);
    // Made for every case, so "-o out" finds its directory. The case for a missing directory
    // therefore uses another name, "none".
    std::filesystem::create_directory(dir.at("out"));
    for (const auto& [name, bytes] : c.files) {
        // create_directories also makes missing parents. back() needs a name that is not empty, so
        // every entry in `files` must have one.
        if (name.back() == '/')
            std::filesystem::create_directories(dir.at(name));
        else
            dir.write(name, bytes);
    }
    // The first value of the pair is the link and the second its target, while create_symlink
    // takes the target first.
    for (const auto& [link, target] : c.links) std::filesystem::create_symlink(target, dir.at(link));
    const std::map<std::string, std::string> before = snapshot(dir.path());
    RunResult result = run_quarnel(dir.path(), c.words);
    EXPECT_EQ(mask_elapsed(result.console), c.console);
    EXPECT_EQ(result.errors, c.errors);
    EXPECT_EQ(result.exit_status, c.exit_status);
    // Looks just at the files the case lists; kAbsent as the bytes asks that the file not be
    // there.
    for (const auto& [name, bytes] : c.after) expect_file(dir, name, bytes);
    if (c.unchanged) {
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Output, Places, ::testing::ValuesIn(place_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarnel::e2e

namespace quarnel::e2e {
namespace {

// The claim another run holds on a directory, as a run takes it on Linux.
class HeldDirectory {
public:
    // Not handed on to the run started while it is held, which would keep it held.
    explicit HeldDirectory(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        // LOCK_NB makes a claim that cannot be had fail at once instead of hanging the test.
        // ADD_FAILURE records it and goes on, because a constructor cannot return early through an
        // ASSERT.
        if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) ADD_FAILURE() << "cannot hold " << path;
    }
    ~HeldDirectory() { release(); }
    // Closing the descriptor drops the flock, as no other descriptor shares it. Setting fd_ to -1
    // makes a further call do nothing, so a test may release early and the destructor may still
    // run.
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    // The open directory that carries the lock, or -1 once released or if opening failed.
    int fd_;
};

// Expected word for word on both streams, and the same whether the run waited in vain or did not
// wait at all.
const std::string kClaimed = "Error: Cannot write GEOLOC.DAT (another quarnel run is writing in this directory).";

// --wait against another run's claim: released in time, the run goes on
// once it is; held past the wait, the run fails as it does at once without
// --wait, the old table kept.
TEST(Wait, ForAClaimReleasedInTimeAndNot) {
    if (on_windows()) GTEST_SKIP() << "flock is the Linux form of holding a directory";
    // The first case must end with the new table; the other two must fail alike, which shows that
    // an expired wait changes nothing but the time it takes.
    const struct {
        const char* name;
        std::vector<std::string> words;
        int release_after_ms;  // -1: held to the end
        int exit_status;
    } cases[] = {
        {"released_in_time", {"--wait", "30"}, 700, 0},
        {"held_past_the_wait", {"--wait", "1"}, -1, 2},
        {"no_wait", {}, -1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory dir;
        dir.write("delegated-a-latest", kA);
        dir.write("GEOLOC.DAT", kOldTable);
        // Taken before the run starts, so the run cannot claim the directory first.
        HeldDirectory other_run(dir.path());
        // Started in the background because this thread must stay free to drop the claim while the
        // run is waiting for it.
        const BackgroundRun run = start_in_background(dir.path(), c.words);
        if (c.release_after_ms >= 0) {
            // The pause gives the run time to start and meet the claim. Released at once, the
            // claim might be gone before the run looked, and the wait would not be tested.
            std::this_thread::sleep_for(std::chrono::milliseconds(c.release_after_ms));
            other_run.release();
        }
        const RunResult result = wait_for_background(run);
        // Does nothing where the claim was already released; in the other cases it ends the claim
        // now that the run is over.
        other_run.release();
        EXPECT_EQ(result.exit_status, c.exit_status);
        if (c.exit_status == 0) {
            const std::string expected = Transcript{.reading = kReadA, .codes = 2, .total = 2}.text();
            EXPECT_EQ(mask_elapsed(result.console), expected);
            EXPECT_EQ(dir.read("GEOLOC.DAT"), kATable);
        } else {
            // No "Reading..." line is expected after the banner: the claim is refused before any
            // input is reported.
            EXPECT_EQ(result.console, crlf_lines({kBanner, kClaimed}));
            EXPECT_EQ(result.errors, on_error({kClaimed}));
            EXPECT_EQ(dir.read("GEOLOC.DAT"), kOldTable);
        }
    }
}

// A dry run warns of a hard-linked table as a run does, and --strict fails it the same way.
TEST(DryRun, WarnsOfAHardLinkedTableAsARunDoes) {
    if (on_windows()) GTEST_SKIP() << "link(2) makes the hard link";
    const std::string warning = "GEOLOC.DAT has 2 links; the other names keep the old table";
    for (const bool strict : {false, true}) {
        SCOPED_TRACE(strict ? "--strict" : "no --strict");
        ScratchDirectory dir;
        dir.write("delegated-a-latest", kA);
        dir.write("GEOLOC.DAT", kOldTable);
        // Gives the table its second name, and so the "2 links" of the warning. An ASSERT, since
        // without the link the rest of the test would have nothing to show.
        ASSERT_EQ(::link(dir.at("GEOLOC.DAT").c_str(), dir.at("other.dat").c_str()), 0);
        // Taken after the link is made, so other.dat is covered by the comparison at the end as
        // well.
        const std::map<std::string, std::string> before = snapshot(dir.path());
        std::vector<std::string> words = {"--dry-run"};
        if (strict) words.emplace_back("--strict");
        const RunResult result = run_quarnel(dir.path(), words);
        const std::string kept = "Error: GEOLOC.DAT kept unchanged (1 warning under --strict).";
        // Starts as the plain transcript, which is then cut at " * Found a total" to put the
        // warning in front of that line. The marker must occur in the text: if find() came back
        // empty-handed, the second substr() below would throw.
        std::string expected = Transcript{.reading = kReadA, .codes = 2, .total = 2}.text();
        // Under --strict the text ends at the cut: the warning and the "kept unchanged" error take
        // the place of the total, and no dry run line follows.
        if (strict) {
            expected =
                expected.substr(0, expected.find(" * Found a total")) + "Warning: " + warning + "\r\n" + kept + "\r\n";
        } else {
            expected = expected.substr(0, expected.find(" * Found a total")) + "Warning: " + warning + "\r\n" +
                       expected.substr(expected.find(" * Found a total")) + "Dry run: nothing was written.\r\n";
        }
        EXPECT_EQ(mask_elapsed(result.console), expected);
        // The console says "Warning:" and standard error "quarnel: warning:". The error about the
        // kept table is added just under --strict.
        EXPECT_EQ(result.errors, strict ? on_error({"warning: " + warning, kept}) : on_error({"warning: " + warning}));
        EXPECT_EQ(result.exit_status, strict ? 2 : 0);
        // Holds for both rounds: the strict one fails with status 2 and the other succeeds, yet
        // neither may touch a name or a byte.
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

// A dry run takes no claim: it reads beside a run that writes.
TEST(Wait, ADryRunGoesOnBesideARunThatWrites) {
    if (on_windows()) GTEST_SKIP() << "flock is the Linux form of holding a directory";
    ScratchDirectory dir;
    // No old table is written here, so a GEOLOC.DAT found at the end could come from nothing but
    // the run.
    dir.write("delegated-a-latest", kA);
    // Held until the test ends, without --wait among the words. A run that writes would fail here
    // with status 2, as the no_wait case above does, so status 0 shows that the claim was not
    // needed.
    HeldDirectory other_run(dir.path());
    const RunResult result = run_quarnel(dir.path(), {"--dry-run"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_FALSE(dir.exists("GEOLOC.DAT"));
}

}  // namespace
}  // namespace quarnel::e2e
