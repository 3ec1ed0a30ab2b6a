#pragma once

// A file "f" on the fake platform read line by line and read in pieces, for
// the tests and the fuzz target that hold the two to each other.

#include <cstdint>
#include <string>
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

inline FileRead read_line_by_line(const std::string& bytes) {
    FakePlatform fake;
    fake.add_file("f", bytes);
    Console console(fake);
    ConsoleReport report(console);
    RegistryConverter converter(fake);
    report.finished("f", converter.convert_registry_file("", "f", report));
    return {record_text(converter.records()), fake.console};
}

// The file read in pieces of about `piece_size` bytes, one after the other,
// as the run reads them on its threads; false when the pieces send it to be
// read line by line.
inline bool read_in_pieces(const std::string& bytes, std::uint64_t piece_size, FileRead& read) {
    FakePlatform fake;
    fake.add_file("f", bytes);
    Console console(fake);
    ConsoleReport report(console);
    RegistryConverter converter(fake);
    OpenedInput input;
    ConversionOutcome outcome;
    if (!converter.open_input("", "f", report, input, outcome)) return false;
    report.format_found(format_note(LineVerdict::registry));
    std::vector<FilePiece> pieces = plan_pieces(bytes.size(), piece_size);
    ReadBuffer buffer;
    for (FilePiece& piece : pieces) convert_piece(*input.file, bytes.size(), piece, buffer);
    FileTally tally;
    if (!join_pieces(pieces, tally)) return false;
    const ConversionOutcome finished = RegistryConverter::finish_input(input, input.file->close(), tally, report);
    report.finished("f", finished);
    read.console = fake.console;
    read.records.clear();
    if (!finished.input_failed)
        for (const FilePiece& piece : pieces) read.records += record_text(piece.blocks);
    return true;
}

}  // namespace quarnel::testing
