// The contract of Platform that every system's implementation keeps, run
// against the system the tests are built for, in a scratch directory that is
// the current directory while a test runs. What only one system does is
// tested beside its implementation (posix_test.cpp, windows_test.cpp).

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/digest_beside.h"
#include "platform/platform.h"
#include "platform/system_thread.h"
#include "platform_scratch.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;
using testing::make_platform;
using testing::replace;

using Names = std::vector<std::string>;

const OpenMode kExclusiveModes[] = {OpenMode::read, OpenMode::write, OpenMode::append, OpenMode::read_write};

// A failure with the system's reason for it: on POSIX systems the text of
// `posix_error`; on Windows the system's own message, or `windows_reason`
// where the platform words it itself. Either way one line without a final
// period, since it is shown inside "(...)".
void expect_reason(const Status& status, int posix_error, const char* windows_reason = nullptr) {
    ASSERT_FALSE(status.ok());
    const std::string& reason = status.reason();
    ASSERT_FALSE(reason.empty());
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
    EXPECT_NE(reason.back(), '.') << reason;
#ifdef _WIN32
    (void)posix_error;
    if (windows_reason != nullptr) {
        EXPECT_EQ(reason, windows_reason);
    }
#else
    (void)windows_reason;
    EXPECT_EQ(reason, std::strerror(posix_error));
#endif
}

// A shared read refused while an exclusive open holds the file: it says so,
// in the platform's words on POSIX systems, in the system's on Windows.
void expect_locked_by_a_writer(const Status& status) {
#ifdef _WIN32
    expect_reason(status, EWOULDBLOCK);
#else
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.reason(), kLockedByAWriter);
#endif
}

class PlatformContract : public testing::ScratchDirectoryTest {};

// --- files ---------------------------------------------------------------------

TEST_F(PlatformContract, OpenModesCreateTruncateAndPosition) {
    put("W.TXT", "old bytes");
    auto w = open("W.TXT", OpenMode::write);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->size().value(), 0u);
    ASSERT_TRUE(w->write("abc").ok());
    ASSERT_TRUE(w->close().ok());
    EXPECT_EQ(get("W.TXT"), "abc");

    auto a = open("W.TXT", OpenMode::append);
    ASSERT_TRUE(a);
    ASSERT_TRUE(a->write("def").ok());
    ASSERT_TRUE(a->seek(0).ok());
    EXPECT_EQ(read_all(*a), "abcdef");
    ASSERT_TRUE(a->seek(2).ok());
    ASSERT_TRUE(a->truncate().ok());
    EXPECT_EQ(a->size().value(), 2u);
    a.reset();
    EXPECT_EQ(get("W.TXT"), "ab");

    // Read and write from the start.
    auto rw = open("W.TXT", OpenMode::read_write);
    ASSERT_TRUE(rw);
    ASSERT_TRUE(rw->write("J").ok());
    ASSERT_TRUE(rw->seek(0).ok());
    EXPECT_EQ(read_all(*rw), "Jb");
    rw.reset();
    EXPECT_EQ(get("W.TXT"), "Jb");

    for (OpenMode mode : {OpenMode::write, OpenMode::append, OpenMode::read_write}) {
        std::string name = "NEW" + std::to_string(static_cast<int>(mode));
        auto made = open(name, mode);
        ASSERT_TRUE(made) << name;
        EXPECT_EQ(made->size().value(), 0u) << name;
        EXPECT_TRUE(fs::exists(name)) << name;
    }
    for (OpenMode mode : {OpenMode::read, OpenMode::read_shared}) {
        expect_reason(platform_->open("MISSING.TXT", mode).status(), ENOENT);
        EXPECT_FALSE(fs::exists("MISSING.TXT"));
    }
    expect_reason(platform_->open("no/such/dir", OpenMode::write).status(), ENOENT);
}

