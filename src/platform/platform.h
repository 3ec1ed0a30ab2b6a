#pragma once

// The one door to the operating system. Everything the tool needs from the
// system (command line, console, clock, directory search, files) goes through
// Platform; one implementation per system stands behind it, and the tests
// use a fake one. Every operation that can fail says so with a Status.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"
#include "platform/workers.h"

namespace quarnel {

// How a file is opened. Every open but read_shared is exclusive: while the
// file is open, any other open of it, by this process or another, fails.
// Input files are opened read_shared, so that readers do not stop readers.
enum class OpenMode {
    write,        // write access; created if missing, else truncated to zero length
    append,       // read and write access; created if missing; positioned at the end
    read_write,   // read and write access; created if missing; positioned at the start
    read,         // read access; the file must exist
    read_shared,  // read access; the file must exist; other read_shared opens may hold it too
};

// Why a read_shared open fails while an exclusive open (a writer's lock)
// holds the file, where the system has no words of its own for it.
inline constexpr const char* kLockedByAWriter = "Locked by another program for writing";
// The environment variable that fixes utc_seconds(), for tests.
inline constexpr const char* kFixedClockVariable = "QUARNEL_TEST_CLOCK";
// The seconds that the variable's value `text` fixes the clock at: digits
// only, up to 18 of them; false for any other text (the system's clock).
inline bool fixed_clock_seconds(const char* text, std::int64_t& seconds) {
    if (text == nullptr || *text == '\0') return false;
    std::int64_t value = 0;
    int digits = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || ++digits > 18) return false;
        value = value * 10 + (*c - '0');
    }
    seconds = value;
    return true;
}
// Why a claim on a directory fails while another run holds it.
inline constexpr const char* kClaimedByAnotherRun = "another quarnel run is writing in this directory";
// Why an output file that is a device, a pipe or a link to one cannot be replaced.
inline constexpr const char* kNotARegularFile = "not a regular file";

// What changes whenever a file's bytes do: its length and the times of its
// last write and of its last change, in nanoseconds from 1970-01-01 UTC.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t written = 0;
    std::int64_t changed = 0;
    bool operator==(const FileStamp&) const = default;
};

class File {
public:
    virtual ~File() = default;

    // The file's length in bytes.
    virtual Result<std::uint64_t> size() = 0;
    // The file's stamp, which tells whether it changed between two moments.
    virtual Result<FileStamp> stamp() = 0;
    // Reads up to `count` bytes at the current position; 0 means the end.
    virtual Result<std::size_t> read(char* buffer, std::size_t count) = 0;
    // Reads up to `count` bytes at `position` from the start, leaving the
    // current position alone; 0 means the end. Several threads may read a
    // file this way at once.
    virtual Result<std::size_t> read_at(std::uint64_t position, char* buffer, std::size_t count) = 0;
    // Writes all of `bytes` at the current position, or fails.
    virtual Status write(std::string_view bytes) = 0;
    // Moves the current position to `position` bytes from the start.
    virtual Status seek(std::uint64_t position) = 0;
    // Cuts the file at the current position.
    virtual Status truncate() = 0;
    // Releases the file. Later calls do nothing; the destructor closes too.
    virtual Status close() = 0;
};

// An MD5 digest in the making. The bytes may be hashed on another thread
// while the caller goes on; finish() waits for them.
class Md5 {
public:
    virtual ~Md5() = default;
    // Adds bytes to the message; they are copied when kept past the call.
    virtual void update(std::string_view bytes) = 0;
    // The digest of every byte added, as 32 lower-case hex digits. Once only.
    virtual Result<std::string> finish() = 0;
};

// The plain files that a mask matched, read once when the search starts.
struct FileList {
    // What to put before a name to reach the file: empty for the current
    // directory, otherwise the mask's directory ending in a separator.
    std::string directory;
    // The same for two lists of one directory, however the masks spelled it
    // (empty when nothing matched).
    std::string directory_identity;
    // Bare names as the file system stores them, in its own order.
    std::vector<std::string> names;
    // The mask's name part, after its directory part.
    std::string pattern;
};

