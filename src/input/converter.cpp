#include "input/converter.h"

#include <cmath>
#include <cstring>

#include "input/address.h"
#include "input/checksum.h"
#include "input/ip2location.h"
#include "input/range_csv.h"
#include "input/record_counts.h"
#include "platform/byte_case.h"

namespace quarnel {
namespace {

constexpr std::size_t kFlushSize = 1 << 16;

bool is_ipv4(std::string_view type) {
    return type.size() == 4 && to_lower_byte(type[0]) == 'i' && to_lower_byte(type[1]) == 'p' &&
           to_lower_byte(type[2]) == 'v' && type[3] == '4';
}

// How the first recognised line of a file announces its format.
std::string_view format_note(LineVerdict::Kind kind) {
    switch (kind) {
        case LineVerdict::registry:
            return " (ARIN format)";
        case LineVerdict::geoip:
            return " (MaxMind format)";
        case LineVerdict::geolite2:
            return " (GeoLite2 format)";
        case LineVerdict::range:
            return " (CSV range format)";
        case LineVerdict::ip2location:
            return " (IP2Location format)";
        default:
            return {};
    }
}

}  // namespace

std::string_view cleaned_view(std::string_view line, std::string& scratch) {
    // Most lines hold no byte to remove but their line end: they are used in
    // place. All removable bytes lie below 0x23, which eight bytes at a time
    // can be tested for at once.
    std::string_view body = line;
    if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
    if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    auto any_below_0x23 = [&](std::size_t at) {
        std::uint64_t word;
        std::memcpy(&word, body.data() + at, 8);
        return ((word - kOnes * 0x23) & ~word & kHighs) != 0;
    };
    bool suspect = false;
    if (body.size() >= 8) {
        // Whole words, the last one overlapping the one before it.
        for (std::size_t i = 0; i + 8 < body.size() && !suspect; i += 8) suspect = any_below_0x23(i);
        suspect = suspect || any_below_0x23(body.size() - 8);
    } else {
        for (char c : body) suspect = suspect || static_cast<unsigned char>(c) < 0x23;
    }
    if (!suspect) return body;

    scratch.resize(line.size());
    char* dst = scratch.data();
    for (char c : line) {
        *dst = c;
        dst += !(c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '"');
    }
    scratch.resize(static_cast<std::size_t>(dst - scratch.data()));
    return scratch;
}

void clean_line(std::string_view line, std::string& out) {
    std::string scratch;
    out = cleaned_view(line, scratch);
}

namespace {

// The places of the first few delimiters of a line, for taking its fields.
struct Delimiters {
    static constexpr int kKept = 5;
    std::size_t at[kKept];
    int count = 0;

