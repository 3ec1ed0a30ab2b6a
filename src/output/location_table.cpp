#include "output/location_table.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "input/dotted_quad.h"

namespace quarnel {
namespace {

// The longest line of a block with a label of `label_size` bytes, with the
// CR LF before it.
constexpr std::size_t longest_line(std::size_t label_size) {
    return 2 + 16 + 16 + label_size;
}

class LineRenderer {
public:
    // The labels as the table shows them: up to a "|" a label may hold.
    explicit LineRenderer(const BlockTable& table) : blocks_(table.blocks) {
        for (std::uint32_t id = 0; id < table.labels.size(); ++id) {
            std::string_view name = table.labels.name(id);
            labels_.push_back(name.substr(0, name.find('|')));
        }
    }

    std::size_t block_count() const { return blocks_.size(); }

    // The lines of the blocks [begin, end) in `text`, each after a CR LF but
    // the table's first.
    void render(std::size_t begin, std::size_t end, std::string& text) const {
        // Sized for the longest lines first, then cut to what was written.
        std::size_t room = 0;
        for (std::size_t k = begin; k < end; ++k) room += longest_line(labels_[blocks_[k].label].size());
        text.resize(room);
        char* out = text.data();
        for (std::size_t k = begin; k < end; ++k) {
            const Block& block = blocks_[k];
            if (k > 0) {
                *out++ = '\r';
                *out++ = '\n';
            }
            out = write_dotted(out, block.start);
            *out++ = '|';
            out = write_dotted(out, block.end);
            *out++ = '|';
            const std::string_view label = labels_[block.label];
            if (!label.empty()) std::memcpy(out, label.data(), label.size());
            out += label.size();
        }
        text.resize(static_cast<std::size_t>(out - text.data()));
    }

private:
    const FreshArray<Block>& blocks_;
    std::vector<std::string_view> labels_;
};

// More renderers than this only wait for the disk.
constexpr std::size_t kMaxRenderers = 4;

// The pieces rendered one after the other and written as each is done.
Status write_pieces_in_turn(Replacement& file, const LineRenderer& lines, std::size_t piece_blocks) {
    std::string text;
    for (std::size_t begin = 0; begin < lines.block_count(); begin += piece_blocks) {
        lines.render(begin, std::min(begin + piece_blocks, lines.block_count()), text);
        Status status = file.write(text);
        if (!status.ok()) return status;
    }
    return Status::success();
}

// The pieces rendered on the workers a round of `renderers` pieces at a
// time, each round while the one before it is written, in the pieces'
// order, by one more task of the round. Two rounds' buffers are held.
Status write_pieces_ahead(Replacement& file, const LineRenderer& lines, std::size_t piece_blocks, Workers& workers,
                          std::size_t renderers) {
    const std::size_t pieces = (lines.block_count() + piece_blocks - 1) / piece_blocks;
    std::vector<std::string> texts(2 * renderers);  // piece p in texts[p % texts.size()]
    Status status;
    for (std::size_t begin = 0; begin < pieces + renderers && status.ok(); begin += renderers) {
        // This round renders [begin, end) and writes [written, ready).
        const std::size_t end = std::min(begin + renderers, pieces);
        const std::size_t written = begin - std::min(begin, renderers);
        const std::size_t ready = std::min(begin, pieces);
        const std::size_t writers = written < ready ? 1 : 0;
        workers.share_out(writers + (begin < end ? end - begin : 0), [&](std::size_t task) {
            if (task < writers) {
                for (std::size_t piece = written; piece < ready && status.ok(); ++piece)
                    status = file.write(texts[piece % texts.size()]);
                return;
            }
            const std::size_t piece = begin + task - writers;
            const std::size_t first = piece * piece_blocks;
            lines.render(first, std::min(first + piece_blocks, lines.block_count()), texts[piece % texts.size()]);
        });
    }
    return status;
}

Status write_block_lines(Replacement& file, const LineRenderer& lines, const TableWriting& layout) {
    const std::size_t piece_blocks = std::max<std::size_t>(layout.piece_blocks, 1);
    const std::size_t pieces = (lines.block_count() + piece_blocks - 1) / piece_blocks;
    const std::size_t renderers = std::min<std::size_t>({layout.workers.count() - 1, kMaxRenderers, pieces});
    if (renderers < 1 || pieces < 2) return write_pieces_in_turn(file, lines, piece_blocks);
    return write_pieces_ahead(file, lines, piece_blocks, layout.workers, renderers);
}

}  // namespace

Status write_location_table(Replacement& table_file, const BlockTable& table, std::string_view country_codes,
                            bool no_comment_line, const TableWriting& layout) {
    Status status;
    if (!no_comment_line) {
        std::string comment = "# ";
        comment += country_codes;
        comment += "\r\n";
        status = table_file.write(comment);
    }
    if (status.ok()) status = write_block_lines(table_file, LineRenderer(table), layout);
    return status;
}

}  // namespace quarnel
