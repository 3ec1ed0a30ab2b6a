/*
 * Tests unpack_body with archives built in memory by zlib and libarchive. The fixture stores each
 * archive in a FakePlatform, opens it and unpacks it into KeptFiles, which records names, bytes
 * and the number of finished files. Failures come from damaged archives, from read errors set on
 * the fake platform and from write errors set on KeptFiles. Table tests replace `out_` before each
 * case, since the fixture lasts for the whole test. The zip tests need libarchive; a build without
 * it checks the refusal instead.
 */
#include "fetch/unpack.h"

#include <gtest/gtest.h>
#include <zlib.h>

#ifndef QUARNEL_NO_LIBARCHIVE
#include <archive.h>
#include <archive_entry.h>
#endif

#include <utility>
#include <vector>

#include "fake_platform.h"

namespace quarnel {
namespace {

using testing::FakePlatform;

// Every file unpacked, in order, and failures made on purpose.
class KeptFiles : public UnpackedFiles {
public:
    Status start(const std::string& name) override {
        if (name == refused_name) return Status::failure("cannot write " + name);
        files.emplace_back(name, std::string());
        return Status::success();
    }
    Status write(std::string_view bytes) override {
        // A reason that is set makes every write fail with it, so a test can check that the same
        // words come back from unpack_body.
        if (!write_failure.empty()) return Status::failure(write_failure);
        // Relies on start() having added an entry; a write before it would call back() on an empty
        // vector.
        files.back().second.append(bytes);
        return Status::success();
    }
    Status finish() override {
        // Counted apart from `files`, so a test can tell a file that was only started from one
        // that was completed.
        ++finished;
        return Status::success();
    }

    // Name and content in the order of start(). A vector rather than a map, so that two files of
    // one name would both show.
    std::vector<std::pair<std::string, std::string>> files;
    int finished = 0;
    std::string refused_name;
    std::string write_failure;
};

std::string gzip(std::string_view bytes) {
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // Room for the whole result, so that a single deflate call with Z_FINISH can reach
    // Z_STREAM_END.
    std::string packed(deflateBound(&stream, bytes.size()) + 32, '\0');
    // zlib's next_in is not a pointer to const by default, but deflate does not change its input.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = static_cast<uInt>(packed.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // Cuts off the unused zero bytes, which would otherwise be read as garbage after the member.
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    return packed;
}

#ifndef QUARNEL_NO_LIBARCHIVE
struct Member {
    std::string name;
    std::string bytes;
    // Regular unless a test asks for a directory or a link.
    unsigned type = AE_IFREG;
};

std::string zip(const std::vector<Member>& members) {
    // The archive is written into this fixed 4 MiB buffer, so the members of a test must pack into
    // less.
    std::vector<char> buffer(1 << 22);
    size_t used = 0;
    struct archive* archive = archive_write_new();
    archive_write_set_format_zip(archive);
    EXPECT_EQ(archive_write_open_memory(archive, buffer.data(), buffer.size(), &used), ARCHIVE_OK);
    for (const Member& member : members) {
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, member.name.c_str());
        archive_entry_set_filetype(entry, member.type);
        archive_entry_set_perm(entry, 0644);
        // A link needs a target. This one points outside the directory, and the unpacking is
        // expected to skip the entry.
        if (member.type == AE_IFLNK) archive_entry_set_symlink(entry, "/etc/passwd");
        // The size has to be known before the header is written.
        archive_entry_set_size(entry, static_cast<la_int64_t>(member.bytes.size()));
        EXPECT_EQ(archive_write_header(archive, entry), ARCHIVE_OK);
        if (!member.bytes.empty()) archive_write_data(archive, member.bytes.data(), member.bytes.size());
        archive_entry_free(entry);
    }
    // Closing writes the zip's directory at the end of the archive; only then does `used` cover
    // all of it.
    archive_write_close(archive);
    archive_write_free(archive);
    return std::string(buffer.data(), used);
}
#endif

// Its 5000 rows have 27 to 29 bytes each, at most 145,000 in all: more than one packed read of
// 65,536 bytes, but less than one unpacked buffer of 262,144.
const std::string kCsv = [] {
    std::string rows;
    for (int i = 0; i < 5000; ++i) rows += "\"1.0." + std::to_string(i % 256) + ".0\",\"1.0.0.255\",\"AU\"\n";
    return rows;
}();

class Unpack : public ::testing::Test {
protected:
    Status unpack(Packing packing, const std::string& name, std::string packed) {
        platform_.add_file(name, std::move(packed));
        Result<std::unique_ptr<File>> file = platform_.open(name, OpenMode::read);
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
        // function returns a Status.
        EXPECT_TRUE(file.ok());
        return unpack_body(packing, name, *file.value(), out_);
    }

