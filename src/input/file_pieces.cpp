#include "input/file_pieces.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "input/converter.h"
#include "input/csv_fields.h"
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

// A plain line: it ends in LF (or CR LF) within the `available` bytes at
// `p`, and no byte before its line end is one that cleaning removes or a NUL
// (all of them lie below 0x23), so that the line without its line end is
// already clean. Returns the line's length with its line end and sets `body`
// to the length without it and `marks` to its first `separator` bytes and
// whether it holds "|"; returns 0 for any other line, which is read the
// careful way. Sixteen bytes are looked at a time.
std::size_t plain_line(const char* p, std::size_t available, char separator, std::size_t& body, LineMarks& marks) {
    marks.count = 0;
    marks.bar = false;
    auto note = [&marks](unsigned separators, unsigned bars, std::size_t base) {
        for (; separators != 0 && marks.count < LineMarks::kWanted; separators &= separators - 1)
            marks.at[marks.count++] =
                static_cast<std::uint32_t>(base + static_cast<unsigned>(__builtin_ctz(separators)));
        marks.bar = marks.bar || bars != 0;
    };
#if defined(__SSE2__)
    const __m128i lf_byte = _mm_set1_epi8('\n');
    const __m128i bar_byte = _mm_set1_epi8('|');
    const __m128i separator_byte = _mm_set1_epi8(separator);
    const __m128i below = _mm_set1_epi8(0x22);
    for (std::size_t i = 0; i + 16 <= available && i < LineReader::kMaxLine; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const auto lf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, lf_byte)));
        const auto low = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, below), x)));
        const auto bar_mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, bar_byte)));
        const auto separator_mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, separator_byte)));
        if (lf == 0) {
            if (low != 0) return 0;
            note(separator_mask, bar_mask, i);
            continue;
        }
        const auto k = static_cast<unsigned>(__builtin_ctz(lf));
        const unsigned before = low & ((1u << k) - 1);
        unsigned body_end = k;  // within these sixteen bytes
        if (before != 0) {
            // Only a CR right before the LF may stand there.
            if (before != 1u << (k - 1) || p[i + k - 1] != '\r') return 0;
            --body_end;
        }
        if (i + k + 1 > LineReader::kMaxLine) return 0;
        note(separator_mask & ((1u << body_end) - 1), bar_mask & ((1u << body_end) - 1), i);
        body = i + body_end;
        return i + k + 1;
    }
#else
    (void)p;
    (void)available;
    (void)separator;
    (void)body;
    (void)note;
#endif
    return 0;
}

// Field `n` (from 2) of a plain line whose first "|" are known, as the
// field cursor gives it: empty past the line's end.
std::string_view field_of(std::string_view line, const LineMarks& bars, int n) {
    if (bars.count < n - 1) return {};
    const std::size_t begin = bars.at[n - 2] + 1;
    const std::size_t end = bars.count >= n ? bars.at[n - 1] : line.size();
    return line.substr(begin, end - begin);
}

}  // namespace

void ReadBuffer::resize(std::size_t size) {
    if (size > capacity_) {
        const std::size_t capacity = std::max(size, capacity_ * 2);
        std::unique_ptr<char[]> bytes(new char[capacity]);
        if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
        bytes_ = std::move(bytes);
        capacity_ = capacity;
    }
    size_ = size;
}

