#pragma once

// Runs the real quarnel binary in a scratch directory and collects what it
// left: the console bytes, the exit status and the files.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::e2e {

// Each line followed by CR LF.
std::string crlf_lines(std::initializer_list<std::string_view> lines);
// Lines joined by CR LF, none after the last (the location table's form).
std::string crlf_joined(std::initializer_list<std::string_view> lines);

inline const std::string kBanner = "Quarnel 20101201";
inline const std::string kNotFound = "Input file not found. Use /? for help.";
// An old table left in the directory before a run.
inline const std::string kOldTable = "# XX\r\n1.0.0.0|1.0.0.255|XX";
// Expected content of a file after the run: the file must not exist.
inline const std::string kAbsent = "\x01(absent)";

// The transcript of a run that reads input files and writes the table,
// elapsed time masked; the members stand in the order of their lines.
struct Transcript {
    std::vector<std::string> switches;       // the switches' lines after the banner
    std::vector<std::string> reading;        // the per-file lines
    std::vector<std::string> sorting;        // traces after "Sorting..."
    std::vector<std::string> filling;        // with /F: the lines after "Filling gaps..."
    std::vector<std::string> cleaning;       // removed, combined, traces
    std::int64_t codes = 0;                  // " * Found N unique country codes"
    std::vector<std::string> after_writing;  // the lines after "Writing GEOLOC.DAT file..."
    std::int64_t total = 0;                  // " * Found a total of N unique address blocks."

    std::string text() const;
};

// The help screen, banner first, as the run prints it.
std::string help_screen();

// The transcript with the elapsed seconds of "Completed in ... seconds."
// replaced by "*", so that it can be compared byte for byte.
std::string mask_elapsed(std::string transcript);

// The transcript of a run that reads its inputs and stops there with an error.
std::string stopped(const std::vector<std::string>& switches, const std::vector<std::string>& reading,
                    const std::string& error);

// The transcript with the elapsed time masked and, since the directory's own
// order decides in which order the files are read, the per-file lines
// between "Reading..." and "Sorting..." (or the error that ends the reading)
// sorted as groups, each starting with " + ".
std::string normalize(const std::string& console);

class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& path() const { return path_; }
    std::string at(std::string_view name) const { return path_ + "/" + std::string(name); }
    void write(std::string_view name, std::string_view bytes) const;
    bool exists(std::string_view name) const;
    std::string read(std::string_view name) const;

private:
    std::string path_;
};

// Checks the file `name` in the directory against `expected` (kAbsent: it
// must not exist).
void expect_file(const ScratchDirectory& dir, const std::string& name, const std::string& expected);

struct RunResult {
    int exit_status = -1;
    std::string console;      // standard output, bytes as written
    std::string errors;       // standard error, a file of its own unless it went with standard output
    long peak_memory_kb = 0;  // the process's maximum resident set size
};

// Runs quarnel with the arguments in `directory`. The binary is the one
// built with the tests, or $QUARNEL_E2E_BINARY; $QUARNEL_E2E_RUNNER (for
// example "wine") is put in front of it when set. Every GEOLOC.DAT that a
// run ending with status 0 wrote must pass `quarnel-table check` (the
// native one built with the tests); a test fails where one does not.
RunResult run_quarnel(const std::string& directory, const std::vector<std::string>& arguments);
// The same with standard error put into the same file as standard output.
RunResult run_quarnel_errors_into_output(const std::string& directory, const std::vector<std::string>& arguments);
// Runs a command line in the POSIX shell in `directory`, with the directory
// of the quarnel under test first on $PATH, so that "quarnel" is that one.
RunResult run_shell(const std::string& directory, const std::string& command_line);
// The same with the process's address space limited to `memory_limit` bytes.
RunResult run_quarnel_limited(const std::string& directory, const std::vector<std::string>& arguments,
                              long memory_limit);

// A run started in the background, for a test to stop it (kill(2) of
// `pid`) or wait for it.
struct BackgroundRun {
    int pid = -1;
    std::string directory;
    std::string output;  // where standard output goes
    std::string errors;  // where standard error goes
};
BackgroundRun start_in_background(const std::string& directory, const std::vector<std::string>& arguments);
// Waits for the run, however it ended (a run killed by signal s has the exit
// status 128 + s). The table it wrote is not checked: the caller compares it.
RunResult wait_for_background(const BackgroundRun& run);

// Starts all the runs at once and waits for all of them.
std::vector<RunResult> run_together(const std::vector<std::string>& directories,
                                    const std::vector<std::string>& arguments);

// Runs quarnel-table with the arguments in `directory`, `input` on its
// standard input. The binary is the one built with the tests, or
// $QUARNEL_E2E_TABLE_BINARY, behind $QUARNEL_E2E_RUNNER as above.
RunResult run_table_tool(const std::string& directory, const std::vector<std::string>& arguments,
                         const std::string& input = "");

// False when a runner is set ($QUARNEL_E2E_RUNNER) but no quarnel-fetch
// for it ($QUARNEL_E2E_FETCH_BINARY): the one built with the tests is not
// for that runner.
bool fetch_binary_available();
// Runs quarnel-fetch with the arguments in `directory`. The binary is the
// one built with the tests, or $QUARNEL_E2E_FETCH_BINARY, behind
// $QUARNEL_E2E_RUNNER as above.
RunResult run_fetch(const std::string& directory, const std::vector<std::string>& arguments);
// The same started in the background, for a test to kill it or wait for it.
BackgroundRun start_fetch_in_background(const std::string& directory, const std::vector<std::string>& arguments);

// Runs the nightly job built with the tests (the build tree's
// quarnel-nightly, which names the programs of the build tree) on `dir`,
// as cron would: under `env -i PATH=/usr/bin:/bin` and the `variables`
// ("NAME=value") alone. False from available_nightly() where there is none.
bool nightly_available();
RunResult run_nightly(const std::string& directory, const std::string& dir, const std::vector<std::string>& variables);

}  // namespace quarnel::e2e
