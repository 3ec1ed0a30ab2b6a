// The platform on Windows.
//
// Every open passes share mode 0, so the system itself refuses any other
// open of a file while this one holds it, in this process or another; shared
// reads pass FILE_SHARE_READ and go together with each other only (a
// replacement of the file waits for them, it fails while one is open). The
// command line is the process's own one text, not main's arguments. An
// output file is replaced by MoveFileEx of a hidden new file written beside
// it and flushed first (MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH).

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// After windows.h, whose types they take.
#include <bcrypt.h>
#include <process.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

#include "platform/byte_case.h"
#include "platform/command_text.h"
#include "platform/digest_beside.h"
#include "platform/platform.h"
#include "platform/system_digest.h"
#include "platform/system_thread.h"

namespace quarnel {
namespace {

constexpr std::size_t kMaskLimit = 256;
// Chunks for ReadFile and WriteFile, whose counts are 32-bit.
constexpr std::size_t kChunk = 1u << 30;
// Held while a run owns the directory; hidden, and gone when the run ends.
constexpr const char* kClaimFile = "QUARNEL.LCK";
constexpr DWORD kSkipped = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY;

// The system's text for an error code, on one line and without the final
// period, so that it reads well inside "(...)".
std::string error_text(DWORD error) {
    char* buffer = nullptr;
    DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text;
    if (length != 0 && buffer != nullptr) text.assign(buffer, length);
    if (buffer != nullptr) ::LocalFree(buffer);
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
    if (text.empty()) text = "System error " + std::to_string(error);
    return text;
}

Status last_failure() {
    return Status::failure(error_text(::GetLastError()));
}

// The full path of a directory (empty: the current one) in capitals, the
// same text for every spelling of it.
std::string full_path_in_capitals(const std::string& directory) {
    std::string path = directory.empty() ? std::string(".") : directory;
    char full[4 * MAX_PATH];
    DWORD length = ::GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    if (length != 0 && length < sizeof full) path.assign(full, length);
    while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    return to_upper(path);
}

Status write_all(HANDLE handle, std::string_view bytes) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return Status::failure(error_text(ERROR_INVALID_HANDLE));
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data(), static_cast<DWORD>(std::min(bytes.size(), kChunk)), &written, nullptr))
            return last_failure();
        if (written == 0) return Status::failure(error_text(ERROR_WRITE_FAULT));
        bytes.remove_prefix(written);
    }
    return Status::success();
}

// The place `position` bytes from the start of a file, for ReadFile and
// WriteFile.
OVERLAPPED at_position(std::uint64_t position) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    return at;
}

// The file keeps its current position itself: a read at a place moves the
// system's file pointer of a handle opened for synchronous use, and reads at
// a place must leave the current position alone.
class WindowsFile final : public File {
public:
    WindowsFile(HANDLE handle, std::uint64_t position) : handle_(handle), position_(position) {}
    ~WindowsFile() override {
        ignore_failure(close(), "an owner that cares how the file ends closes it itself, before this");
    }

    Result<std::uint64_t> size() override {
        LARGE_INTEGER size;
        if (!::GetFileSizeEx(handle_, &size)) return last_failure();
        return static_cast<std::uint64_t>(size.QuadPart);
    }

    Result<FileStamp> stamp() override {
        LARGE_INTEGER size;
        FILE_BASIC_INFO basic;
        if (!::GetFileSizeEx(handle_, &size) ||
            !::GetFileInformationByHandleEx(handle_, FileBasicInfo, &basic, sizeof basic))
            return last_failure();
        // The times count 100-nanosecond steps from 1601-01-01 UTC.
        constexpr std::int64_t kFrom1601To1970 = 116444736000000000;
        return FileStamp{static_cast<std::uint64_t>(size.QuadPart),
                         (basic.LastWriteTime.QuadPart - kFrom1601To1970) * 100,
                         (basic.ChangeTime.QuadPart - kFrom1601To1970) * 100};
    }

