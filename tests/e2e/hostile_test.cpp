// Hostile and odd inputs on the real system: files that are not plain
// files, binary data, inputs beyond 2 GiB, two runs in one directory, an
// input written to through a mapping while it is read.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "e2e/harness.h"

namespace quarnel::e2e {
namespace {

// Only the presence of the variable counts, so an empty value also selects the Windows side.
bool on_windows() {
    return std::getenv("QUARNEL_E2E_WINDOWS") != nullptr;
}

const std::string kBlock = "x|AU|ipv4|1.0.0.0|256|0|allocated\n";
// CR LF stands between lines and not after the last one, so a table ending in a line break would
// fail the comparisons.
const std::string kTable = "# AU\r\n1.0.0.0|1.0.0.255|AU";

// Holds for a run that reads one file with one block of one country. The elapsed time is "*", so a
// console has to pass through mask_elapsed before it is compared with this.
std::string one_file_transcript(const std::string& name) {
    return crlf_lines({"Quarnel 20101201", "Reading...", " + " + name + " (ARIN format)", "   Found 1 address block",
                       "Sorting...", "Cleaning...", " * Found 1 unique country code", "Writing GEOLOC.DAT file...",
                       " * Found a total of 1 unique address block.", "Completed in * seconds."});
}

// The whole transcript is compared, so an entry that was opened, or even named in a line of its
// own, fails the test.
TEST(E2EHostile, EntriesThatAreNoPlainFilesAreSkipped) {
    if (on_windows()) GTEST_SKIP() << "Linux file types";
    ScratchDirectory dir;
    dir.write("delegated-a-latest", kBlock);
    // Opening a FIFO for reading blocks until a writer comes, and none does here: a run that
    // opened it would hang.
    ASSERT_EQ(::mkfifo(dir.at("delegated-fifo-latest").c_str(), 0644), 0);
    // /dev/zero has no end, so reading it through this link would not finish.
    std::filesystem::create_symlink("/dev/zero", dir.at("delegated-device-latest"));
    // The link names itself, so resolving it fails with ELOOP, whereas the dangling link below
    // fails with ENOENT.
    std::filesystem::create_symlink("delegated-loop-latest", dir.at("delegated-loop-latest"));
    std::filesystem::create_symlink("missing", dir.at("delegated-dangling-latest"));
    std::filesystem::create_directory(dir.at("delegated-dir-latest"));
    // Holds the same valid block as the plain file. If it were read, the table would not show it,
    // but the transcript would gain lines.
    dir.write(".delegated-hidden-latest", kBlock);
    RunResult result = run_quarnel(dir.path(), {});
    EXPECT_EQ(mask_elapsed(result.console), one_file_transcript("delegated-a-latest"));
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(dir.read("GEOLOC.DAT"), kTable);
}

// The transcript shows the name of the link, not that of its target, which matches no "delegated-"
// name and lies in a subdirectory.
TEST(E2EHostile, LinkToAFileIsRead) {
    if (on_windows()) GTEST_SKIP() << "Linux links";
    ScratchDirectory dir;
    dir.write("data/registry.txt", kBlock);
    std::filesystem::create_symlink("data/registry.txt", dir.at("delegated-link-latest"));
    RunResult result = run_quarnel(dir.path(), {});
    EXPECT_EQ(mask_elapsed(result.console), one_file_transcript("delegated-link-latest"));
    EXPECT_EQ(dir.read("GEOLOC.DAT"), kTable);
}

TEST(E2EHostile, TableBehindADanglingLinkIntoNowhere) {
    if (on_windows()) GTEST_SKIP() << "Linux links";
    ScratchDirectory dir;
    dir.write("delegated-a-latest", kBlock);
    std::filesystem::create_symlink("no-such-directory/GEOLOC.DAT", dir.at("GEOLOC.DAT"));
    RunResult result = run_quarnel(dir.path(), {});
    // The transcript ends before "Reading...": the output is found unwritable before an input is
    // touched. No elapsed time is printed, so nothing needs masking.
    EXPECT_EQ(result.console,
              crlf_lines({"Quarnel 20101201", "Error: Cannot write GEOLOC.DAT (No such file or directory)."}));
    EXPECT_EQ(result.exit_status, 2);
}

TEST(E2EHostile, BinaryInputEndsNormally) {
    ScratchDirectory dir;
    // The seed is fixed and the standard defines the sequence of mt19937, so every run of the test
    // gets the same bytes.
    std::mt19937 random(12345);
    std::string bytes(3 << 20, '\0');
    // Every seventh byte is random and the six between stay zero; the cast keeps the low eight
    // bits of each number.
    for (std::size_t k = 0; k < bytes.size(); k += 7) bytes[k] = static_cast<char>(random());
    for (char& c : bytes)
        if (c == '\n') c = 'n';  // no LF at all: the reader hands the file out in pieces
    dir.write("delegated-binary-latest", bytes);
    dir.write("delegated-a-latest", kBlock);
    RunResult result = run_quarnel(dir.path(), {"/C"});
    EXPECT_EQ(result.exit_status, 0) << result.console;
    // Only the start of the total line is checked, as the count could include whatever the noise
    // happens to parse as.
    EXPECT_NE(result.console.find(" * Found a total of"), std::string::npos) << result.console;
    const std::string table = dir.read("GEOLOC.DAT");
    // Two line ends in a row would be an empty row in the table.
    EXPECT_EQ(table.find("\r\n\r\n"), std::string::npos);
    EXPECT_NE(table.find("1.0.0.0|1.0.0.255|AU"), std::string::npos);
}

TEST(E2EHostile, InputBeyondTwoGibibytesInBoundedMemory) {
    if (on_windows()) GTEST_SKIP() << "a sparse file through Wine takes too long";
    ScratchDirectory dir;
    const std::string name = "delegated-huge-latest";
    {
        // 2.5 GiB of zero bytes with no line end, then one registry line.
        int fd = ::open(dir.at(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // 5ll << 30 is 5 GiB, half of it 2,684,354,560 bytes. The ll matters: 5 << 30 does not fit
        // a 32-bit int.
        const off_t hole = (5ll << 30) / 2;
        // The leading line end closes the run of zero bytes, so that the block starts a line of
        // its own.
        const std::string tail = "\n" + kBlock;
        // Writing past the end of the empty file leaves a hole before the tail. It reads as zeros
        // and takes almost no disk space.
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), hole), static_cast<ssize_t>(tail.size()));
        ::close(fd);
    }
    RunResult result = run_quarnel(dir.path(), {});
    EXPECT_EQ(mask_elapsed(result.console), one_file_transcript(name));
    EXPECT_EQ(dir.read("GEOLOC.DAT"), kTable);
    std::printf("peak memory reading a %lld-byte input: %ld KiB\n",
                static_cast<long long>(std::filesystem::file_size(dir.at(name))), result.peak_memory_kb);
#ifndef QUARNEL_SANITIZED  // the sanitizers' own bookkeeping takes far more
    // The limit is 64 MiB, about a fortieth of the input, so a run that held the long line in
    // memory would exceed it.
    EXPECT_LT(result.peak_memory_kb, 64 * 1024);
#endif
}

TEST(E2EHostile, RunningOutOfMemoryIsReported) {
#ifdef QUARNEL_SANITIZED
    GTEST_SKIP() << "the sanitizers need the address space";
#endif
    if (on_windows()) GTEST_SKIP() << "an address space limit is a Linux resource limit";
    ScratchDirectory dir;
    std::string registry;
    for (int k = 0; k < 1500000; ++k)
        registry += "x|" + std::string(k % 2 ? "US" : "CA") + "|ipv4|" + std::to_string(1 + k / 65536) + "." +
                    std::to_string(k / 256 % 256) + "." + std::to_string(k % 256) + ".0|256|0|allocated\n";
    dir.write("delegated-a-latest", registry);
    // 48l << 20 is 50,331,648 bytes, 48 MiB, less than the text of the registry alone.
    RunResult result = run_quarnel_limited(dir.path(), {}, 48l << 20);
    EXPECT_EQ(result.exit_status, 2) << result.console;
    const std::string error = "Error: Out of memory.\r\n";
    // Has to be an ASSERT: with a shorter console the subtraction in the next check would wrap
    // around and substr would throw.
    ASSERT_GE(result.console.size(), error.size()) << result.console;
    EXPECT_EQ(result.console.substr(result.console.size() - error.size()), error) << result.console;
}

// Runs started together in one directory: one owns the output files, the
// other stops at once, and what is left is always the complete table.
TEST(E2EHostile, TwoRunsInOneDirectoryNeverMixTheirTables) {
    std::string registry;
    for (int k = 0; k < 20000; ++k)
        registry += "x|" + std::string(k % 3 ? "US" : "CA") + "|ipv4|" + std::to_string(1 + k / 256) + "." +
                    std::to_string(k % 256) + ".0.0|65536|0|allocated\n";
    ScratchDirectory reference;
    // A run alone in its own directory gives the table that every round below must end with.
    reference.write("delegated-a-latest", registry);
    ASSERT_EQ(run_quarnel(reference.path(), {}).exit_status, 0);
    const std::string complete = reference.read("GEOLOC.DAT");

    const int pairs = on_windows() ? 3 : 12;
    for (int round = 0; round < pairs; ++round) {
        ScratchDirectory dir;
        dir.write("delegated-a-latest", registry);
        std::vector<RunResult> results = run_together({dir.path(), dir.path()}, {});
        int succeeded = 0;
        for (const RunResult& r : results) {
            if (r.exit_status == 0) {
                ++succeeded;
                continue;
            }
            // The run that loses has to stop before "Reading...", so it is refused at the claim on
            // the output and not after doing the work.
            EXPECT_EQ(r.exit_status, 2);
            EXPECT_NE(r.console.find("Error: Cannot write GEOLOC.DAT ("), std::string::npos) << r.console;
            EXPECT_EQ(r.console.find("Reading..."), std::string::npos) << r.console;
        }
        // Both may succeed, when one has finished before the other makes its claim.
        EXPECT_GE(succeeded, 1);
        EXPECT_EQ(dir.read("GEOLOC.DAT"), complete) << "round " << round;
    }
}

// A writer that has an input mapped shared, its pages dirtied before the
// run, changes every country in it while the run reads it: no time stamp
// changes. The checksum file holds the digest of the new bytes. A run that
// ends with status 0 wrote the table of those bytes, never one of other
// bytes than its checksum checked.
TEST(E2EHostile, AFileChangedThroughAMappingGivesTheTableOfTheBytesItsChecksumChecked) {
    if (on_windows()) GTEST_SKIP() << "a shared mapping written from the test process";
    std::string before;
    for (int k = 0; k < 60000; ++k)
        before += "x|" + std::string(k % 3 ? "US" : "DE") + "|ipv4|" + std::to_string(1 + k / 65536) + "." +
                  std::to_string(k / 256 % 256) + "." + std::to_string(k % 256) + ".0|256|0|allocated\n";
    // "|US|" and "|CA|" have the same length, so the new bytes fit the mapping exactly and the
    // file size does not change either.
    std::string after = before;
    for (std::size_t at = after.find("|US|"); at != std::string::npos; at = after.find("|US|", at + 1))
        after.replace(at, 4, "|CA|");
    ScratchDirectory reference;
    reference.write("delegated-a-latest", after);
    ASSERT_EQ(run_quarnel(reference.path(), {}).exit_status, 0);
    const std::string new_table = reference.read("GEOLOC.DAT");

    int passed = 0;
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        ScratchDirectory dir;
        dir.write("delegated-a-latest", before);
        dir.write("new-bytes", after);
        // md5sum adds a file name column after the digest; cut keeps the 32 hex digits alone.
        ASSERT_EQ(run_shell(dir.path(), "md5sum < new-bytes | cut -c1-32 > delegated-a-latest.md5").exit_status, 0);
        const int fd = ::open(dir.at("delegated-a-latest").c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        void* mapped = ::mmap(nullptr, before.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ASSERT_NE(mapped, MAP_FAILED);
        std::memcpy(mapped, before.data(), before.size());  // the pages dirty before the run starts
        BackgroundRun run = start_in_background(dir.path(), {});
        // The delay grows from 0 to 5750 microseconds over the 24 rounds, to let the change fall
        // at different points of the run.
        std::this_thread::sleep_for(std::chrono::microseconds(round * 250));
        // The copy is not atomic, so the run can meet a mixture of old and new bytes.
        std::memcpy(mapped, after.data(), after.size());
        const RunResult result = wait_for_background(run);
        ::munmap(mapped, before.size());
        ::close(fd);
        // Status 0 is right only with the table of the new bytes; old or mixed bytes must end in
        // the mismatch error.
        if (result.exit_status == 0) {
            ++passed;
            EXPECT_EQ(dir.read("GEOLOC.DAT"), new_table);
        } else {
            EXPECT_NE(result.console.find("Error: Checksum mismatch (delegated-a-latest.md5)"), std::string::npos)
                << result.console;
        }
    }
    // Printed and not checked, because timing decides how many rounds pass.
    std::printf("runs that passed their check: %d of 24\n", passed);
}

}  // namespace
}  // namespace quarnel::e2e
