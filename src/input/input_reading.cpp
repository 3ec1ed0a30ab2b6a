#include "input/input_reading.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "input/file_pieces.h"

namespace quarnel {
namespace {

// How much of a file is looked at for its first line.
constexpr std::size_t kFirstLineLimit = 1 << 16;

// How one input file is converted when the workers are used.
enum class Plan : unsigned char {
    unmatched,  // its mask matched no file
    done,       // nothing to read, or it failed before its first line
    whole,      // converted whole by one worker
    pieces,     // converted in pieces by several workers
};

// A file read in pieces: the open file, its stamp, its pieces and what
// joining them found, whether their seams agreed, and how the file's closing
// went.
struct PiecedFile {
    OpenedInput opened;
    FileStamp stamp;
    std::unique_ptr<PieceLines> lines;  // what the pieces convert their lines with
    std::vector<FilePiece> pieces;
    FileTally tally;
    PieceSeams seams;
    bool unconverted = false;  // a piece was not converted
    Status closed;
    std::unique_ptr<Job> hashing;  // feeding the digest the pieces of the last round
};

// One input file. Kept small: a run may read many thousands of files.
struct Slot {
    explicit Slot(const TraceSink& console) : report(console) {}

    RecordedReport report;
    ConversionOutcome outcome;
    // Converted whole: the files from this one up to `batch_end` are
    // converted one after the other by one worker, into the `records` of
    // the first of them.
    std::size_t batch_end = 0;
    std::uint64_t size = 0;
    std::unique_ptr<ConvertedBlocks> records;
    std::unique_ptr<PiecedFile> pieced;  // read in pieces
    std::exception_ptr failure;          // what a worker or the hashing threw (out of memory)
    Plan plan = Plan::whole;
};

bool hashed(const Slot& slot) {
    return slot.plan == Plan::pieces && slot.pieced->opened.digest != nullptr;
}

// Waits for the hashing of the slot's pieces, keeping what it threw.
void wait_hashing(Slot& slot) {
    if (!slot.pieced || !slot.pieced->hashing) return;
    try {
        slot.pieced->hashing->wait();
    } catch (...) {
        if (!slot.failure) slot.failure = std::current_exception();
    }
    slot.pieced->hashing.reset();
}

class Checks final : public InputChecks {
public:
    // `kept` holds the bytes that the hashing still running feeds the digests
    // with; `releasing` releases the reading's other buffers.
    Checks(const std::vector<InputFile>& inputs, std::vector<Slot> slots, std::vector<ReadBuffer> kept,
           std::unique_ptr<Job> releasing, InputTotals told)
        : inputs_(inputs),
          kept_(std::move(kept)),
          releasing_(std::move(releasing)),
          slots_(std::move(slots)),
          totals_(told) {}
    ~Checks() override {
        for (Slot& slot : slots_) wait_hashing(slot);
    }

    bool may_succeed() const override {
        if (totals_.failed_inputs > 0) return false;
        std::int64_t blocks = totals_.blocks_found;
        for (const Slot& slot : slots_) {
            if (slot.plan == Plan::unmatched || slot.failure || slot.outcome.input_failed) return false;
            blocks += slot.plan == Plan::pieces ? slot.pieced->tally.records : slot.outcome.records;
        }
        return blocks > 0;
    }

    InputTotals finish(InputReport& report) override {
        for (std::size_t k = 0; k < slots_.size(); ++k) {
            Slot& slot = slots_[k];
            const InputFile& input = inputs_[k];
            if (slot.plan == Plan::unmatched) {
                report.no_matching_file(input.mask());
                ++totals_.failed_inputs;
                continue;
            }
            wait_hashing(slot);
            if (slot.failure) {
                slot.report.tell(report);
                std::rethrow_exception(slot.failure);
            }
            if (slot.plan == Plan::pieces) {
                slot.outcome = RegistryConverter::finish_input(slot.pieced->opened, slot.pieced->closed,
                                                               slot.pieced->tally, slot.report);
                ++totals_.read_in_pieces;
            }
            slot.report.tell(report);
            report.finished(input.name, slot.outcome);
            totals_.failed_inputs += slot.outcome.input_failed;
            totals_.blocks_found += slot.outcome.records;
            totals_.ipv6_blocks += slot.outcome.records6;
        }
        slots_.clear();
        return totals_;
    }

