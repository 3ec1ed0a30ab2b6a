// The platform on POSIX systems.
//
// Exclusive opens are flock(LOCK_EX | LOCK_NB) locks taken right after
// open(2): they conflict between two opens of one file inside one process
// too, as sharing violations do elsewhere. A file that is truncated on open
// is truncated only once the lock is held, so a file held by another run is
// never emptied. Shared reads take flock(LOCK_SH | LOCK_NB): they go
// together with each other, not with an exclusive open, and one refused
// by an exclusive lock says so.
//
// An output file is replaced by rename(2) of a new file written beside it,
// fsync'd first; the directory is fsync'd after the rename.

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>

#include "platform/byte_case.h"
#include "platform/digest_beside.h"
#include "platform/platform.h"
#include "platform/system_digest.h"
#include "platform/system_thread.h"

namespace quarnel {
namespace {

Status errno_failure(int error) {
    return Status::failure(std::strerror(error));
}
Status last_failure() {
    return errno_failure(errno);
}

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return last_failure();
        if (n == 0) return errno_failure(EIO);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return Status::success();
}

std::string to_path(std::string_view path) {
    return path.empty() ? std::string(".") : std::string(path);
}

class PosixFile final : public File {
public:
    // A file opened for reading only is read ahead in blocks, so that small
    // reads do not each cost a system call: small ones at first, for the
    // many small files a run may read, larger as the file goes on. A file
    // read only at given positions takes no room for them.
    PosixFile(int fd, bool read_ahead) : fd_(fd), read_ahead_(read_ahead) {}
    ~PosixFile() override {
        ignore_failure(close(), "an owner that cares how the file ends closes it itself, before this");
    }

    Result<std::uint64_t> size() override {
        struct stat st;
        if (::fstat(fd_, &st) != 0) return last_failure();
        return static_cast<std::uint64_t>(st.st_size);
    }

    Result<FileStamp> stamp() override {
        struct stat st;
        if (::fstat(fd_, &st) != 0) return last_failure();
        auto nanoseconds = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
        return FileStamp{static_cast<std::uint64_t>(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
    }

    Result<std::size_t> read(char* buffer, std::size_t count) override {
        if (!read_ahead_ || count >= kReadAhead) return read_system(buffer, count);
        if (ahead_begin_ == ahead_end_) {
            if (ahead_size_ < kReadAhead) {
                ahead_size_ = ahead_size_ == 0 ? kFirstReadAhead : std::min(kReadAhead, ahead_size_ * 2);
                ahead_.reset();  // before the larger room is taken
                ahead_ = std::make_unique_for_overwrite<char[]>(ahead_size_);
            }
            Result<std::size_t> n = read_system(ahead_.get(), ahead_size_);
            if (!n.ok()) return n;
            ahead_begin_ = 0;
            ahead_end_ = n.value();
        }
        std::size_t n = std::min(count, ahead_end_ - ahead_begin_);
        std::memcpy(buffer, ahead_.get() + ahead_begin_, n);
        ahead_begin_ += n;
        return n;
    }

    Result<std::size_t> read_at(std::uint64_t position, char* buffer, std::size_t count) override {
        for (;;) {
            ssize_t n = ::pread(fd_, buffer, count, static_cast<off_t>(position));
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return last_failure();
        }
    }

    Status write(std::string_view bytes) override { return write_all(fd_, bytes); }

    Status seek(std::uint64_t position) override {
        ahead_begin_ = ahead_end_ = 0;
        if (::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) return last_failure();
        return Status::success();
    }

    Status truncate() override {
        off_t position = ::lseek(fd_, 0, SEEK_CUR);
        if (position < 0 || ::ftruncate(fd_, position) != 0) return last_failure();
        return Status::success();
    }

    Status close() override {
        if (fd_ < 0) return Status::success();
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR) return last_failure();
        return Status::success();
    }

private:
    static constexpr std::size_t kFirstReadAhead = 1 << 14;
    static constexpr std::size_t kReadAhead = 1 << 17;

    Result<std::size_t> read_system(char* buffer, std::size_t count) {
        for (;;) {
            ssize_t n = ::read(fd_, buffer, count);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return last_failure();
        }
    }

    int fd_;
    bool read_ahead_;
    std::unique_ptr<char[]> ahead_;
    std::size_t ahead_size_ = 0;
    std::size_t ahead_begin_ = 0, ahead_end_ = 0;
};

// MD5 through libcrypto's EVP interface.
class EvpMd5 final : public SystemDigest {
public:
    static Result<std::unique_ptr<Md5>> start() {
        // No configuration file is read, so no module is ever loaded from one:
        // the program is linked statically and loads nothing at run time.
        if (OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) != 1)
            return Status::failure("MD5 is not available");
        auto digest = std::make_unique<EvpMd5>();
        if (digest->context_ == nullptr || EVP_DigestInit_ex(digest->context_, EVP_md5(), nullptr) != 1)
            return Status::failure("MD5 is not available");
        return std::unique_ptr<Md5>(std::move(digest));
    }
    EvpMd5() : context_(EVP_MD_CTX_new()) {}
    ~EvpMd5() override { EVP_MD_CTX_free(context_); }

private:
    bool hash_block(std::string_view bytes) override {
        return bytes.empty() || EVP_DigestUpdate(context_, bytes.data(), bytes.size()) == 1;
    }
    Result<std::string> digest_bytes() override {
        unsigned char bytes[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(context_, bytes, &length) != 1) return Status::failure("MD5 is not available");
        return std::string(reinterpret_cast<char*>(bytes), length);
    }

