#include "input/input_reading.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "input/input_report.h"
#include "input/file_pieces.h"
#include "table/work_sharing.h"

namespace quarnel {
namespace {

// More threads than this gain little.
constexpr unsigned kMaxWorkers = 16;
// Files from this size on are worth reading in pieces.
constexpr std::uint64_t kPieceFileSize = 256 << 10;
constexpr std::uint64_t kMinPiece = 256 << 10;
constexpr std::uint64_t kMaxPiece = 1 << 20;
// How much of a file is looked at for its first line.
constexpr std::size_t kFirstLineLimit = 1 << 16;

// A report that keeps what a conversion told, to be told again in order.
class HeldReport final : public ConversionReport {
public:
    explicit HeldReport(const Console& console) : console_(console) {}

    void started(std::string_view name) override { events_.push_back({Event::started, std::string(name)}); }
    void format_found(std::string_view note) override { events_.push_back({Event::format, std::string(note)}); }
    bool wants_progress() const override { return false; }
    void progress(std::string_view, std::int64_t) override {}
    bool on() const override { return console_.on(); }
    void trace(std::string_view text) override { events_.push_back({Event::trace, std::string(text)}); }
    std::string outside(std::string_view text) const override { return console_.outside(text); }

    void tell(ConversionReport& report) const {
        for (const Event& event : events_) {
            switch (event.kind) {
                case Event::started:
                    report.started(event.text);
                    break;
                case Event::format:
                    report.format_found(event.text);
                    break;
                case Event::trace:
                    report.trace(event.text);
                    break;
            }
        }
    }

private:
    struct Event {
        enum Kind { started, format, trace } kind;
        std::string text;
    };
    const Console& console_;
    std::vector<Event> events_;
};

// How one input file is converted when the workers are used.
enum class Plan {
    done,    // nothing to read, or it failed before its first line
    whole,   // converted whole by one worker
    pieces,  // converted in pieces by several workers
};

struct Converted {
    Plan plan = Plan::whole;
    std::unique_ptr<ConvertedBlocks> records = std::make_unique<ConvertedBlocks>();
    std::unique_ptr<HeldReport> report;
    ConversionOutcome outcome;
    // Read in pieces: the open file, its stamp, its pieces, whether its
    // bytes could all be hashed (when a checksum file checks it), whether it
    // stayed as it was while it was read, and how its closing went.
    OpenedInput opened;
    std::uint64_t size = 0;
    FileStamp stamp;
    std::unique_ptr<PieceLines> lines;  // what the pieces convert their lines with
    std::vector<FilePiece> pieces;
    bool joined = false;  // the pieces were converted and joined into `tally`
    FileTally tally;
    std::thread hasher;  // hashing the file beside the workers, when it could start
    bool hashed = true;
    bool unchanged = false;
    Status closed;
    std::exception_ptr failure;       // what a worker threw (out of memory)
    std::exception_ptr hash_failure;  // what the hasher threw
};

// Waits for the hashers on leaving, whichever way.
class Hashers {
public:
    explicit Hashers(std::vector<Converted>& converted) : converted_(converted) {}
    ~Hashers() { join(); }
    Hashers(const Hashers&) = delete;
    Hashers& operator=(const Hashers&) = delete;
    bool running() const {
        return std::any_of(converted_.begin(), converted_.end(),
                           [](const Converted& c) { return c.hasher.joinable(); });
    }
    void join() {
        for (Converted& slot : converted_)
            if (slot.hasher.joinable()) slot.hasher.join();
    }

private:
    std::vector<Converted>& converted_;
};

// One piece of work for a worker: a whole file, one piece of a file, or
// the hashing of a file read in pieces.
struct Task {
    static constexpr int kWhole = -1;
    static constexpr int kHash = -2;
    std::size_t input;
    int piece;
};

// The file's line when its mask matched no file: an input that failed.
void no_matching_file(Console& console, const InputFile& input) {
    console.piece(" + " + console.outside(input.mask));
    console.input_error(input.mask, "No matching file");
}

// Opens the input on the run's thread and decides how it is converted.
// Files large enough, whose first line that counts is of a format that
// pieces convert, are read in pieces when no trace wants to follow their
// lines.
void plan_input(Platform& platform, const Console& console, const InputFile& input, Converted& slot) {
    slot.report = std::make_unique<HeldReport>(console);
    if (console.on()) return;
    RegistryConverter converter(platform, *slot.records);
    if (!converter.open_input(input.directory, input.name, *slot.report, slot.opened, slot.outcome)) {
        slot.plan = Plan::done;
        return;
    }
    Result<FileStamp> stamp = slot.opened.file->stamp();
    if (stamp.ok() && stamp.value().size >= kPieceFileSize) {
        std::string first(kFirstLineLimit, '\0');
        Result<std::size_t> got = slot.opened.file->read_at(0, first.data(), first.size());
        slot.lines = std::make_unique<PieceLines>();
        if (got.ok() &&
            slot.lines->start(platform, input.directory, input.name, std::string_view(first.data(), got.value()))) {
            slot.plan = Plan::pieces;
            slot.stamp = stamp.value();
            slot.size = slot.stamp.size;
            slot.report->format_found(slot.lines->format_note());
            return;
        }
        slot.lines.reset();
    }
    // Converted whole: opened again on the worker, told from the start.
    slot.opened = OpenedInput{};
    slot.outcome = ConversionOutcome{};
    slot.report = std::make_unique<HeldReport>(console);
}

}  // namespace

InputTotals read_inputs(Platform& platform, Console& console, const std::vector<InputFile>& inputs, RecordParts& parts,
                        const WhileHashing& while_hashing) {
    InputTotals totals;
    InputReport report(platform, console);
    auto count = [&](const InputFile& input, const ConversionOutcome& outcome) {
        report.finished(input.name, outcome);
        totals.failed_inputs += outcome.input_failed;
        totals.blocks_found += outcome.records;
    };
    // Converted one after the other, telling the console as it goes.
    auto convert_here = [&](const InputFile& input) {
        parts.push_back(std::make_unique<ConvertedBlocks>());
        RegistryConverter converter(platform, *parts.back());
        count(input, converter.convert_registry_file(input.directory, input.name, report));
    };

    const unsigned workers = std::min(platform.processors(), kMaxWorkers);
    // The window title follows the reading line by line: one file at a time.
    if (workers <= 1 || report.wants_progress()) {
        for (const InputFile& input : inputs) {
            if (input.name.empty()) {
                no_matching_file(console, input);
                ++totals.failed_inputs;
                continue;
            }
            convert_here(input);
        }
        return totals;
    }

    // The threads start while this one plans their work.
    prepare_threads(workers - 1);
    std::vector<Converted> converted(inputs.size());
    Hashers hashers(converted);
    std::uint64_t pieced_size = 0;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        if (inputs[k].name.empty()) continue;
        plan_input(platform, console, inputs[k], converted[k]);
        if (converted[k].plan == Plan::pieces) pieced_size += converted[k].size;
    }
    // Enough pieces for every worker to take several, so that they end
    // together; not so small that the pieces' ends cost much.
    const std::uint64_t piece_size = std::clamp<std::uint64_t>(pieced_size / (workers * 4), kMinPiece, kMaxPiece);
    std::vector<Task> tasks;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        Converted& slot = converted[k];
        if (slot.plan != Plan::pieces) continue;
        slot.pieces = plan_pieces(slot.size, piece_size);
        if (slot.opened.digest == nullptr) continue;
        // The hash goes on beside the workers, as long as it takes: the
        // table may be built meanwhile. Without a thread of its own it is
        // one more piece of work.
        try {
            slot.hasher = std::thread([&slot] {
                try {
                    ReadBuffer buffer;
                    slot.hashed = hash_file(*slot.opened.file, slot.size, *slot.opened.digest, buffer);
                } catch (...) {
                    slot.hash_failure = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            tasks.push_back(Task{k, Task::kHash});
        }
    }
    for (std::size_t k = 0; k < inputs.size(); ++k)
        if (!inputs[k].name.empty() && converted[k].plan == Plan::whole) tasks.push_back(Task{k, Task::kWhole});
    for (std::size_t k = 0; k < inputs.size(); ++k)
        if (converted[k].plan == Plan::pieces)
            for (std::size_t p = 0; p < converted[k].pieces.size(); ++p) tasks.push_back(Task{k, static_cast<int>(p)});

    // The workers' buffers are taken here, before they set to work: memory taken
    // by several threads at once costs them more.
    std::vector<ReadBuffer> buffers(workers);
    for (ReadBuffer& buffer : buffers) {
        buffer.resize(piece_buffer_size(piece_size));
        buffer.resize(0);
    }
    std::atomic<std::size_t> next{0};
    std::mutex failure_lock;
    auto work = [&](std::size_t worker) {
        ReadBuffer& buffer = buffers[worker];
        for (;;) {
            const std::size_t t = next.fetch_add(1);
            if (t >= tasks.size()) return;
            const Task& task = tasks[t];
            Converted& slot = converted[task.input];
            try {
                if (task.piece == Task::kWhole) {
                    RegistryConverter converter(platform, *slot.records);
                    slot.outcome = converter.convert_registry_file(inputs[task.input].directory,
                                                                   inputs[task.input].name, *slot.report);
                } else if (task.piece == Task::kHash) {
                    slot.hashed = hash_file(*slot.opened.file, slot.size, *slot.opened.digest, buffer);
                } else {
                    convert_piece(*slot.opened.file, slot.size, *slot.lines,
                                  slot.pieces[static_cast<std::size_t>(task.piece)], buffer);
                }
            } catch (...) {
                std::lock_guard<std::mutex> hold(failure_lock);
                if (!slot.failure) slot.failure = std::current_exception();
            }
        }
    };
    share_out(workers, workers, work);
    std::vector<ReadBuffer>().swap(buffers);
    bool clean = true;  // every file converted, none to be read again
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        Converted& slot = converted[k];
        if (inputs[k].name.empty()) {
            clean = false;
            continue;
        }
        if (slot.plan == Plan::pieces) slot.joined = join_pieces(slot.pieces, slot.tally);
        clean = clean && !slot.failure && !slot.outcome.input_failed && (slot.plan != Plan::pieces || slot.joined);
    }
    if (clean && hashers.running() && while_hashing) {
        std::vector<const ConvertedBlocks*> sets;
        for (Converted& slot : converted) {
            if (slot.plan == Plan::pieces)
                for (const FilePiece& piece : slot.pieces) sets.push_back(&piece.blocks);
            else if (slot.records)
                sets.push_back(slot.records.get());
        }
        while_hashing(sets);
    }
    hashers.join();
    // Closed before any file is read again below: an input is opened for
    // this run alone. A file written to while its pieces were read may have
    // given blocks of other bytes than those hashed: it is read again, line
    // by line.
    for (Converted& slot : converted) {
        if (slot.plan != Plan::pieces) continue;
        Result<FileStamp> stamp = slot.opened.file->stamp();
        slot.unchanged = stamp.ok() && stamp.value() == slot.stamp;
        slot.closed = slot.opened.file->close();
    }

    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const InputFile& input = inputs[k];
        if (input.name.empty()) {
            no_matching_file(console, input);
            ++totals.failed_inputs;
            continue;
        }
        Converted& slot = converted[k];
        if (slot.failure || slot.hash_failure) {
            if (slot.report) slot.report->tell(report);
            std::rethrow_exception(slot.failure ? slot.failure : slot.hash_failure);
        }
        if (slot.plan == Plan::pieces) {
            if (slot.hashed && slot.unchanged && slot.joined)
                slot.outcome = RegistryConverter::finish_input(slot.opened, slot.closed, slot.tally, *slot.report);
            else
                slot.outcome.input_failed = true;  // read line by line below
        }
        if (slot.outcome.input_failed) {
            // Converted again now that no other file is open: two workers may
            // have wanted one file at once (a GeoLite2 locations file or a
            // checksum file that is an input of its own too), and an input
            // is opened for this run alone; a file that its pieces could not
            // convert is read line by line.
            convert_here(input);
            totals.read_again = true;
            continue;
        }
        slot.report->tell(report);
        if (slot.plan == Plan::pieces) {
            for (FilePiece& piece : slot.pieces)
                parts.push_back(std::make_unique<ConvertedBlocks>(std::move(piece.blocks)));
        } else {
            parts.push_back(std::move(slot.records));
        }
        count(input, slot.outcome);
    }
    return totals;
}

}  // namespace quarnel