    bool ran_out_of_memory() override {
        for (Slot& slot : slots_) wait_hashing(slot);
        // finish() rethrows the failure of the first file that has one.
        for (const Slot& slot : slots_) {
            if (!slot.failure) continue;
            try {
                std::rethrow_exception(slot.failure);
            } catch (const std::bad_alloc&) {
                return true;
            } catch (...) {
                return false;
            }
        }
        return false;
    }

private:
    const std::vector<InputFile>& inputs_;
    std::vector<ReadBuffer> kept_;
    std::unique_ptr<Job> releasing_;
    std::vector<Slot> slots_;
    InputTotals totals_;
};

// An empty set of blocks, that keeps IPv6 blocks or not.
std::unique_ptr<ConvertedBlocks> new_blocks(bool keep_ipv6) {
    auto blocks = std::make_unique<ConvertedBlocks>();
    blocks->keep_ipv6(keep_ipv6);
    return blocks;
}

// One file after the other, each told on the console as it is read.
InputsRead read_one_by_one(Platform& platform, Workers& workers, const std::vector<InputFile>& inputs,
                           const ChecksumFiles& checksums, InputReport& report, const ReadingLimits& limits,
                           std::string_view location_table) {
    const bool keep_ipv6 = limits.keep_ipv6;
    InputsRead read;
    InputTotals totals;
    // One set for all files, each file's blocks after those of the file
    // before: many small files take no more than their blocks.
    read.blocks.push_back(new_blocks(keep_ipv6));
    for (const InputFile& input : inputs) {
        if (input.name.empty()) {
            report.no_matching_file(input.mask());
            ++totals.failed_inputs;
            continue;
        }
        RegistryConverter converter(platform, *read.blocks.back(), &checksums);
        converter.set_location_table(location_table);
        converter.set_ipv6_location_table(limits.ipv6_location_table);
        // On one processor a digest beside the reading would only take turns with it.
        if (workers.count() > 1) converter.hash_beside(workers);
        const ConversionOutcome outcome = converter.convert_registry_file(input.directory(), input.name, report);
        report.finished(input.name, outcome);
        totals.failed_inputs += outcome.input_failed;
        totals.blocks_found += outcome.records;
        totals.ipv6_blocks += outcome.records6;
    }
    read.checks = std::make_unique<Checks>(inputs, std::vector<Slot>(), std::vector<ReadBuffer>(), nullptr, totals);
    return read;
}

// One piece of work for a worker: a whole file, or one piece of a file.
struct Task {
    static constexpr std::size_t kWhole = static_cast<std::size_t>(-1);
    std::size_t slot;
    std::size_t piece;
    std::size_t held;  // the piece's buffer among those of its round, kept for its digest
};

// Buffers for the pieces whose bytes are not kept: each task takes one that
// no other task holds, or one of its own when all are taken.
class BufferPool {
public:
    BufferPool(std::size_t count, std::size_t size)
        : buffers_(count), taken_(std::make_unique<std::atomic<bool>[]>(count)) {
        // Taken here, before the workers set to work: memory taken by several
        // threads at once costs them more.
        for (ReadBuffer& buffer : buffers_) buffer.make_room(size);
    }
    // Calls `use` with a buffer.
    template <typename Use>
    void with_buffer(Use&& use) {
        for (std::size_t k = 0; k < buffers_.size(); ++k) {
            if (taken_[k].exchange(true, std::memory_order_acquire)) continue;
            struct Release {
                std::atomic<bool>& flag;
                ~Release() { flag.store(false, std::memory_order_release); }
            } release{taken_[k]};
            use(buffers_[k]);
            return;
        }
        ReadBuffer own;
        use(own);
    }

private:
    std::vector<ReadBuffer> buffers_;
    std::unique_ptr<std::atomic<bool>[]> taken_;
};

class ParallelReading {
public:
    ParallelReading(Platform& platform, Workers& workers, const std::vector<InputFile>& inputs,
                    const ChecksumFiles& checksums, const TraceSink& console, const ReadingLimits& limits,
                    std::string_view location_table)
        : platform_(platform),
          workers_(workers),
          inputs_(inputs),
          checksums_(checksums),
          console_(console),
          limits_(limits),
          location_table_(location_table) {}
    // A reading that ends in what the caller's thread threw (out of memory)
    // waits for the hashing still running on its buffers before they go.
    ~ParallelReading() {
        for (Slot& slot : slots_) wait_hashing(slot);
    }

