// What the Windows platform does beyond the contract that every platform
// keeps (platform_contract_test.cpp): attributes, backslashes, sharing that
// stops a replacement, against the real file system, in a scratch directory
// that is the current directory while a test runs.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>

#include "platform/platform.h"
#include "platform_scratch.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;
using testing::replace;

// Adds Windows file attributes to the shared scratch-directory fixture, so a test can build
// hidden, system and read-only files before it calls platform_.
class WindowsPlatformTest : public testing::ScratchDirectoryTest {
protected:
    // SetFileAttributesA replaces the whole attribute set, so flags that should be combined must
    // be passed in one call. A failed ASSERT_TRUE returns only from this helper; the calling test
    // carries on.
    static void set_attributes(const std::string& name, DWORD attributes) {
        ASSERT_TRUE(::SetFileAttributesA(name.c_str(), attributes)) << name;
    }
};

TEST_F(WindowsPlatformTest, NoReplacementWhileASharedReadHoldsTheFile) {
    put("X.TXT", "old");
    auto reader = open("X.TXT", OpenMode::read_shared);
    ASSERT_TRUE(reader);
    // Both rounds run the same steps, the first with the reader open and the second after it is
    // reset. Starting, writing and finishing must succeed in both, so only put_in_place can be
    // what the open reader blocks.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Result<std::unique_ptr<Replacement>> replacement = platform_->start_replacement("X.TXT");
        ASSERT_TRUE(replacement.ok()) << replacement.status().reason();
        ASSERT_TRUE(replacement.value()->write("new").ok());
        ASSERT_TRUE(replacement.value()->finish().ok());
        Status placed = replacement.value()->put_in_place();
        if (attempt == 0) {
            EXPECT_FALSE(placed.ok());
            EXPECT_EQ(read_all(*reader), "old");
            reader.reset();
        } else {
            EXPECT_TRUE(placed.ok()) << placed.reason();
        }
    }
    EXPECT_EQ(get("X.TXT"), "new");
}

TEST_F(WindowsPlatformTest, FindFilesReturnsPlainFilesAndTheMaskDirectory) {
    // A directory whose name matches *.txt, to show that a match on the name alone is not enough
    // to be listed.
    fs::create_directories("sub/inner.txt");
    put("sub/a.txt", "");
    put("sub/Mixed.TXT", "");
    put("sub/hidden.txt", "");
    put("sub/system.txt", "");
    put("sub/readonly.txt", "");
    put("sub/other.dat", "");
    set_attributes("sub/hidden.txt", FILE_ATTRIBUTE_HIDDEN);
    set_attributes("sub/system.txt", FILE_ATTRIBUTE_SYSTEM);
    set_attributes("sub/readonly.txt", FILE_ATTRIBUTE_READONLY);

    struct Case {
        const char* mask;
        const char* directory;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"sub\\*.txt", "sub\\", {"Mixed.TXT", "a.txt", "readonly.txt"}},
        {"sub\\", "sub\\", {"Mixed.TXT", "a.txt", "other.dat", "readonly.txt"}},
        {"SUB\\MIXED.TXT", "SUB\\", {"Mixed.TXT"}},
        {"sub", "", {}},
        {"nowhere\\*", "nowhere\\", {}},
        {"\"sub\\a.txt\"", "\"sub\\", {}},
    };
    for (const Case& c : cases) {
        FileList list = platform_->find_files(c.mask);
        // Sorting makes the check independent of search order. Comparison is by character code, so
        // Mixed.TXT comes before a.txt.
        std::sort(list.names.begin(), list.names.end());
        EXPECT_EQ(list.directory, c.directory) << c.mask;
        EXPECT_EQ(list.names, c.names) << c.mask;
    }
    // DeleteFile refuses a read-only file, so the flag is cleared before the scratch directory has
    // to go.
    set_attributes("sub/readonly.txt", FILE_ATTRIBUTE_NORMAL);
}

