// A file read in pieces gives exactly what reading it line by line gives:
// the blocks, the file's console line (its count or its failure) and the
// checks after the last line, wherever the pieces end; or the pieces send
// the file back to be read line by line. The first byte picks the piece
// size, the rest is the file: a registry, range CSV or IP2Location file, or
// a GeoLite2 blocks file, which is then read beside a locations file of its
// own.

#include <cstddef>
#include <cstdint>
#include <string>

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
     "\"4\",\"en\",\"EU\",\"Europe\",\"de\",\"Germany\",\"1\"\n"}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarnel::fuzz;
    if (size < 1) return 0;
    const std::uint64_t piece_size = 1 + data[0];
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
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
    return 0;
}
