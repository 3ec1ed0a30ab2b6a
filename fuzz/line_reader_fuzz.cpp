// The chunked line reader on arbitrary bytes and file sizes, checked against
// a plain split of the same bytes: no line lost, doubled or cut.
//
// Input: one byte of settings, then the file's bytes, in which 0xFE starts a
// run: 0xFE, two bytes n (high byte first), one byte b gives b repeated
// 32 * n times. That lets small inputs make lines far beyond 1 MiB and hit
// the chunk and window borders exactly. Settings:
//   bits 0-1  the largest read the file returns at once: as asked, 1, 7, 2049
//             (1001 and 1007 in a file above 64 KiB)
//   bits 2-4  the size the file reports against its real length (a file that
//             grew or shrank since it was measured): equal, -1, +1, -2048,
//             +2048, -6144, +6144, twice as large

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "input/line_reader.h"

namespace quarnel::fuzz {
namespace {

constexpr std::size_t kMiB = LineReader::kMaxLine;
// Room for a line of two whole pieces and a rest.
constexpr std::size_t kLargestFile = 2 * kMiB + kMiB / 4;

// A file whose reported size may differ from what it holds, that returns
// reads in pieces of at most `read_limit` bytes and records what it is asked.
class BytesFile final : public File {
public:
    BytesFile(std::string_view bytes, std::uint64_t reported, std::size_t read_limit)
        : bytes_(bytes), reported_(reported), read_limit_(read_limit) {}

    Result<std::uint64_t> size() override { return reported_; }
    Result<FileStamp> stamp() override { return FileStamp{reported_, 0, 0}; }
    Result<std::size_t> read(char* buffer, std::size_t count) override {
        if (reads++ == 0)
            first_ask = count;
        else
            largest_later_ask = std::max(largest_later_ask, count);
        if (read_limit_ != 0) count = std::min(count, read_limit_);
        std::size_t n = position_ >= bytes_.size() ? 0 : std::min(count, bytes_.size() - position_);
        std::copy_n(bytes_.data() + position_, n, buffer);
        position_ += n;
        return n;
    }
    Result<std::size_t> read_at(std::uint64_t, char*, std::size_t) override {
        return Status::failure("Invalid argument");
    }
    Status write(std::string_view) override { return Status::failure("Bad file descriptor"); }
    Status seek(std::uint64_t position) override {
        position_ = static_cast<std::size_t>(position);
        return Status::success();
    }
    Status truncate() override { return Status::failure("Invalid argument"); }
    Status close() override { return Status::success(); }

