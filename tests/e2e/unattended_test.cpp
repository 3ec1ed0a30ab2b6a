// What a run on a schedule is held to beyond reading its inputs: registry
// files older than --max-age are named, a table that would cover far fewer
// addresses than the old one (--max-shrink) is not put in place, and
// --strict keeps the old files after any warning. The run's day comes from
// a clock the tests fix.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace quarnel::e2e {
namespace {

// Runs the quarnel program in a scratch directory and compares its console, its standard error,
// its exit status and the files left behind with expected text. The parameterised suites feed
// tables of Case values to check_case(), which writes the inputs, fixes the clock for that one run
// and lets expected_console() rebuild the transcript. The single tests set up what a Case cannot
// hold, such as a country list, a hard link, a dry run or permission bits. Nearly all inputs come
// from apnic_of(), so the same two blocks and the same new table recur and only dates, old tables
// and switches vary.
[[maybe_unused]] bool on_windows() {
    return std::getenv("QUARNEL_E2E_WINDOWS") != nullptr;
}

// 2026-12-25 10:00:00 UTC.
constexpr std::int64_t kChristmasMorning = 1798192800;

// The environment variable that fixes the calendar clock of the runs
// started while it lives (the programs read it; Wine hands it on).
class FixedClock {
public:
    // The variable is set in the test's own process, and a run started from it inherits the value.
    // The destructor unsets it instead of restoring an earlier value, so two of these must not be
    // nested.
    explicit FixedClock(std::int64_t seconds) { ::setenv("QUARNEL_TEST_CLOCK", std::to_string(seconds).c_str(), 1); }
    ~FixedClock() { ::unsetenv("QUARNEL_TEST_CLOCK"); }
};

// APNIC's file as published on `date` (YYYYMMDD), with two blocks.
std::string apnic_of(const std::string& date) {
    return "2|apnic|" + date + "|2|19830613|" + date +
           "|+1000\n"
           "apnic|*|ipv4|*|2|summary\n"
           "apnic|AU|ipv4|1.0.0.0|1024|20110811|assigned\n"
           "apnic|CN|ipv4|1.0.4.0|768|20110414|allocated\n";
}
// The same name is spelled out in kApnicRead and in stale_copy(); a change here has to be made
// there too.
const std::string kApnicName = "delegated-apnic-latest";
// The table of apnic_of(): 1,792 addresses.
const std::string kNewTable = "# AU,CN\r\n1.0.0.0|1.0.3.255|AU\r\n1.0.4.0|1.0.6.255|CN";
const std::vector<std::string> kApnicRead = {" + delegated-apnic-latest (ARIN format)", "   Found 2 address blocks"};

// Cases are filled by position, so a new field in the middle shifts the values of the cases below.
struct Case {
    const char* name;
    std::int64_t clock;
    std::string apnic;  // the registry file's bytes
    // Without a value no GEOLOC.DAT is written before the run, and after a failed run the file
    // must still be absent.
    std::optional<std::string> old_table;
    std::vector<std::string> arguments;
    std::vector<std::string> warnings;  // the lines after the file's lines
    std::string ending;                 // "" for a run that succeeds, else its last line
    // Compared in full, so a case that expects no warning also proves that standard error stays
    // empty.
    std::string errors;                 // standard error
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Failures then show the case's name instead of its bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Builds the console text in one of three shapes. A run that succeeds gets the harness's full
// transcript; one stopped by the shrink limit gets the steps up to the writing of the table, then
// the ending; one stopped by a stale file goes from the reading lines straight to the ending. The
// last two are told apart by the word "warning" in the ending, so a reworded ending can select the
// wrong shape.
std::string expected_console(const Case& c) {
    std::vector<std::string> reading = kApnicRead;
    reading.insert(reading.end(), c.warnings.begin(), c.warnings.end());
    if (c.ending.empty()) return Transcript{.reading = reading, .codes = 2, .total = 2}.text();
    std::string text = kBanner + "\r\nReading...\r\n";
    for (const std::string& line : reading) text += line + "\r\n";
    // A stale file under --strict stops the run before the table's steps.
    if (c.ending.find("warning") == std::string::npos)
        text += "Sorting...\r\nCleaning...\r\n * Found 2 unique country codes\r\nWriting GEOLOC.DAT file...\r\n";
    return text + c.ending + "\r\n";
}

void check_case(const Case& c) {
    ScratchDirectory dir;
    dir.write(kApnicName, c.apnic);
    if (c.old_table) dir.write("GEOLOC.DAT", *c.old_table);
    RunResult result;
    {
        // The inner block ends the fixed clock as soon as the run is over; result is declared
        // outside it so that the checks can still use it.
        FixedClock clock(c.clock);
        result = run_quarnel(dir.path(), c.arguments);
    }
    EXPECT_EQ(mask_elapsed(result.console), expected_console(c));
    EXPECT_EQ(result.errors, c.errors);
    EXPECT_EQ(result.exit_status, c.ending.empty() ? 0 : 2);
    // A failed run must leave the old bytes as they were, or no table at all where none existed.
    expect_file(dir, "GEOLOC.DAT", c.ending.empty() ? kNewTable : c.old_table ? *c.old_table : kAbsent);
}

// The caller passes the count with its unit, which lets the cases pin the singular "1 day" and the
// grouped "4,560 days".
std::string stale(const std::string& date, const std::string& days) {
    return "   Warning: published " + date + ", " + days + " ago";
}
// Standard error carries the same warning on a line of its own, so it names the file and ends in a
// bare newline, where the console uses CRLF.
std::string stale_copy(const std::string& date, const std::string& days) {
    return "quarnel: warning: delegated-apnic-latest: published " + date + ", " + days + " ago\n";
}

// Dates at the edge of --max-age, counted from the run's own day in UTC.
std::vector<Case> age_cases() {
    const std::string strict_end = "Error: GEOLOC.DAT kept unchanged (1 warning under --strict).";
    // One second later it is 26 December in UTC, and a file of 22 December goes from 3 days old to
    // 4, past a limit of 3.
    const std::int64_t last_second = 1798243199;  // 2026-12-25 23:59:59 UTC
    // The limit itself is still allowed: on 25 December a file of the 22nd is 3 days old and
    // passes --max-age 3, while one of the 21st is 4 days old and is named. A date after the run's
    // day passes even a limit of 0.
    return {
        {"three_days_old_within_three", kChristmasMorning, apnic_of("20261222"), {}, {"--max-age", "3"}, {}, "", ""},
        {"four_days_old_past_three",
         kChristmasMorning,
         apnic_of("20261221"),
         {},
         {"--max-age", "3"},
         {stale("2026-12-21", "4 days")},
         "",
         stale_copy("2026-12-21", "4 days")},
        {"one_day_old_past_none",
         kChristmasMorning,
         apnic_of("20261224"),
         {},
         {"--max-age=0"},
         {stale("2026-12-24", "1 day")},
         "",
         stale_copy("2026-12-24", "1 day")},
        {"published_today_within_none", kChristmasMorning, apnic_of("20261225"), {}, {"--max-age", "0"}, {}, "", ""},
        {"published_later_than_today", kChristmasMorning, apnic_of("20270101"), {}, {"--max-age", "0"}, {}, "", ""},
        {"the_last_second_of_a_day", last_second, apnic_of("20261222"), {}, {"--max-age", "3"}, {}, "", ""},
        {"the_first_second_of_the_next",
         last_second + 1,
         apnic_of("20261222"),
         {},
         {"--max-age", "3"},
         {stale("2026-12-22", "4 days")},
         "",
         stale_copy("2026-12-22", "4 days")},
        {"a_file_of_2014",
         kChristmasMorning,
         apnic_of("20140701"),
         {},
         {"--max-age", "3"},
         {stale("2014-07-01", "4,560 days")},
         "",
         stale_copy("2014-07-01", "4,560 days")},
        {"no_limit_no_warning", kChristmasMorning, apnic_of("20140701"), {}, {}, {}, "", ""},
        {"a_version_line_without_a_date",
         kChristmasMorning,
         "2|apnic|x|2|19830613|y|+1000\napnic|AU|ipv4|1.0.0.0|1024|20110811|assigned\n"
         "apnic|CN|ipv4|1.0.4.0|768|20110414|allocated\n",
         {},
         {"--max-age", "3"},
         {"   Warning: no published date in its version line"},
         "",
         "quarnel: warning: delegated-apnic-latest: no published date in its version line\n"},
        {"strict_stale_file_keeps_the_old_table",
         kChristmasMorning,
         apnic_of("20261221"),
         kOldTable,
         {"--max-age", "3", "--strict"},
         {stale("2026-12-21", "4 days")},
         strict_end,
         stale_copy("2026-12-21", "4 days") + "quarnel: " + strict_end + "\n"},
        {"strict_fresh_file_replaces_it",
         kChristmasMorning,
         apnic_of("20261224"),
         kOldTable,
         {"--strict", "--max-age", "3"},
         {},
         "",
         ""},
    };
}

class MaxAge : public ::testing::TestWithParam<Case> {};
TEST_P(MaxAge, Run) {
    check_case(GetParam());
}
// The case names become part of the test names, so each must be unique within its suite and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(E2E, MaxAge, ::testing::ValuesIn(age_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The new table covers 1,792 addresses; the old ones below 2,048 (12.5% fewer
// for the new one) or other counts. Gap and special-use blocks do not count.
std::vector<Case> shrink_cases() {
    const std::string fresh = apnic_of("20261224");
    // Eight blocks of 256 make 2,048 addresses. The new table lacks 256 of them, and 256 / 2,048
    // is exactly 12.5%, so a limit of 12.5 passes and 12.4 fails.
    const std::string old_2048 = "# AU\r\n1.0.0.0|1.0.7.255|AU";
    // The same 2,048 country addresses, with the rest of the IPv4 space filled by 00, PRIVATE and
    // BROADCAST blocks. If those counted, the loss would come out near 100% and the message would
    // not say 12.5%.
    const std::string old_2048_filled =
        "# AU\r\n0.0.0.0|0.255.255.255|00\r\n1.0.0.0|1.0.7.255|AU\r\n1.0.8.0|9.255.255.255|00\r\n"
        "10.0.0.0|10.255.255.255|PRIVATE\r\n11.0.0.0|255.255.255.254|00\r\n255.255.255.255|255.255.255.255|BROADCAST";
    // Has no "warning" in it, which makes expected_console() include the sorting, cleaning and
    // writing steps.
    const std::string shrunk =
        "Error: GEOLOC.DAT kept unchanged (the new table covers 12.5% fewer addresses than the old one).";
    // With no old table, or one whose only block is 00, there is nothing to shrink from, so even a
    // limit of 0 lets the new table in.
    return {
        {"no_old_table", kChristmasMorning, fresh, {}, {"--max-shrink", "0"}, {}, "", ""},
        {"just_within_the_limit", kChristmasMorning, fresh, old_2048, {"--max-shrink", "12.5"}, {}, "", ""},
        {"past_the_limit",
         kChristmasMorning,
         fresh,
         old_2048,
         {"--max-shrink", "12.4"},
         {},
         shrunk,
         "quarnel: " + shrunk + "\n"},
        {"gap_and_special_use_blocks_do_not_count",
         kChristmasMorning,
         fresh,
         old_2048_filled,
         {"--max-shrink=5"},
         {},
         shrunk,
         "quarnel: " + shrunk + "\n"},
        {"a_larger_table", kChristmasMorning, fresh, "# AU\r\n1.0.0.0|1.0.3.255|AU", {"--max-shrink", "0"}, {}, "", ""},
        {"an_old_table_of_no_country",
         kChristmasMorning,
         fresh,
         "# \r\n1.0.0.0|1.0.0.255|00",
         {"--max-shrink", "0"},
         {},
         "",
         ""},
        {"no_limit_lets_it_shrink", kChristmasMorning, fresh, old_2048, {}, {}, "", ""},
    };
}

// Shares check_case() with MaxAge; a fixture class of its own ties this suite to shrink_cases().
class MaxShrink : public ::testing::TestWithParam<Case> {};
TEST_P(MaxShrink, Run) {
    check_case(GetParam());
}
INSTANTIATE_TEST_SUITE_P(E2E, MaxShrink, ::testing::ValuesIn(shrink_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// --strict and the warnings of the run's end: an outdated COUNTRY.LST is
// found before the table is put in place, and keeps both old files.
TEST(E2EStrict, AnOutdatedCountryListKeepsTheOldFiles) {
    ScratchDirectory dir;
    dir.write(kApnicName, apnic_of("20261224"));
    dir.write("GEOLOC.DAT", kOldTable);
    // The table's codes are AU and CN, so a list that holds only XX counts as outdated.
    dir.write("COUNTRY.LST", "XX\r\n");
    const std::string outdated = " + Outdated information found! Use the /C command line switch to update.";
    const std::string strict_end = "Error: GEOLOC.DAT kept unchanged (1 warning under --strict).";
    RunResult strict = run_quarnel(dir.path(), {"--strict"});
    EXPECT_EQ(mask_elapsed(strict.console),
              kBanner + "\r\nReading...\r\n" + kApnicRead[0] + "\r\n" + kApnicRead[1] +
                  "\r\nSorting...\r\nCleaning...\r\n * Found 2 unique country codes\r\nWriting GEOLOC.DAT file...\r\n"
                  "Checking COUNTRY.LST ...\r\n" +
                  outdated + "\r\n" + strict_end + "\r\n");
    EXPECT_EQ(strict.errors,
              "quarnel: warning: COUNTRY.LST: Outdated information found! Use the /C command line "
              "switch to update.\nquarnel: " +
                  strict_end + "\n");
    EXPECT_EQ(strict.exit_status, 2);
    expect_file(dir, "GEOLOC.DAT", kOldTable);
    expect_file(dir, "COUNTRY.LST", "XX\r\n");

    // Without --strict the same run replaces the table and warns after it.
    RunResult plain = run_quarnel(dir.path(), {});
    // This run starts in the same directory, which works only because the strict run left both
    // files untouched. The check now follows the writing of the table, and the run goes on to its
    // normal end with status 0.
    const Transcript replaced{
        .reading = kApnicRead, .codes = 2, .after_writing = {"Checking COUNTRY.LST ...", outdated}, .total = 2};
    EXPECT_EQ(mask_elapsed(plain.console), replaced.text());
    EXPECT_EQ(plain.exit_status, 0);
    expect_file(dir, "GEOLOC.DAT", kNewTable);
}

TEST(E2EStrict, AHardLinkedTableKeepsTheOldFiles) {
    if (on_windows()) GTEST_SKIP() << "hard links are made with the Linux link(2) here";
    ScratchDirectory dir;
    dir.write(kApnicName, apnic_of("20261224"));
    dir.write("GEOLOC.DAT", kOldTable);
    // Gives the old table a second name, hence the "2 links" of the warning.
    std::filesystem::create_hard_link(dir.at("GEOLOC.DAT"), dir.at("OTHER.DAT"));
    const std::string warning = "GEOLOC.DAT has 2 links; the other names keep the old table";
    const std::string strict_end = "Error: GEOLOC.DAT kept unchanged (1 warning under --strict).";
    // /C also asks for a country list, so the check below that COUNTRY.LST is absent shows that
    // the refused run writes neither file.
    RunResult strict = run_quarnel(dir.path(), {"--strict", "/C"});
    EXPECT_EQ(mask_elapsed(strict.console),
              kBanner + "\r\n+ Create country code file (COUNTRY.LST)\r\nReading...\r\n" + kApnicRead[0] + "\r\n" +
                  kApnicRead[1] +
                  "\r\nSorting...\r\nCleaning...\r\n * Found 2 unique country codes\r\nWriting GEOLOC.DAT file...\r\n"
                  "Warning: " +
                  warning + "\r\n" + strict_end + "\r\n");
    EXPECT_EQ(strict.errors, "quarnel: warning: " + warning + "\nquarnel: " + strict_end + "\n");
    EXPECT_EQ(strict.exit_status, 2);
    expect_file(dir, "GEOLOC.DAT", kOldTable);
    expect_file(dir, "OTHER.DAT", kOldTable);
    expect_file(dir, "COUNTRY.LST", kAbsent);
}

// A dry run ends with the status the real run would have, and leaves the
// directory as it was.
TEST(E2EStrict, ADryRunEndsAsTheRealRunWould) {
    const std::string strict_end = "Error: GEOLOC.DAT kept unchanged (1 warning under --strict).";
    const std::string shrunk =
        "Error: GEOLOC.DAT kept unchanged (the new table covers 12.5% fewer addresses than the old one).";
    const struct {
        std::vector<std::string> arguments;
        std::string last_line;
    } cases[] = {
        {{"--dry-run", "--strict", "--max-age", "3"}, strict_end},
        {{"--dry-run", "--max-shrink", "5"}, shrunk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last_line);
        ScratchDirectory dir;
        // Four days old on the fixed day, one past the first case's limit of 3. The second case
        // sets no age limit, so there the date has no effect.
        dir.write(kApnicName, apnic_of("20261221"));
        // 2,048 addresses against the new 1,792 is a loss of 12.5%, past the second case's limit
        // of 5.
        dir.write("GEOLOC.DAT", "# AU\r\n1.0.0.0|1.0.7.255|AU");
        RunResult result;
        {
            FixedClock clock(kChristmasMorning);
            result = run_quarnel(dir.path(), c.arguments);
        }
        // The leading CRLF makes sure that the ending is a whole line and not the tail of a longer
        // one.
        EXPECT_TRUE(result.console.ends_with("\r\n" + c.last_line + "\r\n")) << result.console;
        EXPECT_EQ(result.exit_status, 2);
        expect_file(dir, "GEOLOC.DAT", "# AU\r\n1.0.0.0|1.0.7.255|AU");
        // The two entries are the registry file and the old table; a staging file left behind
        // would make three. The {} is a default directory_iterator, which is the end of the
        // listing.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
    }
}

// The old table is read to be counted: one that cannot be read keeps it.
TEST(E2EMaxShrink, AnOldTableThatCannotBeReadIsKept) {
    if (on_windows()) GTEST_SKIP() << "the table is made unreadable by its Linux permission bits";
    // Root passes the permission check, so the read would succeed and the error under test would
    // not occur.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    ScratchDirectory dir;
    dir.write(kApnicName, apnic_of("20261224"));
    dir.write("GEOLOC.DAT", kOldTable);
    std::filesystem::permissions(dir.at("GEOLOC.DAT"), std::filesystem::perms::none);
    RunResult result = run_quarnel(dir.path(), {"--max-shrink", "5"});
    const std::string error = "Error: Cannot read GEOLOC.DAT (Permission denied).";
    EXPECT_EQ(result.errors, "quarnel: " + error + "\n");
    EXPECT_EQ(result.exit_status, 2);
    // The owner's read permission has to come back before expect_file() can open the table and
    // compare it.
    std::filesystem::permissions(dir.at("GEOLOC.DAT"), std::filesystem::perms::owner_read);
    expect_file(dir, "GEOLOC.DAT", kOldTable);
}

}  // namespace
}  // namespace quarnel::e2e
