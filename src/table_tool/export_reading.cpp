#include "table_tool/export_reading.h"

#include <algorithm>
#include <memory>

#include "table/consolidate.h"

namespace quarnel::table_tool {
namespace {

// Bytes one task reads of a file, and the fewest bytes a reader is given.
constexpr std::size_t kReadPart = 4 << 20;
constexpr std::size_t kSmallestPiece = 256 << 10;

// The comment line quarnel writes lists the labels, neither reserved nor
// empty, in byte order, each once. A label with a comma in it makes the
// line ambiguous: such a table is left to the usual reading.
bool comment_as_written(std::string_view comment, const std::vector<std::string>& labels) {
    std::vector<std::string_view> listed;
    for (const std::string& label : labels) {
        if (label.find(',') != std::string::npos) return false;
        if (!label.empty() && !is_reserved_label(label)) listed.push_back(label);
    }
    std::sort(listed.begin(), listed.end());
    std::size_t at = 0;
    for (std::size_t k = 0; k < listed.size(); ++k) {
        if (k > 0) {
            if (at == comment.size() || comment[at] != ',') return false;
            ++at;
        }
        if (comment.substr(at, listed[k].size()) != listed[k]) return false;
        at += listed[k].size();
    }
    return at == comment.size();
}

// A table's text cut into the pieces that readers take at once.
struct CutTable {
    std::string_view comment;
    bool has_comment = false;
    bool refused = false;  // a line that a piece's reader would take amiss, a comment line not as quarnel writes one
    std::vector<std::string_view> pieces;
    std::vector<LoadedTable> read;  // by piece
};

CutTable cut_table(std::string_view text, std::size_t pieces, std::size_t smallest) {
    CutTable cut;
    if (!text.empty() && text[0] == '#') {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > kLineLimit || line.substr(0, 2) != "# ") {
            cut.refused = true;
            return cut;
        }
        cut.comment = line.substr(2);
        cut.has_comment = true;
    }
    pieces = std::max<std::size_t>(1, std::min(pieces, text.size() / smallest + 1));
    std::size_t begin = 0;
    for (std::size_t k = 1; k <= pieces && begin < text.size(); ++k) {
        std::size_t end = text.size();
        if (k < pieces) {
            std::size_t line_end = text.find('\n', text.size() / pieces * k);
            if (line_end != std::string_view::npos) end = line_end + 1;
            // A lone CR after the last line end is no line: it stays with that line.
            if (text.substr(end) == "\r") end = text.size();
        }
        if (end <= begin) continue;
        std::string_view piece = text.substr(begin, end - begin);
        // A reader takes "#" on its first line for a comment line; in a
        // table it is a fault below the first line.
        if (piece[0] == '#') {
            cut.refused = true;
            cut.pieces.clear();
            return cut;
        }
        cut.pieces.push_back(piece);
        begin = end;
    }
    cut.read.resize(cut.pieces.size());
    return cut;
}

void read_piece(CutTable& cut, std::size_t k) {
    TableReader reader;
    reader.add(cut.pieces[k]);
    cut.read[k] = reader.finish();
}

template <typename Block>
bool in_order_across(const std::vector<Block>& before, const std::vector<Block>& after) {
    return before.empty() || after.empty() || before.back().last < after.front().first;
}

// The labels of the pieces, each once, in byte order.
std::vector<std::string> labels_of(const std::vector<LoadedTable>& pieces) {
    std::vector<std::string> labels;
    for (const LoadedTable& piece : pieces) labels.insert(labels.end(), piece.labels.begin(), piece.labels.end());
    std::sort(labels.begin(), labels.end());
    labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
    return labels;
}

// The pieces' tables, or nothing when a piece has a problem, the pieces'
// blocks are not in order one after the other, or the comment line is not
// the one quarnel writes.
std::optional<std::vector<LoadedTable>> sound_pieces(CutTable& cut) {
    if (cut.refused || cut.read.empty()) return std::nullopt;
    const bool ipv6 = cut.read.front().ipv6;
    for (std::size_t k = 0; k < cut.read.size(); ++k) {
        const LoadedTable& piece = cut.read[k];
        if (piece.problem_count != 0 || piece.ipv6 != ipv6) return std::nullopt;
        if (k > 0 && !(in_order_across(cut.read[k - 1].blocks, piece.blocks) &&
                       in_order_across(cut.read[k - 1].blocks6, piece.blocks6)))
            return std::nullopt;
    }
    if (cut.has_comment && !comment_as_written(cut.comment, labels_of(cut.read))) return std::nullopt;
    return std::move(cut.read);
}

// A file read whole, or nothing.
struct FileText {
    std::unique_ptr<File> file;
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    std::int64_t written = -1;
    bool read = false;
};

}  // namespace