    EVP_MD_CTX* context_;
};

class DirectoryClaim final : public Claim {
public:
    ~DirectoryClaim() override {
        for (const Held& held : held_) ::close(held.fd);
    }

    // Locks the directory `path` unless this claim holds it already.
    Status add(const std::string& path) {
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return last_failure();
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            Status failure = last_failure();
            ::close(fd);
            return failure;
        }
        for (const Held& held : held_) {
            if (held.device == st.st_dev && held.inode == st.st_ino) {
                ::close(fd);
                return Status::success();
            }
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            Status failure = errno == EWOULDBLOCK ? Status::failure(kClaimedByAnotherRun) : last_failure();
            ::close(fd);
            return failure;
        }
        held_.push_back(Held{fd, st.st_dev, st.st_ino});
        return Status::success();
    }

private:
    struct Held {
        int fd;
        dev_t device;
        ino_t inode;
    };
    std::vector<Held> held_;
};

bool stat_path(const std::string& path, struct stat& st) {
    return ::stat(path.c_str(), &st) == 0;
}

// The directory part of a path with its final "/", or "" for a bare name.
std::string parent_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows the links from `path` to the final target, which need not exist.
Status final_target(const std::string& path, std::string& target) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(at.c_str(), &st) != 0) {
            target = at;
            return errno != ENOENT ? last_failure() : Status::success();
        }
        if (!S_ISLNK(st.st_mode)) {
            target = at;
            return Status::success();
        }
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
        if (n < 0) return last_failure();
        if (static_cast<std::size_t>(n) >= link.size()) continue;  // it grew meanwhile: look again
        link.resize(static_cast<std::size_t>(n));
        at = !link.empty() && link[0] == '/' ? link : parent_of(at) + link;
    }
    return errno_failure(ELOOP);
}

// Where the new content of `path` goes, and whether the old target can be
// replaced at all: it must be a regular file or missing, in a directory.
struct ReplacedTarget {
    std::string path;       // the file as named
    std::string target;     // the final target of `path`
    std::string directory;  // its directory, "." for the current one
    std::string temporary;  // the hidden new file in that directory
    bool exists = false;
    struct stat old {};
};

Status examine_target(const std::string& target, ReplacedTarget& found) {
    if (::lstat(target.c_str(), &found.old) == 0) {
        if (S_ISDIR(found.old.st_mode)) return errno_failure(EISDIR);
        if (!S_ISREG(found.old.st_mode)) return Status::failure(kNotARegularFile);
        found.exists = true;
    } else if (errno != ENOENT) {
        return last_failure();
    }
    return Status::success();
}