TEST_F(WindowsPlatformTest, FindFilesUsesTheFirst256CharactersOfTheMask) {
    put("A.TXT", "");
    // Cut to 256 stars, which match everything.
    EXPECT_EQ(platform_->find_files(std::string(256, '*') + "never").names, std::vector<std::string>{"A.TXT"});
}

TEST_F(WindowsPlatformTest, PlainFilesAndTheSameFileInWindowsSpellings) {
    put("A.TXT", "a");
    put("H.TXT", "h");
    set_attributes("H.TXT", FILE_ATTRIBUTE_HIDDEN);
    fs::create_directories("DIR");
    EXPECT_TRUE(platform_->is_plain_file("a.txt"));
    EXPECT_FALSE(platform_->is_plain_file("H.TXT"));

    // Also while the file is held without sharing.
    auto held = open("A.TXT", OpenMode::append);
    ASSERT_TRUE(held);
    EXPECT_TRUE(platform_->is_same_file("A.TXT", ".\\a.txt"));
    EXPECT_TRUE(platform_->is_same_file("A.TXT", "DIR\\..\\A.TXT"));
    // Directories compare too: both spellings lead to the current directory.
    EXPECT_TRUE(platform_->is_same_file("DIR\\..\\", "."));
}

TEST_F(WindowsPlatformTest, ReplacementIsHiddenUntilInPlaceAndKeepsTheNameAndAttributes) {
    put("T.DAT", "old");
    {
        auto started = platform_->start_replacement("T.DAT");
        ASSERT_TRUE(started.ok()) << started.status().reason();
        ASSERT_TRUE(started.value()->write("new bytes").ok());
        DWORD attributes = ::GetFileAttributesA(".T.DAT.tmp");
        // INVALID_FILE_ATTRIBUTES has every bit set, so without this check a missing file would
        // pass as hidden.
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
        EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
        ASSERT_TRUE(started.value()->finish().ok());
        ASSERT_TRUE(started.value()->put_in_place().ok());
    }
    EXPECT_EQ(get("T.DAT"), "new bytes");
    EXPECT_FALSE(::GetFileAttributesA("T.DAT") & FILE_ATTRIBUTE_HIDDEN);

    // The name keeps its letters; a hidden table stays hidden.
    put("lower.dat", "old");
    set_attributes("lower.dat", FILE_ATTRIBUTE_HIDDEN);
    ASSERT_TRUE(replace(*platform_, "LOWER.DAT", "new").ok());
    EXPECT_EQ(get("lower.dat"), "new");
    WIN32_FIND_DATAA entry;
    // The search returns the name as stored in the directory, not as asked for, so it reveals
    // whether replacing through LOWER.DAT changed the letters.
    HANDLE search = ::FindFirstFileA("LOWER.DAT", &entry);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    ::FindClose(search);
    EXPECT_EQ(std::string(entry.cFileName), "lower.dat");
    EXPECT_TRUE(entry.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(WindowsPlatformTest, ReplacementOfAFileHeldWithoutSharingFails) {
    put("T.DAT", "old");
    auto held = open("T.DAT", OpenMode::read);
    ASSERT_TRUE(held);
    EXPECT_FALSE(replace(*platform_, "T.DAT", "new").ok());
    // The handle shares nothing, so it must be closed before the content can be read back.
    held.reset();
    EXPECT_EQ(get("T.DAT"), "old");
    EXPECT_FALSE(fs::exists(".T.DAT.tmp"));
}

TEST_F(WindowsPlatformTest, AHiddenReadOnlyStaleReplacementIsRemoved) {
    put(".T.DAT.tmp", "left by a killed run");
    // The read-only flag alone would make a plain delete fail, so removal has to deal with it
    // first.
    set_attributes(".T.DAT.tmp", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    platform_->remove_stale_replacement("T.DAT");
    EXPECT_FALSE(fs::exists(".T.DAT.tmp"));
}

}  // namespace
}  // namespace quarnel