    Result<std::size_t> read(char* buffer, std::size_t count) override {
        Result<std::size_t> got = read_at(position_, buffer, count);
        if (got.ok()) position_ += got.value();
        return got;
    }

    Result<std::size_t> read_at(std::uint64_t position, char* buffer, std::size_t count) override {
        OVERLAPPED at = at_position(position);
        DWORD got = 0;
        if (!::ReadFile(handle_, buffer, static_cast<DWORD>(std::min(count, kChunk)), &got, &at)) {
            if (::GetLastError() == ERROR_HANDLE_EOF) return static_cast<std::size_t>(0);
            return last_failure();
        }
        return static_cast<std::size_t>(got);
    }

    Status write(std::string_view bytes) override {
        if (handle_ == INVALID_HANDLE_VALUE) return Status::failure(error_text(ERROR_INVALID_HANDLE));
        while (!bytes.empty()) {
            OVERLAPPED at = at_position(position_);
            DWORD written = 0;
            if (!::WriteFile(handle_, bytes.data(), static_cast<DWORD>(std::min(bytes.size(), kChunk)), &written, &at))
                return last_failure();
            if (written == 0) return Status::failure(error_text(ERROR_WRITE_FAULT));
            position_ += written;
            bytes.remove_prefix(written);
        }
        return Status::success();
    }

    Status seek(std::uint64_t position) override {
        position_ = position;
        return Status::success();
    }

    Status truncate() override {
        LARGE_INTEGER distance;
        distance.QuadPart = static_cast<LONGLONG>(position_);
        if (!::SetFilePointerEx(handle_, distance, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle_))
            return last_failure();
        return Status::success();
    }

    Status close() override {
        if (handle_ == INVALID_HANDLE_VALUE) return Status::success();
        HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        if (!::CloseHandle(handle)) return last_failure();
        return Status::success();
    }

private:
    HANDLE handle_;
    std::uint64_t position_;  // where read() and write() go on
};

class FileClaim final : public Claim {
public:
    ~FileClaim() override {
        for (HANDLE handle : handles_) ::CloseHandle(handle);
    }

    // Holds the claim file of `directory` (empty: the current one) unless
    // this claim holds it already.
    Status add(const std::string& directory) {
        const std::string identity = full_path_in_capitals(directory);
        for (const std::string& held : directories_)
            if (held == identity) return Status::success();
        const std::string path = directory + kClaimFile;
        HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            DWORD error = ::GetLastError();
            if (error == ERROR_SHARING_VIOLATION) return Status::failure(kClaimedByAnotherRun);
            return Status::failure(error_text(error));
        }
        handles_.push_back(handle);
        directories_.push_back(identity);
        return Status::success();
    }

private:
    std::vector<HANDLE> handles_;
    std::vector<std::string> directories_;
};

bool file_identity(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
    return ::GetFileInformationByHandle(handle, &info) != 0;
}

