#pragma once

// A file on the fake platform ("f" unless named) read line by line and read
// in pieces, for the tests and the fuzz target that hold the two to each
// other. Other files may stand beside it (a GeoLite2 locations file).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console_report.h"
#include "fake_platform.h"
#include "input/converter.h"
#include "input/file_pieces.h"
#include "record_forms.h"

namespace quarnel::testing {

// What a file gave: its blocks as records (none when it failed) and its
// console line.
struct FileRead {
    std::string records;
    std::string console;
};

// Files beside the one read: name and bytes.
using FilesBeside = std::vector<std::pair<std::string, std::string>>;

inline FileRead read_line_by_line(const std::string& bytes, const std::string& name = "f",
                                  const FilesBeside& beside = {}) {
    FakePlatform fake;
    fake.add_file(name, bytes);
    for (const auto& [other, other_bytes] : beside) fake.add_file(other, other_bytes);
    Console console(fake);
    ConsoleReport report(console);
    RegistryConverter converter(fake);
    report.finished(name, converter.convert_registry_file("", name, report));
    return {record_text(converter.records()), fake.console};
}

// The file read in pieces of about `piece_size` bytes, one after the other,
// as the run reads them on its threads; false when the file's format or its
// pieces send it to be read line by line.
inline bool read_in_pieces(const std::string& bytes, std::uint64_t piece_size, FileRead& read,
                           const std::string& name = "f", const FilesBeside& beside = {}) {
    FakePlatform fake;
    fake.add_file(name, bytes);
    for (const auto& [other, other_bytes] : beside) fake.add_file(other, other_bytes);
    Console console(fake);
    ConsoleReport report(console);
    RegistryConverter converter(fake);
    OpenedInput input;
    ConversionOutcome outcome;
    if (!converter.open_input("", name, report, input, outcome)) return false;
    PieceLines lines;
    if (!lines.start(fake, "", name, bytes)) return false;
    report.format_found(lines.format_note());
    std::vector<FilePiece> pieces = plan_pieces(bytes.size(), piece_size);
    ReadBuffer buffer;
    for (FilePiece& piece : pieces) convert_piece(*input.file, bytes.size(), lines, piece, buffer);
    FileTally tally;
    if (!join_pieces(pieces, tally)) return false;
    const ConversionOutcome finished = RegistryConverter::finish_input(input, input.file->close(), tally, report);
    report.finished(name, finished);
    read.console = fake.console;
    read.records.clear();
    if (!finished.input_failed)
        for (const FilePiece& piece : pieces) read.records += record_text(piece.blocks);
    return true;
}

}  // namespace quarnel::testing
