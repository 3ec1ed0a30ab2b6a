/*
 * Keeps a small file system in the `files` map, beside a scripted console and input, and carries
 * out the platform's file calls on it. The steps that have a FileOp go through check(), which
 * records them and hands back any planned failure; searches, directory creation and removals do
 * not. open() returns a FakeFile that holds a path, not a pointer, and looks its entry up at each
 * use. open_count_ and shared_count_ carry the locking: they go up on opening and down once on
 * release. A replacement fills a temporary entry, is finished, and then either takes the target's
 * place or is erased with its object.
 */
#include "fake_platform.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace quarnel::testing {

// With no default case, compilers that check enum switches can point out an operation without a
// name. "?" is left for values outside the enumerators.
const char* op_name(FileOp op) {
    switch (op) {
        case FileOp::open:
            return "open";
        case FileOp::size:
            return "size";
        case FileOp::read:
            return "read";
        case FileOp::write:
            return "write";
        case FileOp::seek:
            return "seek";
        case FileOp::truncate:
            return "truncate";
        case FileOp::close:
            return "close";
        case FileOp::sync:
            return "sync";
        case FileOp::rename:
            return "rename";
    }
    return "?";
}

// Plans add up, and each has its own `seen` counter starting at 0, so `nth` counts matching
// operations from the moment of planning, not from the start of the run.
void FakePlatform::fail(FileOp op, std::string path, int nth, std::string reason) {
    planned_.push_back(Planned{op, std::move(path), nth, std::move(reason)});
}

// Holds one index at a time: a second call replaces the first. An index that `operations` has
// already passed does not fire.
void FakePlatform::fail_operation_number(std::int64_t index, std::string reason) {
    fail_index_ = index;
    fail_index_reason_ = std::move(reason);
}

Status FakePlatform::check(FileOp op, const std::string& path, std::size_t count) {
    // The hook runs before the operation is recorded, so when it throws, nothing is added to
    // `operations` and no plan counts the attempt.
    if (on_operation) on_operation(op, path);
    // Recorded before the failure tests, so failed operations count towards the index too: with
    // index 3, two operations pass and the third fails, whatever became of the first two.
    operations.push_back(Operation{op, path, count});
    if (fail_index_ != 0 && static_cast<std::int64_t>(operations.size()) == fail_index_)
        return Status::failure(fail_index_reason_);
    // The first plan that fires ends the loop, so plans behind it do not count that operation.
    // With two plans for the first write of one file, the first write fails by plan one and the
    // second write by plan two, which only then sees its first match.
    for (Planned& p : planned_) {
        if (p.op != op || (!p.path.empty() && p.path != path)) continue;
        ++p.seen;
        if (p.nth == 0 || p.seen == p.nth) return Status::failure(p.reason);
    }
    return Status::success();
}

std::string FakePlatform::contents(const std::string& path) const {
    auto it = files.find(path);
    return it == files.end() ? std::string() : it->second.bytes;
}

Status FakePlatform::write_console(std::string_view bytes) {
    // A write that does not fit is refused whole, with no part of it kept. With room for 10 bytes
    // and 8 on the console, 3 more fail, yet a later write of 2 still passes; console_failed_
    // stays set all the same.
    if (!console_failure.empty() && console.size() + bytes.size() > console_room) {
        console_failed_ = true;
        return Status::failure(console_failure);
    }
    console.append(bytes);
    return Status::success();
}

Result<std::size_t> FakePlatform::read_input(char* buffer, std::size_t count) {
    if (!input_failure.empty()) return Status::failure(input_failure);
    if (read_limit != 0) count = std::min(count, read_limit);
    // Gives 0 once the input is used up, which is a success and not a failure.
    std::size_t n = std::min(count, input.size() - input_position_);
    std::copy_n(input.data() + input_position_, n, buffer);
    input_position_ += n;
    return n;
}

// Counts the temporary files of unfinished replacements as well, so a test can see from 0 that
// every handle was released.
int FakePlatform::open_files() const {
    int total = 0;
    for (const auto& [path, count] : open_count_) total += count;
    return total;
}

namespace {

// Gathers the whole message and hashes it in finish(), so the digest does not depend on how the
// bytes were split between update() calls. finish() leaves the message as it is; a further
// update() adds to it.
class FakeMd5 final : public Md5 {
public:
    void update(std::string_view bytes) override { message_.append(bytes); }
    Result<std::string> finish() override { return FakePlatform::md5_of(message_); }

private:
    std::string message_;
};

}  // namespace