// The command line as the system hands it over.
struct CommandArguments {
    // True where a shell has split the command line into words, and expanded
    // its wildcards, before the program starts (POSIX systems); false where
    // the program gets the line as one text (Windows).
    bool split = false;
    std::string text;                // not split: what follows the program's own name
    std::vector<std::string> words;  // split: the words after the program's own name
};

// Held while a run owns its output files; released on destruction.
class Claim {
public:
    virtual ~Claim() = default;
};

// The new content of an output file, written to a hidden file beside the
// file it replaces and put in its place in one step: a reader sees the old
// complete file or the new complete one, never anything in between, also
// when the run is killed or the disk fills. Destroying it before
// put_in_place() removes the new file and leaves the old one untouched.
class Replacement {
public:
    virtual ~Replacement() = default;

    // Appends all of `bytes` to the new file, or fails.
    virtual Status write(std::string_view bytes) = 0;
    // Flushes the new file to the disk and closes it.
    virtual Status finish() = 0;
    // Renames the finished new file over the old one in one step and makes
    // the rename durable. On failure the old file keeps its bytes.
    virtual Status put_in_place() = 0;
    // Fails when the finished new file is no longer there to be put in place.
    virtual Status check_ready() = 0;
    // Keeps the old file under a hidden name beside it, so that a later
    // restore_old() can put it back once put_in_place() has replaced it. The
    // hidden name goes when the replacement is destroyed. Where the old file
    // cannot be kept, the replacement goes on without it.
    virtual void keep_old() = 0;
    // Puts back the file that keep_old() kept (removes the new one where
    // there was none before), or fails.
    virtual Status restore_old() = 0;
    // How many names the file that put_in_place() replaced had (hard links),
    // 0 where there was none: the names other than this one keep the old file.
    virtual std::uint64_t replaced_links() const = 0;
    // Where the new file is written, for reading it back before put_in_place().
    virtual std::string new_file_path() const = 0;
    // How many names the file to be replaced has now, before put_in_place()
    // and keep_old() (hard links); 0 where there is none or it cannot be told.
    virtual std::uint64_t old_links() = 0;
};

class Platform {
public:
    virtual ~Platform() = default;

    // The command line after the program's own name.
    virtual CommandArguments command_arguments() = 0;

    // Writes raw bytes to standard output at once, unbuffered. Fails when
    // not all of them could be written (a closed pipe, a full disk).
    virtual Status write_console(std::string_view bytes) = 0;
    // True once a write to standard output failed because nothing reads it
    // any more (the reader of its pipe has gone).
    virtual bool output_closed() { return false; }
    // Reads up to `count` bytes of standard input; 0 means its end.
    virtual Result<std::size_t> read_input(char* buffer, std::size_t count) = 0;
    // True when standard output is an interactive console.
    virtual bool console_is_terminal() = 0;
    // Writes raw bytes to standard error at once, unbuffered; failures are ignored.
    virtual void write_error(std::string_view bytes) = 0;
    // True when standard error is not the same file (or console) as
    // standard output, so that a copy of an error there is seen apart.
    virtual bool error_is_separate() = 0;
    // Sets the console window title; failures are ignored.
    virtual void set_title(std::string_view title) = 0;
    // True when a title set goes anywhere (callers may skip the work if not).
    virtual bool title_shown() { return console_is_terminal(); }

    // A clock that never goes back, in nanoseconds from an arbitrary origin.
    virtual std::int64_t monotonic_nanoseconds() = 0;
    // The system's time of day: whole seconds since 1970-01-01 00:00:00 UTC,
    // leap seconds not counted. It may jump when the system clock is set.
    // The environment variable kFixedClockVariable, when it holds a number
    // of such seconds, stands in for it (the tests fix the run's day with it).
    virtual std::int64_t utc_seconds() = 0;
    // Waits about `nanoseconds` (nothing for 0 or less) before going on.
    virtual void pause(std::int64_t nanoseconds) = 0;
    // How many processors this process may run on, for work that can be
    // shared among threads; 1 where that is not known or not wanted.
    virtual unsigned processors() { return 1; }
    // Workers for up to `count` tasks at once, the caller's thread among them.
    virtual std::unique_ptr<Workers> workers(unsigned count) = 0;

