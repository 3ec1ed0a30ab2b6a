// The system's MD5, on whichever system the tests run on.

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace quarnel {
namespace {

// The digest of `message` fed in pieces of `piece` bytes, which must not be 0 or the loop would
// not advance. A failure gives an empty string, which equals no expected digest.
std::string md5_in_pieces(const std::string& message, std::size_t piece) {
    char name[] = "quarnel";
    char* argv[] = {name, nullptr};
    std::unique_ptr<Platform> platform = make_system_platform(1, argv);
    Result<std::unique_ptr<Md5>> started = platform->start_md5();
    EXPECT_TRUE(started.ok()) << started.status().reason();
    // EXPECT_TRUE records a failure but goes on, so take() must be kept from a failed result here.
    if (!started.ok()) return {};
    std::unique_ptr<Md5> digest = started.take();
    // substr() shortens the last piece: 1000000 bytes in pieces of 300000 are three full ones and
    // one of 100000. An empty message makes no update() at all.
    for (std::size_t at = 0; at < message.size(); at += piece)
        digest->update(std::string_view(message).substr(at, piece));
    Result<std::string> hex = digest->finish();
    EXPECT_TRUE(hex.ok()) << hex.status().reason();
    return hex.ok() ? hex.value() : std::string();
}

TEST(SystemMd5, KnownDigestsWhateverThePieces) {
    struct Case {
        std::string message;
        const char* hex;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        // Many blocks of the hashing thread, and a part of one left over.
        {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
    };
    for (const Case& c : cases)
        for (std::size_t piece : {std::size_t{1}, std::size_t{2048}, std::size_t{300000}, std::size_t{1} << 20}) {
            // Spares the test a million one-byte updates.
            if (piece == 1 && c.message.size() > 100000) continue;
            EXPECT_EQ(md5_in_pieces(c.message, piece), c.hex) << c.message.size() << " bytes in pieces of " << piece;
        }
}

TEST(SystemMd5, DroppedUnfinishedEndsItsThread) {
    char name[] = "quarnel";
    char* argv[] = {name, nullptr};
    std::unique_ptr<Platform> platform = make_system_platform(1, argv);
    Result<std::unique_ptr<Md5>> started = platform->start_md5();
    ASSERT_TRUE(started.ok());
    std::unique_ptr<Md5> digest = started.take();
    // 3 MiB, added without finish(), so that the digest is destroyed in the middle of its work.
    digest->update(std::string(3 << 20, 'x'));
    digest.reset();  // must neither hang nor crash
}

}  // namespace
}  // namespace quarnel