std::string FakePlatform::md5_of(std::string_view bytes) {
    // Two 64-bit hashes run side by side over the same bytes, and their unsigned products wrap
    // modulo 2^64 by definition, so the digest is the same on each platform.
    std::uint64_t a = 1469598103934665603ull, b = 0x9E3779B97F4A7C15ull;
    for (unsigned char c : bytes) {
        a = (a ^ c) * 1099511628211ull;
        b = (b ^ c) * 0x100000001B3ull + 0x5851F42D4C957F2Dull;
    }
    // Two numbers of 16 digits each, padded with zeros, and the terminating null: 33 characters.
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b));
    return text;
}

Result<std::unique_ptr<Md5>> FakePlatform::start_md5() {
    return std::unique_ptr<Md5>(std::make_unique<FakeMd5>());
}

// An open handle with its own position. open() has already raised the counts for it; this class
// only lowers them, so one made elsewhere would leave them wrong.
class FakeFile final : public File {
public:
    FakeFile(FakePlatform& platform, std::string path, bool writable, bool shared, std::uint64_t position)
        : platform_(platform), path_(std::move(path)), writable_(writable), shared_(shared), position_(position) {}
    // Dropping the file without close() frees its lock but records no close operation, so a
    // planned close failure is not met here.
    ~FakeFile() override { release(); }

    Result<std::uint64_t> size() override {
        Status s = platform_.check(FileOp::size, path_);
        if (!s.ok()) return s;
        return static_cast<std::uint64_t>(bytes().size());
    }

    Result<FileStamp> stamp() override {
        // Counts as a size operation: a planned size failure strikes size() and stamp() alike, and
        // both advance its count.
        Status s = platform_.check(FileOp::size, path_);
        if (!s.ok()) return s;
        // The write count stands where a real file has times, so a write that leaves the size
        // alone still changes the stamp, while bytes changed directly in `files` do not.
        const std::int64_t written = platform_.files[path_].written;
        return FileStamp{static_cast<std::uint64_t>(bytes().size()), written, written};
    }

    Result<std::size_t> read(char* buffer, std::size_t count) override {
        Status s = platform_.check(FileOp::read, path_, count);
        if (!s.ok()) return s;
        // Looked up after check(), as its hook may have changed or replaced the entry.
        const std::string& data = bytes();
        if (platform_.read_limit != 0) count = std::min(count, platform_.read_limit);
        // The end is tested first because the subtraction is unsigned and would wrap for a
        // position past it. With 10 bytes, position 8 and count 5, n is 2.
        std::size_t n = position_ >= data.size() ? 0 : std::min<std::size_t>(count, data.size() - position_);
        std::copy_n(data.data() + position_, n, buffer);
        position_ += n;
        return n;
    }

    // Reads at the position given and leaves position_ alone, so it can be mixed with read()
    // without disturbing it.
    Result<std::size_t> read_at(std::uint64_t position, char* buffer, std::size_t count) override {
        Status s = platform_.check(FileOp::read, path_, count);
        if (!s.ok()) return s;
        const std::string& data = bytes();
        if (platform_.read_limit != 0) count = std::min(count, platform_.read_limit);
        std::size_t n = position >= data.size() ? 0 : std::min<std::size_t>(count, data.size() - position);
        std::copy_n(data.data() + position, n, buffer);
        return n;
    }

    Status write(std::string_view text) override {
        Status s = platform_.check(FileOp::write, path_, text.size());
        if (!s.ok()) return s;
        // Tested after check(), so the refused write is still recorded and a planned failure's
        // reason comes first.
        if (!writable_) return Status::failure("Bad file descriptor");
        std::string& data = bytes();
        // Grows the file only when the write passes its end; a gap left by seek() fills with zero
        // bytes. With 3 bytes, position 5 and 2 bytes of text, the size becomes 7 and bytes 3 and
        // 4 are zero.
        if (data.size() < position_ + text.size()) data.resize(position_ + text.size());
        std::copy(text.begin(), text.end(), data.begin() + static_cast<std::ptrdiff_t>(position_));
        position_ += text.size();
        ++platform_.files[path_].written;
        return Status::success();
    }

    Status seek(std::uint64_t position) override {
        Status s = platform_.check(FileOp::seek, path_);
        if (!s.ok()) return s;
        position_ = position;
        return Status::success();
    }

    Status truncate() override {
        Status s = platform_.check(FileOp::truncate, path_);
        if (!s.ok()) return s;
        if (!writable_) return Status::failure("Invalid argument");
        // Cuts at the current position, not at 0, so the caller seeks first. A position past the
        // end lengthens the file with zero bytes instead.
        bytes().resize(position_);
        ++platform_.files[path_].written;
        return Status::success();
    }

    Status close() override {
        if (closed_) return Status::success();
        Status s = platform_.check(FileOp::close, path_);
        // Released even when the close is made to fail, so the path can be opened again; a second
        // close() then succeeds without being recorded.
        release();
        return s;
    }

private:
    std::string& bytes() { return platform_.files[path_].bytes; }
    // Lowers the counts once, however close() and the destructor follow each other.
    void release() {
        if (closed_) return;
        closed_ = true;
        --platform_.open_count_[path_];
        if (shared_) --platform_.shared_count_[path_];
    }

