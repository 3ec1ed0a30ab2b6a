// The POSIX platform against a real scratch directory.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;

const std::string kLocked = std::strerror(EWOULDBLOCK);

std::unique_ptr<Platform> make_platform(std::vector<std::string> arguments = {"quarnel"}) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return make_system_platform(static_cast<int>(arguments.size()), argv.data());
}

class PosixPlatform : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quarnel-posix-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        platform = make_platform();
    }
    void TearDown() override {
        if (!saved_cwd.empty()) fs::current_path(saved_cwd);
        fs::remove_all(dir);
    }

    std::string path(const std::string& relative) const { return dir + "/" + relative; }
    void write_file(const std::string& relative, const std::string& bytes) const {
        std::ofstream(path(relative), std::ios::binary) << bytes;
    }
    std::string read_file(const std::string& relative) const {
        std::ifstream in(path(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void enter_dir() {
        saved_cwd = fs::current_path();
        fs::current_path(dir);
    }
    // Plain files, a hidden one, a directory, a FIFO, a socket and symbolic links.
    void make_entries() const {
        write_file("a.txt", "hello");
        write_file("B.TXT", "");
        write_file("c.dat", "c");
        write_file("README", "r");
        write_file(".hidden.txt", "h");
        fs::create_directory(path("d.txt"));
        ASSERT_EQ(::mkfifo(path("f.txt").c_str(), 0600), 0);
        int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string socket_path = path("s.txt");
        ASSERT_LT(socket_path.size(), sizeof address.sun_path);
        std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
        ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(sock);
        fs::create_symlink("a.txt", path("link.txt"));
        fs::create_symlink("nowhere", path("dead.txt"));
        fs::create_directory_symlink("d.txt", path("dirlink.txt"));
    }

    static std::vector<std::string> sorted(FileList list) {
        std::sort(list.names.begin(), list.names.end());
        return list.names;
    }

    std::string dir;
    std::string saved_cwd;
    std::unique_ptr<Platform> platform;
};

using Names = std::vector<std::string>;

TEST_F(PosixPlatform, FindFilesReturnsOnlyPlainFilesFollowingLinks) {
    make_entries();
    FileList list = platform->find_files(dir + "/*.txt");
    EXPECT_EQ(list.directory, dir + "/");
    EXPECT_EQ(sorted(list), (Names{"B.TXT", "a.txt", "link.txt"}));
    EXPECT_EQ(sorted(platform->find_files(dir + "/*.*")), (Names{"B.TXT", "README", "a.txt", "c.dat", "link.txt"}));
    EXPECT_EQ(sorted(platform->find_files(dir + "/")), (Names{"B.TXT", "README", "a.txt", "c.dat", "link.txt"}));
    EXPECT_EQ(sorted(platform->find_files(dir + "/*")), (Names{"B.TXT", "README", "a.txt", "c.dat", "link.txt"}));
    EXPECT_EQ(sorted(platform->find_files(dir + "/b.txt")), (Names{"B.TXT"}));
    EXPECT_TRUE(platform->find_files(dir + "/d.txt").names.empty());
    EXPECT_TRUE(platform->find_files(dir + "/*.none").names.empty());
}

TEST_F(PosixPlatform, DirectoryPartsAreResolvedWithoutRegardToCase) {
    fs::create_directories(path("Sub/Inner"));
    write_file("Sub/Inner/x.txt", "x");
    FileList list = platform->find_files(dir + "/SUB/inner/*.TXT");
    EXPECT_EQ(list.names, (Names{"x.txt"}));
    EXPECT_EQ(list.directory, dir + "/Sub/Inner/");

    // A component that exists as written is taken as written.
    fs::create_directory(path("Data"));
    fs::create_directory(path("DATA"));
    write_file("Data/one.txt", "1");
    write_file("DATA/two.txt", "2");
    EXPECT_EQ(platform->find_files(dir + "/DATA/*").names, (Names{"two.txt"}));
    EXPECT_EQ(platform->find_files(dir + "/Data/*").names, (Names{"one.txt"}));
    EXPECT_EQ(platform->find_files(dir + "/data/*").names.size(), 1u);

    write_file("file", "f");
    EXPECT_TRUE(platform->find_files(dir + "/file/*").names.empty());
    EXPECT_TRUE(platform->find_files(dir + "/missing/*").names.empty());
}

TEST_F(PosixPlatform, OneDirectoryHasOneIdentityHoweverSpelled) {
    fs::create_directory(path("Sub"));
    write_file("Sub/x.txt", "x");
    write_file("top.txt", "t");
    fs::create_directory_symlink("Sub", path("alias"));
    const std::string sub = platform->find_files(dir + "/Sub/*").directory_identity;
    EXPECT_FALSE(sub.empty());
    EXPECT_EQ(platform->find_files(dir + "/SUB/./*.txt").directory_identity, sub);
    EXPECT_EQ(platform->find_files(dir + "/alias/x.txt").directory_identity, sub);
    EXPECT_NE(platform->find_files(dir + "/*.txt").directory_identity, sub);
    EXPECT_EQ(platform->find_files(dir + "/Sub/none*").directory_identity, "");
}

TEST_F(PosixPlatform, MaskWithoutDirectorySearchesTheCurrentDirectory) {
    make_entries();
    enter_dir();
    FileList list = platform->find_files("*.TXT");
    EXPECT_EQ(list.directory, "");
    EXPECT_EQ(sorted(list), (Names{"B.TXT", "a.txt", "link.txt"}));
    EXPECT_EQ(sorted(platform->find_files("./a*")), (Names{"a.txt"}));
}

TEST_F(PosixPlatform, IsPlainFile) {
    make_entries();
    for (const char* name : {"a.txt", "B.TXT", "link.txt", ".hidden.txt"})
        EXPECT_TRUE(platform->is_plain_file(path(name))) << name;
    for (const char* name : {"d.txt", "f.txt", "s.txt", "dead.txt", "dirlink.txt", "missing"})
        EXPECT_FALSE(platform->is_plain_file(path(name))) << name;
}

TEST_F(PosixPlatform, SecondOpenOfAnOpenFileFailsInTheSameProcess) {
    write_file("a.txt", "hello");
    for (OpenMode held : {OpenMode::read, OpenMode::write, OpenMode::append, OpenMode::read_write}) {
        Result<std::unique_ptr<File>> first = platform->open(path("a.txt"), held);
        ASSERT_TRUE(first.ok()) << first.status().reason();
        if (held == OpenMode::write) {
            ASSERT_TRUE(first.value()->write("hello").ok());
        }
        for (OpenMode second : {OpenMode::read, OpenMode::write, OpenMode::append, OpenMode::read_write}) {
            Result<std::unique_ptr<File>> again = platform->open(path("a.txt"), second);
            EXPECT_FALSE(again.ok());
            EXPECT_EQ(again.status().reason(), kLocked);
        }
        // The refused write open did not empty the file.
        EXPECT_EQ(read_file("a.txt"), "hello");
        ASSERT_TRUE(first.value()->close().ok());
    }
    EXPECT_TRUE(platform->open(path("a.txt"), OpenMode::read).ok());
}

TEST_F(PosixPlatform, SharedReadsGoTogetherButNotWithAnExclusiveOpen) {
    write_file("a.txt", "hello");
    Result<std::unique_ptr<File>> first = platform->open(path("a.txt"), OpenMode::read_shared);
    ASSERT_TRUE(first.ok()) << first.status().reason();
    Result<std::unique_ptr<File>> second = platform->open(path("a.txt"), OpenMode::read_shared);
    ASSERT_TRUE(second.ok()) << second.status().reason();
    char buffer[8];
    EXPECT_EQ(second.value()->read(buffer, sizeof buffer).value(), 5u);
    for (OpenMode exclusive : {OpenMode::read, OpenMode::write, OpenMode::append, OpenMode::read_write}) {
        Result<std::unique_ptr<File>> refused = platform->open(path("a.txt"), exclusive);
        EXPECT_FALSE(refused.ok());
        EXPECT_EQ(refused.status().reason(), kLocked);
    }
    EXPECT_EQ(read_file("a.txt"), "hello");
    EXPECT_TRUE(first.value()->close().ok());
    EXPECT_TRUE(second.value()->close().ok());
    Result<std::unique_ptr<File>> held = platform->open(path("a.txt"), OpenMode::read_write);
    ASSERT_TRUE(held.ok());
    EXPECT_EQ(platform->open(path("a.txt"), OpenMode::read_shared).status().reason(), kLocked);
    EXPECT_FALSE(platform->open(path("missing"), OpenMode::read_shared).ok());
    EXPECT_FALSE(fs::exists(path("missing")));
}

TEST_F(PosixPlatform, ASharedReadKeepsTheOldFileWhenItIsReplaced) {
    write_file("a.txt", "old");
    Result<std::unique_ptr<File>> reader = platform->open(path("a.txt"), OpenMode::read_shared);
    ASSERT_TRUE(reader.ok());
    Result<std::unique_ptr<Replacement>> replacement = platform->start_replacement(path("a.txt"));
    ASSERT_TRUE(replacement.ok()) << replacement.status().reason();
    ASSERT_TRUE(replacement.value()->write("new").ok());
    ASSERT_TRUE(replacement.value()->finish().ok());
    ASSERT_TRUE(replacement.value()->put_in_place().ok());
    char buffer[8];
    Result<std::size_t> got = reader.value()->read(buffer, sizeof buffer);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(std::string(buffer, got.value()), "old");
    EXPECT_EQ(read_file("a.txt"), "new");
}

TEST_F(PosixPlatform, OpenModes) {
    write_file("a.txt", "hello");
    {
        auto file = platform->open(path("a.txt"), OpenMode::append).take();
        ASSERT_TRUE(file->write("!").ok());
    }
    EXPECT_EQ(read_file("a.txt"), "hello!");
    {
        auto file = platform->open(path("a.txt"), OpenMode::read_write).take();
        ASSERT_TRUE(file->write("J").ok());
    }
    EXPECT_EQ(read_file("a.txt"), "Jello!");
    {
        auto file = platform->open(path("new.txt"), OpenMode::read_write);
        ASSERT_TRUE(file.ok());
        EXPECT_EQ(file.value()->size().value(), 0u);
    }
    EXPECT_TRUE(fs::exists(path("new.txt")));
    ASSERT_TRUE(platform->open(path("a.txt"), OpenMode::write).ok());
    EXPECT_EQ(read_file("a.txt"), "");
    ASSERT_TRUE(platform->open(path("made.txt"), OpenMode::write).ok());
    EXPECT_TRUE(fs::exists(path("made.txt")));

    Result<std::unique_ptr<File>> missing = platform->open(path("missing"), OpenMode::read);
    EXPECT_FALSE(missing.ok());
    EXPECT_EQ(missing.status().reason(), std::strerror(ENOENT));
    EXPECT_FALSE(fs::exists(path("missing")));
    Result<std::unique_ptr<File>> nowhere = platform->open(path("no/such/dir"), OpenMode::write);
    EXPECT_EQ(nowhere.status().reason(), std::strerror(ENOENT));
}

TEST_F(PosixPlatform, FileOperations) {
    write_file("a.txt", "0123456789");
    auto file = platform->open(path("a.txt"), OpenMode::read_write).take();
    EXPECT_EQ(file->size().value(), 10u);
    char buffer[16] = {};
    EXPECT_EQ(file->read(buffer, 4).value(), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(file->read(buffer, 16).value(), 6u);
    EXPECT_EQ(file->read(buffer, 16).value(), 0u);
    ASSERT_TRUE(file->seek(3).ok());
    ASSERT_TRUE(file->truncate().ok());
    EXPECT_EQ(file->size().value(), 3u);
    ASSERT_TRUE(file->seek(5).ok());
    ASSERT_TRUE(file->write("x").ok());
    EXPECT_TRUE(file->close().ok());
    EXPECT_TRUE(file->close().ok());
    EXPECT_EQ(read_file("a.txt"), std::string("012\0\0x", 6));

    auto reader = platform->open(path("a.txt"), OpenMode::read).take();
    Status refused = reader->write("y");
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.reason(), std::strerror(EBADF));
}

TEST_F(PosixPlatform, ReadsAtAPlaceAndAStampThatAWriteChanges) {
    write_file("a.txt", "0123456789");
    auto file = platform->open(path("a.txt"), OpenMode::read).take();
    char buffer[16] = {};
    EXPECT_EQ(file->read_at(6, buffer, 16).value(), 4u);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(file->read_at(10, buffer, 16).value(), 0u);
    EXPECT_EQ(file->read(buffer, 3).value(), 3u);  // the current position stayed at the start
    EXPECT_EQ(std::string(buffer, 3), "012");

    const FileStamp before = file->stamp().value();
    EXPECT_EQ(before.size, 10u);
    EXPECT_TRUE(file->stamp().value() == before);
    // Other bytes of the same length, written a while later by another program.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    write_file("a.txt", "abcdefghij");
    EXPECT_FALSE(file->stamp().value() == before);
    EXPECT_EQ(file->stamp().value().size, 10u);
}

TEST_F(PosixPlatform, IsSameFile) {
    write_file("a.txt", "a");
    write_file("b.txt", "b");
    fs::create_symlink("a.txt", path("link.txt"));
    EXPECT_TRUE(platform->is_same_file(path("a.txt"), path("a.txt")));
    EXPECT_TRUE(platform->is_same_file(path("a.txt"), path("link.txt")));
    EXPECT_TRUE(platform->is_same_file(path("a.txt"), dir + "/./a.txt"));
    EXPECT_TRUE(platform->is_same_file(dir + "/", dir));
    EXPECT_FALSE(platform->is_same_file(path("a.txt"), path("b.txt")));
    EXPECT_FALSE(platform->is_same_file(path("a.txt"), path("missing")));
    EXPECT_FALSE(platform->is_same_file(path("missing"), path("missing")));
}

// Replaces `name` with `bytes` through the platform.
Status replace(Platform& platform, const std::string& name, const std::string& bytes) {
    Result<std::unique_ptr<Replacement>> started = platform.start_replacement(name);
    if (!started.ok()) return started.status();
    Status status = started.value()->write(bytes);
    if (status.ok()) status = started.value()->finish();
    if (status.ok()) status = started.value()->put_in_place();
    return status;
}

TEST_F(PosixPlatform, ReplacementTakesThePlaceOfTheOldFileInOneStep) {
    write_file("T.DAT", "old");
    ::chmod(path("T.DAT").c_str(), 0640);
    struct stat before;
    ASSERT_EQ(::stat(path("T.DAT").c_str(), &before), 0);
    {
        auto started = platform->start_replacement(path("T.DAT"));
        ASSERT_TRUE(started.ok()) << started.status().reason();
        ASSERT_TRUE(started.value()->write("new ").ok());
        ASSERT_TRUE(started.value()->write("bytes").ok());
        // Until it is put in place the old file stays as it was, and the
        // new one is hidden beside it.
        EXPECT_EQ(read_file("T.DAT"), "old");
        EXPECT_TRUE(fs::exists(path(".T.DAT.tmp")));
        ASSERT_TRUE(started.value()->finish().ok());
        EXPECT_EQ(read_file("T.DAT"), "old");
        ASSERT_TRUE(started.value()->put_in_place().ok());
    }
    EXPECT_EQ(read_file("T.DAT"), "new bytes");
    EXPECT_FALSE(fs::exists(path(".T.DAT.tmp")));
    struct stat after;
    ASSERT_EQ(::stat(path("T.DAT").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_NE(after.st_ino, before.st_ino);

    // A new file: 0644 less the umask.
    mode_t mask = ::umask(022);
    ASSERT_TRUE(replace(*platform, path("NEW.DAT"), "n").ok());
    ::umask(mask);
    ASSERT_EQ(::stat(path("NEW.DAT").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0644u);

    // Given up before it is put in place: the old file keeps its bytes.
    {
        auto started = platform->start_replacement(path("T.DAT"));
        ASSERT_TRUE(started.ok());
        ASSERT_TRUE(started.value()->write("lost").ok());
    }
    EXPECT_EQ(read_file("T.DAT"), "new bytes");
    EXPECT_FALSE(fs::exists(path(".T.DAT.tmp")));
}

TEST_F(PosixPlatform, ReplacementOfALinkReplacesItsFinalTarget) {
    fs::create_directory(path("tables"));
    write_file("tables/geo.txt", "old");
    fs::create_symlink("tables/geo.txt", path("middle"));
    fs::create_symlink("middle", path("T.DAT"));
    ASSERT_TRUE(replace(*platform, path("T.DAT"), "new").ok());
    EXPECT_TRUE(fs::is_symlink(path("T.DAT")));
    EXPECT_EQ(read_file("tables/geo.txt"), "new");
    EXPECT_FALSE(fs::exists(path("tables/.T.DAT.tmp")));
    // A dangling link gets its target made.
    fs::create_symlink("tables/later.txt", path("L.DAT"));
    ASSERT_TRUE(replace(*platform, path("L.DAT"), "made").ok());
    EXPECT_EQ(read_file("tables/later.txt"), "made");
}

TEST_F(PosixPlatform, ReplacementRefusesWhatIsNoRegularFile) {
    fs::create_directory(path("D.DAT"));
    fs::create_symlink("/dev/null", path("N.DAT"));
    fs::create_symlink("no-such-directory/X", path("X.DAT"));
    const struct {
        const char* name;
        int error;
    } cases[] = {{"D.DAT", EISDIR}, {"N.DAT", EINVAL}, {"X.DAT", ENOENT}};
    for (const auto& c : cases) {
        EXPECT_EQ(platform->check_replaceable(path(c.name)).reason(), std::strerror(c.error)) << c.name;
        auto started = platform->start_replacement(path(c.name));
        ASSERT_FALSE(started.ok()) << c.name;
        EXPECT_EQ(started.status().reason(), std::strerror(c.error)) << c.name;
    }
    EXPECT_TRUE(platform->check_replaceable(path("missing")).ok());
    EXPECT_EQ(sorted(platform->find_files(dir + "/*")), Names{});
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);
}

TEST_F(PosixPlatform, ReplacementIsNotStoppedByALockOnTheOldFile) {
    write_file("T.DAT", "old");
    auto held = platform->open(path("T.DAT"), OpenMode::read).take();
    ASSERT_TRUE(replace(*platform, path("T.DAT"), "new").ok());
    EXPECT_EQ(read_file("T.DAT"), "new");
    // The reader keeps the file it opened.
    char buffer[8];
    EXPECT_EQ(std::string(buffer, held->read(buffer, sizeof buffer).value()), "old");
}

TEST_F(PosixPlatform, StaleReplacementIsRemoved) {
    write_file(".T.DAT.tmp", "left by a killed run");
    write_file("T.DAT", "old");
    platform->remove_stale_replacement(path("T.DAT"));
    EXPECT_FALSE(fs::exists(path(".T.DAT.tmp")));
    EXPECT_EQ(read_file("T.DAT"), "old");
    // A link planted in its place is not followed.
    fs::create_symlink("victim", path(".T.DAT.tmp"));
    write_file("victim", "v");
    ASSERT_TRUE(replace(*platform, path("T.DAT"), "new").ok());
    EXPECT_EQ(read_file("victim"), "v");
    EXPECT_EQ(read_file("T.DAT"), "new");
}

TEST_F(PosixPlatform, ErrorCopyOnlyWhenStandardErrorGoesElsewhere) {
    int out = ::open(path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(out, 0);
    ASSERT_GE(err, 0);
    std::fflush(stderr);
    int saved_out = ::dup(STDOUT_FILENO), saved_err = ::dup(STDERR_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    const bool apart = make_platform()->error_is_separate();
    make_platform()->write_error("e");
    ::dup2(out, STDERR_FILENO);  // both to one file
    const bool together = make_platform()->error_is_separate();
    ::dup2(saved_out, STDOUT_FILENO);
    ::dup2(saved_err, STDERR_FILENO);
    ::close(saved_out);
    ::close(saved_err);
    ::close(out);
    ::close(err);
    EXPECT_TRUE(apart);
    EXPECT_FALSE(together);
    EXPECT_EQ(read_file("err"), "e");
}

TEST_F(PosixPlatform, ClaimOutputConflictsUntilReleased) {
    enter_dir();
    Result<std::unique_ptr<Claim>> first = platform->claim_output();
    ASSERT_TRUE(first.ok()) << first.status().reason();
    Result<std::unique_ptr<Claim>> second = make_platform()->claim_output();
    EXPECT_FALSE(second.ok());
    EXPECT_EQ(second.status().reason(), kLocked);
    first = Result<std::unique_ptr<Claim>>(std::unique_ptr<Claim>());
    EXPECT_TRUE(platform->claim_output().ok());
}

TEST(PosixCommandArguments, TheShellsWordsAsTheyCame) {
    CommandArguments none = make_platform()->command_arguments();
    EXPECT_TRUE(none.split);
    EXPECT_TRUE(none.words.empty());
    CommandArguments some = make_platform({"quarnel", "*.txt", "/d", "my  file", "\t/C", ""})->command_arguments();
    EXPECT_TRUE(some.split);
    EXPECT_EQ(some.words, (std::vector<std::string>{"*.txt", "/d", "my  file", "\t/C", ""}));
}

// Puts `fd` on standard output for the lifetime of the object.
class StandardOutputOn {
public:
    explicit StandardOutputOn(int fd) {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        ::dup2(fd, STDOUT_FILENO);
    }
    ~StandardOutputOn() {
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }

private:
    int saved_;
};

TEST_F(PosixPlatform, ConsoleWritesRawBytesAndNoTitleWhenRedirected) {
    const std::string bytes("a\r\n\0\xff\x1b", 6);
    int fd = ::open(path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    {
        StandardOutputOn redirected(fd);
        std::unique_ptr<Platform> console = make_platform();
        EXPECT_FALSE(console->console_is_terminal());
        EXPECT_TRUE(console->write_console(bytes).ok());
        console->set_title("Quarnel title");
    }
    ::close(fd);
    EXPECT_EQ(read_file("out"), bytes);
}

class StandardInputFrom {
public:
    explicit StandardInputFrom(int fd) {
        saved_ = ::dup(STDIN_FILENO);
        ::dup2(fd, STDIN_FILENO);
    }
    ~StandardInputFrom() {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
    }

private:
    int saved_;
};

TEST(PosixStandardStreams, InputIsReadToItsEndAndAFullOutputFails) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    ASSERT_EQ(::write(pipe_ends[1], "1.2.3.4\n", 8), 8);
    ::close(pipe_ends[1]);
    {
        StandardInputFrom piped(pipe_ends[0]);
        std::unique_ptr<Platform> platform = make_platform();
        char buffer[64];
        Result<std::size_t> got = platform->read_input(buffer, sizeof buffer);
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(std::string(buffer, got.value()), "1.2.3.4\n");
        EXPECT_EQ(platform->read_input(buffer, sizeof buffer).value(), 0u);
    }
    ::close(pipe_ends[0]);

    int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    {
        StandardOutputOn redirected(full);
        std::unique_ptr<Platform> platform = make_platform();
        Status written = platform->write_console("x\n");
        EXPECT_FALSE(written.ok());
        EXPECT_EQ(written.reason(), std::strerror(ENOSPC));
    }
    ::close(full);
}

TEST(PosixConsole, TitleOnATerminalWithoutControlBytes) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    termios raw;
    ASSERT_EQ(::tcgetattr(terminal, &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(terminal, TCSANOW, &raw), 0);
    {
        StandardOutputOn on_terminal(terminal);
        std::unique_ptr<Platform> console = make_platform();
        EXPECT_TRUE(console->console_is_terminal());
        const char title[] = "Quarnel a\x01\x1b\0b\x7f\x1f\xe9";
        console->set_title(std::string(title, sizeof title - 1));
        EXPECT_TRUE(console->write_console("z\r\n").ok());
    }
    const std::string expected = "\x1b]0;Quarnel ab\xe9\az\r\n";
    std::string seen;
    char buffer[256];
    pollfd ready{master, POLLIN, 0};
    while (seen.size() < expected.size() && ::poll(&ready, 1, 2000) > 0) {
        ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(seen, expected);
    ::close(terminal);
    ::close(master);
}

}  // namespace
}  // namespace quarnel
