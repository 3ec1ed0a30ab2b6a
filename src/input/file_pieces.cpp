#include "input/file_pieces.h"

#include <algorithm>
#include <cstring>

#include "input/converter.h"
#include "input/csv_fields.h"
#include "input/geolite2.h"
#include "input/line_reader.h"
#include "input/registry_format.h"

namespace quarnel {
namespace {

// Bytes read past a piece's end at first, for the line that runs over it.
constexpr std::size_t kTail = 4096;
// Bytes read on when a line runs past what is read.
constexpr std::size_t kReadOn = 1 << 16;

// Reads `count` bytes at `position` into `out`; false when the file could
// not give them all (it failed, or it is shorter than it was).
bool read_exactly(File& file, std::uint64_t position, char* out, std::size_t count) {
    while (count > 0) {
        Result<std::size_t> n = file.read_at(position, out, count);
        if (!n.ok() || n.value() == 0) return false;
        position += n.value();
        out += n.value();
        count -= n.value();
    }
    return true;
}

bool holds_nul(const char* bytes, std::size_t count) {
    return std::memchr(bytes, '\0', count) != nullptr;
}

}  // namespace

bool allows_pieces(std::string_view first_bytes) {
    std::string scratch;
    for (std::size_t at = 0, number = 1;; ++number) {
        const std::size_t lf = first_bytes.find('\n', at);
        if (lf == std::string_view::npos) return false;
        const std::string_view line = first_bytes.substr(at, lf + 1 - at);
        at = lf + 1;
        if (number == 1 && (line.starts_with("\xEF\xBB\xBF") ||
                            geolite2_header(without_line_end(line)) != GeoLite2Header::none))
            return false;
        const std::string_view cleaned = cleaned_view(line, scratch);
        if (cleaned.empty() || cleaned[0] == '#') continue;
        return cleaned.find('|') != std::string_view::npos;
    }
}

std::vector<FilePiece> plan_pieces(std::uint64_t size, std::uint64_t piece_size) {
    const std::uint64_t count = std::max<std::uint64_t>(1, (size + piece_size / 2) / piece_size);
    std::vector<FilePiece> pieces(count);
    for (std::uint64_t k = 0; k < count; ++k) {
        pieces[k].begin = size * k / count;
        pieces[k].end = size * (k + 1) / count;
        if (k > 0) pieces[k].counts = RecordCounts::after_first_line();
    }
    return pieces;
}

void convert_piece(File& file, std::uint64_t size, FilePiece& piece, std::string& buffer) {
    piece.converted = false;
    // One byte before the piece tells whether a line starts at its first byte.
    const std::uint64_t from = piece.begin == 0 ? 0 : piece.begin - 1;
    const std::size_t own = static_cast<std::size_t>(piece.end - from);  // bytes up to the piece's end
    buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, piece.end + kTail) - from));
    if (!read_exactly(file, from, buffer.data(), buffer.size())) return;
    bool nul_seen = holds_nul(buffer.data(), buffer.size());

    std::size_t at = 0;
    if (piece.begin > 0) {
        const void* lf = std::memchr(buffer.data(), '\n', own);
        if (lf == nullptr) {
            piece.converted = true;  // one line runs over the whole piece
            return;
        }
        at = static_cast<std::size_t>(static_cast<const char*>(lf) - buffer.data()) + 1;
    }
    std::string scratch;
    while (at < own) {
        // The line that starts at `at`, with its LF when it has one.
        std::size_t length = 0;
        for (std::size_t searched = at;;) {
            const void* lf = std::memchr(buffer.data() + searched, '\n', buffer.size() - searched);
            if (lf != nullptr) {
                length = static_cast<std::size_t>(static_cast<const char*>(lf) - buffer.data()) + 1 - at;
                break;
            }
            const std::uint64_t read_to = from + buffer.size();
            if (read_to == size) {
                length = buffer.size() - at;  // the file's last line, without LF
                break;
            }
            if (buffer.size() - at > LineReader::kMaxLine) return;
            searched = buffer.size();
            const std::size_t more = static_cast<std::size_t>(std::min<std::uint64_t>(kReadOn, size - read_to));
            buffer.resize(buffer.size() + more);
            if (!read_exactly(file, read_to, buffer.data() + searched, more)) return;
            nul_seen = nul_seen || holds_nul(buffer.data() + searched, more);
        }
        // A longer line comes in pieces when read line by line.
        if (length > LineReader::kMaxLine) return;
        char* text = buffer.data() + at;
        const bool ends_in_lf = text[length - 1] == '\n';
        if (nul_seen && ends_in_lf) std::replace(text, text + length, '\0', ' ');
        at += length;
        piece.has_lines = true;
        piece.ends_in_lf = ends_in_lf;

        const std::string_view cleaned = cleaned_view(std::string_view(text, length), scratch);
        if (cleaned.empty() || cleaned[0] == '#') continue;
        if (cleaned.find('|') == std::string_view::npos) return;  // a line of another format
        convert_registry_line(cleaned, piece.blocks);
        piece.counts.take(cleaned);
    }
    piece.converted = true;
}

bool join_pieces(std::vector<FilePiece>& pieces, FileTally& tally) {
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        FilePiece& piece = pieces[k];
        if (!piece.converted) return false;
        if (k == 0)
            tally.counts = std::move(piece.counts);
        else if (!tally.counts.add(piece.counts))
            return false;  // the file's first line that counts lies past the first piece
        if (piece.has_lines) tally.ends_in_lf = piece.ends_in_lf;
        tally.records += static_cast<std::int64_t>(piece.blocks.size());
    }
    return true;
}

bool hash_file(File& file, std::uint64_t size, Md5& digest, std::string& buffer) {
    buffer.resize(1 << 20);
    for (std::uint64_t at = 0; at < size;) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - at));
        if (!read_exactly(file, at, buffer.data(), count)) return false;
        digest.update(std::string_view(buffer.data(), count));
        at += count;
    }
    return true;
}

}  // namespace quarnel
