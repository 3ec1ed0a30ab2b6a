// A file read in pieces gives exactly what reading it line by line gives:
// the blocks, the file's console line (its count or its failure) and the
// checks after the last line, wherever the pieces end; or the pieces send
// the file back to be read line by line. The same with the IPv6 blocks
// kept, which change neither the IPv4 blocks nor the console line. The first byte picks the piece
// size, the rest is the file: a registry, range CSV or IP2Location file, or
// a GeoLite2 blocks file, which is then read beside a locations file of its
// own. In the file, the bytes 0xFF C K stand for a run of the byte C whose
// length K picks near 4 KiB, 64 KiB or 1 MiB, or up to 32: lines that run
// past the bytes a piece reads beyond its end, past what it reads on, and
// past the longest line that comes whole.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "file_reading.h"
#include "fuzz_check.h"
#include "input/file_pieces.h"

namespace {

const quarnel::testing::FilesBeside kLocations = {
    {"GeoLite2-Country-Locations-en.csv",
     "geoname_id,locale_code,continent_code,continent_name,country_iso_code,country_name,is_in_european_union\n"
     "1,en,OC,Oceania,AU,Australia,0\n"
     "2,en,AS,Asia,CN,China,0\n"
     "3,en,AS,Asia,,,0\n"
     "5,en,AS,Asia,JP,Japan,0\n"
     "\"4\",\"en\",\"EU\",\"Europe\",\"de\",\"Germany\",\"1\"\n"}};

// Piece sizes past the first 240: around the bytes a piece reads beyond
// its end (4 KiB), what it reads on (64 KiB) and the longest line (1 MiB).
constexpr std::uint64_t kLargePieces[16] = {4095,    4096,    4097,          8192,    65535,         65536,
                                            65537,   100000,  (1 << 20) - 1, 1 << 20, (1 << 20) + 1, 3 << 19,
                                            1 << 21, 3 << 20, 1 << 22,       1 << 23};
constexpr std::uint64_t kRunBases[4] = {32, 4096, 1 << 16, 1 << 20};
// Past this the file is not read: runs would take too long.
constexpr std::size_t kMostBytes = 6 << 20;

// The file's bytes with each 0xFF C K made a run of C; false when it grows
// too large.
bool stretched(std::string_view text, std::string& bytes) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) != 0xFF || i + 2 >= text.size()) {
            bytes += text[i];
            continue;
        }
        const auto k = static_cast<unsigned char>(text[i + 2]);
        const std::uint64_t base = kRunBases[k >> 6];
        const std::uint64_t offset = k & 63;
        const std::uint64_t length = base == 32 ? offset % 33 : base + offset - 32;
        if (bytes.size() + length > kMostBytes) return false;
        bytes.append(static_cast<std::size_t>(length), text[i + 1]);
        i += 2;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarnel::fuzz;
    if (size < 1) return 0;
    std::uint64_t piece_size = data[0] < 240 ? 1 + data[0] : kLargePieces[data[0] - 240];
    std::string bytes;
    if (!stretched(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), bytes)) return 0;
    // At most some thousands of pieces, however small the size picked.
    piece_size = std::max<std::uint64_t>(piece_size, bytes.size() / 4096);
    const quarnel::PieceFormat format = quarnel::piece_format(bytes);
    if (format == quarnel::PieceFormat::line_by_line) return 0;
    const bool geolite2 = format == quarnel::PieceFormat::geolite2_blocks;
    const std::string name = geolite2 ? "GeoLite2-Country-Blocks-IPv4.csv" : "f";
    const quarnel::testing::FilesBeside beside = geolite2 ? kLocations : quarnel::testing::FilesBeside{};

    quarnel::testing::FileRead pieced;
    if (!quarnel::testing::read_in_pieces(bytes, piece_size, pieced, name, beside)) return 0;  // read line by line
    const quarnel::testing::FileRead expected = quarnel::testing::read_line_by_line(bytes, name, beside);
    const std::string detail = "file: " + shown(bytes) + "\n  piece size: " + std::to_string(piece_size);
    require(pieced.console == expected.console, "the console line differs",
            detail + "\n  pieces: " + shown(pieced.console) + "\n  lines: " + shown(expected.console));
    require(pieced.records == expected.records, "the blocks differ",
            detail + "\n  pieces: " + shown(pieced.records) + "\n  lines: " + shown(expected.records));

    // With the IPv6 blocks kept: the same again, and the same IPv4 blocks and
    // console line as without them.
    quarnel::testing::FileRead pieced6;
    const bool taken6 = quarnel::testing::read_in_pieces(bytes, piece_size, pieced6, name, beside,
                                                         quarnel::testing::TaskOrder::forward, true);
    require(taken6, "keeping IPv6 blocks sent the file to be read line by line", detail);
    const quarnel::testing::FileRead expected6 = quarnel::testing::read_line_by_line(bytes, name, beside, true);
    require(expected6.console == expected.console && expected6.records == expected.records,
            "keeping IPv6 blocks changed the console line or the IPv4 blocks",
            detail + "\n  kept: " + shown(expected6.console) + shown(expected6.records));
    require(pieced6.console == expected6.console && pieced6.records == expected6.records,
            "the console line or the IPv4 blocks differ with IPv6 blocks kept",
            detail + "\n  pieces: " + shown(pieced6.console) + shown(pieced6.records));
    require(pieced6.records6 == expected6.records6, "the IPv6 blocks differ",
            detail + "\n  pieces: " + shown(pieced6.records6) + "\n  lines: " + shown(expected6.records6));
    require(pieced.records6.empty() && expected.records6.empty(), "IPv6 blocks kept that were not to be", detail);
    return 0;
}