TEST_F(PlatformContract, ReadSeekTruncateWriteAndClose) {
    put("a.txt", "0123456789");
    auto file = open("a.txt", OpenMode::read_write);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size().value(), 10u);
    char buffer[16] = {};
    EXPECT_EQ(file->read(buffer, 4).value(), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(file->read(buffer, 16).value(), 6u);
    EXPECT_EQ(file->read(buffer, 16).value(), 0u);
    ASSERT_TRUE(file->seek(3).ok());
    ASSERT_TRUE(file->truncate().ok());
    EXPECT_EQ(file->size().value(), 3u);
    // A write past the end fills the space between with zero bytes.
    ASSERT_TRUE(file->seek(5).ok());
    ASSERT_TRUE(file->write("x").ok());
    EXPECT_TRUE(file->close().ok());
    EXPECT_TRUE(file->close().ok());
    EXPECT_EQ(get("a.txt"), std::string("012\0\0x", 6));

    auto reader = open("a.txt", OpenMode::read);
    ASSERT_TRUE(reader);
    expect_reason(reader->write("y"), EBADF);
}

TEST_F(PlatformContract, ReadsAtAPlaceAndAStampThatARewriteChanges) {
    put("a.txt", "0123456789");
    FileStamp before;
    {
        auto file = open("a.txt", OpenMode::read);
        ASSERT_TRUE(file);
        char buffer[16] = {};
        EXPECT_EQ(file->read_at(6, buffer, 16).value(), 4u);
        EXPECT_EQ(std::string(buffer, 4), "6789");
        EXPECT_EQ(file->read_at(10, buffer, 16).value(), 0u);
        EXPECT_EQ(file->read(buffer, 3).value(), 3u);  // the current position stayed at the start
        EXPECT_EQ(std::string(buffer, 3), "012");

        before = file->stamp().value();
        EXPECT_EQ(before.size, 10u);
        EXPECT_TRUE(file->stamp().value() == before);
    }
    {
        auto again = open("a.txt", OpenMode::read_shared);
        ASSERT_TRUE(again);
        EXPECT_TRUE(again->stamp().value() == before);
    }
    // Other bytes of the same length, written a while later.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    put("a.txt", "abcdefghij");
    auto file = open("a.txt", OpenMode::read);
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->stamp().value() == before);
    EXPECT_EQ(file->stamp().value().size, 10u);
}

// --- sharing -------------------------------------------------------------------

TEST_F(PlatformContract, AnOpenIsExclusiveWithinTheProcess) {
    put("a.txt", "hello");
    for (OpenMode held : kExclusiveModes) {
        auto first = open("a.txt", held);
        ASSERT_TRUE(first);
        if (held == OpenMode::write) {
            ASSERT_TRUE(first->write("hello").ok());
        }
        for (OpenMode second : kExclusiveModes) expect_reason(platform_->open("a.txt", second).status(), EWOULDBLOCK);
        expect_locked_by_a_writer(platform_->open("a.txt", OpenMode::read_shared).status());
        // The refused write open did not empty the file.
        EXPECT_EQ(first->size().value(), 5u);
        ASSERT_TRUE(first->close().ok());
        EXPECT_EQ(get("a.txt"), "hello");
    }
    EXPECT_TRUE(open("a.txt", OpenMode::read));
}

TEST_F(PlatformContract, SharedReadsGoTogetherButNotWithAnExclusiveOpen) {
    put("a.txt", "hello");
    auto first = open("a.txt", OpenMode::read_shared);
    auto second = open("a.txt", OpenMode::read_shared);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(read_all(*second), "hello");
    for (OpenMode exclusive : kExclusiveModes) expect_reason(platform_->open("a.txt", exclusive).status(), EWOULDBLOCK);
    EXPECT_EQ(get("a.txt"), "hello");
    ASSERT_TRUE(first->close().ok());
    ASSERT_TRUE(second->close().ok());
    auto held = open("a.txt", OpenMode::read_write);
    ASSERT_TRUE(held);
    expect_locked_by_a_writer(platform_->open("a.txt", OpenMode::read_shared).status());
}

// --- directories ---------------------------------------------------------------

