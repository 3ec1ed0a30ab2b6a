#pragma once

// A large input file converted in pieces, several at once on different
// threads: a registry statistics file, a range CSV or IP2Location file, or
// a GeoLite2 blocks file. A piece holds the lines that start within its bytes;
// the pieces' blocks and counts, joined in file order, are exactly what
// reading the file line by line gives. A piece that meets anything the
// line-by-line reading treats otherwise (a line of another format, a line
// too long to come whole) is not converted: the file is then read line by
// line instead.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "input/converted_blocks.h"
#include "input/converter.h"
#include "input/piece_format.h"
#include "input/record_counts.h"
#include "platform/platform.h"

namespace quarnel {

// Bytes read from a file, kept for the next piece: it grows as needed and
// its bytes are never set beforehand.
class ReadBuffer {
public:
    char* data() { return bytes_.get(); }
    std::size_t size() const { return size_; }
    // Keeps the first `size` bytes, or the bytes there are and room for more.
    void resize(std::size_t size);
    // Empty, with room for `capacity` bytes and not much more.
    void make_room(std::size_t capacity);

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

struct FilePiece {
    std::uint64_t begin = 0;  // the piece's bytes: [begin, end) of the file
    std::uint64_t end = 0;
    // What converting the piece gave, when `converted`.
    bool converted = false;
    ConvertedBlocks blocks;
    RecordCounts counts;
    bool has_lines = false;  // a line starts in the piece
    bool ends_in_lf = true;  // the piece's last line ends in LF
    // The bytes it was converted from beyond its own: the byte before it
    // (when it does not start the file) and those of its last line past its
    // end; its neighbours read them too.
    char before = '\n';
    std::string overhang;
};

// Splits a file of `size` bytes into pieces of about `piece_size` bytes.
std::vector<FilePiece> plan_pieces(std::uint64_t size, std::uint64_t piece_size);

// Room for what converting the piece of a file of `size` bytes reads, but
// for a line that runs far past it.
std::size_t piece_buffer_size(const FilePiece& piece, std::uint64_t size);

// Converts the piece of `file` (whose size is `size`) with the lines of the
// file's format, using `buffer` for its bytes; on return the piece is
// `converted` or not, and `buffer` holds the bytes it was converted from, as
// read (see piece_bytes()). Its blocks keep no room beyond what they need.
void convert_piece(File& file, std::uint64_t size, const PieceLines& lines, FilePiece& piece, ReadBuffer& buffer);

// The piece's own bytes, [begin, end) of the file, in the buffer that
// convert_piece() converted it from.
std::string_view piece_bytes(const FilePiece& piece, ReadBuffer& buffer);

// The check that the bytes each piece of a file was converted from beyond
// its own are those its neighbours read there, the pieces taken in file
// order with their own bytes. When they are not, the file was written to
// while it was read: blocks from its pieces would not all come from the
// bytes its digest is fed with (the pieces' own bytes).
class PieceSeams {
public:
    void add(const FilePiece& piece, std::string_view bytes);
    bool consistent() const { return consistent_; }

private:
    bool consistent_ = true;
    char last_ = '\n';               // the last byte of the pieces so far
    std::uint64_t expected_at_ = 0;  // where `expected_` stands in the file
    std::string expected_;           // bytes a piece read past its end, not yet met
};

// What the converted pieces of a file found, joined in order into `tally`;
// false when a piece was not converted or the file must be read line by line
// for another reason. The pieces' counts are used up.
bool join_pieces(std::vector<FilePiece>& pieces, FileTally& tally);

// Adds the file's bytes, all `size` of them, to `digest`; false when they
// could not all be read.
bool hash_file(File& file, std::uint64_t size, Md5& digest, ReadBuffer& buffer);

}  // namespace quarnel