// A refusal in the directory of a link's final target names that directory:
// the name of the link does not show where the run was refused.
Status naming_target_directory(Status failure, const std::string& path, const std::string& target) {
    if (failure.ok() || failure.reason() != std::strerror(EACCES)) return failure;
    std::string directory = parent_of(target);
    if (directory == parent_of(path)) return failure;
    if (directory.empty())
        directory = ".";
    else if (directory.size() > 1)
        directory.pop_back();
    return Status::failure(failure.reason() + " in " + directory);
}

Status find_target_as_is(const std::string& name, ReplacedTarget& found) {
    found.path = name;
    Status resolved = final_target(name, found.target);
    if (!resolved.ok()) return resolved;
    Status examined = examine_target(found.target, found);
    if (!examined.ok()) return examined;
    std::string parent = parent_of(found.target);
    found.directory = parent.empty() ? std::string(".") : parent;
    struct stat dir;
    if (!stat_path(found.directory, dir)) return last_failure();
    if (!S_ISDIR(dir.st_mode)) return errno_failure(ENOTDIR);
    std::size_t slash = name.rfind('/');
    found.temporary = parent + "." + (slash == std::string::npos ? name : name.substr(slash + 1)) + ".tmp";
    return Status::success();
}

Status find_replaced_target(std::string_view path, ReplacedTarget& found) {
    std::string name(path);
    return naming_target_directory(find_target_as_is(name, found), name, found.target);
}

class PosixReplacement final : public Replacement {
public:
    PosixReplacement(ReplacedTarget target, int fd) : target_(std::move(target)), fd_(fd) {}
    ~PosixReplacement() override {
        if (fd_ >= 0) ::close(fd_);
        if (!placed_) ::unlink(target_.temporary.c_str());
        if (kept_) ::unlink(kept_name().c_str());
    }

