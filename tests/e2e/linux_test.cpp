// The command line on Linux: the words as the shell passed them. Switch
// words in both forms, help words, unknown options, masks with "/" in them,
// several masks. Skipped when the binary under test is the Windows one.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "e2e/harness.h"

namespace quarnel::e2e {
namespace {

bool on_windows() {
    return std::getenv("QUARNEL_E2E_WINDOWS") != nullptr;
}

const std::string kA = "apnic|AU|ipv4|1.0.0.0|256|20110811|assigned\napnic|CN|ipv4|1.0.2.0|512|20110414|allocated\n";
const std::string kB = "arin|US|ipv4|3.0.0.0|256|19880220|allocated\n";
const std::string kATable = "# AU,CN\r\n1.0.0.0|1.0.0.255|AU\r\n1.0.2.0|1.0.3.255|CN";
const std::string kABTable = "# AU,CN,US\r\n1.0.0.0|1.0.0.255|AU\r\n1.0.2.0|1.0.3.255|CN\r\n3.0.0.0|3.0.0.255|US";
const std::vector<std::string> kReadA = {" + delegated-a-latest (ARIN format)", "   Found 2 address blocks"};
const std::vector<std::string> kReadB = {" + delegated-b-latest (ARIN format)", "   Found 1 address block"};
const std::string kCreateList = "+ Create country code file (COUNTRY.LST)";
const std::string kNoComment = "+ Building old beta format GEOLOC.DAT";
const std::vector<std::string> kListWritten = {"Writing COUNTRY.LST ...",
                                               " + This file holds the master country code list.",
                                               " + You can use this list in your DENYZONE.CTL file."};

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

using Files = std::vector<std::pair<std::string, std::string>>;

struct WordsCase {
    const char* name;
    std::vector<std::string> words;  // "@DIR@" stands for the scratch directory's absolute path
    std::string console;             // exact, elapsed time masked
    int exit_status;
    std::string geoloc;   // GEOLOC.DAT afterwards (kOldTable: kept)
    std::string country;  // COUNTRY.LST afterwards
    std::string errors;   // standard error
};

void PrintTo(const WordsCase& c, std::ostream* os) {
    *os << c.name;
}

std::string on_error(std::initializer_list<std::string_view> lines) {
    std::string text;
    for (std::string_view line : lines) text += "quarnel: " + std::string(line) + "\n";
    return text;
}

std::vector<WordsCase> words_cases() {
    const std::string switched = Transcript{.switches = {kCreateList, kNoComment},
                                            .reading = kReadA,
                                            .codes = 2,
                                            .after_writing = kListWritten,
                                            .total = 2}
                                     .text();
    const std::string no_comment_a = "1.0.0.0|1.0.0.255|AU\r\n1.0.2.0|1.0.3.255|CN";
    const std::string only_a = Transcript{.reading = kReadA, .codes = 2, .total = 2}.text();
    const std::string same_name = "Error: Input file and output file can not be the same name.";
    // clang-format off
    return {
        // Switch words in both forms, once each, in any order and case.
        {"slash_switch_word", {"/c/x", "delegated-a-latest"}, switched, 0, no_comment_a, "AU,CN\r\n"},
        {"dash_switch_word", {"delegated-a-latest", "-CX"}, switched, 0, no_comment_a, "AU,CN\r\n"},
        {"both_forms_mixed_once_each", {"-x", "/C", "-c", "delegated-a-latest", "/X/c"}, switched, 0,
         no_comment_a, "AU,CN\r\n"},
        // Help words win over everything.
        {"dash_h", {"-h"}, help_screen(), 0, kOldTable, kAbsent},
        {"dash_dash_help_beside_an_unknown_option", {"--bogus", "--help"}, help_screen(), 0, kOldTable, kAbsent},
        {"question_mark_word", {"delegated-a-latest", "?"}, help_screen(), 0, kOldTable, kAbsent},
        {"dash_question_mark", {"-c", "-?"}, help_screen(), 0, kOldTable, kAbsent},
        // Any other word holding "?" is a mask, "?" one character of it.
        {"question_marks_in_masks", {"d?legated-a-lates?", "delegated-?-latest"},
         Transcript{.reading = joined(kReadA, kReadB), .codes = 3, .total = 3}.text(), 0, kABTable, kAbsent},
        // Unknown options: refused before any switch message or any file.
        {"capital_h_is_unknown", {"-H"}, crlf_lines({kBanner, "Error: Unknown option -H. Use /? for help."}), 1,
         kOldTable, kAbsent, on_error({"Error: Unknown option -H. Use /? for help."})},
        {"unknown_option_before_anything_is_read", {"/C", "delegated-a-latest", "--verbose"},
         crlf_lines({kBanner, "Error: Unknown option --verbose. Use /? for help."}), 1, kOldTable, kAbsent,
         on_error({"Error: Unknown option --verbose. Use /? for help."})},
        // A "/" inside a mask is a directory separator.
        {"path_with_slash_d_and_slash_c", {"data/cache/delegated-*"}, only_a, 0, kATable, kAbsent},
        {"absolute_path", {"@DIR@/data/cache/delegated-a-latest", "/c"},
         Transcript{.switches = {kCreateList}, .reading = kReadA, .codes = 2, .after_writing = kListWritten, .total = 2}.text(), 0, kATable, "AU,CN\r\n"},
        {"slash_word_that_is_no_switch_word_is_a_path", {"/DEBUG"}, crlf_lines({kBanner, kNotFound}), 2, kOldTable,
         kAbsent, on_error({"/DEBUG: input file not found"})},
        // Several masks, in order, each file once.
        {"several_masks_in_order", {"delegated-b-latest", "delegated-a-latest"},
         Transcript{.reading = joined(kReadB, kReadA), .codes = 3, .total = 3}.text(), 0, kABTable, kAbsent},
        {"file_matched_twice_is_read_at_its_first_place", {"delegated-b-latest", "DELEGATED-*-LATEST", "*-b-*"},
         Transcript{.reading = joined(kReadB, kReadA), .codes = 3, .total = 3}.text(), 0, kABTable, kAbsent},
        {"empty_words_are_left_out", {"", "  ", "delegated-a-latest"}, only_a, 0, kATable, kAbsent},
        // A mask that matches nothing beside one that matches: an input that failed.
        {"mask_matching_nothing_beside_one_that_matches", {"delegated-lacnic-latest", "delegated-a-latest", "-c"},
         crlf_lines({kBanner, kCreateList, "Reading...", " + delegated-lacnic-latest   Error: No matching file",
                     kReadA[0], kReadA[1], "Error: GEOLOC.DAT kept unchanged (1 input file failed)."}),
         2, kOldTable, kAbsent,
         on_error({"delegated-lacnic-latest: No matching file", "Error: GEOLOC.DAT kept unchanged (1 input file failed)."})},
        {"masks_matching_nothing_are_counted", {"x-*", "delegated-b-latest", "y-*", "z"},
         crlf_lines({kBanner, "Reading...", " + x-*   Error: No matching file", kReadB[0], kReadB[1],
                     " + y-*   Error: No matching file", " + z   Error: No matching file",
                     "Error: GEOLOC.DAT kept unchanged (3 input files failed)."}),
         2, kOldTable, kAbsent,
         on_error({"x-*: No matching file", "y-*: No matching file", "z: No matching file",
                   "Error: GEOLOC.DAT kept unchanged (3 input files failed)."})},
        {"no_mask_matches", {"delegated-lacnic-latest", "other-*"}, crlf_lines({kBanner, kNotFound}), 2, kOldTable,
         kAbsent, on_error({"delegated-lacnic-latest: input file not found", "other-*: input file not found"})},
        // The same-name check on every mask word.
        {"same_name_as_a_later_mask", {"delegated-a-latest", "-c", "geoloc.dat"},
         crlf_lines({kBanner, kCreateList, same_name}), 1, kOldTable, kAbsent, on_error({same_name})},
        {"same_name_through_a_path", {"delegated-a-latest", "@DIR@/GEOLOC.DAT"}, crlf_lines({kBanner, same_name}), 1,
         kOldTable, kAbsent, on_error({same_name})},
    };
    // clang-format on
}

class LinuxWords : public ::testing::TestWithParam<WordsCase> {};

TEST_P(LinuxWords, Run) {
    if (on_windows()) GTEST_SKIP() << "the words of a Linux shell";
    const WordsCase& c = GetParam();
    ScratchDirectory dir;
    dir.write("delegated-a-latest", kA);
    dir.write("delegated-b-latest", kB);
    dir.write("data/cache/delegated-a-latest", kA);
    dir.write("GEOLOC.DAT", kOldTable);
    std::vector<std::string> words = c.words;
    for (std::string& word : words)
        if (word.rfind("@DIR@", 0) == 0) word.replace(0, 5, dir.path());
    RunResult result = run_quarnel(dir.path(), words);
    EXPECT_EQ(mask_elapsed(result.console), c.console);
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(result.errors, c.errors);
    expect_file(dir, "GEOLOC.DAT", c.geoloc);
    expect_file(dir, "COUNTRY.LST", c.country);
}

INSTANTIATE_TEST_SUITE_P(E2E, LinuxWords, ::testing::ValuesIn(words_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quarnel::e2e

namespace quarnel::e2e {
namespace {

// A registry file of about 5 MiB, large enough to be read in pieces on
// several threads, with its version and summary lines.
// A registry file of 120,000 records, from `first`.0.0.0 on.
std::string large_registry_file(int first = 1) {
    constexpr int kRecords = 120000;
    std::string records;
    const char* codes[] = {"US", "de", "FR", "JP", "BR"};
    for (int k = 0; k < kRecords; ++k)
        records += "reg|" + std::string(codes[k % 5]) + "|ipv4|" + std::to_string(first + k / 4096) + "." +
                   std::to_string(k / 16 % 256) + "." + std::to_string(k % 16 * 16) + ".0|" +
                   std::to_string(k % 7 == 0 ? 4096 : 256) + "|20100101|allocated|" + std::string(6, 'x') + "\n";
    return "# generated\n2|reg|20141201|" + std::to_string(kRecords) + "|19830101|20141130|+0000\nreg|*|ipv4|*|" +
           std::to_string(kRecords) + "|summary\n" + records;
}

// Reading a large file in pieces on several threads gives what reading it
// on one processor gives, line by line: the console, the files and the
// status, also when the pieces send the file back to be read line by line.
TEST(E2ELinux, LargeFilesReadInPiecesGiveWhatOneProcessorGives) {
    if (on_windows()) GTEST_SKIP() << "the Windows build reads one file at a time";
    const std::string file = large_registry_file();
    const std::string md5 = "delegated-big-latest.md5";
    const struct {
        const char* name;
        Files files;
        std::vector<std::string> arguments;
        bool checksum = false;  // with a checksum file that agrees, made by md5sum
    } cases[] = {
        {"whole", {{"delegated-big-latest", file}}, {}},
        {"checksum that agrees", {{"delegated-big-latest", file}, {"delegated-small-latest", kA}}, {}, true},
        {"checksum that agrees, /C /F /R", {{"delegated-big-latest", file}}, {"/C", "/F", "/R"}, true},
        {"with /C /F /R", {{"delegated-big-latest", file}}, {"/C", "/F", "/R"}},
        {"last line cut", {{"delegated-big-latest", file.substr(0, file.size() - 9)}}, {}},
        {"a record missing", {{"delegated-big-latest", file.substr(0, file.rfind("reg|", file.size() - 2))}}, {}},
        {"a CSV row inside",
         {{"delegated-big-latest", file.substr(0, 2000000) + "\n9.0.0.0,9.0.0.255,AU\n" + file.substr(2000000)}},
         {}},
        {"checksum mismatch", {{"delegated-big-latest", file}, {md5, std::string(32, '0') + "\n"}}, {}},
        {"two files", {{"delegated-big-latest", file}, {"delegated-small-latest", kA}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory many, one;
        for (const auto& [name, bytes] : c.files) {
            many.write(name, bytes);
            one.write(name, bytes);
        }
        if (c.checksum) {
            for (const ScratchDirectory* dir : {&many, &one})
                ASSERT_EQ(run_shell(dir->path(), "md5sum delegated-big-latest > " + md5).exit_status, 0);
        }
        std::string words;
        for (const std::string& argument : c.arguments) words += " " + argument;
        const RunResult threads = run_quarnel(many.path(), c.arguments);
        const RunResult single = run_shell(one.path(), "exec taskset -c 0 quarnel" + words);
        EXPECT_EQ(threads.exit_status, single.exit_status);
        EXPECT_EQ(mask_elapsed(threads.console), mask_elapsed(single.console));
        EXPECT_EQ(threads.errors, single.errors);
        for (const char* output : {"GEOLOC.DAT", "COUNTRY.LST"}) {
            const bool written = std::filesystem::exists(std::filesystem::path(one.path()) / output);
            ASSERT_EQ(std::filesystem::exists(std::filesystem::path(many.path()) / output), written) << output;
            if (written) {
                EXPECT_TRUE(many.read(output) == one.read(output)) << output;
            }
        }
    }
}

// A run on every processor fits where a run on one fits: just above the
// smallest address space limit that a run on one processor gets through
// (found here, to the MiB), with a checksum file beside each large registry
// file, a run on all of them ends as the one-processor run does, to the
// byte. Held for their digests, the files' bytes alone (26 MB) would not
// fit beside the table.
TEST(E2ELinux, ARunOnAllProcessorsFitsWhereARunOnOneFits) {
#ifdef QUARNEL_SANITIZED
    GTEST_SKIP() << "the sanitizers need the address space";
#endif
    if (on_windows()) GTEST_SKIP() << "an address space limit is a Linux resource limit";
    ScratchDirectory one, all;
    for (const ScratchDirectory* dir : {&one, &all}) {
        for (int k = 0; k < 4; ++k)
            dir->write("delegated-" + std::to_string(k) + "-latest", large_registry_file(1 + 40 * k));
        ASSERT_EQ(run_shell(dir->path(), "for f in delegated-*-latest; do md5sum $f > $f.md5; done").exit_status, 0);
    }
    const std::string words = " /C /F /R";
    const RunResult unlimited = run_shell(one.path(), "exec taskset -c 0 quarnel" + words);
    ASSERT_EQ(unlimited.exit_status, 0) << unlimited.console;
    const std::string table = one.read("GEOLOC.DAT");
    const std::string list = one.read("COUNTRY.LST");
    auto limited = [&](const ScratchDirectory& dir, long mib, const std::string& run) {
        for (const char* output : {"GEOLOC.DAT", "COUNTRY.LST"}) std::filesystem::remove(dir.at(output));
        return run_shell(dir.path(), "ulimit -v " + std::to_string(mib << 10) + " && exec " + run + words);
    };
    long fails = 8, fits = 1024;  // MiB
    ASSERT_EQ(limited(one, fits, "taskset -c 0 quarnel").exit_status, 0);
    while (fits - fails > 1) {
        const long mib = (fails + fits) / 2;
        (limited(one, mib, "taskset -c 0 quarnel").exit_status == 0 ? fits : fails) = mib;
    }
    // Room for the part of its heap that the attempt on many workers leaves
    // behind it, which the run done again on one cannot always reuse (about
    // 1 MiB here): far less than the attempt itself needs beyond one.
    const long allowed = fits + fits / 8 + 1;
    std::printf("smallest address space limit for a run on one processor: %ld MiB; on all, tried with %ld MiB\n", fits,
                allowed);
    const RunResult threads = limited(all, allowed, "quarnel");
    EXPECT_EQ(threads.exit_status, 0);
    EXPECT_EQ(mask_elapsed(threads.console), mask_elapsed(unlimited.console));
    EXPECT_EQ(threads.errors, unlimited.errors);
    EXPECT_TRUE(all.read("GEOLOC.DAT") == table);
    EXPECT_EQ(all.read("COUNTRY.LST"), list);
    EXPECT_FALSE(all.exists(".GEOLOC.DAT.tmp"));
    EXPECT_FALSE(all.exists(".COUNTRY.LST.tmp"));
}

}  // namespace
}  // namespace quarnel::e2e

namespace quarnel::e2e {
namespace {

// Readers do not stop readers: inputs and their checksum files that other
// readers hold with shared locks (another run reading them, say) are read,
// in pieces and on one processor, as when nobody holds them.
TEST(E2ELinux, InputsHeldByReadersAreRead) {
    if (on_windows()) GTEST_SKIP() << "flock is the Linux form of holding a file";
    const std::vector<std::string> names = {"delegated-big-latest", "delegated-big-latest.md5", "delegated-a-latest",
                                            "delegated-a-latest.md5"};
    for (const char* processors : {"0", "0-3"}) {
        SCOPED_TRACE(processors);
        ScratchDirectory held, free;
        for (const ScratchDirectory* dir : {&held, &free}) {
            dir->write("delegated-big-latest", large_registry_file());
            dir->write("delegated-a-latest", kA);
            ASSERT_EQ(run_shell(dir->path(),
                                "md5sum delegated-big-latest > delegated-big-latest.md5 && "
                                "md5sum delegated-a-latest > delegated-a-latest.md5")
                          .exit_status,
                      0);
        }
        std::vector<int> readers;
        for (const std::string& name : names) {
            readers.push_back(::open(held.at(name).c_str(), O_RDONLY));
            ASSERT_EQ(::flock(readers.back(), LOCK_SH | LOCK_NB), 0) << name;
        }
        const std::string run = std::string("exec taskset -c ") + processors + " quarnel";
        const RunResult with_readers = run_shell(held.path(), run);
        const RunResult without = run_shell(free.path(), run);
        for (int fd : readers) ::close(fd);
        EXPECT_EQ(with_readers.exit_status, 0);
        EXPECT_EQ(with_readers.errors, "");
        EXPECT_EQ(mask_elapsed(with_readers.console), mask_elapsed(without.console));
        EXPECT_TRUE(held.read("GEOLOC.DAT") == free.read("GEOLOC.DAT"));
    }
}

// A GEOLOC.DAT with a second name: the rename gives this name the new table,
// the other keeps the old one, and the run warns. A table with one name, also
// with /C (whose old table is kept under a second, hidden name until the
// list is in place), gets no warning, and nothing is left beside it.
TEST(E2ELinux, HardLinkedTableIsWarnedAbout) {
    if (on_windows()) GTEST_SKIP() << "ln makes the hard link";
    const std::string warning = "Warning: GEOLOC.DAT has 2 links; the other names keep the old table";
    for (const char* command : {"quarnel", "quarnel /C"}) {
        SCOPED_TRACE(command);
        ScratchDirectory dir;
        dir.write("delegated-a-latest", kA);
        dir.write("GEOLOC.DAT", "# XX\r\n9.0.0.0|9.0.0.255|XX");
        const RunResult single = run_shell(dir.path(), command);
        EXPECT_EQ(single.exit_status, 0);
        EXPECT_EQ(single.console.find("Warning"), std::string::npos) << single.console;
        EXPECT_FALSE(dir.exists(".GEOLOC.DAT.old"));

        dir.write("GEOLOC.DAT", "# XX\r\n9.0.0.0|9.0.0.255|XX");
        ASSERT_EQ(run_shell(dir.path(), "ln GEOLOC.DAT other.dat").exit_status, 0);
        const RunResult linked = run_shell(dir.path(), command);
        EXPECT_EQ(linked.exit_status, 0);
        EXPECT_NE(linked.console.find(warning + "\r\n"), std::string::npos) << linked.console;
        EXPECT_EQ(linked.errors, "quarnel: warning: GEOLOC.DAT has 2 links; the other names keep the old table\n");
        EXPECT_EQ(dir.read("other.dat"), "# XX\r\n9.0.0.0|9.0.0.255|XX");
        EXPECT_NE(dir.read("GEOLOC.DAT"), dir.read("other.dat"));
        EXPECT_FALSE(dir.exists(".GEOLOC.DAT.old"));
    }
}

// Standard output that cannot be written (a full disk, a closed descriptor)
// fails the run: status 2, the reason on standard error, the old files kept
// and no new file left beside them.
TEST(E2ELinux, OutputThatCannotBeWrittenFailsTheRun) {
    if (on_windows()) GTEST_SKIP() << "/dev/full and the shell's redirections";
    const struct {
        const char* command_line;
        const char* errors;
    } cases[] = {
        {"exec quarnel /C > /dev/full", "quarnel: cannot write the output (No space left on device)\n"},
        {"exec quarnel /C /D /F /R >&-", "quarnel: cannot write the output (Bad file descriptor)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command_line);
        ScratchDirectory dir;
        dir.write("delegated-a-latest", kA);
        dir.write("GEOLOC.DAT", kOldTable);
        dir.write("COUNTRY.LST", "XX\r\n");
        const RunResult result = run_shell(dir.path(), c.command_line);
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(result.errors, c.errors);
        expect_file(dir, "GEOLOC.DAT", kOldTable);
        expect_file(dir, "COUNTRY.LST", "XX\r\n");
        expect_file(dir, ".GEOLOC.DAT.tmp", kAbsent);
        expect_file(dir, ".COUNTRY.LST.tmp", kAbsent);
    }
}

}  // namespace
}  // namespace quarnel::e2e
