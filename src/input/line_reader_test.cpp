#include "input/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fake_platform.h"

namespace quarnel {
namespace {

using testing::FakePlatform;
using testing::FileOp;

constexpr std::size_t kMiB = 1 << 20;

// What the reader must hand out: the bytes split after each LF; a line longer
// than 1 MiB in pieces of exactly 1 MiB; NULs as blanks in pieces that end in LF.
std::vector<std::string> plain_split(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < bytes.size()) {
        std::size_t lf = bytes.find('\n', begin);
        std::size_t end = lf == std::string::npos ? bytes.size() : lf + 1;
        for (; end - begin > kMiB; begin += kMiB) lines.push_back(bytes.substr(begin, kMiB));
        std::string line = bytes.substr(begin, end - begin);
        if (line.back() == '\n') std::replace(line.begin(), line.end(), '\0', ' ');
        lines.push_back(line);
        begin = end;
    }
    return lines;
}

// Lines of pseudo-random lengths from 1 to `longest` bytes (LF included),
// `size` bytes in all; the last line is cut short where the size ends.
std::string make_lines(std::size_t size, std::size_t longest, std::uint32_t seed) {
    std::string bytes;
    bytes.reserve(size);
    std::uint32_t state = seed;
    char letter = 'a';
    while (bytes.size() < size) {
        state = state * 1664525u + 1013904223u;
        std::size_t length = 1 + (state >> 8) % longest;
        length = std::min(length, size - bytes.size());
        bytes.append(length - 1, letter);
        bytes += '\n';
        letter = letter == 'z' ? 'a' : static_cast<char>(letter + 1);
    }
    return bytes;
}

struct Reading {
    std::vector<std::string> lines;
    std::vector<std::vector<std::size_t>> reads;  // read sizes asked for during each read_line
    Status status;
    bool ended = false;
};

Reading read_all(FakePlatform& fake, LineReader& reader, const std::string& path) {
    Reading reading;
    std::unique_ptr<File> file = fake.open(path, OpenMode::read).take();
    reading.status = reader.start(*file);
    if (!reading.status.ok()) return reading;
    const std::size_t guard = fake.contents(path).size() + 2;
    while (!reader.at_end() && reading.lines.size() < guard) {
        std::size_t before = fake.operations.size();
        std::string_view line;
        reading.status = reader.read_line(line);
        if (!reading.status.ok()) return reading;
        reading.lines.emplace_back(line);
        std::vector<std::size_t> reads;
        for (std::size_t i = before; i < fake.operations.size(); ++i)
            if (fake.operations[i].op == FileOp::read) reads.push_back(fake.operations[i].count);
        reading.reads.push_back(reads);
    }
    reading.ended = reader.at_end();
    return reading;
}

Reading read_all(const std::string& bytes, std::size_t read_limit = 0) {
    FakePlatform fake;
    fake.read_limit = read_limit;
    fake.add_file("in", bytes);
    LineReader reader;
    return read_all(fake, reader, "in");
}

// The window schedule for lines of up to 2048 bytes: the first call reads
// the whole small file or 6144 bytes; a later call reads the next chunk of
// 2048 bytes (or the rest) when more than 2048 bytes of the window have been
// handed out since the window last moved, the window then keeping one more
// byte than before.
std::vector<std::vector<std::size_t>> window_schedule(const std::vector<std::string>& lines, std::size_t size) {
    std::vector<std::vector<std::size_t>> schedule;
    std::size_t consumed = 0, position = 0;
    for (const std::string& line : lines) {
        std::vector<std::size_t> reads;
        if (schedule.empty()) {
            position = std::min<std::size_t>(size, 6144);
            reads.push_back(position);
        } else if (consumed > 2048 && position < size) {
            std::size_t k = std::min<std::size_t>(2048, size - position);
            reads.push_back(k);
            position += k;
            consumed -= k - 1;
        }
        consumed += line.size();
        schedule.push_back(reads);
    }
    return schedule;
}

TEST(LineReader, SmallFileIsReadWholeAtTheFirstCall) {
    std::string bytes;
    for (int i = 0; i < 100; ++i) bytes += std::string(49, static_cast<char>('A' + i % 26)) + "\n";
    ASSERT_EQ(bytes.size(), 5000u);
    Reading reading = read_all(bytes);
    ASSERT_TRUE(reading.status.ok());
    EXPECT_EQ(reading.lines, plain_split(bytes));
    EXPECT_EQ(reading.reads.front(), std::vector<std::size_t>{5000});
    for (std::size_t i = 1; i < reading.reads.size(); ++i) EXPECT_TRUE(reading.reads[i].empty()) << i;
    EXPECT_TRUE(reading.ended);
}

TEST(LineReader, FileOfExactlyTheFirstReadNeverRefills) {
    const std::string bytes = make_lines(6144, 100, 7);
    Reading reading = read_all(bytes);
    EXPECT_EQ(reading.lines, plain_split(bytes));
    std::vector<std::size_t> all;
    for (const auto& reads : reading.reads) all.insert(all.end(), reads.begin(), reads.end());
    EXPECT_EQ(all, std::vector<std::size_t>{6144});
    EXPECT_TRUE(reading.ended);
}

TEST(LineReader, LinesAroundChunkBordersComeOutWholeOnTheWindowSchedule) {
    for (std::size_t size : {1, 2047, 2048, 2049, 4096, 6143, 6144, 6145, 8191, 8192, 8193, 10240, 10241, 20000}) {
        for (std::size_t longest : {1, 2, 80, 2047, 2048}) {
            for (bool final_lf : {true, false}) {
                std::string bytes = make_lines(size, longest, static_cast<std::uint32_t>(size + longest));
                if (!final_lf) bytes.back() = 'x';
                SCOPED_TRACE(::testing::Message()
                             << "size " << size << ", longest " << longest << ", final LF " << final_lf);
                Reading reading = read_all(bytes);
                ASSERT_TRUE(reading.status.ok());
                std::vector<std::string> expected = plain_split(bytes);
                EXPECT_EQ(reading.lines, expected);
                EXPECT_EQ(reading.reads, window_schedule(expected, bytes.size()));
                EXPECT_TRUE(reading.ended);
                // Reads cut short by the system change nothing in what comes out.
                EXPECT_EQ(read_all(bytes, 7).lines, expected);
            }
        }
    }
}

TEST(LineReader, LinesThatEndOnAChunkBorder) {
    // Lines of exactly 2048 bytes put every LF on a chunk border; a line that
    // ends on the 6144th byte ends the first read; longer ones straddle it.
    std::string lines_of_a_chunk;
    for (int i = 0; i < 10; ++i) lines_of_a_chunk += std::string(2047, 'x') + "\n";
    for (const std::string& bytes :
         {lines_of_a_chunk, std::string(6143, 'a') + "\n" + std::string(2047, 'b') + "\n" + "tail\n",
          std::string(6144, 'a') + "\n" + std::string(2048, 'b') + "\n",
          std::string(4095, 'a') + "\n" + std::string(2047, 'b') + "\n" + std::string(2048, 'c')}) {
        Reading reading = read_all(bytes);
        EXPECT_EQ(reading.lines, plain_split(bytes));
        EXPECT_TRUE(reading.ended);
    }
}

TEST(LineReader, MultiMegabyteFileMatchesAPlainSplit) {
    const std::string bytes = make_lines(5 * kMiB + 123, 2048, 42);
    Reading reading = read_all(bytes);
    ASSERT_TRUE(reading.status.ok());
    std::vector<std::string> expected = plain_split(bytes);
    ASSERT_EQ(reading.lines.size(), expected.size());
    EXPECT_TRUE(reading.lines == expected);
    EXPECT_TRUE(reading.reads == window_schedule(expected, bytes.size()));
    EXPECT_TRUE(reading.ended);
}

TEST(LineReader, LineEndsAndNulBytes) {
    const struct {
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\nbb\r\n", {"a\r\n", "bb\r\n"}},
        {"a\nb", {"a\n", "b"}},
        {"a\n\n\nb\n", {"a\n", "\n", "\n", "b\n"}},
        {"\n", {"\n"}},
        {"x", {"x"}},
        {"\r", {"\r"}},
        {std::string("a\0b\n\0\n", 6), {"a b\n", " \n"}},
        {std::string("a\0b\nc\0d", 7), {"a b\n", std::string("c\0d", 3)}},
        {"", {}},
    };
    for (const auto& c : cases) {
        Reading reading = read_all(c.bytes);
        EXPECT_EQ(reading.lines, c.lines) << c.bytes;
        EXPECT_TRUE(reading.ended);
    }
}

TEST(LineReader, EmptyFileIsAtItsEndBeforeAnyRead) {
    FakePlatform fake;
    fake.add_file("in", "");
    std::unique_ptr<File> file = fake.open("in", OpenMode::read).take();
    LineReader reader;
    ASSERT_TRUE(reader.start(*file).ok());
    EXPECT_TRUE(reader.at_end());
    for (const auto& operation : fake.operations) EXPECT_NE(operation.op, FileOp::read);
}

TEST(LineReader, LongLinesAnywhereInTheFile) {
    // Before and after a long line stand short ones; the long line starts at
    // the front, inside the first read, and far into the file, where the
    // window has dropped the bytes handed out before it.
    std::vector<std::size_t> befores = {0, 100, 6000, 70000};
    for (std::size_t before = 32000; before < 35000; before += 61) befores.push_back(before);
    for (std::size_t before : befores) {
        for (std::size_t length : {2049, 4097, 5000, 6000, 7000, 8193, 10000, 30000}) {
            std::string bytes;
            while (bytes.size() < before) bytes += std::string(59, 'a') + "\n";
            bytes += std::string(length - 1, 'L') + "\n";
            bytes += make_lines(9000, 60, 4);
            Reading reading = read_all(bytes);
            std::vector<std::string> expected = plain_split(bytes);
            ASSERT_EQ(reading.lines.size(), expected.size()) << before << " " << length;
            EXPECT_TRUE(reading.lines == expected) << before << " " << length;
            EXPECT_TRUE(reading.ended);
        }
    }
}

TEST(LineReader, LinesBeyondOneMebibyteComeInPiecesOfExactlyOneMebibyte) {
    std::string nuls(3 * kMiB + 77, 'n');
    nuls[5] = '\0';
    nuls[kMiB + 5] = '\0';
    nuls[3 * kMiB + 5] = '\0';
    nuls += '\n';
    const std::string cases[] = {
        std::string(kMiB - 1, 'a') + "\n" + "next\n",
        std::string(kMiB, 'a') + "\n" + "next\n",
        std::string(kMiB + 1, 'a') + "\n",
        "first\n" + std::string(3 * kMiB + 500, 'b') + "\nlast\n",
        std::string(2 * kMiB - 1, 'c') + "\n",
        std::string(2 * kMiB, 'd'),
        nuls,
    };
    for (const std::string& bytes : cases) {
        Reading reading = read_all(bytes);
        std::vector<std::string> expected = plain_split(bytes);
        ASSERT_EQ(reading.lines.size(), expected.size()) << bytes.size();
        EXPECT_TRUE(reading.lines == expected) << bytes.size();
        EXPECT_TRUE(reading.ended);
        // After the first read every read asks for the next chunk of 2048
        // bytes, or for the rest of the file.
        std::size_t position = 0;
        bool first = true;
        for (const auto& reads : reading.reads) {
            for (std::size_t count : reads) {
                EXPECT_EQ(count, first ? std::min<std::size_t>(6144, bytes.size())
                                       : std::min<std::size_t>(2048, bytes.size() - position));
                position += count;
                first = false;
            }
        }
        EXPECT_EQ(position, bytes.size());
    }
    EXPECT_EQ(plain_split(std::string(kMiB + 1, 'a') + "\n").size(), 2u);
}

TEST(LineReader, WindowStaysSmallAfterLongLines) {
    // Long lines make the reader read on past the window; the short lines
    // after them must not pull the rest of the file into memory.
    std::string bytes;
    for (int i = 0; i < 20; ++i) bytes += std::string(kMiB + 100, 'L') + "\n";
    bytes += make_lines(4 * kMiB, 60, 5);
    Reading reading = read_all(bytes);
    std::vector<std::string> expected = plain_split(bytes);
    ASSERT_EQ(reading.lines.size(), expected.size());
    std::size_t read = 0, handed_out = 0, most_ahead = 0;
    for (std::size_t i = 0; i < reading.lines.size(); ++i) {
        for (std::size_t count : reading.reads[i]) read += count;
        handed_out += reading.lines[i].size();
        most_ahead = std::max(most_ahead, read - handed_out);
    }
    EXPECT_EQ(read, bytes.size());
    EXPECT_LT(most_ahead, 64u * 1024);
}

TEST(LineReader, ReadFailuresAreReportedWithTheirReason) {
    const std::string bytes = make_lines(20000, 80, 9);
    for (int nth : {1, 2, 5}) {
        FakePlatform fake;
        fake.add_file("in", bytes);
        fake.fail(FileOp::read, "in", nth, "Input/output error");
        LineReader reader;
        Reading reading = read_all(fake, reader, "in");
        EXPECT_FALSE(reading.status.ok()) << nth;
        EXPECT_EQ(reading.status.reason(), "Input/output error");
        // What came before the failure is the front of the file.
        std::vector<std::string> expected = plain_split(bytes);
        ASSERT_LT(reading.lines.size(), expected.size());
        EXPECT_TRUE(std::equal(reading.lines.begin(), reading.lines.end(), expected.begin()));
    }
    FakePlatform fake;
    fake.add_file("in", bytes);
    fake.fail(FileOp::size, "in", 1, "Input/output error");
    LineReader reader;
    std::unique_ptr<File> file = fake.open("in", OpenMode::read).take();
    Status started = reader.start(*file);
    EXPECT_EQ(started.reason(), "Input/output error");
    EXPECT_TRUE(reader.at_end());
}

TEST(LineReader, StartForgetsTheEarlierFile) {
    FakePlatform fake;
    fake.add_file("a", make_lines(30000, 100, 1));
    fake.add_file("b", "first of b\nsecond of b");
    std::unique_ptr<File> a = fake.open("a", OpenMode::read).take();
    LineReader reader;
    ASSERT_TRUE(reader.start(*a).ok());
    std::string_view line;
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(reader.read_line(line).ok());
    Reading reading = read_all(fake, reader, "b");
    EXPECT_EQ(reading.lines, (std::vector<std::string>{"first of b\n", "second of b"}));
}

}  // namespace
}  // namespace quarnel