TEST_F(PlatformContract, FindFilesReturnsThePlainFilesTheMaskMatches) {
    fs::create_directories("sub/inner.txt");
    put("sub/a.txt", "");
    put("sub/Mixed.TXT", "");
    put("sub/other.dat", "");
    put("sub/README", "");
    put("file", "f");
    put("top.txt", "t");
    put("Top.dat", "t");

    struct Case {
        const char* mask;
        const char* directory;
        Names names;
    };
    const Case cases[] = {
        // Names match without regard to case; a directory is no match.
        {"sub/*.txt", "sub/", {"Mixed.TXT", "a.txt"}},
        {"sub/*.TXT", "sub/", {"Mixed.TXT", "a.txt"}},
        {"sub/MIXED.TXT", "sub/", {"Mixed.TXT"}},
        {"sub/*", "sub/", {"Mixed.TXT", "README", "a.txt", "other.dat"}},
        // "*.*" matches a name without a dot too.
        {"sub/*.*", "sub/", {"Mixed.TXT", "README", "a.txt", "other.dat"}},
        {"sub/*.none", "sub/", {}},
        // Without a directory part: the current directory.
        {"*.TXT", "", {"top.txt"}},
        {"t*", "", {"Top.dat", "top.txt"}},
        {"sub", "", {}},
        {"nowhere/*", "nowhere/", {}},
        {"file/*", "file/", {}},
    };
    for (const Case& c : cases) {
        FileList list = platform_->find_files(c.mask);
        EXPECT_EQ(list.directory, c.directory) << c.mask;
        EXPECT_EQ(sorted(list), c.names) << c.mask;
    }
    EXPECT_EQ(sorted(platform_->find_files("./T*.TXT")), Names{"top.txt"});
    // Directory parts in another case reach the directory as well.
    fs::create_directories("Deep/Inner");
    put("Deep/Inner/x.txt", "x");
    EXPECT_EQ(sorted(platform_->find_files("DEEP/inner/*.TXT")), Names{"x.txt"});
}

TEST_F(PlatformContract, OneDirectoryHasOneIdentityHoweverSpelled) {
    fs::create_directory("Sub");
    put("Sub/x.txt", "x");
    put("top.txt", "t");
    const std::string sub = platform_->find_files("Sub/*").directory_identity;
    EXPECT_FALSE(sub.empty());
    EXPECT_EQ(platform_->find_files("SUB/./*.txt").directory_identity, sub);
    EXPECT_NE(platform_->find_files("*.txt").directory_identity, sub);
    EXPECT_EQ(platform_->find_files("*.txt").directory_identity, platform_->find_files("./t*").directory_identity);
    // Nothing matched: no identity.
    EXPECT_EQ(platform_->find_files("Sub/none*").directory_identity, "");
}

TEST_F(PlatformContract, PlainFilesAndTheSameFile) {
    put("A.TXT", "a");
    put("B.TXT", "b");
    fs::create_directories("DIR");
    EXPECT_TRUE(platform_->is_plain_file("A.TXT"));
    EXPECT_FALSE(platform_->is_plain_file("DIR"));
    EXPECT_FALSE(platform_->is_plain_file("MISSING.TXT"));

    // Also while the file is held.
    auto held = open("A.TXT", OpenMode::append);
    ASSERT_TRUE(held);
    EXPECT_TRUE(platform_->is_same_file("A.TXT", "A.TXT"));
    EXPECT_TRUE(platform_->is_same_file("A.TXT", "./A.TXT"));
    EXPECT_TRUE(platform_->is_same_file("A.TXT", "DIR/../A.TXT"));
    EXPECT_TRUE(platform_->is_same_file((scratch_ / "A.TXT").string(), "A.TXT"));
    EXPECT_TRUE(platform_->is_same_file("DIR/../", "."));
    EXPECT_TRUE(platform_->is_same_file("DIR/", "DIR"));
    EXPECT_FALSE(platform_->is_same_file("A.TXT", "B.TXT"));
    EXPECT_FALSE(platform_->is_same_file("A.TXT", "MISSING.TXT"));
    EXPECT_FALSE(platform_->is_same_file("MISSING.TXT", "MISSING.TXT"));
    EXPECT_TRUE(platform_->is_plain_file("A.TXT"));
}

// --- output files --------------------------------------------------------------

