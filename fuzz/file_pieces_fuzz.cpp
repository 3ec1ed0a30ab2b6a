// A registry file read in pieces gives exactly what reading it line by line
// gives: the blocks, the file's console line (its count or its failure) and
// the checks after the last line, wherever the pieces end; or the pieces
// send the file back to be read line by line. The first byte picks the
// piece size, the rest is the file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "console_report.h"
#include "fake_platform.h"
#include "fuzz_check.h"
#include "input/converter.h"
#include "input/file_pieces.h"
#include "record_forms.h"

namespace {

using namespace quarnel;

struct Read {
    std::string records;
    std::string console;
};

Read line_by_line(const std::string& bytes) {
    testing::FakePlatform fake;
    fake.add_file("f", bytes);
    Console console(fake);
    testing::ConsoleReport report(console);
    RegistryConverter converter(fake);
    report.finished("f", converter.convert_registry_file("", "f", report));
    return {record_text(converter.records()), fake.console};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarnel::fuzz;
    if (size < 1) return 0;
    const std::uint64_t piece_size = 1 + data[0];
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (!allows_pieces(bytes)) return 0;

    testing::FakePlatform fake;
    fake.add_file("f", bytes);
    Console console(fake);
    testing::ConsoleReport report(console);
    RegistryConverter converter(fake);
    OpenedInput input;
    ConversionOutcome outcome;
    require(converter.open_input("", "f", report, input, outcome), "the file could not be opened");
    report.format_found(format_note(LineVerdict::registry));
    std::vector<FilePiece> pieces = plan_pieces(bytes.size(), piece_size);
    ReadBuffer buffer;
    for (FilePiece& piece : pieces) convert_piece(*input.file, bytes.size(), piece, buffer);
    FileTally tally;
    if (!join_pieces(pieces, tally)) return 0;  // read line by line instead
    const ConversionOutcome finished = RegistryConverter::finish_input(input, input.file->close(), tally, report);
    report.finished("f", finished);
    Read pieced{{}, fake.console};
    if (!finished.input_failed)
        for (const FilePiece& piece : pieces) pieced.records += record_text(piece.blocks);

    const Read expected = line_by_line(bytes);
    const std::string detail = "file: " + shown(bytes) + "\n  piece size: " + std::to_string(piece_size);
    require(pieced.console == expected.console, "the console line differs",
            detail + "\n  pieces: " + shown(pieced.console) + "\n  lines: " + shown(expected.console));
    require(pieced.records == expected.records, "the blocks differ",
            detail + "\n  pieces: " + shown(pieced.records) + "\n  lines: " + shown(expected.records));
    return 0;
}
