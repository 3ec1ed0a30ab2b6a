#include "input/converter.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "driver/number_form.h"
#include "input/address.h"
#include "platform/byte_case.h"

namespace quarnel {
namespace {

constexpr std::size_t kFlushSize = 1 << 16;

bool is_ipv4(std::string_view type) {
    return type.size() == 4 && to_lower_byte(type[0]) == 'i' && to_lower_byte(type[1]) == 'p' &&
           to_lower_byte(type[2]) == 'v' && type[3] == '4';
}

std::string time_of_day_text(const TimeOfDay& t) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hours % 100, t.minutes % 100, t.seconds % 100);
    return text;
}

std::string plural(std::int64_t count) { return count == 1 ? "" : "s"; }

}  // namespace

void clean_line(std::string_view line, std::string& out) {
    out.resize(line.size());
    char* dst = out.data();
    for (char c : line) {
        *dst = c;
        dst += !(c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '"');
    }
    out.resize(static_cast<std::size_t>(dst - out.data()));
}

LineVerdict convert_line(std::string_view line, std::string& out) {
    LineVerdict verdict;
    if (line.empty() || line[0] == '#') return verdict;

    std::uint32_t start = 0;
    std::uint64_t end = 0;
    std::string_view label;
    if (line.find('|') != std::string_view::npos) {
        verdict.kind = LineVerdict::registry;
        if (!is_ipv4(field(line, '|', 3)) || field(line, '|', 2) == "*") return verdict;
        start = dotted_to_number(field(line, '|', 4));
        // start + count - 1 exactly: the count's whole part in integers, its
        // fraction (exact in a double) deciding the rounding, halves to even.
        // A count outside 0 to 2^33 (or NaN) cannot end inside the address space.
        double count = read_number(field(line, '|', 5));
        std::int64_t last = -1;
        if (count >= 0 && count <= 8589934592.0) {
            double whole = std::floor(count);
            double fraction = count - whole;
            last = static_cast<std::int64_t>(start) - 1 + static_cast<std::int64_t>(whole);
            if (fraction > 0.5 || (fraction == 0.5 && (last & 1) != 0)) ++last;
        }
        if (last < static_cast<std::int64_t>(start) || last > 4294967295) {
            verdict.invalid = true;
            return verdict;
        }
        end = static_cast<std::uint64_t>(last);
        label = field(line, '|', 2);
    } else {
        std::size_t commas = 0;
        for (char c : line) commas += c == ',';
        if (commas < 5) {
            verdict.kind = LineVerdict::unknown;
            return verdict;
        }
        verdict.kind = LineVerdict::geoip;
        start = dotted_to_number(field(line, ',', 1));
        end = dotted_to_number(field(line, ',', 2));
        if (end < start) {
            verdict.invalid = true;
            return verdict;
        }
        label = field(line, ',', 5);
    }
    if (end == 0) return verdict;
    append_block_record(out, start, static_cast<std::uint32_t>(end), label);
    out += "\r\n";
    verdict.record = true;
    return verdict;
}

ConversionOutcome RegistryConverter::convert_registry_file(std::string_view directory, std::string_view name) {
    ConversionOutcome outcome;
    if (name.empty() || name.find_first_of("*?") != std::string_view::npos || name.back() == ':') return outcome;
    std::string path(directory);
    path += name;
    if (!platform_.is_plain_file(path)) return outcome;

    console_.piece(" + " + console_.outside(name));

    Result<std::unique_ptr<File>> staging_open = platform_.open(kStagingFile, OpenMode::append);
    if (!staging_open.ok()) {
        outcome.staging = staging_open.status();
        return outcome;
    }
    std::unique_ptr<File> staging = staging_open.take();
    const std::string found_zero = "   Found 0 address blocks";
    if (platform_.is_same_file(*staging, path)) {
        // The mask matched the staging file that this run is writing.
        console_.line(found_zero);
        outcome.staging = staging->close();
        return outcome;
    }

    Result<std::uint64_t> staging_size = staging->size();
    if (!staging_size.ok()) {
        outcome.staging = staging_size.status();
        return outcome;
    }
    auto input_failure = [&](const Status& status) {
        console_.line("   Error: " + status.reason());
        outcome.input_failed = true;
        outcome.records = 0;
        // What this file added so far goes again: it adds no block.
        Status undo = staging->seek(staging_size.value());
        if (undo.ok()) undo = staging->truncate();
        if (undo.ok()) undo = staging->close();
        outcome.staging = undo;
        return outcome;
    };

    Result<std::unique_ptr<File>> input_open = platform_.open(path, OpenMode::read);
    if (!input_open.ok()) return input_failure(input_open.status());
    std::unique_ptr<File> input = input_open.take();
    Status started = reader_.start(*input);
    if (!started.ok()) return input_failure(started);

    pending_.clear();
    bool announced = false;
    const bool titles = console_.titles_shown();
    std::string title_time;
    std::int64_t title_second = -1;
    std::int64_t lines_read = 0;
    std::int64_t records = 0;
    std::string_view line;
    while (!reader_.at_end()) {
        Status read = reader_.read_line(line);
        if (!read.ok()) return input_failure(read);
        clean_line(line, cleaned_);
        ++lines_read;
        if (titles) {
            std::int64_t second = platform_.clock_seconds();
            if (second != title_second) {
                title_second = second;
                std::string now = time_of_day_text(platform_.local_time());
                if (now != title_time) {
                    console_.title(std::string(name) + " " + plain_number(static_cast<double>(lines_read)));
                    title_time = now;
                }
            }
        }
        LineVerdict verdict = convert_line(cleaned_, pending_);
        switch (verdict.kind) {
            case LineVerdict::skipped:
                continue;
            case LineVerdict::registry:
            case LineVerdict::geoip:
                if (!announced) {
                    announced = true;
                    console_.line(verdict.kind == LineVerdict::registry ? " (ARIN format)" : " (MaxMind format)");
                }
                break;
            case LineVerdict::unknown:
                console_.debug_trace("Unknown record type: " + console_.outside(cleaned_));
                break;
        }
        if (verdict.invalid) console_.debug_trace("Invalid address block: " + console_.outside(cleaned_));
        records += verdict.record;
        if (pending_.size() >= kFlushSize) {
            Status written = staging->write(pending_);
            pending_.clear();
            if (!written.ok()) {
                outcome.staging = written;
                return outcome;
            }
        }
    }

    Status closed = input->close();
    if (!closed.ok()) return input_failure(closed);
    Status written = staging->write(pending_);
    pending_.clear();
    if (written.ok()) written = staging->close();
    if (!written.ok()) {
        outcome.staging = written;
        return outcome;
    }
    outcome.records = records;
    console_.line("   Found " + plain_number(static_cast<double>(records)) + " address block" + plural(records));
    return outcome;
}

}  // namespace quarnel