TEST_F(PlatformContract, ReplacementTakesThePlaceOfTheOldFileInOneStep) {
    put("T.DAT", "old");
    {
        auto started = platform_->start_replacement("T.DAT");
        ASSERT_TRUE(started.ok()) << started.status().reason();
        ASSERT_TRUE(started.value()->write("new ").ok());
        ASSERT_TRUE(started.value()->write("bytes").ok());
        // Until it is put in place the old file stays as it was, and the new
        // one waits beside it, hidden from the masks.
        EXPECT_EQ(get("T.DAT"), "old");
        EXPECT_TRUE(fs::exists(".T.DAT.tmp"));
        EXPECT_EQ(sorted(platform_->find_files("*")), Names{"T.DAT"});
        ASSERT_TRUE(started.value()->finish().ok());
        EXPECT_EQ(get("T.DAT"), "old");
        // The finished new file can be read back before it goes in place.
        auto back = platform_->open(started.value()->new_file_path(), OpenMode::read_shared);
        ASSERT_TRUE(back.ok()) << back.status().reason();
        char bytes[16];
        auto read = back.value()->read(bytes, sizeof bytes);
        ASSERT_TRUE(read.ok());
        EXPECT_EQ(std::string(bytes, read.value()), "new bytes");
        back.value().reset();
        ASSERT_TRUE(started.value()->put_in_place().ok());
    }
    EXPECT_EQ(get("T.DAT"), "new bytes");
    EXPECT_FALSE(fs::exists(".T.DAT.tmp"));

    // A file that is not there yet is made.
    ASSERT_TRUE(replace(*platform_, "NEW.DAT", "n").ok());
    EXPECT_EQ(get("NEW.DAT"), "n");

    // Given up before it is put in place: the old file keeps its bytes.
    {
        auto started = platform_->start_replacement("T.DAT");
        ASSERT_TRUE(started.ok());
        ASSERT_TRUE(started.value()->write("lost").ok());
    }
    EXPECT_EQ(get("T.DAT"), "new bytes");
    EXPECT_FALSE(fs::exists(".T.DAT.tmp"));
    EXPECT_EQ(entries(), (Names{"NEW.DAT", "T.DAT"}));
}

TEST_F(PlatformContract, ReplacementRefusesADirectoryAndRemovesAStaleFile) {
    fs::create_directories("D.DAT");
    expect_reason(platform_->check_replaceable("D.DAT"), EISDIR, "Is a directory");
    expect_reason(platform_->start_replacement("D.DAT").status(), EISDIR, "Is a directory");
    EXPECT_TRUE(platform_->check_replaceable("MISSING.DAT").ok());
    EXPECT_EQ(entries(), Names{"D.DAT"});

    put(".T.DAT.tmp", "left by a killed run");
    put("T.DAT", "old");
    platform_->remove_stale_replacement("T.DAT");
    EXPECT_FALSE(fs::exists(".T.DAT.tmp"));
    EXPECT_EQ(get("T.DAT"), "old");
}

TEST_F(PlatformContract, ClaimIsHeldOnceAndLeavesTheOutputFilesFree) {
    Result<std::unique_ptr<Claim>> first = platform_->claim_output({"GEOLOC.DAT"});
    ASSERT_TRUE(first.ok()) << first.status().reason();
    std::unique_ptr<Claim> claim = first.take();
    EXPECT_EQ(platform_->claim_output({"GEOLOC.DAT"}).status().reason(), kClaimedByAnotherRun);
    EXPECT_EQ(make_platform()->claim_output({"GEOLOC.DAT"}).status().reason(), kClaimedByAnotherRun);
    // One claim may name one directory more than once, by any spelling.
    Result<std::unique_ptr<Claim>> both = make_platform()->claim_output({"GEOLOC.DAT", "COUNTRY.LST"});
    EXPECT_EQ(both.status().reason(), kClaimedByAnotherRun);
    // The claim is not among the files a mask finds, and does not stand in
    // the way of the run's own files.
    EXPECT_TRUE(platform_->find_files("*").names.empty());
    EXPECT_TRUE(open("GEOLOC.DAT", OpenMode::write));
    EXPECT_TRUE(open("COUNTRY.LST", OpenMode::write));
    claim.reset();
    Result<std::unique_ptr<Claim>> third = make_platform()->claim_output({"GEOLOC.DAT", "./COUNTRY.LST"});
    EXPECT_TRUE(third.ok()) << third.status().reason();
    if (third.ok()) third.take().reset();
    EXPECT_EQ(entries(), (Names{"COUNTRY.LST", "GEOLOC.DAT"}));
}