    FakePlatform& platform_;
    std::string path_;
    bool writable_;
    bool shared_;
    std::uint64_t position_;
    bool closed_ = false;
};

FileList FakePlatform::find_files(std::string_view mask) {
    FileList list;
    searches.emplace_back(mask);
    std::string pattern(mask);
    std::string directory;
    list.pattern = pattern;
    std::size_t slash = pattern.rfind('/');
    if (slash != std::string::npos) {
        directory = pattern.substr(0, slash + 1);
        pattern.erase(0, slash + 1);
        list.pattern = pattern;
        if (pattern.empty()) pattern = "*.*";
    }
    for (const auto& [path, entry] : files) {
        if (entry.directory || path.compare(0, directory.size(), directory) != 0) continue;
        std::string name = path.substr(directory.size());
        // Takes only what lies directly in the directory: for "logs/", "logs/old/b.txt" leaves
        // "old/b.txt" and is skipped. Names with a leading dot are skipped too, which keeps
        // replacement files out of the results.
        if (name.find('/') != std::string::npos || name[0] == '.') continue;
        if (matches_mask(pattern, name)) list.names.push_back(name);
    }
    list.directory = directory;
    if (!list.names.empty()) list.directory_identity = directory.empty() ? "./" : directory;
    return list;
}

bool FakePlatform::is_plain_file(std::string_view path) {
    auto it = files.find(std::string(path));
    return it != files.end() && !it->second.directory;
}

bool FakePlatform::is_same_file(std::string_view a, std::string_view b) {
    // Paths are taken as written, but for "./" in front and "/" at the end;
    // "" and "." are the current directory.
    auto plain = [](std::string_view path) {
        while (path.starts_with("./")) path.remove_prefix(2);
        while (path.ends_with("/")) path.remove_suffix(1);
        return path == "." ? std::string() : std::string(path);
    };
    const std::string path = plain(a);
    // Equal spellings are not enough: the entry must exist, unless both mean the current
    // directory. "./a" and "a" are the same file only when `files` holds "a".
    return path == plain(b) && (path.empty() || files.count(path) > 0);
}

namespace {

bool read_only(OpenMode mode) {
    return mode == OpenMode::read || mode == OpenMode::read_shared;
}

}  // namespace

Result<std::unique_ptr<File>> FakePlatform::open(std::string_view path_view, OpenMode mode) {
    std::string path(path_view);
    Status s = check(FileOp::open, path);
    if (!s.ok()) return s;
    auto it = files.find(path);
    if (it != files.end() && it->second.directory) return Status::failure("Is a directory");
    // Shared reads go together; every other open is exclusive. The reasons
    // are the POSIX platform's.
    const bool shared = mode == OpenMode::read_shared;
    // Shared opens are in both counts, so open_count_ exceeds shared_count_ only while an
    // exclusive open exists. With two shared readers, a third compares 2 > 2 and passes, while a
    // writer compares 2 > 0 and is refused. This comes before the clearing below, so a refused
    // open leaves the bytes intact.
    if ((it != files.end() && it->second.held) || open_count_[path] > (shared ? shared_count_[path] : 0))
        return Status::failure(shared ? std::string(kLockedByAWriter) : "Resource temporarily unavailable");
    if (it == files.end()) {
        if (read_only(mode)) return Status::failure("No such file or directory");
        files[path];
    }
    std::uint64_t position = 0;
    if (mode == OpenMode::write) files[path].bytes.clear();
    if (mode == OpenMode::append) position = files[path].bytes.size();
    ++open_count_[path];
    if (shared) ++shared_count_[path];
    return std::unique_ptr<File>(std::make_unique<FakeFile>(*this, path, !read_only(mode), shared, position));
}

// "out/a.txt" becomes "out/.a.txt.tmp", and "a.txt" becomes ".a.txt.tmp".
std::string FakePlatform::replacement_path(std::string_view path) {
    std::size_t slash = path.rfind('/');
    std::size_t bare = slash == std::string_view::npos ? 0 : slash + 1;
    return std::string(path.substr(0, bare)) + "." + std::string(path.substr(bare)) + ".tmp";
}

// Writes go to the temporary entry, so the target keeps its bytes until put_in_place(). The
// constructor raises the open count itself, unlike FakeFile.
class FakeReplacement final : public Replacement {
public:
    FakeReplacement(FakePlatform& platform, std::string target)
        : platform_(platform), target_(std::move(target)), temporary_(FakePlatform::replacement_path(target_)) {
        platform_.files[temporary_];
        ++platform_.open_count_[temporary_];
    }
    ~FakeReplacement() override {
        release();
        // Without a successful put_in_place() the temporary file goes with the object, and the
        // target stays as it was.
        if (!placed_) platform_.files.erase(temporary_);
    }