    // The plain files that match a wildcard mask ("*" matches any run of
    // characters, "?" any one character). No match, or a directory that does not exist, gives an
    // empty list (with a directory that does not exist as typed). A mask
    // without wildcards in a directory that may not be listed gives the file
    // it names (where the system cannot tell, opening it tells why).
    virtual FileList find_files(std::string_view mask) = 0;
    // True when `path` names an existing plain file (not a directory), or
    // one that its directory keeps from view (opening it tells why).
    virtual bool is_plain_file(std::string_view path) = 0;
    // True when both paths name one existing file (through any spelling,
    // link or path), by the system's identity of files.
    virtual bool is_same_file(std::string_view a, std::string_view b) = 0;

    // Opens a file, exclusively unless read_shared; fails when another open holds it.
    virtual Result<std::unique_ptr<File>> open(std::string_view path, OpenMode mode) = 0;

    // Starts an MD5 digest that hashes the bytes on the caller's thread as
    // they come (digest_beside() hashes them beside the caller).
    virtual Result<std::unique_ptr<Md5>> start_md5() = 0;
    // `digest` behind one whose hashing goes on beside the code that feeds
    // it, on a job of `workers` (the system's do it with digest_beside());
    // `digest` itself where that is not wanted. The digest must be gone
    // before `workers`.
    virtual std::unique_ptr<Md5> md5_beside(Workers&, std::unique_ptr<Md5> digest) { return digest; }

    // The path of the file `name` in `directory` (empty: the current one),
    // a separator put between them where `directory` does not end in one.
    virtual std::string path_in(std::string_view directory, std::string_view name) {
        std::string path(directory);
        if (!path.empty() && path.back() != '/') path += '/';
        return path + std::string(name);
    }

    // Claims for this run the directories where the output files `outputs`
    // live: a link's final target's directory, where its new file is made,
    // each directory once. Fails when another run holds one of them.
    virtual Result<std::unique_ptr<Claim>> claim_output(const std::vector<std::string>& outputs) = 0;

    // Starts replacing the file `path`; a link stays a link and its final
    // target is replaced. Fails, before anything is created, when the target
    // is a directory ("Is a directory") or not a regular file
    // (kNotARegularFile), or its directory cannot be reached. The old file is not
    // opened; the new one gets the old one's permission bits.
    virtual Result<std::unique_ptr<Replacement>> start_replacement(std::string_view path) = 0;
    // Fails as start_replacement() would before it creates anything.
    virtual Status check_replaceable(std::string_view path) = 0;
    // How many names (hard links) the file has that start_replacement(path)
    // would replace; 0 where there is none or it cannot be told.
    virtual std::uint64_t hard_links(std::string_view) { return 0; }
    // Removes the new file that a killed run may have left beside `path`.
    virtual void remove_stale_replacement(std::string_view path) = 0;

    // Makes the directory `path` unless it is one already; fails where it
    // cannot be made or something else has the name.
    virtual Status make_directory(std::string_view path) = 0;
    // Removes the plain file `path`, or fails.
    virtual Status remove_file(std::string_view path) = 0;
};

}  // namespace quarnel

namespace quarnel {

// The platform of the system the program was built for, given main's
// arguments (a system that keeps the command line as one text ignores them).
std::unique_ptr<Platform> make_system_platform(int argc, char** argv);

// Wildcard matching of a bare name against a pattern, the way the
// enumeration matches names: letter case does not count (both sides go
// through the fixed upper-case table), "*" matches any run of characters,
// "?" any one character, every other character matches itself, and "*.*"
// matches every name.
bool matches_mask(std::string_view pattern, std::string_view name);

}  // namespace quarnel