// --- the rest ------------------------------------------------------------------

TEST_F(PlatformContract, TheMonotonicClockCountsNanoseconds) {
    const std::int64_t before = platform_->monotonic_nanoseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::int64_t after = platform_->monotonic_nanoseconds();
    EXPECT_GE(after - before, 15'000'000);
    EXPECT_LT(after - before, 5'000'000'000);

    platform_->pause(30'000'000);
    EXPECT_GE(platform_->monotonic_nanoseconds() - after, 25'000'000);
}

TEST_F(PlatformContract, TheTimeOfDayIsTheSystemsInSecondsSince1970) {
    const auto system_now = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const std::int64_t before = system_now();
    const std::int64_t now = platform_->utc_seconds();
    EXPECT_GE(now, before - 1);
    EXPECT_LE(now, system_now() + 1);
}

// The digest of `message` fed in pieces, hashed on the caller's thread or,
// given workers, beside it.
std::string md5_in_pieces(Platform& platform, const std::string& message, std::size_t piece,
                          Workers* beside = nullptr) {
    Result<std::unique_ptr<Md5>> started = platform.start_md5();
    EXPECT_TRUE(started.ok()) << started.status().reason();
    if (!started.ok()) return {};
    std::unique_ptr<Md5> digest = started.take();
    if (beside != nullptr) digest = digest_beside(*beside, std::move(digest));
    for (std::size_t at = 0; at < message.size(); at += piece)
        digest->update(std::string_view(message).substr(at, piece));
    Result<std::string> hex = digest->finish();
    EXPECT_TRUE(hex.ok()) << hex.status().reason();
    return hex.ok() ? hex.value() : std::string();
}

TEST_F(PlatformContract, Md5KnownDigestsWhateverThePieces) {
    struct Case {
        std::string message;
        const char* hex;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        // Many blocks of the hashing beside, and a part of one left over.
        {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
    };
    // Beside the caller on a job, and on the caller's thread when no job can start.
    std::unique_ptr<Workers> workers = platform_->workers(2);
    std::unique_ptr<Workers> no_jobs = make_workers_started_by(2, [](std::function<void()>) { return nullptr; });
    for (Workers* beside : {static_cast<Workers*>(nullptr), workers.get(), no_jobs.get()})
        for (const Case& c : cases)
            for (std::size_t piece : {std::size_t{1}, std::size_t{2048}, std::size_t{300000}, std::size_t{1} << 20}) {
                if (piece == 1 && c.message.size() > 100000) continue;
                EXPECT_EQ(md5_in_pieces(*platform_, c.message, piece, beside), c.hex)
                    << c.message.size() << " bytes in pieces of " << piece << (beside ? ", beside" : "");
            }
}

TEST_F(PlatformContract, Md5DroppedUnfinishedEndsItsThread) {
    std::unique_ptr<Workers> workers = platform_->workers(2);
    for (bool beside : {false, true}) {
        Result<std::unique_ptr<Md5>> started = platform_->start_md5();
        ASSERT_TRUE(started.ok());
        std::unique_ptr<Md5> digest = started.take();
        if (beside) digest = digest_beside(*workers, std::move(digest));
        digest->update(std::string(3 << 20, 'x'));
        digest.reset();  // must neither hang nor crash
    }
}

// A hashing that throws beside the caller is told by finish(), and the
// caller's feeding never waits for it.
TEST_F(PlatformContract, Md5BesideTellsWhatTheHashingThrew) {
    class Throwing final : public Md5 {
    public:
        void update(std::string_view bytes) override {
            if (!bytes.empty()) throw std::runtime_error("hashing failed");
        }
        Result<std::string> finish() override { return std::string("never"); }
    };
    std::unique_ptr<Workers> workers = platform_->workers(2);
    std::unique_ptr<Md5> digest = digest_beside(*workers, std::make_unique<Throwing>());
    for (int k = 0; k < 64; ++k) digest->update(std::string(1 << 18, 'x'));
    EXPECT_THROW((void)digest->finish(), std::runtime_error);
}

}  // namespace
}  // namespace quarnel