    // Field n (from 1) of `line`, as field() gives it.
    std::string_view field(std::string_view line, int n) const {
        if (n - 2 >= count) return {};
        std::size_t begin = n == 1 ? 0 : at[n - 2] + 1;
        std::size_t end = n - 1 < count ? at[n - 1] : line.size();
        return line.substr(begin, end - begin);
    }
};

}  // namespace

LineVerdict convert_line(std::string_view line, std::string& out) {
    LineVerdict verdict;
    if (line.empty() || line[0] == '#') return verdict;

    std::uint32_t start = 0;
    std::uint64_t end = 0;
    std::string_view label;
    const std::size_t first_bar = line.find('|');
    if (first_bar != std::string_view::npos) {
        verdict.kind = LineVerdict::registry;
        // Only as many fields as the line needs are looked for: most lines
        // that are not ipv4 records are settled by field 3.
        auto next_bar = [&](std::size_t from) {
            while (from < line.size() && line[from] != '|') ++from;
            return from;
        };
        auto between = [&](std::size_t bar, std::size_t next) {
            return bar >= line.size() ? std::string_view() : line.substr(bar + 1, next - bar - 1);
        };
        const std::size_t bar2 = next_bar(first_bar + 1);
        const std::size_t bar3 = next_bar(bar2 + 1);
        if (!is_ipv4(between(bar2, bar3))) return verdict;
        const std::string_view code = line.substr(first_bar + 1, bar2 - first_bar - 1);
        if (code == "*") return verdict;
        const std::size_t bar4 = next_bar(bar3 + 1);
        const std::size_t bar5 = next_bar(bar4 + 1);
        start = dotted_to_number(between(bar3, bar4));
        // start + count - 1 exactly: the count's whole part in integers, its
        // fraction (exact in a double) deciding the rounding, halves to even.
        // A count outside 0 to 2^33 (or NaN) cannot end inside the address space.
        double count = read_number(between(bar4, bar5));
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
        label = code;
    } else {
        Delimiters commas;
        for (std::size_t i = 0; i < line.size() && commas.count < Delimiters::kKept; ++i)
            if (line[i] == ',') commas.at[commas.count++] = i;
        if (commas.count < 5) {
            verdict.kind = LineVerdict::unknown;
            return verdict;
        }
        if (commas.field(line, 1).find('/') != std::string_view::npos) {
            // A network, not an address: a GeoLite2 row without its header.
            verdict.kind = LineVerdict::unknown;
            return verdict;
        }
        verdict.kind = LineVerdict::geoip;
        start = dotted_to_number(commas.field(line, 1));
        end = dotted_to_number(commas.field(line, 2));
        if (end < start) {
            verdict.invalid = true;
            return verdict;
        }
        label = commas.field(line, 5);
    }
    if (end == 0) return verdict;
    append_block_record(out, start, static_cast<std::uint32_t>(end), label);
    out += "\r\n";
    verdict.record = true;
    return verdict;
}

LineVerdict convert_input_line(std::string_view line, std::string_view cleaned, CsvFields& fields, std::string& out) {
    if (!cleaned.empty() && cleaned[0] != '#' && cleaned.find('|') == std::string_view::npos && fields.split(line, 4) &&
        !fields.more()) {
        LineVerdict verdict;
        if (fields.count() == 3) verdict = convert_range_row(fields, out);
        if (fields.count() == 4) verdict = convert_ip2location_row(fields, out);
        if (verdict.kind == LineVerdict::range || verdict.kind == LineVerdict::ip2location) return verdict;
    }
    return convert_line(cleaned, out);
}

Status RegistryConverter::start_format(std::string_view directory, std::string_view name, std::string_view first_line) {
    format_ = FileFormat::lines;
    const std::string_view header = without_byte_order_mark(without_line_end(first_line));
    switch (geolite2_header(header)) {
        case GeoLite2Header::none:
            return Status::success();
        case GeoLite2Header::locations:
            format_ = FileFormat::geolite2_locations;
            return Status::success();
        case GeoLite2Header::blocks:
            format_ = FileFormat::geolite2_blocks;
            return geolite2_.start(platform_, directory, name, header);
    }
    return Status::success();
}

LineVerdict RegistryConverter::convert(std::string_view line, std::string_view cleaned, bool first_line) {
    std::string_view as_read = without_line_end(line);
    if (first_line) as_read = without_byte_order_mark(as_read);
    if (format_ == FileFormat::lines) return convert_input_line(as_read, cleaned, fields_, pending_);
    LineVerdict verdict;
    if (first_line) {
        verdict.kind = LineVerdict::geolite2;  // the header announces the file
    } else if (format_ == FileFormat::geolite2_blocks && !cleaned.empty() && cleaned[0] != '#') {
        verdict = geolite2_.convert_row(as_read, pending_);
    }
    return verdict;
}

ConversionOutcome RegistryConverter::convert_registry_file(std::string_view directory, std::string_view name,
                                                           ConversionReport& report) {
    ConversionOutcome outcome;
    if (name.empty() || name.find_first_of("*?") != std::string_view::npos || name.back() == ':') return outcome;
    std::string path(directory);
    path += name;
    if (!platform_.is_plain_file(path)) return outcome;

    outcome.taken = true;
    report.started(name);
    if (platform_.is_same_file(path, kLocationTableFile)) return outcome;

    const std::size_t records_before = records_.size();
    auto input_failure = [&](const Status& status) {
        outcome.input_failed = true;
        outcome.failure = status.reason();
        outcome.records = 0;
        // What this file added so far goes again: it adds no block.
        records_.cut(records_before);
        return outcome;
    };

    // The checksum file, when there is one, is read before the file it checks.
    std::unique_ptr<Md5> digest;
    std::string checksum_name, expected;
    if (find_checksum_file(directory, name, checksum_name)) {
        expected = read_checksum_file(std::string(directory) + checksum_name);
        if (expected.empty())
            return input_failure(Status::failure("No checksum in " + report.outside(checksum_name)));
        Result<std::unique_ptr<Md5>> started = platform_.start_md5();
        if (!started.ok()) return input_failure(started.status());
        digest = started.take();
    }

    Result<std::unique_ptr<File>> input_open = platform_.open(path, OpenMode::read);
    if (!input_open.ok()) return input_failure(input_open.status());
    std::unique_ptr<File> input = input_open.take();
    Status started = reader_.start(*input, digest.get());
    if (!started.ok()) return input_failure(started);

    pending_.clear();
    bool announced = false;
    const bool progress = report.wants_progress();
    std::int64_t lines_read = 0;
    std::int64_t records = 0;
    RecordCounts counts;
    bool ends_in_lf = true;
    std::string_view line;
    while (!reader_.at_end()) {
        Status read = reader_.read_line(line);
        if (!read.ok()) return input_failure(read);
        ends_in_lf = !line.empty() && line.back() == '\n';
        std::string_view cleaned = cleaned_view(line, cleaned_);
        ++lines_read;
        if (progress) report.progress(name, lines_read);
        if (lines_read == 1) {
            Status format = start_format(directory, name, line);
            if (!format.ok()) return input_failure(format);
        }
        LineVerdict verdict = convert(line, cleaned, lines_read == 1);
        if (verdict.kind != LineVerdict::skipped) counts.take(cleaned);
        switch (verdict.kind) {
            case LineVerdict::skipped:
                continue;
            case LineVerdict::unknown:
                if (report.on()) report.trace("Unknown record type: " + report.outside(cleaned));
                break;
            default:
                if (!announced) {
                    announced = true;
                    report.format_found(format_note(verdict.kind));
                }
                break;
        }
        if (verdict.invalid && report.on()) report.trace("Invalid address block: " + report.outside(cleaned));
        if (!verdict.no_country.empty() && report.on())
            report.trace("No country for " + report.outside(verdict.no_country));
        records += verdict.record;
        if (pending_.size() >= kFlushSize) {
            records_.append(pending_);
            pending_.clear();
        }
    }

    Status closed = input->close();
    if (!closed.ok()) return input_failure(closed);
    // A file that fails several checks is reported for the first of them.
    if (digest != nullptr) {
        Result<std::string> actual = digest->finish();
        if (!actual.ok()) return input_failure(actual.status());
        if (actual.value() != expected)
            return input_failure(Status::failure("Checksum mismatch (" + report.outside(checksum_name) + ")"));
        report.trace("Checksum verified: " + report.outside(checksum_name));
    }
    if (counts.checked()) {
        // The last line, cut inside, would give a wrong block even when the
        // counts agree.
        if (!ends_in_lf) return input_failure(Status::failure("Incomplete file (last line cut)"));
        std::string failure = counts.failure();
        if (!failure.empty()) return input_failure(Status::failure(report.outside(failure)));
    }
    records_.append(pending_);
    pending_.clear();
    outcome.records = records;
    return outcome;
}

bool RegistryConverter::find_checksum_file(std::string_view directory, std::string_view name, std::string& found) {
    std::string wanted = std::string(name) + std::string(kChecksumExtension);
    FileList list = platform_.find_files(std::string(directory) + wanted);
    // A name with "*" in it is a mask of its own: only the one name counts.
    for (const std::string& candidate : list.names) {
        if (to_upper(candidate) == to_upper(wanted)) {
            found = candidate;
            return true;
        }
    }
    return false;
}

std::string RegistryConverter::read_checksum_file(const std::string& path) {
    Result<std::unique_ptr<File>> opened = platform_.open(path, OpenMode::read);
    if (!opened.ok()) return {};
    std::unique_ptr<File> file = opened.take();
    std::string text(kChecksumFileLimit + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        Result<std::size_t> n = file->read(text.data() + got, text.size() - got);
        if (!n.ok()) return {};
        if (n.value() == 0) break;
        got += n.value();
    }
    if (got > kChecksumFileLimit || !file->close().ok()) return {};
    text.resize(got);
    return parse_checksum_file(text);
}

}  // namespace quarnel
