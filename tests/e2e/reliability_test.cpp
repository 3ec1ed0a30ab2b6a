// What the operator can rely on: GEOLOC.DAT and COUNTRY.LST only ever hold
// a complete table of a run that ended with status 0, whatever happens to a
// run (killed at any moment, a full disk, a reader at work), and every error
// also reaches standard error.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "e2e/harness.h"

namespace quarnel::e2e {
namespace {

namespace fs = std::filesystem;

bool on_windows() {
    return std::getenv("QUARNEL_E2E_WINDOWS") != nullptr;
}

// A registry file of `lines` blocks of 256 addresses, one after the other,
// their countries drawn from a few so that neighbours merge now and then.
std::string registry(int lines, unsigned seed) {
    static const char* const kCodes[] = {"US", "DE", "FR", "CN", "JP", "BR", "AU", "ZA"};
    std::mt19937 random(seed);
    std::string text = "2|test|20141201|" + std::to_string(lines) + "|19700101|20141201|+0000\n";
    for (int k = 0; k < lines; ++k) {
        const int block = k + 65536;  // from 1.0.0.0 on
        text += "test|";
        text += kCodes[random() % 8];
        text += "|ipv4|" + std::to_string(block >> 16) + "." + std::to_string(block >> 8 & 255) + "." +
                std::to_string(block & 255) + ".0|256|20140101|allocated\n";
    }
    return text;
}

// The files of the directory that are neither inputs nor output files.
std::set<std::string> strays(const ScratchDirectory& dir) {
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        std::string name = entry.path().filename().string();
        if (name != "GEOLOC.DAT" && name != "COUNTRY.LST" && name.rfind("delegated-", 0) != 0) left.insert(name);
    }
    return left;
}

struct Tables {
    std::string geoloc;
    std::string country;
};

// What one run with /C leaves from `input`.
Tables reference_tables(const std::string& input) {
    ScratchDirectory dir;
    dir.write("delegated-test-latest", input);
    RunResult result = run_quarnel(dir.path(), {"/C"});
    EXPECT_EQ(result.exit_status, 0) << result.console;
    return {dir.read("GEOLOC.DAT"), dir.read("COUNTRY.LST")};
}

// Where in its run a killed run was, by its console, the new files it left
// behind and the files in place. The new files are written before the
// table's steps are told on the console (while the inputs' checks may still
// run), so a kill while they are written shows only "Reading...".
std::string phase_of(const std::string& console, bool new_files_left, bool geoloc_new, bool country_new, bool ended) {
    if (ended) return "ended before the kill";
    if (console.find("Reading...") == std::string::npos) return "starting, before the first read";
    if (geoloc_new) return country_new ? "after the renames" : "between the two renames";
    if (new_files_left) return "writing the new files";
    if (console.find("Writing GEOLOC.DAT file...") == std::string::npos) return "reading the inputs";
    return "before the first rename";
}

// Kills runs at random moments, from before the first read to after the
// last rename, and checks what each leaves: both files old or new (never
// COUNTRY.LST new with GEOLOC.DAT old), and a next run that succeeds and
// leaves no new file behind.
TEST(E2EReliability, KilledAtAnyMomentTheFilesAreOldOrNew) {
    if (on_windows()) GTEST_SKIP() << "kill -9 of the Linux process";
#ifdef QUARNEL_SANITIZED
    const int kills = 100;
#else
    const int kills = 300;
#endif
    const std::string input = registry(100000, 1);
    const Tables fresh = reference_tables(input);
    const Tables old = {reference_tables(registry(3000, 2)).geoloc, "XX\r\n"};
    ASSERT_NE(fresh.geoloc, old.geoloc);
    ASSERT_NE(fresh.country, old.country);

    ScratchDirectory dir;
    dir.write("delegated-test-latest", input);
    auto reset = [&] {
        dir.write("GEOLOC.DAT", old.geoloc);
        dir.write("COUNTRY.LST", old.country);
    };
    // How long a whole run takes here, to spread the kills over it.
    std::vector<double> durations;
    for (int k = 0; k < 3; ++k) {
        reset();
        auto begin = std::chrono::steady_clock::now();
        ASSERT_EQ(wait_for_background(start_in_background(dir.path(), {"/C"})).exit_status, 0);
        durations.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
    }
    std::sort(durations.begin(), durations.end());
    const double whole_run = durations[1];

    std::mt19937 random(20261222);
    std::uniform_real_distribution<double> moment(0, whole_run);
    std::map<std::string, std::map<std::string, int>> outcomes;  // phase -> outcome -> count
    // A slow or loaded machine can leave the short writing phase without a
    // kill; more kills are made then, up to twice as many.
    auto writing_reached = [&] {
        return outcomes.count("writing the new files") > 0 || outcomes.count("between the two renames") > 0;
    };
    int made = 0;
    for (int k = 0; k < kills || (k < 2 * kills && !writing_reached()); ++k, ++made) {
        SCOPED_TRACE("kill " + std::to_string(k + 1));
        reset();
        BackgroundRun run = start_in_background(dir.path(), {"/C"});
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(moment(random))));
        ::kill(run.pid, SIGKILL);
        RunResult killed = wait_for_background(run);
        const bool ended = killed.exit_status != 128 + SIGKILL;
        if (ended) {
            EXPECT_EQ(killed.exit_status, 0) << killed.console;
        }