    InputsRead read() {
        plan_inputs();
        plan_rounds();
        make_pool();
        BufferPool& pool = *pool_;
        for (std::size_t r = 0; r < rounds_.size(); ++r) {
            std::vector<ReadBuffer>& held = held_[r % 2];
            make_room(rounds_[r], held);
            reserve_blocks(rounds_[r]);
            convert_round(rounds_[r], pool, held);
            check_seams(rounds_[r], held);
            hash_round(r);
        }
        finish_pieces();
        read_again();
        return handed_over();
    }

private:
    void plan_inputs();
    void plan_input(const InputFile& input, Slot& slot);
    void plan_rounds();
    void plan_batches();
    void make_pool();
    void make_room(const std::vector<Task>& round, std::vector<ReadBuffer>& held) const;
    void reserve_blocks(const std::vector<Task>& round);
    void convert_round(const std::vector<Task>& round, BufferPool& pool, std::vector<ReadBuffer>& held);
    void check_seams(const std::vector<Task>& round, std::vector<ReadBuffer>& held);
    void hash_round(std::size_t r);
    void finish_pieces();
    void read_again();
    void convert_whole(std::size_t k, ConvertedBlocks& records);
    InputsRead handed_over();

    Platform& platform_;
    Workers& workers_;
    const std::vector<InputFile>& inputs_;
    const ChecksumFiles& checksums_;
    const TraceSink& console_;
    const ReadingLimits& limits_;
    std::string_view location_table_;
    std::vector<Slot> slots_;
    std::uint64_t piece_size_ = 0;
    std::vector<std::vector<Task>> rounds_;
    std::unique_ptr<BufferPool> pool_;
    std::vector<ReadBuffer> held_[2];  // the pieces' bytes of this round and the one before
    std::int64_t read_again_ = 0;
};

// Opens each input on the run's thread and decides how it is converted.
void ParallelReading::plan_inputs() {
    slots_.reserve(inputs_.size());
    for (const InputFile& input : inputs_) {
        slots_.emplace_back(console_);
        plan_input(input, slots_.back());
    }
}

// Files large enough, whose first line that counts is of a format that
// pieces convert, are read in pieces, unless a trace follows the lines: the
// pieces do not trace them.
void ParallelReading::plan_input(const InputFile& input, Slot& slot) {
    if (input.name.empty()) {
        slot.plan = Plan::unmatched;
        return;
    }
    if (slot.report.on()) return;
    ConvertedBlocks none;  // opening gives no block
    RegistryConverter converter(platform_, none, &checksums_);
    converter.set_location_table(location_table_);
    converter.set_ipv6_location_table(limits_.ipv6_location_table);
    auto pieced = std::make_unique<PiecedFile>();
    if (!converter.open_input(input.directory(), input.name, slot.report, pieced->opened, slot.outcome)) {
        slot.plan = Plan::done;
        return;
    }
    Result<FileStamp> stamp = pieced->opened.file->stamp();
    if (stamp.ok()) slot.size = stamp.value().size;
    if (stamp.ok() && stamp.value().size >= limits_.piece_file_size) {
        std::string first(kFirstLineLimit, '\0');
        Result<std::size_t> got = pieced->opened.file->read_at(0, first.data(), first.size());
        pieced->lines = std::make_unique<PieceLines>();
        if (got.ok() && pieced->lines->start(platform_, input.directory(), input.name,
                                             std::string_view(first.data(), got.value()))) {
            slot.plan = Plan::pieces;
            pieced->stamp = stamp.value();
            slot.report.format_found(pieced->lines->format_note());
            slot.pieced = std::move(pieced);
            return;
        }
    }
    // Converted whole: opened again on the worker, told from the start.
    slot.outcome = ConversionOutcome{};
    slot.report.clear();
}

// Where each round begins among pieces of `sizes` bytes, taken in order:
// filled from the end, each round as full as `limit` allows and the last
// as full as `last_limit` does, so that the digests still running when the
// last pieces are converted have the most left to do beside the run's next
// steps; the first `first_most` pieces (no more than `limit` allows) a
// round of their own, so that the digests start as early as they can.
std::vector<std::size_t> round_starts(const std::vector<std::uint64_t>& sizes, std::uint64_t limit,
                                      std::uint64_t last_limit, std::size_t first_most) {
    std::vector<std::size_t> starts;  // from the last round back
    std::uint64_t round_bytes = 0;
    for (std::size_t k = sizes.size(); k-- > 0;) {
        if (round_bytes > 0 && round_bytes + sizes[k] > (starts.empty() ? last_limit : limit)) {
            starts.push_back(k + 1);
            round_bytes = 0;
        }
        round_bytes += sizes[k];
    }
    const std::size_t first_end = starts.empty() ? sizes.size() : starts.back();
    std::size_t first_count = 1;
    for (std::uint64_t bytes = sizes.empty() ? 0 : sizes[0];
         first_count < first_most && first_count < sizes.size() && bytes + sizes[first_count] <= limit; ++first_count)
        bytes += sizes[first_count];
    if (first_end > first_count) starts.push_back(first_count);
    starts.push_back(0);
    std::reverse(starts.begin(), starts.end());
    return starts;
}

// The whole files first, then the pieces in rounds. The pieces whose bytes
// wait for their digests go into rounds by where they stand in their files,
// no more bytes of them in a round than the limit allows: the digests of
// all files go on side by side from their first bytes, the small files end
// early, and the last rounds hold the largest file alone, whose digest
// takes longest. The other pieces are shared out evenly among the rounds.
void ParallelReading::plan_rounds() {
    std::uint64_t pieced_size = 0;
    for (const Slot& slot : slots_)
        if (slot.plan == Plan::pieces) pieced_size += slot.size;
    // Enough pieces for every worker to take several, so that they end
    // together; not so small that the pieces' ends cost much.
    piece_size_ = std::clamp<std::uint64_t>(pieced_size / (workers_.count() * 4), limits_.min_piece, limits_.max_piece);
    struct Held {
        std::int64_t order;  // where the piece's digest stands in the file's own order, ahead for the largest file
        std::size_t slot;
        std::size_t piece;
    };
    std::size_t largest = slots_.size();
    for (std::size_t s = 0; s < slots_.size(); ++s) {
        Slot& slot = slots_[s];
        if (slot.plan != Plan::pieces) continue;
        slot.pieced->pieces = plan_pieces(slot.size, piece_size_);
        for (FilePiece& piece : slot.pieced->pieces) piece.blocks.keep_ipv6(limits_.keep_ipv6);
        if (!hashed(slot)) continue;
        if (largest == slots_.size() || slot.size > slots_[largest].size) largest = s;
    }
    // The largest file's digest takes longest: its first pieces come before
    // the others', so that it starts at once and has several pieces in each
    // of the first rounds.
    const auto lead = static_cast<std::int64_t>(piece_size_ * workers_.count());
    std::vector<Held> held;
    for (std::size_t s = 0; s < slots_.size(); ++s) {
        const Slot& slot = slots_[s];
        if (!hashed(slot)) continue;
        for (std::size_t p = 0; p < slot.pieced->pieces.size(); ++p)
            held.push_back(
                Held{static_cast<std::int64_t>(slot.pieced->pieces[p].begin) - (s == largest ? lead : 0), s, p});
    }
    std::stable_sort(held.begin(), held.end(), [](const Held& a, const Held& b) { return a.order < b.order; });
    std::vector<std::uint64_t> sizes;
    std::uint64_t hashed_size = 0;
    for (const Held& h : held) {
        const FilePiece& piece = slots_[h.slot].pieced->pieces[h.piece];
        sizes.push_back(piece.end - piece.begin);
        hashed_size += sizes.back();
    }
    const std::uint64_t limit =
        std::min(limits_.held_for_digests, std::max(piece_size_, hashed_size / limits_.round_share));
    const std::uint64_t last_limit =
        std::min(limits_.held_in_last_round, std::max(limit, hashed_size / limits_.last_round_share));
    const std::vector<std::size_t> starts = round_starts(sizes, limit, last_limit, workers_.count());
    rounds_.assign(starts.size(), {});
    plan_batches();
    for (std::size_t r = 0; r < starts.size(); ++r) {
        const std::size_t end = r + 1 < starts.size() ? starts[r + 1] : held.size();
        for (std::size_t k = starts[r]; k < end; ++k)
            rounds_[r].push_back(Task{held[k].slot, held[k].piece, k - starts[r]});
    }
    const std::size_t count = rounds_.size();
    for (std::size_t s = 0; s < slots_.size(); ++s) {
        const Slot& slot = slots_[s];
        if (slot.plan != Plan::pieces || hashed(slot)) continue;
        const std::size_t n = slot.pieced->pieces.size();
        for (std::size_t r = 0; r < count; ++r)
            for (std::size_t p = n * r / count; p < n * (r + 1) / count; ++p) rounds_[r].push_back(Task{s, p, 0});
    }
}

// The files converted whole, in sets of files next to one another in the
// order of the inputs, each set converted by one worker into blocks of its
// own: enough sets for every worker to take several, none of more bytes
// than a piece (but for a larger file alone), so that many small files
// cost little more than their blocks.
void ParallelReading::plan_batches() {
    std::size_t whole = 0;
    for (const Slot& slot : slots_) whole += slot.plan == Plan::whole;
    const std::size_t most_files = std::max<std::size_t>(1, whole / (std::size_t{workers_.count()} * 4));
    for (std::size_t first = 0; first < slots_.size();) {
        if (slots_[first].plan != Plan::whole) {
            ++first;
            continue;
        }
        std::size_t end = first + 1;
        std::size_t files = 1;
        std::uint64_t bytes = slots_[first].size;
        // Files that give no blocks may stand between; a file read in pieces ends the set.
        for (; end < slots_.size() && files < most_files && slots_[end].plan != Plan::pieces; ++end) {
            if (slots_[end].plan != Plan::whole) continue;
            if (bytes + slots_[end].size > piece_size_) break;
            bytes += slots_[end].size;
            ++files;
        }
        slots_[first].batch_end = end;
        slots_[first].records = new_blocks(limits_.keep_ipv6);
        rounds_[0].push_back(Task{first, Task::kWhole, 0});
        first = end;
    }
}

// Buffers for the pieces whose bytes are not kept, as many as can be used
// at once and each as large as the largest of those pieces needs.
void ParallelReading::make_pool() {
    std::size_t count = 0;
    std::size_t size = 0;
    for (const Slot& slot : slots_) {
        if (slot.plan != Plan::pieces || hashed(slot)) continue;
        count += slot.pieced->pieces.size();
        for (const FilePiece& piece : slot.pieced->pieces) size = std::max(size, piece_buffer_size(piece, slot.size));
    }
    pool_ = std::make_unique<BufferPool>(std::min<std::size_t>(count, workers_.count()), size);
}

// Buffers for the pieces of `round` whose bytes are kept, each as large as
// its piece needs, taken here before the workers set to work: memory taken
// by several threads at once costs them more.
void ParallelReading::make_room(const std::vector<Task>& round, std::vector<ReadBuffer>& held) const {
    std::size_t count = 0;
    for (const Task& task : round)
        if (task.piece != Task::kWhole && hashed(slots_[task.slot])) count = std::max(count, task.held + 1);
    held.resize(count);
    for (const Task& task : round) {
        if (task.piece == Task::kWhole || !hashed(slots_[task.slot])) continue;
        const Slot& slot = slots_[task.slot];
        held[task.held].make_room(piece_buffer_size(slot.pieced->pieces[task.piece], slot.size));
    }
}

// Room for the blocks of the pieces of `round`, a block on every shortest
// line of the file's format, taken here before the workers set to work:
// memory taken by several threads at once costs them more. Each piece
// gives back what its blocks do not need.
void ParallelReading::reserve_blocks(const std::vector<Task>& round) {
    for (const Task& task : round) {
        if (task.piece == Task::kWhole) continue;
        Slot& slot = slots_[task.slot];
        FilePiece& piece = slot.pieced->pieces[task.piece];
        piece.blocks.reserve(static_cast<std::size_t>(piece.end - piece.begin) / slot.pieced->lines->block_bytes() +
                             16);
    }
}

void ParallelReading::convert_round(const std::vector<Task>& round, BufferPool& pool, std::vector<ReadBuffer>& held) {
    std::vector<std::exception_ptr> failures(round.size());
    auto convert = [&](std::size_t t) {
        const Task& task = round[t];
        Slot& slot = slots_[task.slot];
        try {
            if (task.piece == Task::kWhole) {
                // What a file's work throws is its own; the set ends there.
                for (std::size_t k = task.slot; k < slot.batch_end; ++k) {
                    if (slots_[k].plan != Plan::whole) continue;
                    try {
                        convert_whole(k, *slot.records);
                    } catch (...) {
                        slots_[k].failure = std::current_exception();
                        return;
                    }
                }
                return;
            }
            FilePiece& piece = slot.pieced->pieces[task.piece];
            if (hashed(slot)) {
                convert_piece(*slot.pieced->opened.file, slot.size, *slot.pieced->lines, piece, held[task.held]);
                return;
            }
            pool.with_buffer([&](ReadBuffer& buffer) {
                convert_piece(*slot.pieced->opened.file, slot.size, *slot.pieced->lines, piece, buffer);
            });
        } catch (...) {
            failures[t] = std::current_exception();
        }
    };
    // While digests go on beside, as many workers fewer convert, so that
    // each digest keeps a processor; each takes the next task in turn.
    std::size_t hashing = 0;
    for (const Slot& slot : slots_) hashing += slot.pieced && slot.pieced->hashing != nullptr;
    const std::size_t lanes = workers_.count() > hashing + 1 ? workers_.count() - hashing : 1;
    if (hashing == 0 || lanes >= round.size()) {
        workers_.share_out(round.size(), convert);
    } else {
        std::atomic<std::size_t> next{0};
        workers_.share_out(lanes, [&](std::size_t) {
            for (std::size_t t; (t = next.fetch_add(1, std::memory_order_relaxed)) < round.size();) convert(t);
        });
    }
    // The first failure of each file in its order is kept, whatever the order of the tasks.
    for (std::size_t t = 0; t < round.size(); ++t) {
        Slot& slot = slots_[round[t].slot];
        if (failures[t] && !slot.failure) slot.failure = failures[t];
        // Given back here, one after the other: the workers would stop one another.
        if (round[t].piece != Task::kWhole) slot.pieced->pieces[round[t].piece].blocks.shrink_to_fit();
    }
}

// The seams of the pieces whose bytes are kept, in file order.
void ParallelReading::check_seams(const std::vector<Task>& round, std::vector<ReadBuffer>& held) {
    for (const Task& task : round) {
        if (task.piece == Task::kWhole) continue;
        Slot& slot = slots_[task.slot];
        if (!hashed(slot)) continue;
        const FilePiece& piece = slot.pieced->pieces[task.piece];
        if (!piece.converted) slot.pieced->unconverted = true;  // the file is read line by line
        if (!slot.pieced->unconverted) slot.pieced->seams.add(piece, piece_bytes(piece, held[task.held]));
    }
}

// Feeds each hashed file's digest with the pieces of round `r` of it, in
// file order, beside the next round's conversion when a thread can be had.
// Each file's digest of the round before is waited for first, as the next
// round's pieces go into its buffers; but the last round's digests go on
// from the round before's without waiting here, so that the run's next steps
// begin at once, and the buffers of the round before go once those digests
// are past them.
void ParallelReading::hash_round(std::size_t r) {
    const std::vector<Task>& round = rounds_[r];
    std::vector<ReadBuffer>& held = held_[r % 2];
    const bool last = r + 1 == rounds_.size();
    std::shared_ptr<std::vector<ReadBuffer>> before;
    if (last) before = std::make_shared<std::vector<ReadBuffer>>(std::move(held_[1 - r % 2]));
    for (std::size_t s = 0; s < slots_.size(); ++s) {
        Slot& slot = slots_[s];
        std::vector<std::pair<const FilePiece*, ReadBuffer*>> fed;
        if (hashed(slot) && !slot.failure)
            for (const Task& task : round)
                if (task.slot == s && task.piece != Task::kWhole)
                    fed.emplace_back(&slot.pieced->pieces[task.piece], &held[task.held]);
        std::shared_ptr<Job> earlier;
        if (last && !fed.empty() && slot.pieced->hashing) earlier = std::move(slot.pieced->hashing);
        wait_hashing(slot);
        if (slot.failure || fed.empty()) continue;
        auto hash = [&slot, fed = std::move(fed), earlier, before]() mutable {
            if (earlier) earlier->wait();
            earlier.reset();
            before.reset();
            for (const auto& [piece, buffer] : fed)
                if (piece->converted) slot.pieced->opened.digest->update(piece_bytes(*piece, *buffer));
        };
        slot.pieced->hashing = workers_.start(hash);
        if (slot.pieced->hashing) continue;
        try {
            hash();
        } catch (...) {
            slot.failure = std::current_exception();
        }
    }
}

// Joins each pieced file's pieces and closes the file: every byte is read.
// Blocks from bytes that may have changed while they were read go.
void ParallelReading::finish_pieces() {
    for (Slot& slot : slots_) {
        if (slot.plan != Plan::pieces) continue;
        const bool joined = join_pieces(slot.pieced->pieces, slot.pieced->tally);
        Result<FileStamp> stamp = slot.pieced->opened.file->stamp();
        const bool unchanged = stamp.ok() && stamp.value() == slot.pieced->stamp;
        slot.pieced->closed = slot.pieced->opened.file->close();
        if (joined && unchanged && slot.pieced->seams.consistent()) continue;
        wait_hashing(slot);
        slot.plan = Plan::whole;
        slot.outcome.input_failed = true;  // read line by line below, on its own
        slot.batch_end = static_cast<std::size_t>(&slot - slots_.data()) + 1;
        slot.pieced.reset();
    }
}

// Files converted again one after the other, now that no other file is open:
// a file that failed on a worker gets a second try here, and a file that its
// pieces could not convert is read line by line. A file that failed is read
// again with the others converted into its set, as they were. Only the files
// before the first set whose work threw: the reading ends there.
void ParallelReading::read_again() {
    for (std::size_t first = 0; first < slots_.size(); ++first) {
        if (slots_[first].plan != Plan::whole) {
            if (slots_[first].failure) return;
            continue;
        }
        const std::size_t end = slots_[first].batch_end;
        bool failed = false;
        for (std::size_t k = first; k < end; ++k) {
            if (slots_[k].failure) return;
            failed = failed || (slots_[k].plan == Plan::whole && slots_[k].outcome.input_failed);
        }
        if (failed) {
            slots_[first].records = new_blocks(limits_.keep_ipv6);
            for (std::size_t k = first; k < end; ++k) {
                Slot& slot = slots_[k];
                if (slot.plan != Plan::whole) continue;
                read_again_ += slot.outcome.input_failed;
                slot.report.clear();
                convert_whole(k, *slots_[first].records);
            }
        }
        first = end - 1;
    }
}

// Converts the file of slot `k` line by line, into `records`.
void ParallelReading::convert_whole(std::size_t k, ConvertedBlocks& records) {
    RegistryConverter converter(platform_, records, &checksums_);
    converter.set_location_table(location_table_);
    converter.set_ipv6_location_table(limits_.ipv6_location_table);
    converter.hash_beside(workers_);
    slots_[k].outcome = converter.convert_registry_file(inputs_[k].directory(), inputs_[k].name, slots_[k].report);
}

InputsRead ParallelReading::handed_over() {
    InputsRead read;
    for (Slot& slot : slots_) {
        if (slot.plan == Plan::pieces) {
            for (FilePiece& piece : slot.pieced->pieces)
                read.blocks.push_back(std::make_unique<ConvertedBlocks>(std::move(piece.blocks)));
        } else if (slot.records) {
            read.blocks.push_back(std::move(slot.records));  // the set of the files converted with it
        }
    }
    InputTotals totals;
    totals.read_again = read_again_;
    // The last rounds' pieces may still be hashed; the other buffers are
    // released beside the caller, who goes on meanwhile.
    const std::size_t last = (rounds_.size() - 1) % 2;
    struct Spent {
        std::unique_ptr<BufferPool> pool;
        std::vector<ReadBuffer> held;
    };
    auto spent = std::make_shared<Spent>(Spent{std::move(pool_), std::move(held_[1 - last])});
    std::unique_ptr<Job> releasing = workers_.start([spent] {
        spent->pool.reset();
        std::vector<ReadBuffer>().swap(spent->held);
    });
    read.checks =
        std::make_unique<Checks>(inputs_, std::move(slots_), std::move(held_[last]), std::move(releasing), totals);
    return read;
}

}  // namespace

bool reads_one_by_one(const Workers& workers, const InputReport& report) {
    // The window title follows the reading line by line: one file at a time.
    return workers.count() <= 1 || report.wants_progress();
}

InputsRead read_inputs(Platform& platform, Workers& workers, const std::vector<InputFile>& inputs, InputReport& report,
                       const ReadingLimits& limits, std::string_view location_table) {
    // Each directory's checksum files are listed once, before any file is read.
    ChecksumFiles checksums;
    for (const InputFile& input : inputs)
        if (!input.name.empty()) checksums.list(platform, input.directory());
    if (reads_one_by_one(workers, report))
        return read_one_by_one(platform, workers, inputs, checksums, report, limits, location_table);
    return ParallelReading(platform, workers, inputs, checksums, report, limits, location_table).read();
}

}  // namespace quarnel
