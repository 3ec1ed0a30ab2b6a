// What the POSIX platform does beyond the contract that every platform keeps
// (platform_contract_test.cpp): kinds of entries and links, modes, advisory
// locks, the standard streams and the terminal, in a real scratch directory.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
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
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform_scratch.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;
using testing::replace;

// argv points into the strings of `arguments`, a copy that lives until this function returns. The
// null pointer closes argv as it does for main() and is not counted: one argument gives argc 1 and
// two pointers.
std::unique_ptr<Platform> make_platform(std::vector<std::string> arguments = {"quarnel"}) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return make_system_platform(static_cast<int>(arguments.size()), argv.data());
}

// Gives each test an empty directory and a platform of its own. Tests that redirect the standard
// streams make a further platform afterwards.
class PosixPlatform : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() writes the name it chose over the X's, so the string must be writable and
        // names the directory only after the call.
        std::string pattern = (fs::temp_directory_path() / "quarnel-posix-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        platform = make_platform();
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string path(const std::string& relative) const { return dir + "/" + relative; }
    void write_file(const std::string& relative, const std::string& bytes) const {
        // The temporary stream is closed at the end of the statement, so the bytes are in the file
        // before the next call. An existing file is emptied and refilled in place, under the same
        // inode.
        std::ofstream(path(relative), std::ios::binary) << bytes;
    }
    std::string read_file(const std::string& relative) const {
        std::ifstream in(path(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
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
        // Strictly less, because the copy below takes size() + 1 bytes, the closing zero with
        // them, into an array of fixed size.
        ASSERT_LT(socket_path.size(), sizeof address.sun_path);
        std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
        ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(sock);
        fs::create_symlink("a.txt", path("link.txt"));
        fs::create_symlink("nowhere", path("dead.txt"));
        fs::create_directory_symlink("d.txt", path("dirlink.txt"));
    }

    // A directory is read in no fixed order. Sorting goes by byte values, so capitals come first:
    // B.TXT, README, a.txt.
    static std::vector<std::string> sorted(FileList list) {
        std::sort(list.names.begin(), list.names.end());
        return list.names;
    }

    std::string dir;
    std::unique_ptr<Platform> platform;
};

using Names = std::vector<std::string>;

TEST_F(PosixPlatform, FindFilesReturnsOnlyPlainFilesFollowingLinks) {
    make_entries();
    FileList list = platform->find_files(dir + "/*.txt");
    EXPECT_EQ(list.directory, dir + "/");
    // The mask also fits d.txt, f.txt, s.txt, dead.txt and dirlink.txt by name, but none of them
    // leads to a regular file, and .hidden.txt stays out as a hidden one. B.TXT fits in spite of
    // its letter case.
    EXPECT_EQ(sorted(list), (Names{"B.TXT", "a.txt", "link.txt"}));
    // This mask does not demand a dot, as README shows, and a mask that ends with the directory's
    // slash gives the same list.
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
    // No directory is called data, so either of the two may be taken. Each holds one file: a count
    // of 1 shows that one was chosen, where 2 would mean both were merged and 0 that neither
    // matched.
    EXPECT_EQ(platform->find_files(dir + "/data/*").names.size(), 1u);
}

TEST_F(PosixPlatform, ALinkedDirectoryHasTheIdentityOfItsTarget) {
    fs::create_directory(path("Sub"));
    write_file("Sub/x.txt", "x");
    fs::create_directory_symlink("Sub", path("alias"));
    const std::string sub = platform->find_files(dir + "/Sub/*").directory_identity;
    EXPECT_FALSE(sub.empty());
    EXPECT_EQ(platform->find_files(dir + "/alias/x.txt").directory_identity, sub);
}

TEST_F(PosixPlatform, IsPlainFile) {
    make_entries();
    for (const char* name : {"a.txt", "B.TXT", "link.txt", ".hidden.txt"})
        EXPECT_TRUE(platform->is_plain_file(path(name))) << name;
    // Links are followed: dead.txt leads nowhere and dirlink.txt to a directory, so both are
    // refused for what they lead to.
    for (const char* name : {"d.txt", "f.txt", "s.txt", "dead.txt", "dirlink.txt", "missing"})
        EXPECT_FALSE(platform->is_plain_file(path(name))) << name;
}

TEST_F(PosixPlatform, ASharedReadKeepsTheOldFileWhenItIsReplaced) {
    write_file("a.txt", "old");
    Result<std::unique_ptr<File>> reader = platform->open(path("a.txt"), OpenMode::read_shared);
    ASSERT_TRUE(reader.ok());
    // The reader's descriptor already belongs to the old inode. The replacement moves the name
    // a.txt to another inode, and the old bytes last until the reader closes.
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

// The file is held open for reading while another program writes it: the
// stamp of the open file tells.
TEST_F(PosixPlatform, TheStampOfAHeldFileChangesWhenAnotherProgramWritesIt) {
    write_file("a.txt", "0123456789");
    auto file = platform->open(path("a.txt"), OpenMode::read).take();
    const FileStamp before = file->stamp().value();
    EXPECT_EQ(before.size, 10u);
    EXPECT_TRUE(file->stamp().value() == before);
    // Other bytes of the same length, written a while later by another program.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The same inode is refilled, so the open handle sees the change. The size is 10 before and
    // after, which leaves the times in the stamp to tell; the pause gives the file system's clock
    // time to move on.
    write_file("a.txt", "abcdefghij");
    EXPECT_FALSE(file->stamp().value() == before);
    EXPECT_EQ(file->stamp().value().size, 10u);
}

TEST_F(PosixPlatform, ALinkIsTheSameFileAsItsTarget) {
    write_file("a.txt", "a");
    fs::create_symlink("a.txt", path("link.txt"));
    EXPECT_TRUE(platform->is_same_file(path("a.txt"), path("link.txt")));
    EXPECT_TRUE(platform->is_same_file(dir + "/", dir));
}

TEST_F(PosixPlatform, ReplacementKeepsTheModeOfTheOldFileInANewInode) {
    write_file("T.DAT", "old");
    ::chmod(path("T.DAT").c_str(), 0640);
    struct stat before;
    ASSERT_EQ(::stat(path("T.DAT").c_str(), &before), 0);
    ASSERT_TRUE(replace(*platform, path("T.DAT"), "new bytes").ok());
    EXPECT_EQ(read_file("T.DAT"), "new bytes");
    struct stat after;
    ASSERT_EQ(::stat(path("T.DAT").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    // Another inode number tells a replacement from writing over the old file in place.
    EXPECT_NE(after.st_ino, before.st_ino);

    // A new file: 0644 less the umask.
    mode_t mask = ::umask(022);
    ASSERT_TRUE(replace(*platform, path("NEW.DAT"), "n").ok());
    ::umask(mask);
    ASSERT_EQ(::stat(path("NEW.DAT").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0644u);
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

// What `what` gives in a process without root's rights to pass over them
// (the test itself in one, when it runs as a user).
std::string without_root(const std::function<std::string()>& what) {
    // Root passes over permission bits, so the refusals under test would not happen. A child
    // process gives those rights up for good, and the test keeps its own.
    if (::geteuid() != 0) return what();
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        // The group goes first, because after setuid() the process may no longer change it.
        // _exit() leaves at once, without running exit handlers or flushing the stdio buffers
        // copied from the parent.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
        const std::string told = what();
        const bool sent = ::write(pipe_ends[1], told.data(), told.size()) == static_cast<ssize_t>(told.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    std::string told;
    char buffer[256];
    // read() gives 0 when no write end is open any more, which is why the parent closed its own.
    // Reading comes before waitpid(), or a child with more text than the pipe holds would wait
    // forever for a reader.
    for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        told.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return told;
}

// A refusal in the directory of a link's target names that directory; one
// in the directory the table is named in needs no name.
TEST_F(PosixPlatform, PermissionDeniedInALinkedTablesDirectoryNamesIt) {
    // mkdtemp() makes the directory 0700. With 0755 another user can pass through it and follow
    // the links, but not create files in it.
    fs::permissions(dir, fs::perms(0755));
    fs::create_directory(path("locked"));
    fs::create_directory(path("closed"));
    write_file("locked/T.DAT", "old");
    fs::create_symlink("locked/T.DAT", path("L.DAT"));
    fs::create_symlink("closed/T.DAT", path("C.DAT"));
    // Under 0555 the old table can be found but no new file made beside it; under 0 the directory
    // cannot even be searched. Both must give the same reason and name the directory.
    fs::permissions(path("locked"), fs::perms(0555));
    fs::permissions(path("closed"), fs::perms(0));
    const std::string denied = std::strerror(EACCES);
    const std::string told = without_root([&] {
        std::string lines;
        for (const char* name : {"L.DAT", "C.DAT", "G.DAT"}) {
            auto started = platform->start_replacement(path(name));
            lines += std::string(name) + ": " + (started.ok() ? "started" : started.status().reason()) + "\n";
        }
        return lines;
    });
    fs::permissions(path("closed"), fs::perms(0755));
    EXPECT_EQ(told, "L.DAT: " + denied + " in " + dir + "/locked\n" + "C.DAT: " + denied + " in " + dir + "/closed\n" +
                        "G.DAT: " + denied + "\n");
    EXPECT_EQ(read_file("locked/T.DAT"), "old");
}

// A file named without wildcards in a directory that may not be listed is
// found all the same: read where the directory may be searched, refused
// with the reason where it may not.
TEST_F(PosixPlatform, AFileInADirectoryThatCannotBeListedIsFound) {
    fs::permissions(dir, fs::perms(0755));
    for (const char* name : {"unlisted", "shut"}) {
        fs::create_directory(path(name));
        write_file(std::string(name) + "/FILE", "bytes");
    }
    // A user other than the owner gets 1 of 0311, searching without listing, and 0 of 0700,
    // nothing at all; the group digits are the same.
    fs::permissions(path("unlisted"), fs::perms(0311));
    fs::permissions(path("shut"), fs::perms(0700));
    const std::string told = without_root([&] {
        std::string lines;
        // A plain name can be probed without a listing: FILE is found and OTHER is known to be
        // absent. F* needs the listing and finds nothing. In shut, absence cannot be told from
        // refusal, so FILE is returned and opening it gives the reason.
        for (const char* mask : {"unlisted/FILE", "unlisted/F*", "unlisted/OTHER", "shut/FILE"}) {
            const FileList found = platform->find_files(path(mask));
            lines += std::string(mask) + ":";
            for (const std::string& name : found.names) {
                // Taken as an input, so that reading it tells why it fails.
                if (!platform->is_plain_file(found.directory + name)) lines += " not taken";
                auto opened = platform->open(found.directory + name, OpenMode::read_shared);
                lines += " " + name + (opened.ok() ? " read" : " " + opened.status().reason());
            }
            lines += "\n";
        }
        return lines;
    });
    // The right to list comes back before the comparison, because remove_all() in TearDown must
    // list a directory to empty it.
    fs::permissions(path("unlisted"), fs::perms(0755));
    fs::permissions(path("shut"), fs::perms(0755));
    EXPECT_EQ(told, "unlisted/FILE: FILE read\nunlisted/F*:\nunlisted/OTHER:\nshut/FILE: FILE " +
                        std::string(std::strerror(EACCES)) + "\n");
}

TEST_F(PosixPlatform, ReplacementRefusesALinkToWhatIsNoRegularFile) {
    fs::create_symlink("/dev/null", path("N.DAT"));
    fs::create_symlink("no-such-directory/X", path("X.DAT"));
    const struct {
        const char* name;
        std::string reason;
    } cases[] = {{"N.DAT", kNotARegularFile}, {"X.DAT", std::strerror(ENOENT)}};
    for (const auto& c : cases) {
        EXPECT_EQ(platform->check_replaceable(path(c.name)).reason(), c.reason) << c.name;
        auto started = platform->start_replacement(path(c.name));
        ASSERT_FALSE(started.ok()) << c.name;
        EXPECT_EQ(started.status().reason(), c.reason) << c.name;
    }
    EXPECT_EQ(sorted(platform->find_files(dir + "/*")), Names{});
    // The two links are counted by reading the directory itself, because find_files() would not
    // show a hidden new file left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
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

// A link planted where the new file goes is not followed.
TEST_F(PosixPlatform, ReplacementDoesNotFollowALinkInPlaceOfItsNewFile) {
    write_file("T.DAT", "old");
    // This is the name the new file is written under beside T.DAT. Were the link followed, victim
    // would end up holding "new".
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
    // A new platform for each arrangement of the streams, so that nothing learned under an earlier
    // one counts.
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
    // The results wait until the streams are restored; a failure message printed earlier could go
    // into the scratch files.
    EXPECT_TRUE(apart);
    EXPECT_FALSE(together);
    EXPECT_EQ(read_file("err"), "e");
}

TEST(PosixCommandArguments, TheShellsWordsAsTheyCame) {
    CommandArguments none = make_platform()->command_arguments();
    EXPECT_TRUE(none.split);
    EXPECT_TRUE(none.words.empty());
    // The program's name is left out and the rest is kept byte for byte: double space, leading tab
    // and empty word.
    CommandArguments some = make_platform({"quarnel", "*.txt", "/d", "my  file", "\t/C", ""})->command_arguments();
    EXPECT_TRUE(some.split);
    EXPECT_EQ(some.words, (std::vector<std::string>{"*.txt", "/d", "my  file", "\t/C", ""}));
}

// Puts `fd` on standard output for the lifetime of the object.
class StandardOutputOn {
public:
    // The flush sends text already buffered by stdio to the old output. `fd` stays the caller's to
    // close: dup2() makes a second descriptor for the same open file.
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
    // The length is given because the text holds a zero byte, where a plain C string would end: a,
    // \r, \n, \0, 0xff and 0x1b make 6.
    const std::string bytes("a\r\n\0\xff\x1b", 6);
    int fd = ::open(path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    {
        StandardOutputOn redirected(fd);
        // Declared after the redirection, so destroyed before it ends: bytes written by the
        // platform's destructor would land in the file too and fail the comparison.
        std::unique_ptr<Platform> console = make_platform();
        EXPECT_FALSE(console->console_is_terminal());
        EXPECT_TRUE(console->write_console(bytes).ok());
        console->set_title("Quarnel title");
    }
    ::close(fd);
    EXPECT_EQ(read_file("out"), bytes);
}

// Puts `fd` on standard input for the lifetime of the object; `fd` stays the caller's to close.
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
    // Eight bytes fit in the pipe's buffer, so the write returns without a reader. The write end
    // is closed before reading, which makes the second read_input() give 0 for the end instead of
    // waiting.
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

// TERM for the duration of a test, put back as it was afterwards.
class TermSetTo {
public:
    explicit TermSetTo(const char* value) {
        // The value is copied, because setenv() may invalidate what getenv() returned. had_ tells
        // an unset variable from an empty one, which saved_ alone could not.
        if (const char* old = ::getenv("TERM")) saved_ = old;
        had_ = ::getenv("TERM") != nullptr;
        if (value != nullptr)
            ::setenv("TERM", value, 1);
        else
            ::unsetenv("TERM");
    }
    ~TermSetTo() {
        if (had_)
            ::setenv("TERM", saved_.c_str(), 1);
        else
            ::unsetenv("TERM");
    }

private:
    std::string saved_;
    bool had_ = false;
};

// Everything a run writes to a terminal: the terminal's own title is pushed
// onto its title stack before the first title and popped when the run ends,
// and a terminal without TERM, or a dumb one, gets no control bytes at all.
TEST(PosixConsole, TitleOnATerminalSavedAndPutBackWithoutControlBytes) {
    // In order: the push, the title "Quarnel ab\xe9", the title "Quarnel ", the bytes given to
    // write_console() and the pop.
    const std::string shown = "\x1b[22;0t\x1b]0;Quarnel ab\xe9\a\x1b]0;Quarnel \az\r\n\x1b[23;0t";
    const struct {
        const char* term;
        std::string expected;
    } cases[] = {
        {"xterm", shown},
        {"dumb", "z\r\n"},
        {"", "z\r\n"},
        {nullptr, "z\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term == nullptr ? "TERM unset" : std::string("TERM=") + c.term);
        TermSetTo term(c.term);
        // What is written to `terminal` can be read from `master`. O_NOCTTY keeps the pair from
        // becoming the test's controlling terminal, and grantpt() and unlockpt() must come before
        // the other end is opened.
        int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(terminal, 0);
        // In raw mode the terminal passes output on unchanged; otherwise it could turn \n into
        // \r\n, and z\r\n would arrive as z\r\r\n.
        termios raw;
        ASSERT_EQ(::tcgetattr(terminal, &raw), 0);
        ::cfmakeraw(&raw);
        ASSERT_EQ(::tcsetattr(terminal, TCSANOW, &raw), 0);
        {
            StandardOutputOn on_terminal(terminal);
            // Made after TERM is set and output is on the terminal, and destroyed before
            // `on_terminal`, so that the closing pop sequence still goes there.
            std::unique_ptr<Platform> console = make_platform();
            EXPECT_TRUE(console->console_is_terminal());
            EXPECT_EQ(console->title_shown(), c.expected == shown);
            // The control bytes 0x01, 0x1b, 0, 0x7f and 0x1f must be dropped. The length below
            // leaves out the closing zero but keeps the one inside.
            const char title[] = "Quarnel a\x01\x1b\0b\x7f\x1f\xe9";
            console->set_title(std::string(title, sizeof title - 1));
            console->set_title("Quarnel ");
            EXPECT_TRUE(console->write_console("z\r\n").ok());
        }
        std::string seen;
        char buffer[256];
        pollfd ready{master, POLLIN, 0};
        // Reads until the expected number of bytes has come, or nothing for two seconds, so
        // missing output fails the comparison instead of hanging the test.
        while (seen.size() < c.expected.size() && ::poll(&ready, 1, 2000) > 0) {
            ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            seen.append(buffer, static_cast<std::size_t>(n));
        }
        // Nothing more after what was expected.
        while (::poll(&ready, 1, 50) > 0) {
            ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            seen.append(buffer, static_cast<std::size_t>(n));
        }
        EXPECT_EQ(seen, c.expected);
        ::close(terminal);
        ::close(master);
    }
}

// The calendar clock is the system's, unless the variable that the tests
// set fixes it at a number of seconds.
TEST(PosixClock, TheSystemsCalendarClockOrTheFixedOne) {
    ASSERT_EQ(::getenv(kFixedClockVariable), nullptr);
    const std::int64_t before = ::time(nullptr);
    const std::int64_t now = make_platform()->utc_seconds();
    EXPECT_GE(now, before);
    // time(2) may read a coarser clock that is a tick behind at the turn of a second.
    EXPECT_LE(now, static_cast<std::int64_t>(::time(nullptr)) + 1);

    ::setenv(kFixedClockVariable, "1798192800", 1);
    EXPECT_EQ(make_platform()->utc_seconds(), 1798192800);
    // Empty, signed, with two letters O, with a trailing blank, with nineteen digits: none may fix
    // the clock. Read as 0, -1 or the leading digits 17981928, the first three would fall short of
    // `before`.
    for (const char* not_fixed : {"", "-1", "17981928OO", "1798192800 ", "1234567890123456789"}) {
        ::setenv(kFixedClockVariable, not_fixed, 1);
        const std::int64_t system = make_platform()->utc_seconds();
        EXPECT_GE(system, before) << '"' << not_fixed << '"';
    }
    ::unsetenv(kFixedClockVariable);
}

}  // namespace
}  // namespace quarnel