        const std::set<std::string> left = strays(dir);
        const bool new_files_left = left.count(".GEOLOC.DAT.tmp") > 0 || left.count(".COUNTRY.LST.tmp") > 0;
        const std::string geoloc = dir.read("GEOLOC.DAT");
        const std::string country = dir.read("COUNTRY.LST");
        const bool geoloc_new = geoloc == fresh.geoloc;
        const bool country_new = country == fresh.country;
        EXPECT_TRUE(geoloc_new || geoloc == old.geoloc) << "GEOLOC.DAT is neither table, " << geoloc.size() << " bytes";
        EXPECT_TRUE(country_new || country == old.country) << "COUNTRY.LST is neither list: " << country;
        EXPECT_FALSE(country_new && !geoloc_new) << "COUNTRY.LST replaced before GEOLOC.DAT";
        const std::string phase = phase_of(killed.console, new_files_left, geoloc_new, country_new, ended);
        ++outcomes[phase][std::string("GEOLOC.DAT ") + (geoloc_new ? "new" : "old") + ", COUNTRY.LST " +
                          (country_new ? "new" : "old")];

        // Compared byte for byte with the reference table, which was checked.
        RunResult next = wait_for_background(start_in_background(dir.path(), {"/C"}));
        ASSERT_EQ(next.exit_status, 0) << next.console;
        EXPECT_EQ(dir.read("GEOLOC.DAT"), fresh.geoloc);
        EXPECT_EQ(dir.read("COUNTRY.LST"), fresh.country);
        EXPECT_EQ(strays(dir), std::set<std::string>{});
    }

    std::printf("%d kills over a run of %.0f ms (%zu-byte input, %zu-byte table):\n", made, whole_run / 1000,
                input.size(), fresh.geoloc.size());
    for (const auto& [phase, counts] : outcomes)
        for (const auto& [outcome, count] : counts)
            std::printf("  %-32s %-36s %4d\n", phase.c_str(), outcome.c_str(), count);
    EXPECT_GT(outcomes.count("reading the inputs"), 0u);
    EXPECT_TRUE(writing_reached());
}

// A reader that reads GEOLOC.DAT over and over while runs replace it sees
// one complete table or the other, never a part of one.
TEST(E2EReliability, ReaderNeverSeesAPartialTable) {
    const std::string first = registry(40000, 3), second = registry(30000, 4);
    const std::string table_a = reference_tables(first).geoloc, table_b = reference_tables(second).geoloc;
    ScratchDirectory dir;
    dir.write("GEOLOC.DAT", table_b);
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0}, partial{0};
    std::thread reader([&] {
        while (!stop) {
            std::string seen = dir.read("GEOLOC.DAT");
            ++reads;
            if (seen != table_a && seen != table_b) ++partial;
        }
    });
    const int runs = on_windows() ? 4 : 16;
    int replaced = 0;
    for (int k = 0; k < runs; ++k) {
        dir.write("delegated-test-latest", k % 2 ? second : first);
        RunResult result = run_quarnel(dir.path(), {});
        if (result.exit_status == 0) ++replaced;
        // Under Wine a run has now and then ended with status 1 while a Linux
        // process read the table; what this test checks is that the reader
        // only ever sees whole tables. On Linux every run must succeed.
        if (!on_windows()) {
            EXPECT_EQ(result.exit_status, 0) << result.console;
        }
    }
    EXPECT_GT(replaced, 0);
    stop = true;
    reader.join();
    std::printf("%ld reads of GEOLOC.DAT during %d runs, %ld partial\n", reads.load(), runs, partial.load());
    EXPECT_GT(reads.load(), runs);
    EXPECT_EQ(partial.load(), 0);
}

// A file system that is full: a small tmpfs holds the output files, the
// input comes from elsewhere.
TEST(E2EReliability, FullDiskKeepsTheOldFiles) {
    if (on_windows()) GTEST_SKIP() << "a Linux mount";
    ScratchDirectory dir;
    dir.write("input/delegated-test-latest", registry(20000, 5));
    const std::string out = dir.at("out");
    fs::create_directory(out);
    if (::mount("tmpfs", out.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{out};
    dir.write("out/GEOLOC.DAT", "# XX\r\n1.0.0.0|1.0.0.255|XX");
    dir.write("out/COUNTRY.LST", "XX\r\n");
    RunResult result = run_quarnel(out, {"../input/*", "/C"});
    const std::string error = "Error: Cannot write GEOLOC.DAT (No space left on device).";
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_TRUE(result.console.ends_with("Writing GEOLOC.DAT file...\r\n" + error + "\r\n")) << result.console;
    EXPECT_EQ(result.errors, "quarnel: " + error + "\n");
    EXPECT_EQ(dir.read("out/GEOLOC.DAT"), "# XX\r\n1.0.0.0|1.0.0.255|XX");
    EXPECT_EQ(dir.read("out/COUNTRY.LST"), "XX\r\n");
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(out)) left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"COUNTRY.LST", "GEOLOC.DAT"}));
}

