// A registry file read in pieces gives exactly what reading it line by line
// gives: the blocks, the file's console line (its count or its failure) and
// the checks after the last line, wherever the pieces end; or the pieces
// send the file back to be read line by line. The first byte picks the
// piece size, the rest is the file.

#include <cstddef>
#include <cstdint>
#include <string>

#include "file_reading.h"
#include "fuzz_check.h"
#include "input/file_pieces.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarnel::fuzz;
    if (size < 1) return 0;
    const std::uint64_t piece_size = 1 + data[0];
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (quarnel::piece_format(bytes) == quarnel::PieceFormat::line_by_line) return 0;

    quarnel::testing::FileRead pieced;
    if (!quarnel::testing::read_in_pieces(bytes, piece_size, pieced)) return 0;  // read line by line instead
    const quarnel::testing::FileRead expected = quarnel::testing::read_line_by_line(bytes);
    const std::string detail = "file: " + shown(bytes) + "\n  piece size: " + std::to_string(piece_size);
    require(pieced.console == expected.console, "the console line differs",
            detail + "\n  pieces: " + shown(pieced.console) + "\n  lines: " + shown(expected.console));
    require(pieced.records == expected.records, "the blocks differ",
            detail + "\n  pieces: " + shown(pieced.records) + "\n  lines: " + shown(expected.records));
    return 0;
}