void ReadBuffer::make_room(std::size_t capacity) {
    size_ = 0;
    if (capacity <= capacity_ && capacity_ - capacity <= capacity / 8) return;
    bytes_.reset();  // before the new room is taken
    bytes_ = std::make_unique_for_overwrite<char[]>(capacity);
    capacity_ = capacity;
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

std::size_t piece_buffer_size(const FilePiece& piece, std::uint64_t size) {
    // One byte comes before the piece, its tail after it.
    const std::uint64_t from = piece.begin == 0 ? 0 : piece.begin - 1;
    return static_cast<std::size_t>(std::min<std::uint64_t>(size, piece.end + kTail) - from);
}

void convert_piece(File& file, std::uint64_t size, const PieceLines& lines, FilePiece& piece, ReadBuffer& buffer) {
    piece.converted = false;
    // One byte before the piece tells whether a line starts at its first byte.
    const std::uint64_t from = piece.begin == 0 ? 0 : piece.begin - 1;
    const std::size_t own = static_cast<std::size_t>(piece.end - from);  // bytes up to the piece's end
    buffer.resize(piece_buffer_size(piece, size));
    if (!read_exactly(file, from, buffer.data(), buffer.size())) return;

    piece.overhang.clear();
    std::size_t at = 0;
    if (piece.begin > 0) {
        piece.before = buffer.data()[0];
        const void* lf = std::memchr(buffer.data(), '\n', own);
        if (lf == nullptr) {
            piece.converted = true;  // one line runs over the whole piece
            return;
        }
        at = static_cast<std::size_t>(static_cast<const char*>(lf) - buffer.data()) + 1;
    }
    const bool registry = lines.format() == PieceFormat::registry;
    std::string scratch;
    CsvFields fields;
    std::string nul_free;
    while (at < own) {
        const bool first_line = piece.begin == 0 && at == 0;
        std::size_t body = 0;
        LineMarks bars;  // its first "|", or for CSV its first commas
        if (const std::size_t length =
                plain_line(buffer.data() + at, buffer.size() - at, registry ? '|' : ',', body, bars)) {
            // Clean already: the line as read and cleaned are one.
            const std::string_view line(buffer.data() + at, body);
            at += length;
            piece.has_lines = true;
            piece.ends_in_lf = true;
            if (line.empty() || line[0] == '#') continue;
            if (!registry) {
                if (!lines.convert_clean_line(line, bars, first_line, fields, piece.blocks, piece.counts)) return;
                continue;
            }
            if (bars.count == 0) return;  // a line of another format
            RegistryFields fields;
            fields.code = field_of(line, bars, 2);
            fields.type = field_of(line, bars, 3);
            fields.start = field_of(line, bars, 4);
            fields.count = field_of(line, bars, 5);
            convert_registry_fields(fields, piece.blocks);
            piece.counts.take(line, fields.code, fields.type);
            continue;
        }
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
        }
        // A longer line comes in pieces when read line by line.
        if (length > LineReader::kMaxLine) return;
        const char* text = buffer.data() + at;
        const bool ends_in_lf = text[length - 1] == '\n';
        // The bytes read stay as they are: the digest is fed from them.
        if (ends_in_lf && std::memchr(text, '\0', length) != nullptr) {
            nul_free.assign(text, length);
            std::replace(nul_free.begin(), nul_free.end(), '\0', ' ');
            text = nul_free.data();
        }
        at += length;
        piece.has_lines = true;
        piece.ends_in_lf = ends_in_lf;

        if (!registry) {
            if (!lines.convert_csv_line(std::string_view(text, length), first_line, fields, scratch, piece.blocks,
                                        piece.counts))
                return;
            continue;
        }
        const std::string_view cleaned = cleaned_view(std::string_view(text, length), scratch);
        if (cleaned.empty() || cleaned[0] == '#') continue;
        if (cleaned.find('|') == std::string_view::npos) return;  // a line of another format
        convert_registry_line(cleaned, piece.blocks);
        piece.counts.take(cleaned);
    }
    if (at > own) piece.overhang.assign(buffer.data() + own, at - own);
    piece.converted = true;
}

std::string_view piece_bytes(const FilePiece& piece, ReadBuffer& buffer) {
    const std::size_t skip = piece.begin == 0 ? 0 : 1;
    return std::string_view(buffer.data() + skip, static_cast<std::size_t>(piece.end - piece.begin));
}

void PieceSeams::add(const FilePiece& piece, std::string_view bytes) {
    if (piece.begin > 0 && piece.before != last_) consistent_ = false;
    // What the pieces before read past their ends, met here.
    if (!expected_.empty()) {
        const std::size_t skip = static_cast<std::size_t>(piece.begin - expected_at_);
        const std::size_t count = std::min(expected_.size() - skip, bytes.size());
        if (bytes.substr(0, count) != std::string_view(expected_).substr(skip, count)) consistent_ = false;
        if (skip + count == expected_.size()) expected_.clear();
    }
    if (!piece.overhang.empty()) {
        if (!expected_.empty()) consistent_ = false;  // two pieces that disagree on where a line ends
        expected_ = piece.overhang;
        expected_at_ = piece.end;
    }
    if (!bytes.empty()) last_ = bytes.back();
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
        tally.records6 += static_cast<std::int64_t>(piece.blocks.size6());
    }
    return true;
}

bool hash_file(File& file, std::uint64_t size, Md5& digest, ReadBuffer& buffer) {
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