const std::string kTwoBlocks =
    "apnic|AU|ipv4|1.0.0.0|256|20110811|assigned\napnic|CN|ipv4|1.0.2.0|512|20110414|allocated\n";
const std::string kTwoBlocksTable = "# AU,CN\r\n1.0.0.0|1.0.0.255|AU\r\n1.0.2.0|1.0.3.255|CN";

// A GEOLOC.DAT that is a link stays one; its target gets the new table and
// keeps its permission bits.
TEST(E2EReliability, TableThatIsALinkStaysALink) {
    if (on_windows()) GTEST_SKIP() << "Linux links";
    ScratchDirectory dir;
    dir.write("delegated-test-latest", kTwoBlocks);
    dir.write("tables/geo.txt", kOldTable);
    ::chmod(dir.at("tables/geo.txt").c_str(), 0640);
    fs::create_symlink("tables/geo.txt", dir.at("GEOLOC.DAT"));
    RunResult result = run_quarnel(dir.path(), {});
    EXPECT_EQ(result.exit_status, 0) << result.console;
    EXPECT_TRUE(fs::is_symlink(dir.at("GEOLOC.DAT")));
    EXPECT_EQ(dir.read("tables/geo.txt"), kTwoBlocksTable);
    EXPECT_EQ(fs::status(dir.at("tables/geo.txt")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.at("tables")), fs::directory_iterator()), 1);
}

// The mask names the output file in some spelling: status 1 and nothing
// touched; a wildcard that finds it lists it unread.
TEST(E2EReliability, OutputFileInAnySpellingIsNoInput) {
    if (on_windows()) GTEST_SKIP() << "Linux paths and links";
    const std::string same = "Error: Input file and output file can not be the same name.";
    ScratchDirectory dir;
    dir.write("GEOLOC.DAT", kOldTable);
    fs::create_symlink("GEOLOC.DAT", dir.at("table-link"));
    fs::create_directory(dir.at("sub"));
    for (const std::string& mask :
         std::vector<std::string>{"./GEOLOC.DAT", "geoloc.dat", "./geoloc.dat", "sub/../GEOLOC.DAT", "table-link",
                                  dir.path() + "/GEOLOC.DAT"}) {
        SCOPED_TRACE(mask);
        RunResult result = run_quarnel(dir.path(), {mask});
        EXPECT_EQ(result.console, crlf_lines({kBanner, same}));
        EXPECT_EQ(result.errors, "quarnel: " + same + "\n");
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(dir.read("GEOLOC.DAT"), kOldTable);
    }
    // Before it exists, in any letter case.
    ScratchDirectory empty;
    for (const char* mask : {"./geoloc.dat", "./GeoLoc.Dat"}) {
        RunResult result = run_quarnel(empty.path(), {mask});
        EXPECT_EQ(result.exit_status, 1) << mask;
        EXPECT_FALSE(empty.exists("GEOLOC.DAT"));
    }

    // A wildcard: listed with no blocks, not read.
    RunResult result = run_quarnel(dir.path(), {"GEOLOC.*"});
    EXPECT_EQ(result.console, crlf_lines({kBanner, "Reading...", " + GEOLOC.DAT   Found 0 address blocks",
                                          "Error: GEOLOC.DAT kept unchanged (no address blocks found)."}));
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(dir.read("GEOLOC.DAT"), kOldTable);
}

// Each error line also on standard error, once, when that is not the file
// standard output goes to.
TEST(E2EReliability, ErrorsReachStandardErrorOnce) {
    ScratchDirectory dir;
    dir.write("delegated-test-latest", kTwoBlocks);
    const std::string not_found = "Input file not found. Use /? for help.";
    RunResult apart = run_quarnel(dir.path(), {"nothing-*"});
    EXPECT_EQ(apart.console, crlf_lines({kBanner, not_found}));
    // The Windows command text is taken in capitals, its masks with it.
    EXPECT_EQ(apart.errors, on_windows() ? "quarnel: NOTHING-*: input file not found\n"
                                         : "quarnel: nothing-*: input file not found\n");
    EXPECT_EQ(apart.exit_status, 2);

    RunResult together = run_quarnel_errors_into_output(dir.path(), {"nothing-*"});
    EXPECT_EQ(together.console, crlf_lines({kBanner, not_found}));
    EXPECT_EQ(together.exit_status, 2);

    // A successful run writes nothing there.
    RunResult clean = run_quarnel(dir.path(), {});
    EXPECT_EQ(clean.exit_status, 0);
    EXPECT_EQ(clean.errors, "");
}

}  // namespace
}  // namespace quarnel::e2e
