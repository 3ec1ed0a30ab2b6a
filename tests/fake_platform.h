#pragma once

// An in-memory platform for tests: files, a console that records what is
// written to it, clocks that stand still unless moved, and failures made on
// purpose at any file operation.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fake_workers.h"
#include "platform/platform.h"

namespace quarnel::testing {

enum class FileOp { open, size, read, write, seek, truncate, close, sync, rename };

const char* op_name(FileOp op);

struct FakeEntry {
    std::string bytes;
    bool directory = false;
    bool held = false;         // open in another process, without sharing
    std::int64_t written = 0;  // how many times its bytes were set or written
    std::uint64_t links = 1;   // its names, as hard links give it more
};

class FakePlatform : public Platform {
public:
    // --- set-up -----------------------------------------------------------
    std::string command;  // the command line as one text, as Windows hands it over
    // When set, the command line as the words a shell passes instead.
    std::optional<std::vector<std::string>> words;
    bool terminal = false;
    bool separate_errors = false;  // standard error goes elsewhere than standard output
    std::int64_t nanoseconds = 0;
    std::int64_t utc_time = 1798192800;  // the time of day: 2026-12-25 10:00:00 UTC
    bool claim_taken = false;
    // Largest read the fake returns at once, from a file or standard input
    // (0: as much as asked).
    std::size_t read_limit = 0;
    std::string input;          // standard input
    std::string input_failure;  // when set, reading standard input fails with it
    // When set, writing standard output fails with it, from the first write
    // that would take the console past `console_room` bytes.
    std::string console_failure;
    std::size_t console_room = 0;
    // With console_failure: the failure is that of a pipe whose reader has gone.
    bool console_reader_gone = false;
    // Called at the start of every monotonic_nanoseconds(), so that a test
    // can move the clock while the code under test runs.
    std::function<void()> on_monotonic;
    // Called before every file operation, so that a test can change a
    // file's bytes between two reads (as a writer that has it mapped would,
    // its stamp unchanged) or make the operation throw.
    std::function<void(FileOp op, const std::string& path)> on_operation;
    // How many processors the fake reports: the driver cuts its work for them.
    unsigned processor_count = 1;
    // The order in which the fake's workers run the tasks they share out.
    TaskOrder task_order = TaskOrder::forward;
    std::uint32_t task_seed = 1;
    // Whether the fake's workers refuse jobs or run them when waited for.
    JobRunning job_running = JobRunning::refused;

    std::map<std::string, FakeEntry> files;  // path -> entry; directories hold no bytes

    void add_file(const std::string& path, std::string bytes) {
        files[path].bytes = std::move(bytes);
        ++files[path].written;
    }
    void add_directory(const std::string& path) { files[path].directory = true; }

    // Makes the `nth` (counted from 1 over all files) operation `op` on
    // `path` fail with `reason`; an empty path matches every file and an
    // nth of 0 every occurrence.
    void fail(FileOp op, std::string path, int nth, std::string reason);
    // Makes the `index`-th file operation of the run (counted from 1 over
    // every operation on every file) fail with `reason`.
    void fail_operation_number(std::int64_t index, std::string reason);

    // --- what happened ---------------------------------------------------
    std::string console;
    std::string errors;  // what reached standard error
    std::vector<std::string> titles;
    struct Operation {
        FileOp op;
        std::string path;
        std::size_t count;  // bytes asked for or written
    };
    std::vector<Operation> operations;  // every file operation, in order
    std::vector<std::string> searches;  // the masks find_files() was given, in order
    std::vector<std::int64_t> pauses;   // the lengths of the pauses asked for, in order
    std::string contents(const std::string& path) const;
    bool exists(const std::string& path) const { return files.count(path) > 0; }
    int open_files() const;

    // --- Platform ----------------------------------------------------------
    CommandArguments command_arguments() override {
        if (words) return CommandArguments{true, {}, *words};
        return CommandArguments{false, command, {}};
    }
    Status write_console(std::string_view bytes) override;
    bool output_closed() override { return console_reader_gone && console_failed_; }
    Result<std::size_t> read_input(char* buffer, std::size_t count) override;
    bool console_is_terminal() override { return terminal; }
    void write_error(std::string_view bytes) override { errors.append(bytes); }
    bool error_is_separate() override { return separate_errors; }
    void set_title(std::string_view title) override { titles.emplace_back(title); }
    std::int64_t monotonic_nanoseconds() override {
        if (on_monotonic) on_monotonic();
        return nanoseconds;
    }
    std::int64_t utc_seconds() override { return utc_time; }
    // A pause moves the clock on by its length, at once.
    void pause(std::int64_t length) override {
        pauses.push_back(length);
        if (length > 0) nanoseconds += length;
    }
    unsigned processors() override { return processor_count; }
    std::unique_ptr<Workers> workers(unsigned count) override {
        return std::make_unique<FakeWorkers>(count, task_order, task_seed, job_running);
    }
    FileList find_files(std::string_view mask) override;
    bool is_plain_file(std::string_view path) override;
    bool is_same_file(std::string_view a, std::string_view b) override;
    Result<std::unique_ptr<File>> open(std::string_view path, OpenMode mode) override;
    Result<std::unique_ptr<Md5>> start_md5() override;
    Result<std::unique_ptr<Claim>> claim_output(const std::vector<std::string>& outputs) override;
    // The new file is "." + name + ".tmp" beside the target; it is written
    // (write), flushed (sync), closed (close) and renamed over the target
    // (rename), each a fault point. A held target does not stand in the way.
    Result<std::unique_ptr<Replacement>> start_replacement(std::string_view path) override;
    Status check_replaceable(std::string_view path) override;
    void remove_stale_replacement(std::string_view path) override;
    Status make_directory(std::string_view path) override;
    Status remove_file(std::string_view path) override;
    // The new file that replaces `path`.
    static std::string replacement_path(std::string_view path);

    // The fake's digest of `bytes`: 32 lower-case hex digits, as MD5 gives,
    // but from a cheap hash of its own (the real one is the system's, and is
    // tested with the system platforms).
    static std::string md5_of(std::string_view bytes);

    // Records the operation and returns the failure planned for it, if any.
    Status check(FileOp op, const std::string& path, std::size_t count = 0);

private:
    friend class FakeFile;
    friend class FakeReplacement;
    struct Planned {
        FileOp op;
        std::string path;
        int nth;
        std::string reason;
        int seen = 0;
    };
    std::vector<Planned> planned_;
    std::int64_t fail_index_ = 0;
    std::string fail_index_reason_;
    std::map<std::string, int> open_count_;
    std::map<std::string, int> shared_count_;  // the read_shared opens among them
    std::size_t input_position_ = 0;
    bool console_failed_ = false;
};

}  // namespace quarnel::testing