bool same_identity(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

// The identity of the file or directory at `path`, without data access: such
// an open is not refused by a file held without sharing.
bool path_identity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    HANDLE other =
        ::CreateFileA(path.empty() ? "." : path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (other == INVALID_HANDLE_VALUE) return false;
    bool known = file_identity(other, info);
    ::CloseHandle(other);
    return known;
}

// The directory part of a path with its separator, or "" for a bare name.
std::string parent_of(const std::string& path) {
    std::size_t separator = path.find_last_of("\\/:");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

// The attributes an output file keeps from the one it replaces.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

struct ReplacedTarget {
    std::string target;     // the file replaced: a link's final target, the existing name's letter case
    std::string temporary;  // the hidden new file beside it
    DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;  // what the new file gets
};

Status examine_target(const std::string& target, ReplacedTarget& found) {
    DWORD attributes = ::GetFileAttributesA(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return Status::success();
        return Status::failure(error_text(error));
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Status::failure("Is a directory");
    if (attributes & FILE_ATTRIBUTE_DEVICE) return Status::failure(kNotARegularFile);
    found.attributes = attributes & kKeptAttributes;
    if (found.attributes == 0) found.attributes = FILE_ATTRIBUTE_NORMAL;
    return Status::success();
}

Status find_replaced_target(std::string_view path, ReplacedTarget& found) {
    const std::string name(path);
    found.target = name;
    DWORD attributes = ::GetFileAttributesA(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // A link: its final target is replaced.
        HANDLE handle = ::CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return last_failure();
        char final_path[MAX_PATH * 4];
        DWORD length = ::GetFinalPathNameByHandleA(handle, final_path, sizeof final_path, FILE_NAME_NORMALIZED);
        ::CloseHandle(handle);
        if (length == 0 || length >= sizeof final_path) return last_failure();
        found.target.assign(final_path, length);
    } else if (attributes != INVALID_FILE_ATTRIBUTES) {
        // The existing name as stored, so that a table in other letters keeps them.
        WIN32_FIND_DATAA entry;
        HANDLE search = ::FindFirstFileA(name.c_str(), &entry);
        if (search != INVALID_HANDLE_VALUE) {
            found.target = parent_of(name) + entry.cFileName;
            ::FindClose(search);
        }
    }
    Status examined = examine_target(found.target, found);
    if (!examined.ok()) return examined;
    const std::string parent = parent_of(found.target);
    DWORD directory = ::GetFileAttributesA(parent.empty() ? "." : parent.c_str());
    if (directory == INVALID_FILE_ATTRIBUTES) return last_failure();
    if (!(directory & FILE_ATTRIBUTE_DIRECTORY)) return Status::failure(error_text(ERROR_DIRECTORY));
    const std::string bare = name.substr(parent_of(name).size());
    found.temporary = parent + "." + bare + ".tmp";
    return Status::success();
}

void remove_quietly(const std::string& path) {
    ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileA(path.c_str());
}

class WindowsReplacement final : public Replacement {
public:
    WindowsReplacement(ReplacedTarget target, HANDLE handle) : target_(std::move(target)), handle_(handle) {}
    ~WindowsReplacement() override {
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
        if (!placed_) remove_quietly(target_.temporary);
        if (kept_) remove_quietly(kept_name());
    }

    Status write(std::string_view bytes) override {
        while (!bytes.empty()) {
            DWORD written = 0;
            if (!::WriteFile(handle_, bytes.data(), static_cast<DWORD>(std::min(bytes.size(), kChunk)), &written,
                             nullptr))
                return last_failure();
            if (written == 0) return Status::failure(error_text(ERROR_WRITE_FAULT));
            bytes.remove_prefix(written);
        }
        return Status::success();
    }

    Status finish() override {
        HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        if (!::FlushFileBuffers(handle)) {
            Status failure = last_failure();
            ::CloseHandle(handle);
            return failure;
        }
        if (!::CloseHandle(handle)) return last_failure();
        return Status::success();
    }

    Status put_in_place() override {
        // The target may have changed while the run went on.
        ReplacedTarget now;
        Status examined = examine_target(target_.target, now);
        if (!examined.ok()) return examined;
        const std::uint64_t links = link_count(target_.target);
        if (!::SetFileAttributesA(target_.temporary.c_str(), now.attributes)) return last_failure();
        if (!::MoveFileExA(target_.temporary.c_str(), target_.target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            Status failure = last_failure();
            ::SetFileAttributesA(target_.temporary.c_str(), FILE_ATTRIBUTE_HIDDEN);
            return failure;
        }
        placed_ = true;
        // The hidden name that keep_old() gave the old file is not one of its own.
        replaced_links_ = links > 0 && kept_ ? links - 1 : links;
        return Status::success();
    }

    std::uint64_t replaced_links() const override { return replaced_links_; }
    std::string new_file_path() const override { return target_.temporary; }
    std::uint64_t old_links() override {
        const std::uint64_t links = link_count(target_.target);
        return links > 0 && kept_ ? links - 1 : links;
    }

    Status check_ready() override {
        DWORD attributes = ::GetFileAttributesA(target_.temporary.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return last_failure();
        if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return Status::failure(kNotARegularFile);
        return Status::success();
    }

    void keep_old() override {
        had_old_ = ::GetFileAttributesA(target_.target.c_str()) != INVALID_FILE_ATTRIBUTES;
        keeping_ = true;
        if (!had_old_) return;
        const std::string kept = kept_name();
        remove_quietly(kept);
        kept_ = ::CreateHardLinkA(kept.c_str(), target_.target.c_str(), nullptr) != 0;
        if (!kept_) keeping_ = false;
    }

    Status restore_old() override {
        if (!keeping_ || !placed_) return Status::success();
        if (kept_) {
            if (!::MoveFileExA(kept_name().c_str(), target_.target.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
                return last_failure();
            kept_ = false;
        } else if (!had_old_ && !::DeleteFileA(target_.target.c_str())) {
            return last_failure();
        }
        keeping_ = false;
        return Status::success();
    }

    // The number of names of the file `path`, 0 where it cannot be told.
    static std::uint64_t link_count(const std::string& path) {
        HANDLE file = ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 0;
        BY_HANDLE_FILE_INFORMATION information;
        const bool known = ::GetFileInformationByHandle(file, &information) != 0;
        ::CloseHandle(file);
        return known ? information.nNumberOfLinks : 0;
    }

private:
    std::string kept_name() const { return target_.temporary.substr(0, target_.temporary.size() - 4) + ".old"; }

    ReplacedTarget target_;
    HANDLE handle_;
    bool placed_ = false;
    bool keeping_ = false;  // keep_old() was asked for and can be honoured
    bool had_old_ = false;
    bool kept_ = false;  // the old file has its hidden name
    std::uint64_t replaced_links_ = 0;
};

// True when the two standard handles lead to one place: the same console,
// or the same file.
bool same_place(HANDLE a, HANDLE b) {
    if (a == b) return true;
    DWORD mode = 0;
    const bool a_console = ::GetConsoleMode(a, &mode) != 0;
    const bool b_console = ::GetConsoleMode(b, &mode) != 0;
    if (a_console || b_console) return a_console && b_console;
    // The file id needs no access right on the handle, which a redirected
    // standard handle may lack; the older identity is the fallback.
    FILE_ID_INFO a_id, b_id;
    if (::GetFileInformationByHandleEx(a, FileIdInfo, &a_id, sizeof a_id) &&
        ::GetFileInformationByHandleEx(b, FileIdInfo, &b_id, sizeof b_id))
        return a_id.VolumeSerialNumber == b_id.VolumeSerialNumber &&
               std::memcmp(&a_id.FileId, &b_id.FileId, sizeof a_id.FileId) == 0;
    BY_HANDLE_FILE_INFORMATION a_info, b_info;
    return file_identity(a, a_info) && file_identity(b, b_info) && same_identity(a_info, b_info);
}

// MD5 through the system's BCrypt.
class BcryptMd5 final : public SystemDigest {
public:
    static Result<std::unique_ptr<Md5>> start() {
        auto digest = std::make_unique<BcryptMd5>();
        NTSTATUS opened = ::BCryptOpenAlgorithmProvider(&digest->algorithm_, BCRYPT_MD5_ALGORITHM, nullptr, 0);
        if (!BCRYPT_SUCCESS(opened)) return Status::failure("MD5 is not available");
        NTSTATUS created = ::BCryptCreateHash(digest->algorithm_, &digest->hash_, nullptr, 0, nullptr, 0, 0);
        if (!BCRYPT_SUCCESS(created)) return Status::failure("MD5 is not available");
        return std::unique_ptr<Md5>(std::move(digest));
    }
    ~BcryptMd5() override {
        if (hash_ != nullptr) ::BCryptDestroyHash(hash_);
        if (algorithm_ != nullptr) ::BCryptCloseAlgorithmProvider(algorithm_, 0);
    }

private:
    bool hash_block(std::string_view bytes) override {
        while (!bytes.empty()) {
            ULONG n = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), kChunk));
            auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
            if (!BCRYPT_SUCCESS(::BCryptHashData(hash_, data, n, 0))) return false;
            bytes.remove_prefix(n);
        }
        return true;
    }
    Result<std::string> digest_bytes() override {
        std::string bytes(16, '\0');
        if (!BCRYPT_SUCCESS(::BCryptFinishHash(hash_, reinterpret_cast<PUCHAR>(bytes.data()), 16, 0)))
            return Status::failure("MD5 is not available");
        return bytes;
    }

    BCRYPT_ALG_HANDLE algorithm_ = nullptr;
    BCRYPT_HASH_HANDLE hash_ = nullptr;
};

class WindowsPlatform final : public Platform {
public:
    ~WindowsPlatform() override {
        if (title_saved_) ::SetConsoleTitleA(saved_title_.c_str());
    }
    WindowsPlatform()
        : command_(skip_program_name(::GetCommandLineA())),
          output_(::GetStdHandle(STD_OUTPUT_HANDLE)),
          error_(::GetStdHandle(STD_ERROR_HANDLE)) {
        DWORD mode = 0;
        terminal_ = output_ != nullptr && output_ != INVALID_HANDLE_VALUE && ::GetConsoleMode(output_, &mode) != 0;
        const bool error_open = error_ != nullptr && error_ != INVALID_HANDLE_VALUE;
        const bool output_open = output_ != nullptr && output_ != INVALID_HANDLE_VALUE;
        errors_separate_ = error_open && (!output_open || !same_place(output_, error_));
        LARGE_INTEGER frequency;
        ::QueryPerformanceFrequency(&frequency);
        if (frequency.QuadPart > 0) frequency_ = frequency.QuadPart;
    }

    CommandArguments command_arguments() override { return CommandArguments{false, command_, {}}; }

    Status write_console(std::string_view bytes) override {
        Status written = write_all(output_, bytes);
        if (!written.ok() &&
            (written.reason() == error_text(ERROR_NO_DATA) || written.reason() == error_text(ERROR_BROKEN_PIPE)))
            output_closed_ = true;
        return written;
    }
    bool output_closed() override { return output_closed_; }

    Result<std::size_t> read_input(char* buffer, std::size_t count) override {
        HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
        if (input == nullptr || input == INVALID_HANDLE_VALUE) return std::size_t{0};
        DWORD got = 0;
        if (!::ReadFile(input, buffer, static_cast<DWORD>(std::min(count, kChunk)), &got, nullptr)) {
            // The writing end of a pipe was closed: that is the input's end.
            if (::GetLastError() == ERROR_BROKEN_PIPE) return std::size_t{0};
            return last_failure();
        }
        return static_cast<std::size_t>(got);
    }

    bool console_is_terminal() override { return terminal_; }

    void write_error(std::string_view bytes) override {
        ignore_failure(write_all(error_, bytes), "standard error is the last place a failure can be told");
    }
    bool error_is_separate() override { return errors_separate_; }

    void set_title(std::string_view title) override {
        if (!title_asked_) {
            // The console's own title, put back when the run ends.
            title_asked_ = true;
            char before[1024];
            DWORD length = ::GetConsoleTitleA(before, sizeof before);
            title_saved_ = length > 0 && length < sizeof before;
            if (title_saved_) saved_title_.assign(before, length);
        }
        ::SetConsoleTitleA(std::string(title).c_str());
    }
    // A console window has a title even while standard output is redirected.
    bool title_shown() override { return ::GetConsoleWindow() != nullptr; }

    std::unique_ptr<Workers> workers(unsigned count) override { return make_system_workers(count); }

    // A backslash and a drive's colon end a directory as well as a "/" does.
    std::string path_in(std::string_view directory, std::string_view name) override {
        std::string path(directory);
        if (!path.empty() && path.back() != '/' && path.back() != '\\' && path.back() != ':') path += '\\';
        return path + std::string(name);
    }

    std::int64_t monotonic_nanoseconds() override {
        LARGE_INTEGER counter;
        ::QueryPerformanceCounter(&counter);
        // Split, so that the product cannot overflow however long the system has been up.
        std::int64_t whole = counter.QuadPart / frequency_;
        std::int64_t part = counter.QuadPart % frequency_;
        return whole * 1000000000 + part * 1000000000 / frequency_;
    }

    std::int64_t utc_seconds() override {
        char fixed_text[32];
        const DWORD length = ::GetEnvironmentVariableA(kFixedClockVariable, fixed_text, sizeof fixed_text);
        std::int64_t fixed = 0;
        if (length > 0 && length < sizeof fixed_text && fixed_clock_seconds(fixed_text, fixed)) return fixed;
        FILETIME now;
        ::GetSystemTimeAsFileTime(&now);
        // 100-nanosecond steps since 1601-01-01 UTC; 1970 came 11,644,473,600 seconds later.
        const std::int64_t steps =
            static_cast<std::int64_t>((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
        return steps / 10000000 - 11644473600;
    }

    void pause(std::int64_t nanoseconds) override {
        if (nanoseconds <= 0) return;
        ::Sleep(static_cast<DWORD>((nanoseconds + 999999) / 1000000));
    }

    FileList find_files(std::string_view mask) override {
        FileList list;
        std::string pattern(mask.substr(0, kMaskLimit));
        if (!pattern.empty() && (pattern.back() == ':' || pattern.back() == '\\')) pattern += "*.*";
        std::size_t separator = pattern.find_last_of("\\/:");
        if (separator != std::string::npos) list.directory = pattern.substr(0, separator + 1);
        list.pattern = pattern.substr(list.directory.size());
        WIN32_FIND_DATAA entry;
        HANDLE search = ::FindFirstFileA(pattern.c_str(), &entry);
        if (search == INVALID_HANDLE_VALUE) return list;
        do {
            if ((entry.dwFileAttributes & kSkipped) == 0) list.names.emplace_back(entry.cFileName);
        } while (::FindNextFileA(search, &entry));
        ::FindClose(search);
        if (!list.names.empty()) list.directory_identity = full_path_in_capitals(list.directory);
        return list;
    }

    bool is_plain_file(std::string_view path) override {
        // What the enumeration would return: hidden and system files count as absent too.
        DWORD attributes = ::GetFileAttributesA(std::string(path).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & (kSkipped | FILE_ATTRIBUTE_DEVICE)) == 0;
    }

    bool is_same_file(std::string_view a, std::string_view b) override {
        BY_HANDLE_FILE_INFORMATION a_info, b_info;
        return path_identity(std::string(a), a_info) && path_identity(std::string(b), b_info) &&
               same_identity(a_info, b_info);
    }

    Result<std::unique_ptr<File>> open(std::string_view path, OpenMode mode) override {
        DWORD access = GENERIC_READ | GENERIC_WRITE;
        DWORD disposition = OPEN_ALWAYS;
        if (mode == OpenMode::write) access = GENERIC_WRITE;
        if (mode == OpenMode::read || mode == OpenMode::read_shared) {
            access = GENERIC_READ;
            disposition = OPEN_EXISTING;
        }
        DWORD share = mode == OpenMode::read_shared ? FILE_SHARE_READ : 0;
        HANDLE handle = ::CreateFileA(std::string(path).c_str(), access, share, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return last_failure();
        auto file = std::make_unique<WindowsFile>(handle, 0);
        // Truncating after the open, rather than by the open, leaves the
        // attributes of an existing file (hidden, say) as they were.
        if (mode == OpenMode::write && !::SetEndOfFile(handle)) return last_failure();
        if (mode == OpenMode::append) {
            Result<std::uint64_t> end = file->size();
            if (!end.ok()) return end.status();
            Status placed = file->seek(end.value());
            if (!placed.ok()) return placed;
        }
        return std::unique_ptr<File>(std::move(file));
    }

    Result<std::unique_ptr<Md5>> start_md5() override { return BcryptMd5::start(); }
    std::unique_ptr<Md5> md5_beside(Workers& workers, std::unique_ptr<Md5> digest) override {
        return digest_beside(workers, std::move(digest));
    }

    Result<std::unique_ptr<Claim>> claim_output(const std::vector<std::string>& outputs) override {
        auto claim = std::make_unique<FileClaim>();
        for (const std::string& output : outputs) {
            // An output that cannot be replaced is told so later; meanwhile
            // the directory it is named in is claimed.
            ReplacedTarget target;
            const std::string directory = parent_of(find_replaced_target(output, target).ok() ? target.target : output);
            Status held = claim->add(directory);
            if (!held.ok()) return held;
        }
        return std::unique_ptr<Claim>(std::move(claim));
    }

    Result<std::unique_ptr<Replacement>> start_replacement(std::string_view path) override {
        ReplacedTarget target;
        Status found = find_replaced_target(path, target);
        if (!found.ok()) return found;
        remove_quietly(target.temporary);
        HANDLE handle = ::CreateFileA(target.temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return last_failure();
        return std::unique_ptr<Replacement>(std::make_unique<WindowsReplacement>(std::move(target), handle));
    }

    Status check_replaceable(std::string_view path) override {
        ReplacedTarget target;
        return find_replaced_target(path, target);
    }

    std::uint64_t hard_links(std::string_view path) override {
        ReplacedTarget target;
        if (!find_replaced_target(path, target).ok()) return 0;
        return WindowsReplacement::link_count(target.target);
    }

    Status make_directory(std::string_view path) override {
        const std::string name(path);
        if (::CreateDirectoryA(name.c_str(), nullptr)) return Status::success();
        DWORD error = ::GetLastError();
        DWORD attributes = ::GetFileAttributesA(name.c_str());
        if (error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return Status::success();
        return Status::failure(error_text(error));
    }

    Status remove_file(std::string_view path) override {
        if (!::DeleteFileA(std::string(path).c_str())) return last_failure();
        return Status::success();
    }

    void remove_stale_replacement(std::string_view path) override {
        ReplacedTarget target;
        if (!find_replaced_target(path, target).ok()) return;
        DWORD attributes = ::GetFileAttributesA(target.temporary.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            remove_quietly(target.temporary);
    }

private:
    std::string command_;
    HANDLE output_;
    HANDLE error_;
    bool terminal_ = false;
    bool output_closed_ = false;
    bool errors_separate_ = false;
    std::int64_t frequency_ = 1;
    bool title_asked_ = false;  // the console's own title has been looked up
    bool title_saved_ = false;
    std::string saved_title_;
};

class WindowsThread final : public SystemThread {
public:
    explicit WindowsThread(HANDLE thread) : thread_(thread) {}
    ~WindowsThread() override { ::CloseHandle(thread_); }
    void join() override { ::WaitForSingleObject(thread_, INFINITE); }

private:
    HANDLE thread_;
};

unsigned __stdcall run_thread_body(void* body) {
    std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(body));
    (*owned)();
    return 0;
}

}  // namespace

std::unique_ptr<SystemThread> start_system_thread(std::function<void()> body) {
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    // The stack size is what the thread reserves, not what it commits first.
    const std::uintptr_t thread = ::_beginthreadex(nullptr, static_cast<unsigned>(kThreadStack), run_thread_body,
                                                   owned.get(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == 0) return nullptr;
    owned.release();  // the thread's now
    return std::make_unique<WindowsThread>(reinterpret_cast<HANDLE>(thread));
}

std::unique_ptr<Platform> make_system_platform(int, char**) {
    return std::make_unique<WindowsPlatform>();
}

}  // namespace quarnel