    FakePlatform platform_;
    KeptFiles out_;
};

TEST(Packing, IsToldByTheNamesEndingInAnyCase) {
    EXPECT_EQ(packing_of("delegated-apnic-latest.gz"), Packing::gzip);
    EXPECT_EQ(packing_of("GeoLite2-Country-CSV.ZIP"), Packing::zip);
    EXPECT_EQ(packing_of("delegated-apnic-latest"), Packing::none);
    // The checksum file of a packed download must not be unpacked itself.
    EXPECT_EQ(packing_of("archive.gz.md5"), Packing::none);
    EXPECT_EQ(gzip_unpacked_name("delegated-apnic-latest.gz"), "delegated-apnic-latest");
    EXPECT_EQ(gzip_unpacked_name("ranges.csv.GZ"), "ranges.csv");
}

TEST_F(Unpack, AGzipBodyBecomesTheFileWithoutGz) {
    platform_.read_limit = 1000;  // the packed bytes arrive in small reads
    ASSERT_TRUE(unpack(Packing::gzip, "delegated-test.gz", gzip(kCsv)).ok());
    ASSERT_EQ(out_.files.size(), 1u);
    EXPECT_EQ(out_.files[0].first, "delegated-test");
    EXPECT_EQ(out_.files[0].second, kCsv);
    // A single finish, however many reads it took.
    EXPECT_EQ(out_.finished, 1);
}

// The second member has to go on in the file already started: one entry with both texts, not two
// files.
TEST_F(Unpack, GzipMembersOneAfterAnotherAreOneFile) {
    ASSERT_TRUE(unpack(Packing::gzip, "a.gz", gzip("first\n") + gzip("second\n")).ok());
    ASSERT_EQ(out_.files.size(), 1u);
    EXPECT_EQ(out_.files[0].second, "first\nsecond\n");
}

TEST_F(Unpack, BrokenGzipDataFailsWithItsReason) {
    const std::string good = gzip(kCsv);
    std::string flipped = good;
    // A gzip trailer is 8 bytes, the CRC and then the length, 4 bytes each. The sixth byte from
    // the end is thus the third of the CRC, and XOR with a nonzero value is sure to change it.
    flipped[flipped.size() - 6] = static_cast<char>(flipped[flipped.size() - 6] ^ 0x55);  // in its CRC
    // The "no trailer" case loses just the 4 length bytes: all the data can be unpacked, yet the
    // stream's end is never reached, so it must fail like the half file.
    const struct {
        const char* what;
        std::string packed;
        const char* reason;
    } cases[] = {
        {"empty", "", "an empty body, not gzip data"},
        {"not gzip", "<html>Not found</html>", "corrupt gzip data (incorrect header check)"},
        {"cut", good.substr(0, good.size() / 2), "the gzip data ends early"},
        {"no trailer", good.substr(0, good.size() - 4), "the gzip data ends early"},
        {"garbage after", good + "junk", "corrupt gzip data (incorrect header check)"},
        {"wrong checksum", flipped, "corrupt gzip data (incorrect data check)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KeptFiles fresh;
        out_ = fresh;
        Status got = unpack(Packing::gzip, "x.gz", c.packed);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.reason(), c.reason);
        // finish() must not be reached on any of these, even where bytes had already been written.
        EXPECT_EQ(out_.finished, 0);
    }
}

#ifndef QUARNEL_NO_LIBARCHIVE

// Of the five members two come out: the directory and the link fail the check for a regular file,
// and the text file fails the ".csv" check.
TEST_F(Unpack, AZipBodysCsvMembersComeOutUnderTheirBaseNames) {
    const std::string packed = zip({
        {"GeoLite2-Country-CSV_20261222/", "", AE_IFDIR},
        {"GeoLite2-Country-CSV_20261222/GeoLite2-Country-Blocks-IPv4.csv", kCsv},
        {"GeoLite2-Country-CSV_20261222/COPYRIGHT.txt", "notice"},
        {"GeoLite2-Country-CSV_20261222/GeoLite2-Country-Locations-en.CSV", "geoname_id\n"},
        {"link.csv", "", AE_IFLNK},
    });
    // Far below the reader's buffer size, so the archive arrives through many calls of the read
    // callback.
    platform_.read_limit = 4096;
    Status got = unpack(Packing::zip, "countries.zip", packed);
    ASSERT_TRUE(got.ok()) << got.reason();
    ASSERT_EQ(out_.files.size(), 2u);
    EXPECT_EQ(out_.files[0].first, "GeoLite2-Country-Blocks-IPv4.csv");
    EXPECT_EQ(out_.files[0].second, kCsv);
    // The ending is matched in any case, but the name keeps the case it has in the archive.
    EXPECT_EQ(out_.files[1].first, "GeoLite2-Country-Locations-en.CSV");
    EXPECT_EQ(out_.files[1].second, "geoname_id\n");
    EXPECT_EQ(out_.finished, 2);
}

TEST_F(Unpack, ZipMembersThatWouldLeaveTheDirectoryOrClashAreRefused) {
    // A null reason marks a name that is accepted once its folders are cut off; the others must
    // fail with exactly the given text.
    const struct {
        std::string member;
        std::string second;
        const char* reason;
    } cases[] = {
        {"../../outside.csv", "", nullptr},  // its base name stays inside
        {"/etc/absolute.csv", "", nullptr},
        {"dir\\windows.csv", "", nullptr},
        {"C:evil.csv", "", "the zip archive's member C:evil.csv has an unsafe name"},
        {"folder/.hidden.csv", "", "the zip archive's member folder/.hidden.csv has an unsafe name"},
        {"a/same.csv", "b/same.csv", "the zip archive holds two members named same.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        KeptFiles fresh;
        out_ = fresh;
        std::vector<Member> members{{c.member, "x\n"}};
        // For the clash, the first member has been unpacked and finished by the time the second is
        // refused.
        if (!c.second.empty()) members.push_back({c.second, "y\n"});
        Status got = unpack(Packing::zip, "z.zip", zip(members));
        if (c.reason == nullptr) {
            ASSERT_TRUE(got.ok()) << got.reason();
            ASSERT_EQ(out_.files.size(), 1u);
            const std::string& name = out_.files[0].first;
            EXPECT_EQ(name.find_first_of("/\\"), std::string::npos) << name;
            EXPECT_EQ(name.substr(name.size() - 4), ".csv");
        } else {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.reason(), c.reason);
        }
    }
}

TEST_F(Unpack, ABrokenZipFailsWithItsReason) {
    const std::string good = zip({{"a.csv", kCsv}});
    // Half of the file lacks the zip's directory at the end. The expected reason shows that the
    // member is still found from the front and then breaks off in its data.
    std::string cut = good.substr(0, good.size() / 2);
    const struct {
        const char* what;
        std::string packed;
        // Only the start is compared where libarchive adds its own wording after it.
        const char* reason_start;
    } cases[] = {
        {"no csv member", zip({{"readme.txt", "hello"}}), "no .csv member in the zip archive"},
        {"empty", "", "not a zip archive"},
        {"an html page", "<html>Not found</html>", "not a zip archive"},
        {"cut", cut, "corrupt zip member a.csv: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KeptFiles fresh;
        out_ = fresh;
        Status got = unpack(Packing::zip, "z.zip", c.packed);
        ASSERT_FALSE(got.ok());
        // rfind with position 0 can match only at the start, so this asks whether the reason
        // begins with the given text.
        EXPECT_EQ(got.reason().rfind(c.reason_start, 0), 0u) << got.reason();
    }
}

TEST_F(Unpack, AFailedReadStopsAZipWithItsReason) {
    // Set up by hand rather than through unpack(), with a platform and receiver of its own.
    FakePlatform other;
    other.fail(testing::FileOp::read, "", 2, "Input/output error");
    other.read_limit = 512;
    other.add_file("r.zip", zip({{"a.csv", kCsv}}));
    Result<std::unique_ptr<File>> file = other.open("r.zip", OpenMode::read);
    ASSERT_TRUE(file.ok());
    KeptFiles kept;
    Status zipped = unpack_body(Packing::zip, "r.zip", *file.value(), kept);
    ASSERT_FALSE(zipped.ok());
    // The bare reason, without "corrupt zip" before it: the error kept by the read callback wins
    // over libarchive's message.
    EXPECT_EQ(zipped.reason(), "Input/output error");
}

#else

TEST_F(Unpack, AZipBodyIsRefusedWhereTheBuildCannotUnpackIt) {
    // The content does not matter, as this build's unpack_zip fails without reading it.
    Status got = unpack(Packing::zip, "z.zip", "PK");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.reason(), "unpacking .zip files is not supported in this build");
}

#endif

TEST_F(Unpack, AFailedReadOrWriteStopsAGzipWithItsReason) {
    platform_.fail(testing::FileOp::read, "", 2, "Input/output error");
    // Small reads split the packed data over several calls.
    platform_.read_limit = 512;
    Status read = unpack(Packing::gzip, "r.gz", gzip(kCsv));
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.reason(), "Input/output error");

    KeptFiles refusing;
    // Here the receiver fails, and its reason has to come back unchanged as well.
    refusing.write_failure = "No space left on device";
    out_ = refusing;
    Status written = unpack(Packing::gzip, "w.gz", gzip(kCsv));
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.reason(), "No space left on device");
}

}  // namespace
}  // namespace quarnel
