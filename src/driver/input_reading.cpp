#include "driver/input_reading.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "driver/input_report.h"

namespace quarnel {
namespace {

// More threads than this gain nothing on the few files of a run.
constexpr unsigned kMaxWorkers = 8;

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

// One input file converted on a worker.
struct Converted {
    std::unique_ptr<RecordText> records = std::make_unique<RecordText>();
    std::unique_ptr<HeldReport> report;
    ConversionOutcome outcome;
    std::exception_ptr failure;  // what the worker threw (out of memory)
};

// The file's line when its mask matched no file: an input that failed.
void no_matching_file(Console& console, const InputFile& input) {
    console.piece(" + " + console.outside(input.mask));
    console.input_error(input.mask, "No matching file");
}

}  // namespace

InputTotals read_inputs(Platform& platform, Console& console, const std::vector<InputFile>& inputs,
                        RecordParts& parts) {
    InputTotals totals;
    InputReport report(platform, console);
    auto count = [&](const InputFile& input, const ConversionOutcome& outcome) {
        report.finished(input.name, outcome);
        totals.failed_inputs += outcome.input_failed;
        totals.blocks_found += outcome.records;
    };

    const auto files = static_cast<unsigned>(
        std::count_if(inputs.begin(), inputs.end(), [](const InputFile& input) { return !input.name.empty(); }));
    const unsigned workers = std::min({platform.processors(), files, kMaxWorkers});
    // The window title follows the reading line by line: one file at a time.
    if (workers <= 1 || report.wants_progress()) {
        parts.push_back(std::make_unique<RecordText>());
        RegistryConverter converter(platform, *parts.back());
        for (const InputFile& input : inputs) {
            if (input.name.empty()) {
                no_matching_file(console, input);
                ++totals.failed_inputs;
                continue;
            }
            count(input, converter.convert_registry_file(input.directory, input.name, report));
        }
        return totals;
    }

    std::vector<Converted> converted(inputs.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (;;) {
            const std::size_t k = next.fetch_add(1);
            if (k >= inputs.size()) return;
            if (inputs[k].name.empty()) continue;
            Converted& slot = converted[k];
            try {
                slot.report = std::make_unique<HeldReport>(console);
                RegistryConverter converter(platform, *slot.records);
                slot.outcome = converter.convert_registry_file(inputs[k].directory, inputs[k].name, *slot.report);
            } catch (...) {
                slot.failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) threads.emplace_back(work);
    for (std::thread& thread : threads) thread.join();

    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const InputFile& input = inputs[k];
        if (input.name.empty()) {
            no_matching_file(console, input);
            ++totals.failed_inputs;
            continue;
        }
        Converted& slot = converted[k];
        if (slot.failure) {
            if (slot.report) slot.report->tell(report);
            std::rethrow_exception(slot.failure);
        }
        if (slot.outcome.input_failed) {
            // Converted again now that no other file is open: two workers may
            // have wanted one file at once (a GeoLite2 locations file or a
            // checksum file that is an input of its own too), and an input
            // is opened for this run alone.
            parts.push_back(std::make_unique<RecordText>());
            RegistryConverter converter(platform, *parts.back());
            count(input, converter.convert_registry_file(input.directory, input.name, report));
            continue;
        }
        slot.report->tell(report);
        parts.push_back(std::move(slot.records));
        count(input, slot.outcome);
    }
    return totals;
}

}  // namespace quarnel
