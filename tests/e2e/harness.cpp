/*
 * Starts the quarnel program and its companion tools as child processes for the tests, and builds
 * or normalises the console text that their output is compared with. A start forks a child whose
 * standard output and error go to files beside its working directory, named after that directory
 * plus a serial number; the matching wait reaps the child, loads those files into a result and
 * deletes them. Each start therefore needs exactly one wait, and runs alive at the same time in
 * one directory need different serials. Foreground quarnel runs pass through a further step that
 * has a newly written table checked by a second program, whereas background runs hand back only
 * what the child left.
 */
#include "e2e/harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "e2e/summary_check.h"

namespace quarnel::e2e {

std::string crlf_lines(std::initializer_list<std::string_view> lines) {
    std::string text;
    for (std::string_view line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

std::string crlf_joined(std::initializer_list<std::string_view> lines) {
    std::string text;
    bool first = true;
    for (std::string_view line : lines) {
        // The flag, rather than a test for empty text, decides about the separator, so an empty
        // first line still counts: {"", "a"} gives CR LF and then "a".
        if (!first) text += "\r\n";
        first = false;
        text += line;
    }
    return text;
}

std::string help_screen() {
    // Each empty string becomes a bare CR LF, so the expected screen ends with a blank line after
    // the "--" entry.
    return crlf_lines({
        "Quarnel 20101201",
        "This program creates the GEOLOC.DAT file in VESKO-OS format.",
        "Input files must be in ARIN, MaxMind, GeoLite2, IP2Location or CSV range format.",
        "",
        "Syntax: Quarnel [<input_file> ...] [/C] [/D] [/F] [/R] [/X] [/6] [options] [/?]",
        " input_file = The optional names of the files to process (wildcards allowed).",
        "      (delegated-*-latest is default input file mask.)",
        " /C = Create COUNTRY.LST file with all valid country codes.",
        " /D = Debug mode to show lots of extra information.",
        " /F = Fill the gaps between the blocks of addresses.",
        " /R = Include address blocks defined by RFC.",
        " /X = Suppress the country code comment line at top of output file.",
        " /6 = Also create GEOLOC6.DAT with the blocks of IPv6 addresses.",
        " /? = This help display.",
        " -q, --quiet = Print nothing on standard output; errors and warnings still go to standard error.",
        " -o, --output DIR = Write GEOLOC.DAT, GEOLOC6.DAT and COUNTRY.LST in DIR, not in the current directory.",
        " --wait SECONDS = Wait up to SECONDS for another run that writes in the same directory.",
        " --dry-run = Read and check everything as a run does, but write and replace nothing.",
        " --threads N = Share the work among N threads (default: one per processor, up to 16).",
        " --max-age DAYS = Warn of each registry file published more than DAYS days ago.",
        " --max-shrink PERCENT = Keep the old GEOLOC.DAT when the new one covers more than PERCENT% fewer addresses.",
        " --strict = Treat every warning as an error: keep the old files.",
        " --summary FILE = Write what the run did to FILE as JSON, success or not.",
        " --metrics FILE = Write the run's figures to FILE for a metrics collector (textfile).",
        " --version = Print the version of the program and nothing else.",
        " -- = Every word after it is the name of a file to process.",
        "",
    });
}

// Puts the sections together in the order in which the run prints them. The headings are fixed
// here, so the vectors must hold only the lines below them, without line ends.
std::string Transcript::text() const {
    auto add = [](std::string& out, const std::vector<std::string>& lines) {
        for (const std::string& line : lines) out += line + "\r\n";
    };
    std::string out = kBanner + "\r\n";
    add(out, switches);
    out += "Reading...\r\n";
    add(out, reading);
    out += "Sorting...\r\n";
    add(out, sorting);
    // An empty `filling` drops the heading too, which is how a run without /F is described.
    if (!filling.empty()) {
        out += "Filling gaps...\r\n";
        add(out, filling);
    }
    out += "Cleaning...\r\n";
    add(out, cleaning);
    out += " * Found " + std::to_string(codes) + " unique country code" + (codes == 1 ? "" : "s") + "\r\n";
    out += "Writing GEOLOC.DAT file...\r\n";
    add(out, after_writing);
    std::string grouped = std::to_string(total);
    // Commas go in from the right, so an insertion never shifts a position still to come: 1234567
    // becomes 1234,567 at 4 and then 1,234,567 at 1. The index is signed because a total of one or
    // two digits starts below zero, where an unsigned one would wrap round.
    for (int at = static_cast<int>(grouped.size()) - 3; at > 0; at -= 3)
        grouped.insert(static_cast<std::size_t>(at), ",");
    out += " * Found a total of " + grouped + " unique address block" + (total == 1 ? "." : "s.") + "\r\n";
    // The star is what mask_elapsed() puts in place of the seconds; the two texts must stay the
    // same or no transcript will match.
    out += "Completed in * seconds.\r\n";
    return out;
}

void expect_file(const ScratchDirectory& dir, const std::string& name, const std::string& expected) {
    if (expected == kAbsent) {
        EXPECT_FALSE(dir.exists(name)) << name;
    } else {
        // Stops here for a missing file, because read() returns an empty string for one and an
        // expected empty content would then match. The assertion leaves only this function; the
        // calling test goes on.
        ASSERT_TRUE(dir.exists(name)) << name;
        EXPECT_EQ(dir.read(name), expected) << name;
    }
}

std::string mask_elapsed(std::string transcript) {
    // The character class also admits a sign and an exponent, so both "0.015" and "1.5E-05" are
    // masked. Being static, the expression is compiled once.
    static const std::regex elapsed("Completed in -?[0-9.E+-]+ seconds\\.");
    return std::regex_replace(transcript, elapsed, "Completed in * seconds.");
}

// Ends with the error line directly after the per-file lines, with no "Sorting..." heading;
// normalize() relies on the same shape to find where the reading ended.
std::string stopped(const std::vector<std::string>& switches, const std::vector<std::string>& reading,
                    const std::string& error) {
    std::string out = kBanner + "\r\n";
    for (const std::string& line : switches) out += line + "\r\n";
    out += "Reading...\r\n";
    for (const std::string& line : reading) out += line + "\r\n";
    return out + error + "\r\n";
}

// Cuts the reading section into groups, sorts them and puts them back between the unchanged head
// and tail. For example, " + b", a detail line of b, " + a" comes out as " + a", " + b", the
// detail line of b, since lines below a " + " line move with it. Text without a complete reading
// section is returned with only the time masked.
std::string normalize(const std::string& console) {
    std::string text = mask_elapsed(console);
    std::size_t reading = text.find("Reading...\r\n");
    std::size_t sorting = text.find("Sorting...\r\n");
    if (reading != std::string::npos && sorting == std::string::npos) {
        // A run that stopped while reading has no sorting heading, so the error line bounds the
        // section instead. The search includes the preceding CR LF to match only at the start of a
        // line, and the 2 added below leaves that line end with the last group.
        sorting = text.find("\r\nError: ", reading);
        if (sorting != std::string::npos) sorting += 2;
    }
    if (reading == std::string::npos || sorting == std::string::npos) return text;
    // 12 is the length of "Reading...\r\n", ten characters and the line end.
    std::size_t begin = reading + 12;
    std::vector<std::string> groups;
    for (std::size_t at = begin; at < sorting;) {
        std::size_t next = text.find("\r\n + ", at);
        // A group ends after its own CR LF, hence the 2. A match beyond the section is cut back to
        // its end, so that nothing from the later sections is sorted along.
        std::size_t end = next == std::string::npos || next + 2 > sorting ? sorting : next + 2;
        groups.push_back(text.substr(at, end - at));
        at = end;
    }
    std::sort(groups.begin(), groups.end());
    std::string sorted;
    for (const std::string& group : groups) sorted += group;
    return text.substr(0, begin) + sorted + text.substr(sorting);
}

ScratchDirectory::ScratchDirectory() {
    // mkdtemp() overwrites the X characters in place, so the pattern must be a writable string and
    // holds the real path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "quarnel-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

// Uses the error_code overloads throughout, so that a failed cleanup does not throw out of a
// destructor. The output files of runs lie beside the directory and are not removed here;
// wait_for() does that.
ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    // Make everything removable again (tests take rights away).
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Links are left out because is_directory() follows them, and the rights would then be
        // changed on a target that may lie outside the scratch directory. The rights are added
        // before increment() descends, so a directory that a test made unreadable can still be
        // entered.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

// Creates the parent directories first, so a name may contain subdirectories, and replaces an
// existing file. Binary mode keeps the bytes as given.
void ScratchDirectory::write(std::string_view name, std::string_view bytes) const {
    std::filesystem::path file = at(name);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool ScratchDirectory::exists(std::string_view name) const {
    std::error_code ignored;
    // Looks at the link itself, not its target, so a dangling symbolic link counts as existing and
    // fails a check for kAbsent.
    return std::filesystem::exists(std::filesystem::symlink_status(at(name), ignored));
}

// A file that cannot be opened reads as an empty string; use exists() to tell the two apart.
std::string ScratchDirectory::read(std::string_view name) const {
    std::ifstream in(at(name), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

namespace {

// What a start hands to its wait: the child to reap, the files to collect, and the state needed to
// judge afterwards what the run changed.
struct Started {
    pid_t pid;
    std::string directory;
    std::string output;
    std::string errors;
    std::optional<std::filesystem::file_time_type> table_before;  // GEOLOC.DAT's time when started
    std::optional<SummaryFiles> summaries;                        // in the summary pass
};

// Splits at white space with no regard to quotes, so "nice -n 5" becomes three words and a runner
// path must not contain spaces. Unset or empty gives no words, and the program is then started
// directly.
std::vector<std::string> runner_words() {
    std::vector<std::string> words;
    if (const char* runner = std::getenv("QUARNEL_E2E_RUNNER"); runner != nullptr && *runner != '\0') {
        std::istringstream text(runner);
        for (std::string word; text >> word;) words.push_back(word);
    }
    return words;
}

// No table, something other than a regular file, and a failed query all give nullopt, so a table
// that first appears during a run compares as different from the time before it.
std::optional<std::filesystem::file_time_type> table_time(const std::string& directory) {
    std::error_code failed;
    std::filesystem::path table = std::filesystem::path(directory) / "GEOLOC.DAT";
    if (!std::filesystem::is_regular_file(table, failed)) return std::nullopt;
    auto time = std::filesystem::last_write_time(table, failed);
    if (failed) return std::nullopt;
    return time;
}

// The child changes its directory before it executes the program, so a relative path containing a
// slash is resolved against the run's directory, not the test's.
std::string binary_under_test() {
    if (const char* override_binary = std::getenv("QUARNEL_E2E_BINARY")) return override_binary;
    return QUARNEL_BINARY;
}

// Starts `command` in `directory`, its output into files (standard error
// into the same file when `errors_into_output`); `path_first` is put at the
// front of $PATH when not empty; standard input is the file `input`, or
// /dev/null.
Started start_command(const std::string& directory, std::vector<std::string> command, int serial, long memory_limit = 0,
                      bool errors_into_output = false, const std::string& path_first = {},
                      const std::string& input = {}) {
    // The table's time is taken before the fork, when the child cannot have touched it yet. The
    // output files stand beside the directory, so the run does not meet them among its own files.
    Started started{-1, directory, directory + ".stdout" + std::to_string(serial),
                    directory + ".stderr" + std::to_string(serial), table_time(directory)};
    started.pid = ::fork();
    if (started.pid < 0) throw std::runtime_error("fork failed");
    if (started.pid == 0) {
        // The files are opened before chdir(), so their paths keep the meaning they have in the
        // parent.
        int out = ::open(started.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Sharing one descriptor means sharing one file offset, so the two streams appear in the
        // order they were written instead of overwriting each other. The separate error file is
        // then not created.
        int err = errors_into_output ? out : ::open(started.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = ::open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
        // A child that cannot be set up reports 127, as does one whose program cannot be executed.
        // _exit() is used so that the copied test process does not flush its buffers or run exit
        // handlers a second time.
        if (out < 0 || err < 0 || in < 0 || ::chdir(directory.c_str()) != 0) ::_exit(127);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::dup2(in, STDIN_FILENO);
        // Changed in the child only, and before execvp(), whose own search for the command
        // therefore uses the new value too.
        if (!path_first.empty()) {
            const char* path = std::getenv("PATH");
            ::setenv("PATH", (path_first + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);
        }
        // Set after the fork, so the test process keeps its own limit; it survives execvp() and so
        // also covers a runner. Zero means no limit.
        if (memory_limit > 0) {
            struct rlimit limit {
                static_cast<rlim_t>(memory_limit), static_cast<rlim_t>(memory_limit)
            };
            ::setrlimit(RLIMIT_AS, &limit);
        }
        // The pointers refer to the strings in `command`, which must stay unchanged until
        // execvp(); the closing null pointer marks the end of the list.
        std::vector<char*> argv;
        for (std::string& word : command) argv.push_back(word.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return started;
}

// `summaries`: in the summary pass, the run writes them too.
Started start_quarnel(const std::string& directory, const std::vector<std::string>& arguments, int serial,
                      long memory_limit = 0, bool errors_into_output = false, bool summaries = false) {
    std::vector<std::string> command = runner_words();
    command.push_back(binary_under_test());
    std::optional<SummaryFiles> files;
    if (summaries && summary_pass()) {
        files = summary_files_for(directory, serial);
        // The summary arguments go before those of the test, because after a "--" among the latter
        // they would be taken for names of input files.
        for (std::string& word : summary_arguments(*files)) command.push_back(std::move(word));
    }
    command.insert(command.end(), arguments.begin(), arguments.end());
    Started started = start_command(directory, std::move(command), serial, memory_limit, errors_into_output);
    started.summaries = std::move(files);
    return started;
}

// Must be called once for each child: the loop retries after every failure, such as an
// interrupting signal, and so expects a pid that has not been reaped. The output is read only
// after the child has ended, which makes it complete.
RunResult wait_for(const Started& started) {
    int status = 0;
    struct rusage usage {};
    while (::wait4(started.pid, &status, 0, &usage) < 0) {
    }
    RunResult result;
    // An ordinary exit keeps its status, while a child killed by signal 9 gives 128 + 9 = 137.
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.peak_memory_kb = usage.ru_maxrss;
    // Reads a file and deletes it, so the serial can be used again in that directory. A missing
    // file gives an empty string, as for standard error that went into the output file.
    auto take = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return bytes.str();
    };
    result.console = take(started.output);
    result.errors = take(started.errors);
    return result;
}

// Checks the GEOLOC.DAT that a successful run wrote with the native
// quarnel-table; a table that is not sound fails the test.
void check_written_table(const Started& started, const RunResult& run) {
    if (run.exit_status != 0) return;
    std::optional<std::filesystem::file_time_type> after = table_time(started.directory);
    // An unchanged time is taken to mean that the run wrote no table, as when an old one was kept,
    // and there is nothing to check.
    if (!after || after == started.table_before) return;
    // Serial 99 keeps the checker's output files apart from those of the runs, so no run should
    // use that number. Waiting with wait_for() rather than wait_quarnel() keeps the check from
    // starting another check.
    RunResult check = wait_for(start_command(started.directory, {QUARNEL_TABLE_BINARY, "check", "GEOLOC.DAT"}, 99));
    // Records a failure without ending the test, so the caller still receives the run's result.
    if (check.exit_status != 0)
        ADD_FAILURE() << "quarnel-table check of the GEOLOC.DAT written in " << started.directory << " ended with "
                      << check.exit_status << ":\n"
                      << check.console << check.errors;
}

void check_summaries(const Started& started, const RunResult& run) {
    if (started.summaries) check_summary_files(*started.summaries, run);
}

// The wait comes first, since both checks look at files that are final only once the run has
// ended.
RunResult wait_quarnel(const Started& started) {
    RunResult result = wait_for(started);
    check_written_table(started, result);
    check_summaries(started, result);
    return result;
}

}  // namespace

RunResult run_quarnel(const std::string& directory, const std::vector<std::string>& arguments) {
    return wait_quarnel(start_quarnel(directory, arguments, 0, 0, false, true));
}

// Uses serial 0 like the single foreground runs, so another such run in the same directory must
// wait until this one has been collected. The table's earlier time is not carried over into the
// returned value.
BackgroundRun start_in_background(const std::string& directory, const std::vector<std::string>& arguments) {
    Started started = start_quarnel(directory, arguments, 0);
    return {started.pid, started.directory, started.output, started.errors};
}

RunResult wait_for_background(const BackgroundRun& run) {
    // wait_for() uses only the pid and the two file names, so the remaining members can stay
    // empty.
    return wait_for(Started{run.pid, run.directory, run.output, run.errors, std::nullopt});
}

RunResult run_quarnel_errors_into_output(const std::string& directory, const std::vector<std::string>& arguments) {
    return wait_quarnel(start_quarnel(directory, arguments, 0, 0, true, true));
}

RunResult run_shell(const std::string& directory, const std::string& command_line) {
    std::filesystem::path binary = binary_under_test();
    // The command line finds the program by the name "quarnel" through $PATH; under another file
    // name the shell would find a different program or none.
    if (binary.filename() != "quarnel") throw std::runtime_error("the binary under test is not named quarnel");
    return wait_quarnel(
        start_command(directory, {"/bin/sh", "-c", command_line}, 0, 0, false, binary.parent_path().string()));
}

RunResult run_quarnel_limited(const std::string& directory, const std::vector<std::string>& arguments,
                              long memory_limit) {
    // Leaves `summaries` off, so the limited process receives only the test's own arguments.
    return wait_quarnel(start_quarnel(directory, arguments, 0, memory_limit));
}

std::vector<RunResult> run_together(const std::vector<std::string>& directories,
                                    const std::vector<std::string>& arguments) {
    std::vector<Started> started;
    // The index serves as the serial, so the same directory may be listed more than once without
    // the runs sharing output files. Results come back in the order of `directories`, whichever
    // run ends first.
    for (std::size_t k = 0; k < directories.size(); ++k)
        started.push_back(start_quarnel(directories[k], arguments, static_cast<int>(k), 0, false, true));
    std::vector<RunResult> results;
    for (const Started& s : started) results.push_back(wait_for(s));
    // Only once all have ended: a table is not checked while another run holds it.
    for (std::size_t k = 0; k < started.size(); ++k) {
        check_written_table(started[k], results[k]);
        check_summaries(started[k], results[k]);
    }
    return results;
}

RunResult run_table_tool(const std::string& directory, const std::vector<std::string>& arguments,
                         const std::string& input) {
    std::vector<std::string> command = runner_words();
    const char* override_binary = std::getenv("QUARNEL_E2E_TABLE_BINARY");
    command.push_back(override_binary != nullptr ? override_binary : QUARNEL_TABLE_BINARY);
    command.insert(command.end(), arguments.begin(), arguments.end());
    const std::string input_file = directory + ".stdin";
    // The temporary stream is closed at the end of this statement, so the whole input is on disk
    // before the child starts. With a file instead of a pipe, nothing has to be fed to the child
    // while it runs.
    std::ofstream(input_file, std::ios::binary) << input;
    RunResult result = wait_for(start_command(directory, std::move(command), 0, 0, false, {}, input_file));
    std::filesystem::remove(input_file);
    return result;
}

#ifdef QUARNEL_FETCH_BINARY
namespace {
std::vector<std::string> fetch_command(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = runner_words();
    const char* override_binary = std::getenv("QUARNEL_E2E_FETCH_BINARY");
    command.push_back(override_binary != nullptr ? override_binary : QUARNEL_FETCH_BINARY);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}
}  // namespace

bool fetch_binary_available() {
    return runner_words().empty() || std::getenv("QUARNEL_E2E_FETCH_BINARY") != nullptr;
}

RunResult run_fetch(const std::string& directory, const std::vector<std::string>& arguments) {
    return wait_for(start_command(directory, fetch_command(arguments), 0));
}

BackgroundRun start_fetch_in_background(const std::string& directory, const std::vector<std::string>& arguments) {
    Started started = start_command(directory, fetch_command(arguments), 0);
    return {started.pid, started.directory, started.output, started.errors};
}
#endif

bool nightly_available() {
#ifdef QUARNEL_NIGHTLY_SCRIPT
    // The script may be configured but not built yet, so its presence is checked at run time as
    // well. It is not offered under a runner, which run_nightly() does not put in front of it.
    return runner_words().empty() && std::filesystem::exists(QUARNEL_NIGHTLY_SCRIPT);
#else
    return false;
#endif
}

RunResult run_nightly(const std::string& directory, const std::string& dir, const std::vector<std::string>& variables) {
#ifdef QUARNEL_NIGHTLY_SCRIPT
    // env reads NAME=value words up to the first word without "=", which it takes as the command;
    // each entry of `variables` must therefore contain one. A PATH among them comes later and
    // replaces the one given here.
    std::vector<std::string> command = {"/usr/bin/env", "-i", "PATH=/usr/bin:/bin"};
    command.insert(command.end(), variables.begin(), variables.end());
    command.insert(command.end(), {QUARNEL_NIGHTLY_SCRIPT, dir});
    return wait_for(start_command(directory, std::move(command), 0));
#else
    (void)directory, (void)dir, (void)variables;
    // Tests should ask nightly_available() first and skip when it is false.
    throw std::runtime_error("no nightly job in this build");
#endif
}

}  // namespace quarnel::e2e