std::optional<std::vector<LoadedTable>> read_sound_table_text(std::string_view text, Workers& workers,
                                                              std::size_t pieces) {
    CutTable cut = cut_table(text, pieces, 1);
    workers.share_out(cut.pieces.size(), [&](std::size_t k) { read_piece(cut, k); });
    return sound_pieces(cut);
}

std::vector<std::optional<ReadTable>> read_sound_tables(Platform& platform, Workers& workers,
                                                        const std::vector<std::string>& paths) {
    std::vector<FileText> files(paths.size());
    struct Part {
        std::size_t file;
        std::size_t begin, end;
    };
    std::vector<Part> parts;
    for (std::size_t f = 0; f < paths.size(); ++f) {
        FileText& text = files[f];
        Result<std::unique_ptr<File>> opened = platform.open(paths[f], OpenMode::read_shared);
        if (!opened.ok()) continue;
        text.file = opened.take();
        Result<FileStamp> stamp = text.file->stamp();
        if (!stamp.ok() || stamp.value().size == 0 || stamp.value().size > SIZE_MAX / 2) continue;
        text.size = static_cast<std::size_t>(stamp.value().size);
        text.written = stamp.value().written;
        text.bytes = std::make_unique_for_overwrite<char[]>(text.size);
        text.read = true;
        for (std::size_t begin = 0; begin < text.size; begin += kReadPart)
            parts.push_back(Part{f, begin, std::min(text.size, begin + kReadPart)});
    }
    // Each part read at once with the others; a file that is shorter or
    // longer than its size said is left to the usual reading.
    std::vector<char> complete(parts.size(), 0);
    workers.share_out(parts.size(), [&](std::size_t k) {
        const Part& part = parts[k];
        FileText& text = files[part.file];
        for (std::size_t at = part.begin; at < part.end;) {
            Result<std::size_t> got = text.file->read_at(at, text.bytes.get() + at, part.end - at);
            if (!got.ok() || got.value() == 0) return;
            at += got.value();
        }
        if (part.end == text.size) {
            char beyond;
            Result<std::size_t> got = text.file->read_at(text.size, &beyond, 1);
            if (!got.ok() || got.value() != 0) return;
        }
        complete[k] = 1;
    });
    for (std::size_t k = 0; k < parts.size(); ++k)
        if (!complete[k]) files[parts[k].file].read = false;
    std::vector<CutTable> cuts(paths.size());
    struct Piece {
        std::size_t file, piece;
    };
    std::vector<Piece> pieces;
    for (std::size_t f = 0; f < paths.size(); ++f) {
        FileText& text = files[f];
        if (text.file) ignore_failure(text.file->close(), "the table was only read, and every byte of it is in hand");
        if (!text.read) continue;
        cuts[f] =
            cut_table(std::string_view(text.bytes.get(), text.size), 2 * std::size_t(workers.count()), kSmallestPiece);
        for (std::size_t k = 0; k < cuts[f].pieces.size(); ++k) pieces.push_back(Piece{f, k});
    }
    workers.share_out(pieces.size(), [&](std::size_t k) { read_piece(cuts[pieces[k].file], pieces[k].piece); });
    std::vector<std::optional<ReadTable>> tables(paths.size());
    for (std::size_t f = 0; f < paths.size(); ++f) {
        if (!files[f].read) continue;
        std::optional<std::vector<LoadedTable>> pieces = sound_pieces(cuts[f]);
        if (pieces) tables[f] = ReadTable{std::move(*pieces), files[f].written};
        files[f].bytes.reset();
    }
    return tables;
}

}  // namespace quarnel::table_tool
