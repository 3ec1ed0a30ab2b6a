#include "output/location_table.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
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
    const std::vector<Block>& blocks_;
    std::vector<std::string_view> labels_;
};

// More threads than this only wait for the disk.
constexpr unsigned kMaxWorkers = 4;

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

// The pieces rendered by worker threads, a few ahead of the one being
// written, and written in their order by the caller's thread. A piece waits
// in one of a ring of buffers, so that no more than the ring is held.
class PieceRing {
public:
    PieceRing(const LineRenderer& lines, std::size_t piece_blocks, unsigned workers)
        : lines_(lines),
          piece_blocks_(piece_blocks),
          pieces_((lines.block_count() + piece_blocks - 1) / piece_blocks),
          slots_(2 * std::size_t{workers}) {
        threads_.reserve(workers);
        try {
            for (unsigned k = 0; k < workers; ++k) threads_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // The threads that did start do the work.
        }
    }
    ~PieceRing() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    bool started() const { return !threads_.empty(); }

    Status write_all(Replacement& file) {
        for (std::size_t piece = 0; piece < pieces_; ++piece) {
            Slot& slot = slots_[piece % slots_.size()];
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return slot.ready || failure_; });
                if (failure_) std::rethrow_exception(failure_);
            }
            Status status = file.write(slot.text);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                slot.ready = false;
                ++written_;
                if (!status.ok()) stopped_ = true;
            }
            changed_.notify_all();
            if (!status.ok()) return status;
        }
        return Status::success();
    }

private:
    struct Slot {
        std::string text;
        bool ready = false;
    };

    void work() {
        for (;;) {
            std::size_t piece = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // A slot is free once the piece that last used it is written.
                changed_.wait(lock, [&] { return stopped_ || next_ >= pieces_ || next_ < written_ + slots_.size(); });
                if (stopped_ || next_ >= pieces_) return;
                piece = next_++;
            }
            Slot& slot = slots_[piece % slots_.size()];
            const std::size_t begin = piece * piece_blocks_;
            try {
                lines_.render(begin, std::min(begin + piece_blocks_, lines_.block_count()), slot.text);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex_);
                failure_ = std::current_exception();
                stopped_ = true;
                changed_.notify_all();
                return;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                slot.ready = true;
            }
            changed_.notify_all();
        }
    }

    const LineRenderer& lines_;
    const std::size_t piece_blocks_;
    const std::size_t pieces_;
    std::vector<Slot> slots_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 0;     // the next piece to render
    std::size_t written_ = 0;  // the pieces written so far
    bool stopped_ = false;
    std::exception_ptr failure_;  // what a worker threw
};

Status write_block_lines(Replacement& file, const LineRenderer& lines, TableWriting layout) {
    const std::size_t piece_blocks = std::max<std::size_t>(layout.piece_blocks, 1);
    const std::size_t pieces = (lines.block_count() + piece_blocks - 1) / piece_blocks;
    const auto workers = static_cast<unsigned>(std::min<std::size_t>({layout.workers, kMaxWorkers, pieces}));
    if (workers > 1) {
        PieceRing ring(lines, piece_blocks, workers);
        if (ring.started()) return ring.write_all(file);
    }
    return write_pieces_in_turn(file, lines, piece_blocks);
}

}  // namespace

Status write_location_table(Replacement& table_file, const BlockTable& table, std::string_view country_codes,
                            bool no_comment_line, TableWriting layout) {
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