    Status write(std::string_view bytes) override {
        while (!bytes.empty()) {
            // In pieces, each sent on its way to the disk at once, so that
            // the flush in finish() has little left to wait for.
            ssize_t n = ::write(fd_, bytes.data(), std::min(bytes.size(), kWritePiece));
            if (n < 0) {
                if (errno == EINTR) continue;
                return last_failure();
            }
            if (n == 0) return errno_failure(EIO);
#ifdef SYNC_FILE_RANGE_WRITE
            ::sync_file_range(fd_, written_, n, SYNC_FILE_RANGE_WRITE);
#endif
            written_ += n;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return Status::success();
    }

    Status finish() override {
        int fd = fd_;
        fd_ = -1;
        if (::fsync(fd) != 0) {
            Status failure = last_failure();
            ::close(fd);
            return failure;
        }
        if (::close(fd) != 0 && errno != EINTR) return last_failure();
        return Status::success();
    }

    Status put_in_place() override {
        // The target may have changed while the run went on.
        ReplacedTarget now;
        Status examined = examine_target(target_.target, now);
        if (!examined.ok()) return examined;
        if (::rename(target_.temporary.c_str(), target_.target.c_str()) != 0)
            return naming_target_directory(last_failure(), target_.path, target_.target);
        placed_ = true;
        // The hidden name that keep_old() gave the old file is not one of its own.
        if (now.exists) replaced_links_ = static_cast<std::uint64_t>(now.old.st_nlink) - (kept_ ? 1 : 0);
        // Makes the rename itself durable. A directory that cannot be
        // synced (some file systems refuse) has the new file all the same.
        int dir = ::open(target_.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return Status::success();
    }

    std::uint64_t replaced_links() const override {
        return replaced_links_;
    }
    std::uint64_t old_links() override {
        struct stat st;
        if (::stat(target_.target.c_str(), &st) != 0) return 0;
        return static_cast<std::uint64_t>(st.st_nlink) - (kept_ ? 1 : 0);
    }

    std::string new_file_path() const override {
        return target_.temporary;
    }

    Status check_ready() override {
        struct stat st;
        if (::lstat(target_.temporary.c_str(), &st) != 0) return last_failure();
        if (!S_ISREG(st.st_mode)) return Status::failure(kNotARegularFile);
        return Status::success();
    }

    void keep_old() override {
        had_old_ = target_.exists;
        keeping_ = true;
        if (!had_old_) return;
        const std::string kept = kept_name();
        ::unlink(kept.c_str());
        kept_ = ::link(target_.target.c_str(), kept.c_str()) == 0;
        if (!kept_) keeping_ = false;
    }

    Status restore_old() override {
        if (!keeping_ || !placed_) return Status::success();
        if (kept_) {
            if (::rename(kept_name().c_str(), target_.target.c_str()) != 0) return last_failure();
            kept_ = false;
        } else if (!had_old_ && ::unlink(target_.target.c_str()) != 0) {
            return last_failure();
        }
        keeping_ = false;
        sync_directory();
        return Status::success();
    }

private:
    static constexpr std::size_t kWritePiece = 4 << 20;

    std::string kept_name() const {
        return target_.temporary.substr(0, target_.temporary.size() - 4) + ".old";
    }
    void sync_directory() {
        int dir = ::open(target_.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }

    ReplacedTarget target_;
    int fd_;
    off_t written_ = 0;
    bool placed_ = false;
    bool keeping_ = false;  // keep_old() was asked for and can be honoured
    bool had_old_ = false;
    bool kept_ = false;  // the old file has its hidden name
    std::uint64_t replaced_links_ = 0;
};

bool is_directory(const std::string& path) {
    struct stat st;
    return stat_path(path, st) && S_ISDIR(st.st_mode);
}

// Finds the entry of `directory` whose name equals `name` without regard to
// letter case, preferring the name as written.
bool resolve_component(const std::string& directory, const std::string& name, std::string& found) {
    std::string prefix = directory.empty() ? std::string() : directory;
    if (name == "." || name == ".." || is_directory(prefix + name)) {
        found = name;
        return true;
    }
    DIR* dir = ::opendir(to_path(directory).c_str());
    if (dir == nullptr) return false;
    std::string wanted = to_upper(name);
    bool matched = false;
    while (struct dirent* entry = ::readdir(dir)) {
        std::string candidate = entry->d_name;
        if (to_upper(candidate) == wanted && is_directory(prefix + candidate)) {
            found = candidate;
            matched = true;
            break;
        }
    }
    ::closedir(dir);
    return matched;
}

class PosixPlatform final : public Platform {
public:
    PosixPlatform(int argc, char** argv) {
        arguments_.split = true;
        for (int i = 1; i < argc; ++i) arguments_.words.emplace_back(argv[i]);
        terminal_ = ::isatty(STDOUT_FILENO) == 1;
        // A terminal that says it is dumb, or says nothing, would print the
        // title's control sequence as text.
        const char* term = ::getenv("TERM");
        titles_ = terminal_ && term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
        struct stat out, err;
        const bool out_open = ::fstat(STDOUT_FILENO, &out) == 0;
        errors_separate_ =
            ::fstat(STDERR_FILENO, &err) == 0 && (!out_open || out.st_dev != err.st_dev || out.st_ino != err.st_ino);
        // A closed pipe on standard output must not end the run half-way
        // through writing its files.
        ::signal(SIGPIPE, SIG_IGN);
    }

    ~PosixPlatform() override {
        // The title the terminal had before the run comes back off its stack.
        if (title_saved_) {
            ignore_failure(write_console("\x1b[23;0t"),
                           "a title is a courtesy; a broken console fails the lines' writes too");
        }
    }

    CommandArguments command_arguments() override { return arguments_; }

    Status write_console(std::string_view bytes) override {
        Status written = write_all(STDOUT_FILENO, bytes);
        if (!written.ok() && written.reason() == std::strerror(EPIPE)) output_closed_ = true;
        return written;
    }
    bool output_closed() override { return output_closed_; }

    Result<std::size_t> read_input(char* buffer, std::size_t count) override {
        for (;;) {
            ssize_t n = ::read(STDIN_FILENO, buffer, count);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return last_failure();
        }
    }

    bool console_is_terminal() override { return terminal_; }

    void write_error(std::string_view bytes) override {
        ignore_failure(write_all(STDERR_FILENO, bytes), "standard error is the last place a failure can be told");
    }
    bool error_is_separate() override { return errors_separate_; }

    bool title_shown() override { return titles_; }
    void set_title(std::string_view title) override {
        if (!titles_) return;
        std::string sequence;
        if (!title_saved_) {
            sequence = "\x1b[22;0t";  // the terminal's own title onto its stack, to be put back at the end
            title_saved_ = true;
        }
        sequence += "\x1b]0;";
        for (char c : title) {
            unsigned char b = static_cast<unsigned char>(c);
            if (b >= 0x20 && b != 0x7F) sequence += c;
        }
        sequence += '\a';
        ignore_failure(write_console(sequence), "a title is a courtesy; a broken console fails the lines' writes too");
    }

    unsigned processors() override {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
        const int count = CPU_COUNT(&set);
        return count > 0 ? static_cast<unsigned>(count) : 1;
    }

    std::unique_ptr<Workers> workers(unsigned count) override { return make_system_workers(count); }

    std::int64_t monotonic_nanoseconds() override {
        struct timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    std::int64_t utc_seconds() override {
        std::int64_t fixed = 0;
        if (fixed_clock_seconds(::getenv(kFixedClockVariable), fixed)) return fixed;
        struct timespec now;
        ::clock_gettime(CLOCK_REALTIME, &now);
        return static_cast<std::int64_t>(now.tv_sec);
    }

    void pause(std::int64_t nanoseconds) override {
        if (nanoseconds <= 0) return;
        struct timespec left {
            static_cast<time_t>(nanoseconds / 1000000000), static_cast<long>(nanoseconds % 1000000000)
        };
        while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }

    FileList find_files(std::string_view mask) override {
        FileList list;
        std::string pattern(mask);
        std::string directory;
        std::size_t slash = pattern.rfind('/');
        if (slash != std::string::npos) {
            list.pattern = pattern.substr(slash + 1);
            if (!resolve_directory(pattern.substr(0, slash + 1), directory)) {
                list.directory = pattern.substr(0, slash + 1);
                return list;
            }
            pattern.erase(0, slash + 1);
            if (pattern.empty()) pattern = "*.*";
        } else {
            list.pattern = pattern;
        }
        DIR* dir = ::opendir(to_path(directory).c_str());
        if (dir == nullptr) {
            if (errno == EACCES) find_unlisted(directory, pattern, list);
            return list;
        }
        while (struct dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name.empty() || name[0] == '.') continue;
            if (!matches_mask(pattern, name)) continue;
            struct stat st;
            if (!stat_path(directory + name, st) || !S_ISREG(st.st_mode)) continue;
            list.names.push_back(std::move(name));
        }
        struct stat st;
        if (!list.names.empty() && ::fstat(::dirfd(dir), &st) == 0)
            list.directory_identity = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
        ::closedir(dir);
        list.directory = directory;
        return list;
    }

    bool is_plain_file(std::string_view path) override {
        struct stat st;
        if (!stat_path(std::string(path), st)) return errno == EACCES;
        return S_ISREG(st.st_mode);
    }

    bool is_same_file(std::string_view a, std::string_view b) override {
        struct stat a_st, b_st;
        if (!stat_path(to_path(a), a_st) || !stat_path(to_path(b), b_st)) return false;
        return a_st.st_dev == b_st.st_dev && a_st.st_ino == b_st.st_ino;
    }

    Result<std::unique_ptr<File>> open(std::string_view path, OpenMode mode) override {
        std::string name = to_path(path);
        // O_NONBLOCK keeps a FIFO or device from stalling the run on open.
        const int common = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
        int fd = -1;
        switch (mode) {
            case OpenMode::write:
                fd = ::open(name.c_str(), O_WRONLY | O_CREAT | common, 0666);
                break;
            case OpenMode::append:
            case OpenMode::read_write:
                fd = ::open(name.c_str(), O_RDWR | O_CREAT | common, 0666);
                break;
            case OpenMode::read:
            case OpenMode::read_shared:
                fd = ::open(name.c_str(), O_RDONLY | common);
                break;
        }
        if (fd < 0) return last_failure();
        const bool read_only = mode == OpenMode::read || mode == OpenMode::read_shared;
        auto file = std::make_unique<PosixFile>(fd, read_only);
        if (::flock(fd, (mode == OpenMode::read_shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
            if (mode == OpenMode::read_shared && errno == EWOULDBLOCK) return Status::failure(kLockedByAWriter);
            return last_failure();
        }
        // A table handed over as a pipe (a shell's process substitution) is
        // waited for like any other input.
        if (mode == OpenMode::read_shared && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
            return last_failure();
        if (mode == OpenMode::write && ::ftruncate(fd, 0) != 0) return last_failure();
        if (mode == OpenMode::append && ::lseek(fd, 0, SEEK_END) < 0) return last_failure();
        return std::unique_ptr<File>(std::move(file));
    }

    Result<std::unique_ptr<Md5>> start_md5() override { return EvpMd5::start(); }
    std::unique_ptr<Md5> md5_beside(Workers& workers, std::unique_ptr<Md5> digest) override {
        return digest_beside(workers, std::move(digest));
    }

    Result<std::unique_ptr<Claim>> claim_output(const std::vector<std::string>& outputs) override {
        auto claim = std::make_unique<DirectoryClaim>();
        for (const std::string& output : outputs) {
            // An output that cannot be replaced is told so later; meanwhile
            // the directory it is named in is claimed.
            ReplacedTarget target;
            const std::string& named = find_replaced_target(output, target).ok() ? target.target : output;
            const std::string directory = parent_of(named);
            Status held = claim->add(directory.empty() ? std::string(".") : directory);
            if (!held.ok()) return naming_target_directory(held, output, named);
        }
        return std::unique_ptr<Claim>(std::move(claim));
    }

    Result<std::unique_ptr<Replacement>> start_replacement(std::string_view path) override {
        ReplacedTarget target;
        Status found = find_replaced_target(path, target);
        if (!found.ok()) return found;
        // A stale new file goes first; O_EXCL and O_NOFOLLOW then make sure
        // that the new file is this run's own, not a link planted there.
        ::unlink(target.temporary.c_str());
        int fd =
            ::open(target.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
        if (fd < 0) return naming_target_directory(last_failure(), target.path, target.target);
        auto replacement = std::make_unique<PosixReplacement>(target, fd);
        if (target.exists) {
            if (::fchmod(fd, target.old.st_mode & 07777) != 0) return last_failure();
            // Keeps the owner and group where this process may (as root).
            struct stat made;
            if (::fstat(fd, &made) == 0 && (made.st_uid != target.old.st_uid || made.st_gid != target.old.st_gid) &&
                ::fchown(fd, target.old.st_uid, target.old.st_gid) == 0)
                ::fchmod(fd, target.old.st_mode & 07777);
        }
        return std::unique_ptr<Replacement>(std::move(replacement));
    }

    Status check_replaceable(std::string_view path) override {
        ReplacedTarget target;
        return find_replaced_target(path, target);
    }

    std::uint64_t hard_links(std::string_view path) override {
        ReplacedTarget target;
        if (!find_replaced_target(path, target).ok() || !target.exists) return 0;
        return static_cast<std::uint64_t>(target.old.st_nlink);
    }

    Status make_directory(std::string_view path) override {
        const std::string name(path);
        if (::mkdir(name.c_str(), 0777) == 0) return Status::success();
        int error = errno;
        struct stat st;
        if (error == EEXIST && ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Status::success();
        return errno_failure(error);
    }

    Status remove_file(std::string_view path) override {
        if (::unlink(std::string(path).c_str()) != 0) return last_failure();
        return Status::success();
    }

    void remove_stale_replacement(std::string_view path) override {
        ReplacedTarget target;
        if (!find_replaced_target(path, target).ok()) return;
        struct stat st;
        if (::lstat(target.temporary.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(target.temporary.c_str());
    }

private:
    // A directory that may not be listed still gives the file that a mask
    // without wildcards names: read where the directory may be searched,
    // refused with its reason when read where it may not.
    void find_unlisted(const std::string& directory, const std::string& name, FileList& list) {
        if (name.empty() || name[0] == '.' || name.find_first_of("*?") != std::string::npos) return;
        struct stat st;
        if (stat_path(directory + name, st) ? !S_ISREG(st.st_mode) : errno != EACCES) return;
        list.names.push_back(name);
        list.directory = directory;
        if (stat_path(to_path(directory), st))
            list.directory_identity = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    }

    // Resolves a directory part ending in "/" component by component; a
    // component that does not exist as written is looked up without regard
    // to letter case. The result ends in "/".
    static bool resolve_directory(const std::string& part, std::string& resolved) {
        resolved.clear();
        std::size_t pos = 0;
        if (part[0] == '/') {
            resolved = "/";
            pos = 1;
        }
        while (pos < part.size()) {
            std::size_t next = part.find('/', pos);
            std::string component = part.substr(pos, next - pos);
            pos = next + 1;
            if (component.empty()) continue;
            std::string found;
            if (!resolve_component(resolved, component, found)) return false;
            resolved += found + "/";
        }
        if (resolved.empty()) resolved = "./";
        return true;
    }

    CommandArguments arguments_;
    bool terminal_ = false;
    bool titles_ = false;       // titles go to a terminal that shows them
    bool title_saved_ = false;  // the terminal's own title is on its stack
    bool output_closed_ = false;
    bool errors_separate_ = false;
};

// A thread on a stack that this one maps and unmaps itself: the stacks that
// the system maps for its threads are kept mapped for later threads once
// theirs end, so that a run that did its work on many threads and has to do
// it again on one would still hold the address space of their stacks.
class PosixThread final : public SystemThread {
public:
    PosixThread(pthread_t thread, void* stack, std::size_t size) : thread_(thread), stack_(stack), size_(size) {}
    ~PosixThread() override {
        // Unmapped only once the thread has ended; a thread never joined keeps it.
        if (joined_) ::munmap(stack_, size_);
    }
    void join() override { joined_ = ::pthread_join(thread_, nullptr) == 0; }

private:
    pthread_t thread_;
    void* stack_;
    std::size_t size_;
    bool joined_ = false;
};

void* run_thread_body(void* body) {
    std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(body));
    (*owned)();
    return nullptr;
}

}  // namespace

// Room on a thread's stack beyond kThreadStack for what the system keeps
// there: the thread's own data and its thread-local storage.
constexpr std::size_t kThreadData = std::size_t{64} << 10;

std::unique_ptr<SystemThread> start_system_thread(std::function<void()> body) {
    // Every thread that allocates would get an allocator arena of its own,
    // reserving 64 MiB of address space each: all threads share the one
    // arena instead (each keeps its own small cache of freed blocks). Large
    // blocks are mapped on their own, whatever their size: the threads free
    // them in any order, and in the shared heap the small blocks still in
    // use between them would keep their room from the system, room that a
    // run done again on one worker needs.
    static const bool arenas_capped = [] {
#ifdef M_ARENA_MAX
        ::mallopt(M_ARENA_MAX, 1);
#endif
#ifdef M_MMAP_THRESHOLD
        ::mallopt(M_MMAP_THRESHOLD, 128 << 10);
#endif
        return true;
    }();
    (void)arenas_capped;
    // The thread's own data and thread-local storage go at the top of the
    // stack, a page below it stays unmapped to stop an overflow.
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t size = kThreadStack + kThreadData + page;
    void* const stack = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return nullptr;
    auto unmap = [&] {
        ::munmap(stack, size);
        return nullptr;
    };
    pthread_attr_t attributes;
    if (::mprotect(stack, page, PROT_NONE) != 0 || ::pthread_attr_init(&attributes) != 0) return unmap();
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    pthread_t thread;
    int started = ::pthread_attr_setstack(&attributes, static_cast<char*>(stack) + page, size - page);
    if (started == 0) started = ::pthread_create(&thread, &attributes, run_thread_body, owned.get());
    ::pthread_attr_destroy(&attributes);
    if (started != 0) return unmap();
    owned.release();  // the thread's now
    return std::make_unique<PosixThread>(thread, stack, size);
}

std::unique_ptr<Platform> make_system_platform(int argc, char** argv) {
    return std::make_unique<PosixPlatform>(argc, argv);
}

}  // namespace quarnel
