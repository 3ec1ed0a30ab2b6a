// The platform on Windows.
//
// Every open passes share mode 0, so the system itself refuses any other
// open of a file while this one holds it, in this process or another. The
// command line is the process's own one text, not main's arguments.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>

#include "platform/command_text.h"
#include "platform/platform.h"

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

class WindowsFile final : public File {
public:
    explicit WindowsFile(HANDLE handle) : handle_(handle) {}
    ~WindowsFile() override { close(); }

    HANDLE handle() const { return handle_; }

    Result<std::uint64_t> size() override {
        LARGE_INTEGER size;
        if (!::GetFileSizeEx(handle_, &size)) return last_failure();
        return static_cast<std::uint64_t>(size.QuadPart);
    }

    Result<std::size_t> read(char* buffer, std::size_t count) override {
        DWORD got = 0;
        if (!::ReadFile(handle_, buffer, static_cast<DWORD>(std::min(count, kChunk)), &got, nullptr))
            return last_failure();
        return static_cast<std::size_t>(got);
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

    Status seek(std::uint64_t position) override {
        LARGE_INTEGER distance;
        distance.QuadPart = static_cast<LONGLONG>(position);
        if (!::SetFilePointerEx(handle_, distance, nullptr, FILE_BEGIN)) return last_failure();
        return Status::success();
    }

    Status truncate() override {
        if (!::SetEndOfFile(handle_)) return last_failure();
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
};

class FileClaim final : public Claim {
public:
    explicit FileClaim(HANDLE handle) : handle_(handle) {}
    ~FileClaim() override { ::CloseHandle(handle_); }

private:
    HANDLE handle_;
};

bool file_identity(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
    return ::GetFileInformationByHandle(handle, &info) != 0;
}

class WindowsPlatform final : public Platform {
public:
    WindowsPlatform() : command_(skip_program_name(::GetCommandLineA())), output_(::GetStdHandle(STD_OUTPUT_HANDLE)) {
        DWORD mode = 0;
        terminal_ = output_ != nullptr && output_ != INVALID_HANDLE_VALUE && ::GetConsoleMode(output_, &mode) != 0;
        LARGE_INTEGER frequency;
        ::QueryPerformanceFrequency(&frequency);
        if (frequency.QuadPart > 0) frequency_ = frequency.QuadPart;
    }

    std::string command_text() override { return command_; }

    void write_console(std::string_view bytes) override {
        if (output_ == nullptr || output_ == INVALID_HANDLE_VALUE) return;
        while (!bytes.empty()) {
            DWORD written = 0;
            if (!::WriteFile(output_, bytes.data(), static_cast<DWORD>(std::min(bytes.size(), kChunk)), &written,
                             nullptr) ||
                written == 0)
                return;
            bytes.remove_prefix(written);
        }
    }

    bool console_is_terminal() override { return terminal_; }

    void set_title(std::string_view title) override { ::SetConsoleTitleA(std::string(title).c_str()); }
    // A console window has a title even while standard output is redirected.
    bool title_shown() override { return ::GetConsoleWindow() != nullptr; }

    TimeOfDay local_time() override {
        SYSTEMTIME now;
        ::GetLocalTime(&now);
        return TimeOfDay{now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
    }

    std::int64_t clock_seconds() override {
        FILETIME now;
        ::GetSystemTimeAsFileTime(&now);
        ULARGE_INTEGER ticks;
        ticks.LowPart = now.dwLowDateTime;
        ticks.HighPart = now.dwHighDateTime;
        return static_cast<std::int64_t>(ticks.QuadPart / 10000000);
    }

    std::int64_t monotonic_nanoseconds() override {
        LARGE_INTEGER counter;
        ::QueryPerformanceCounter(&counter);
        // Split, so that the product cannot overflow however long the system has been up.
        std::int64_t whole = counter.QuadPart / frequency_;
        std::int64_t part = counter.QuadPart % frequency_;
        return whole * 1000000000 + part * 1000000000 / frequency_;
    }

    FileList find_files(std::string_view mask) override {
        FileList list;
        std::string pattern(mask.substr(0, kMaskLimit));
        if (!pattern.empty() && (pattern.back() == ':' || pattern.back() == '\\')) pattern += "*.*";
        std::size_t separator = pattern.find_last_of("\\/:");
        if (separator != std::string::npos) list.directory = pattern.substr(0, separator + 1);
        WIN32_FIND_DATAA entry;
        HANDLE search = ::FindFirstFileA(pattern.c_str(), &entry);
        if (search == INVALID_HANDLE_VALUE) return list;
        do {
            if ((entry.dwFileAttributes & kSkipped) == 0) list.names.emplace_back(entry.cFileName);
        } while (::FindNextFileA(search, &entry));
        ::FindClose(search);
        return list;
    }

    bool is_plain_file(std::string_view path) override {
        // What the enumeration would return: hidden and system files count as absent too.
        DWORD attributes = ::GetFileAttributesA(std::string(path).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & (kSkipped | FILE_ATTRIBUTE_DEVICE)) == 0;
    }

    bool is_same_file(File& file, std::string_view path) override {
        auto* windows = dynamic_cast<WindowsFile*>(&file);
        BY_HANDLE_FILE_INFORMATION open_info, path_info;
        if (windows == nullptr || !file_identity(windows->handle(), open_info)) return false;
        // No data access: such an open is not refused by a file held without sharing.
        HANDLE other =
            ::CreateFileA(std::string(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (other == INVALID_HANDLE_VALUE) return false;
        bool known = file_identity(other, path_info);
        ::CloseHandle(other);
        return known && open_info.dwVolumeSerialNumber == path_info.dwVolumeSerialNumber &&
               open_info.nFileIndexHigh == path_info.nFileIndexHigh &&
               open_info.nFileIndexLow == path_info.nFileIndexLow;
    }

    Result<std::unique_ptr<File>> open(std::string_view path, OpenMode mode) override {
        DWORD access = GENERIC_READ | GENERIC_WRITE;
        DWORD disposition = OPEN_ALWAYS;
        if (mode == OpenMode::write) access = GENERIC_WRITE;
        if (mode == OpenMode::read) {
            access = GENERIC_READ;
            disposition = OPEN_EXISTING;
        }
        HANDLE handle =
            ::CreateFileA(std::string(path).c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return last_failure();
        auto file = std::make_unique<WindowsFile>(handle);
        // Truncating after the open, rather than by the open, leaves the
        // attributes of an existing file (hidden, say) as they were.
        if (mode == OpenMode::write && !::SetEndOfFile(handle)) return last_failure();
        if (mode == OpenMode::append) {
            LARGE_INTEGER zero{};
            if (!::SetFilePointerEx(handle, zero, nullptr, FILE_END)) return last_failure();
        }
        return std::unique_ptr<File>(std::move(file));
    }

    Result<std::unique_ptr<Claim>> claim_output() override {
        HANDLE handle = ::CreateFileA(kClaimFile, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return last_failure();
        return std::unique_ptr<Claim>(std::make_unique<FileClaim>(handle));
    }

private:
    std::string command_;
    HANDLE output_;
    bool terminal_ = false;
    std::int64_t frequency_ = 1;
};

}  // namespace

std::unique_ptr<Platform> make_system_platform(int, char**) {
    return std::make_unique<WindowsPlatform>();
}

}  // namespace quarnel