    Status write(std::string_view bytes) override {
        Status s = platform_.check(FileOp::write, temporary_, bytes.size());
        if (s.ok()) platform_.files[temporary_].bytes.append(bytes);
        return s;
    }
    Status finish() override {
        Status s = platform_.check(FileOp::sync, temporary_);
        // The close is checked even after a failed sync, so both are recorded; the sync's failure
        // is the one reported.
        Status closed = platform_.check(FileOp::close, temporary_);
        release();
        return s.ok() ? closed : s;
    }
    Status put_in_place() override {
        // The rename is recorded under the target's path, so a planned rename failure must name
        // the target, whereas write, sync and close failures name the temporary file.
        Status s = platform_.check(FileOp::rename, target_);
        if (!s.ok()) return s;
        auto it = platform_.files.find(target_);
        if (it != platform_.files.end() && it->second.directory) return Status::failure("Is a directory");
        // Read before the entry is overwritten, since the new file starts with a single link.
        if (it != platform_.files.end()) replaced_links_ = it->second.links;
        platform_.files[target_].bytes = std::move(platform_.files[temporary_].bytes);
        platform_.files[target_].links = 1;
        platform_.files.erase(temporary_);
        placed_ = true;
        return Status::success();
    }

    std::uint64_t replaced_links() const override { return replaced_links_; }
    std::string new_file_path() const override { return temporary_; }
    std::uint64_t old_links() override {
        auto it = platform_.files.find(target_);
        return it == platform_.files.end() || it->second.directory ? 0 : it->second.links;
    }
    Status check_ready() override {
        if (platform_.files.count(temporary_) == 0) return Status::failure("No such file or directory");
        return Status::success();
    }
    // Has to run before put_in_place(), which overwrites the bytes copied here. With no target,
    // old_ stays empty while keeping_ is set, and that tells restore_old() to erase the new file.
    void keep_old() override {
        auto it = platform_.files.find(target_);
        keeping_ = true;
        if (it != platform_.files.end()) old_ = it->second.bytes;
    }
    Status restore_old() override {
        if (!keeping_ || !placed_) return Status::success();
        if (old_)
            platform_.files[target_].bytes = std::move(*old_);
        else
            platform_.files.erase(target_);
        // Makes a second call do nothing; old_ has been moved from by then.
        keeping_ = false;
        return Status::success();
    }

private:
    void release() {
        if (open_) --platform_.open_count_[temporary_];
        open_ = false;
    }

    FakePlatform& platform_;
    std::string target_;
    // Declared after target_ because the constructor derives it from target_, and members are
    // initialised in declaration order.
    std::string temporary_;
    bool open_ = true;
    bool placed_ = false;
    bool keeping_ = false;
    std::uint64_t replaced_links_ = 0;
    std::optional<std::string> old_;  // the old target's bytes, kept by keep_old()
};

// An existing directory counts as success; only a file of that name fails.
Status FakePlatform::make_directory(std::string_view path) {
    auto it = files.find(std::string(path));
    if (it == files.end()) {
        add_directory(std::string(path));
        return Status::success();
    }
    return it->second.directory ? Status::success() : Status::failure("File exists");
}

Status FakePlatform::remove_file(std::string_view path) {
    auto it = files.find(std::string(path));
    if (it == files.end()) return Status::failure("No such file or directory");
    if (it->second.directory) return Status::failure("Is a directory");
    files.erase(it);
    return Status::success();
}

Status FakePlatform::check_replaceable(std::string_view path) {
    auto it = files.find(std::string(path));
    if (it != files.end() && it->second.directory) return Status::failure("Is a directory");
    return Status::success();
}

Result<std::unique_ptr<Replacement>> FakePlatform::start_replacement(std::string_view path) {
    Status replaceable = check_replaceable(path);
    if (!replaceable.ok()) return replaceable;
    const std::string temporary = replacement_path(path);
    // A leftover from an earlier run goes before the open is checked, so it is gone even when that
    // open is made to fail. Such a failure is planned on the temporary path.
    files.erase(temporary);
    Status s = check(FileOp::open, temporary);
    if (!s.ok()) return s;
    return std::unique_ptr<Replacement>(std::make_unique<FakeReplacement>(*this, std::string(path)));
}

void FakePlatform::remove_stale_replacement(std::string_view path) {
    files.erase(replacement_path(path));
}

// The outputs are not looked at: claim_taken alone decides.
Result<std::unique_ptr<Claim>> FakePlatform::claim_output(const std::vector<std::string>&) {
    if (claim_taken) return Status::failure(kClaimedByAnotherRun);
    return std::unique_ptr<Claim>(std::make_unique<Claim>());
}

}  // namespace quarnel::testing