    std::size_t reads = 0;
    std::size_t first_ask = 0;
    std::size_t largest_later_ask = 0;

private:
    std::string_view bytes_;
    std::uint64_t reported_;
    std::size_t read_limit_;
    std::size_t position_ = 0;
};

void expand(const std::uint8_t* data, std::size_t size, std::string& bytes) {
    bytes.clear();
    for (std::size_t i = 0; i < size && bytes.size() < kLargestFile; ++i) {
        if (data[i] == 0xFE && i + 3 < size) {
            std::size_t run = 32 * (std::size_t{data[i + 1]} << 8 | data[i + 2]);
            bytes.append(std::min(run, kLargestFile - bytes.size()), static_cast<char>(data[i + 3]));
            i += 3;
        } else {
            bytes += static_cast<char>(data[i]);
        }
    }
}

// The lines the reader must hand out, as pieces of the file: the bytes split
// after each LF; a line longer than 1 MiB (LF included) comes in pieces of
// 1 MiB and a last shorter piece. Pieces, not copies, and out of the
// fuzzer's tracing: files of a megabyte would make every run slow.
__attribute__((no_sanitize("coverage"))) std::vector<std::string_view> plain_split(std::string_view bytes) {
    std::vector<std::string_view> lines;
    std::size_t begin = 0;
    while (begin < bytes.size()) {
        std::size_t lf = bytes.find('\n', begin);
        std::size_t end = lf == std::string_view::npos ? bytes.size() : lf + 1;
        for (; end - begin > kMiB; begin += kMiB) lines.push_back(bytes.substr(begin, kMiB));
        lines.push_back(bytes.substr(begin, end - begin));
        begin = end;
    }
    return lines;
}

// The line as the reader must hand out the piece: NUL bytes turn into blanks
// in a piece that ends in LF, and only there. A plain loop over megabytes,
// kept out of the fuzzer's tracing and the address checks (both views are
// known to be valid) so that it does not dominate every run.
__attribute__((no_sanitize("address", "coverage"))) bool same_line(std::string_view line, std::string_view piece) {
    if (line.size() != piece.size()) return false;
    const char* got = line.data();
    const char* want = piece.data();
    const std::size_t n = piece.size();
    const bool ends_in_lf = n > 0 && want[n - 1] == '\n';
    bool same = true;
    for (std::size_t i = 0; i < n; ++i) same &= got[i] == (ends_in_lf && want[i] == '\0' ? ' ' : want[i]);
    return same;
}

}  // namespace
}  // namespace quarnel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarnel;
    using namespace quarnel::fuzz;
    if (size == 0) return 0;
    static constexpr std::size_t kReadLimits[4] = {0, 1, 7, 2049};
    static constexpr std::int64_t kSizeChanges[8] = {0, -1, 1, -2048, 2048, -6144, 6144, 0};
    const int change = data[0] >> 2 & 7;
    // Both the bytes and the reader live on from one input to the next, so
    // that megabytes are not allocated afresh every time; the reader also
    // shows that a new start forgets the file before.
    static std::string bytes;
    expand(data + 1, size - 1, bytes);
    // Reads of a few bytes make a large file slow to fuzz without reaching
    // anything new: there they are made a thousand bytes longer.
    std::size_t read_limit = kReadLimits[data[0] & 3];
    if (read_limit != 0 && read_limit < 1000 && bytes.size() > 65536) read_limit += 1000;
    const auto length = static_cast<std::int64_t>(bytes.size());
    const std::int64_t reported = change == 7 ? 2 * length : std::max<std::int64_t>(0, length + kSizeChanges[change]);

    // A file that grew since it was measured is read up to its measured size;
    // one that shrank, up to its real end.
    const std::vector<std::string_view> expected =
        plain_split(std::string_view(bytes).substr(0, static_cast<std::size_t>(std::min(reported, length))));
    const bool shrank = reported > length;

    BytesFile file(bytes, static_cast<std::uint64_t>(reported), read_limit);
    static LineReader reader;
    require(reader.start(file).ok(), "start failed on a file that cannot fail");
    require(reader.at_end() == (reported == 0), "at_end before the first line is not 'the file is empty'");

    std::size_t k = 0;  // lines matched so far
    bool empty_last = false;
    while (!reader.at_end()) {
        std::string_view line;
        require(reader.read_line(line).ok(), "read_line failed on a file that cannot fail");
        // A file that turns out shorter than its size may end with an empty
        // line, handed out when the reader finds no more bytes.
        if (shrank && line.empty() && k == expected.size()) {
            require(!empty_last, "the reader does not end: empty lines at the end of the file");
            empty_last = true;
            continue;
        }
        if (k < expected.size() && same_line(line, expected[k])) {
            ++k;
            continue;
        }
        std::string detail = "line " + std::to_string(k + 1) + " of " + std::to_string(expected.size()) + " expected";
        detail += "\n  read:     " + shown(line, 120);
        if (k < expected.size()) detail += "\n  expected: " + shown(expected[k], 120);
        broken("the lines read are not the plain split of the file", detail);
    }
    require(k == expected.size(), "the reader ended early",
            std::to_string(k) + " of " + std::to_string(expected.size()) + " lines read");

    // The window moves in bounded pieces: the first read takes at most three
    // chunks, every later one at most one. A read that returns less than
    // asked is followed by one for the rest, so short reads only keep the
    // bound of the first.
    const bool whole_reads = read_limit == 0 && !shrank;
    require(file.first_ask <= LineReader::kFirstRead, "the first read asked for more than three chunks",
            std::to_string(file.first_ask) + " bytes");
    require(file.largest_later_ask <= (whole_reads ? LineReader::kChunk : LineReader::kFirstRead),
            "a read after the first asked for more than the window allows",
            std::to_string(file.largest_later_ask) + " bytes");
    return 0;
}
