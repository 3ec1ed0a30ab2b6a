/*
 * Turns an input file into blocks appended to a set that may already hold those of earlier files.
 * open_input() screens the name, reads the expected digest and opens the file; the loop in
 * convert_registry_file() then cleans and converts line by line, with the first line fixing the
 * format. finish_input() judges the file as a whole after it is closed. Blocks are therefore added
 * before the file is known to be good, and a failure cuts the set back to its earlier size. The
 * reader, scratch text and format are members, so one converter handles one file at a time.
 */
#include "input/converter.h"

#include <cstring>

#include "input/checksum.h"
#include "input/geoip_legacy_format.h"
#include "input/ip2location.h"
#include "input/range_csv.h"
#include "input/record_counts.h"
#include "input/registry_format.h"
#include "platform/byte_case.h"

namespace quarnel {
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

// The result may view the scratch text, so it holds only until the next call with the same
// scratch, and no longer than the line's own bytes.
std::string_view cleaned_view(std::string_view line, std::string& scratch) {
    // Most lines hold no byte to remove but their line end: they are used in
    // place. All removable bytes lie below 0x23, which eight bytes at a time
    // can be tested for at once.
    std::string_view body = line;
    if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
    if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    // Subtracting 0x23 sets a byte's top bit when the byte is smaller: 0x20 gives 0xFD, while 0x41
    // gives 0x1E. Masking with ~word discards bytes that had the top bit already. A borrow can
    // disturb a neighbour only if some byte really is below 0x23, so the answer for the whole word
    // stays right.
    auto any_below_0x23 = [&](std::size_t at) {
        std::uint64_t word;
        std::memcpy(&word, body.data() + at, 8);
        return ((word - kOnes * 0x23) & ~word & kHighs) != 0;
    };
    bool suspect = false;
    // For 20 bytes the words start at 0, 8 and 12. For exactly 8 bytes the loop does nothing and
    // the last test covers them all.
    if (body.size() >= 8) {
        // Whole words, the last one overlapping the one before it.
        for (std::size_t i = 0; i + 8 < body.size() && !suspect; i += 8) suspect = any_below_0x23(i);
        suspect = suspect || any_below_0x23(body.size() - 8);
    } else {
        for (char c : body) suspect = suspect || static_cast<unsigned char>(c) < 0x23;
    }
    if (!suspect) return body;

    // A suspect byte may still be one to keep, such as '!' (0x21); this pass decides byte by byte.
    // It runs over the whole line, so the line end goes here too.
    scratch.resize(line.size());
    char* dst = scratch.data();
    for (char c : line) {
        *dst = c;
        // The byte is written first and the position moves on only if it is kept, so a removed
        // byte is overwritten by the next one. The output cannot overtake the input.
        dst += !(c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '"');
    }
    scratch.resize(static_cast<std::size_t>(dst - scratch.data()));
    return scratch;
}

LineVerdict convert_line(std::string_view line, ConvertedBlocks& out) {
    if (line.empty() || line[0] == '#') return LineVerdict{};
    if (line.find('|') != std::string_view::npos) return convert_registry_line(line, out);
    return convert_geoip_line(line, out);
}

LineVerdict convert_input_line(std::string_view line, std::string_view cleaned, CsvFields& fields,
                               ConvertedBlocks& out) {
    // The line as read is split, because the cleaned one has lost its quotes and blanks. Three
    // fields are tried as a range and four as an IP2Location row; a row that neither recognises
    // falls through to convert_line().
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
    // Reset first, so that the format of the previous file does not carry over to this one.
    format_ = FileFormat::lines;
    const std::string_view header = without_byte_order_mark(without_line_end(first_line));
    switch (geolite2_header(header)) {
        case GeoLite2Header::none:
            return Status::success();
        case GeoLite2Header::locations:
            // A locations file given as an input adds no blocks: convert() passes over its rows
            // after the header.
            format_ = FileFormat::geolite2_locations;
            return Status::success();
        case GeoLite2Header::blocks:
            format_ = FileFormat::geolite2_blocks;
            // This can fail, and the caller then fails the whole input.
            return geolite2_.start(platform_, directory, name, header);
    }
    return Status::success();
}

LineVerdict RegistryConverter::convert(std::string_view line, std::string_view cleaned, bool first_line) {
    // The GeoLite2 and CSV converters need the quotes and blanks, so they get this text; the
    // cleaned one serves to spot empty lines and comments.
    std::string_view as_read = without_line_end(line);
    if (first_line) as_read = without_byte_order_mark(as_read);
    if (format_ == FileFormat::lines) return convert_input_line(as_read, cleaned, fields_, records_);
    LineVerdict verdict;
    if (first_line) {
        verdict.kind = LineVerdict::geolite2;  // the header announces the file
    } else if (format_ == FileFormat::geolite2_blocks && !cleaned.empty() && cleaned[0] != '#') {
        verdict = geolite2_.convert_row(as_read, records_);
    }
    return verdict;
}

namespace {

// For failures after the file was taken. The block counts stay 0, matching a set that keeps
// nothing of the file.
ConversionOutcome failed_input(const Status& status, ChecksumCheck checksum = ChecksumCheck::none) {
    ConversionOutcome outcome;
    outcome.taken = true;
    outcome.input_failed = true;
    outcome.failure = status.reason();
    outcome.checksum = checksum;
    return outcome;
}

// What the checksum file of `input` made of it so far.
ChecksumCheck checksum_so_far(const OpenedInput& input) {
    return input.checksum_name.empty() ? ChecksumCheck::none : ChecksumCheck::unchecked;
}

}  // namespace

bool RegistryConverter::open_input(std::string_view directory, std::string_view name, ConversionReport& report,
                                   OpenedInput& input, ConversionOutcome& outcome) {
    outcome = ConversionOutcome{};
    // An empty name, a wildcard pattern or a name ending in a colon is turned down before the
    // platform is asked, and the outcome says it was not taken.
    if (name.empty() || name.find_first_of("*?") != std::string_view::npos || name.back() == ':') return false;
    std::string path(directory);
    path += name;
    // With a path set by convert_file_as(), the bytes come from there and the plain-file test is
    // skipped, while the checks by name below still use the given name.
    if (read_path_)
        path = *read_path_;
    else if (!platform_.is_plain_file(path))
        return false;

    outcome.taken = true;
    report.started(name);
    // Compared by file identity, since the same table can be reached under another spelling of its
    // path. The outcome is then taken, without failure and with 0 blocks.
    if (platform_.is_same_file(path, location_table_)) return false;
    if (!ipv6_location_table_.empty() && platform_.is_same_file(path, ipv6_location_table_)) return false;
    input.registry_name = is_registry_file_name(name);

    // The checksum file, when there is one, is read before the file it checks.
    if (!read_path_ && find_checksum_file(directory, name, input.checksum_name)) {
        input.expected = read_checksum_file(std::string(directory) + input.checksum_name);
        // A checksum file that cannot be read gives empty text just like one without a digest.
        // Both fail the input, so it does not pass unchecked.
        if (input.expected.empty()) {
            outcome = failed_input(Status::failure("No checksum in " + report.outside(input.checksum_name)),
                                   ChecksumCheck::mismatch);
            return false;
        }
        Result<std::unique_ptr<Md5>> started = platform_.start_md5();
        if (!started.ok()) {
            outcome = failed_input(started.status(), ChecksumCheck::unchecked);
            return false;
        }
        input.digest = started.take();
    }

    Result<std::unique_ptr<File>> opened = platform_.open(path, OpenMode::read_shared);
    if (!opened.ok()) {
        outcome = failed_input(opened.status(), checksum_so_far(input));
        return false;
    }
    input.file = opened.take();
    return true;
}

ConversionOutcome RegistryConverter::finish_input(OpenedInput& input, const Status& closed, const FileTally& tally,
                                                  ConversionReport& report) {
    ConversionOutcome outcome;
    outcome.taken = true;
    outcome.version_line = tally.counts.checked();
    outcome.published = tally.counts.published();
    outcome.checksum = checksum_so_far(input);
    // The outcome keeps the version line and publication day found so far, but its block counts
    // are filled in only at the very end, so a failed file reports 0.
    auto failed = [&](const Status& status) {
        outcome.input_failed = true;
        outcome.failure = status.reason();
        return outcome;
    };
    if (!closed.ok()) return failed(closed);
    // A file that fails several checks is reported for the first of them.
    if (input.digest != nullptr) {
        Result<std::string> actual = input.digest->finish();
        if (!actual.ok()) return failed(actual.status());
        // Compared as text: the expected digest is 32 lower-case hex digits, so finish() has to
        // give the same form.
        if (actual.value() != input.expected) {
            outcome.checksum = ChecksumCheck::mismatch;
            return failed(Status::failure("Checksum mismatch (" + report.outside(input.checksum_name) + ")"));
        }
        report.trace("Checksum verified: " + report.outside(input.checksum_name));
        outcome.checksum = ChecksumCheck::good;
    }
    // An empty download, an error page or a cut header saved under a
    // registry's name would otherwise pass for a registry with no blocks.
    if (input.registry_name && !tally.counts.checked())
        return failed(Status::failure("Not a registry statistics file (no version line)"));
    if (input.registry_name && tally.counts.records() == 0)
        return failed(Status::failure("Not a registry statistics file (no records)"));
    // Applies to any file with a version line, whatever its name; a file without one has no counts
    // to check against.
    if (tally.counts.checked()) {
        // The last line, cut inside, would give a wrong block even when the
        // counts agree.
        if (!tally.ends_in_lf) return failed(Status::failure("Incomplete file (last line cut)"));
        std::string failure = tally.counts.failure();
        if (!failure.empty()) return failed(Status::failure(report.outside(failure)));
    }
    outcome.records = tally.records;
    outcome.records6 = tally.records6;
    return outcome;
}

ConversionOutcome RegistryConverter::convert_file_as(std::string_view path, std::string_view directory,
                                                     std::string_view name, ConversionReport& report) {
    // Set just for this call: open_input() reads it in place of the joined path and looks for no
    // checksum file. Clearing it afterwards lets the next ordinary call read from its own
    // directory again.
    read_path_ = std::string(path);
    ConversionOutcome outcome = convert_registry_file(directory, name, report);
    read_path_.reset();
    return outcome;
}

ConversionOutcome RegistryConverter::convert_registry_file(std::string_view directory, std::string_view name,
                                                           ConversionReport& report) {
    ConversionOutcome outcome;
    OpenedInput input;
    if (!open_input(directory, name, report, input, outcome)) return outcome;
    // Has to happen before reader_.start(), which is given a plain pointer to the digest;
    // replacing the digest later would leave the reader with the old one.
    if (input.digest != nullptr && hashing_workers_ != nullptr)
        input.digest = platform_.md5_beside(*hashing_workers_, std::move(input.digest));
    // The marks to cut back to. If the set holds 1000 blocks and the file adds 40 before it fails,
    // cut(1000) drops those 40. Labels added to the pool meanwhile stay there.
    const std::size_t records_before = records_.size();
    const std::size_t records6_before = records_.size6();
    auto input_failure = [&](const Status& status) {
        // What this file added so far goes again: it adds no block.
        records_.cut(records_before);
        records_.cut6(records6_before);
        return failed_input(status, checksum_so_far(input));
    };

    Status started = reader_.start(*input.file, input.digest.get());
    if (!started.ok()) return input_failure(started);

    bool announced = false;
    const bool progress = report.wants_progress();
    std::int64_t lines_read = 0;
    FileTally tally;
    std::string_view line;
    while (!reader_.at_end()) {
        Status read = reader_.read_line(line);
        if (!read.ok()) return input_failure(read);
        // Taken from the line as read, since cleaning drops the LF. Each line overwrites the
        // value, so the last one decides it.
        tally.ends_in_lf = !line.empty() && line.back() == '\n';
        std::string_view cleaned = cleaned_view(line, cleaned_);
        ++lines_read;
        if (progress) report.progress(name, lines_read);
        // Must come before convert(), which goes by the format chosen here.
        if (lines_read == 1) {
            Status format = start_format(directory, name, line);
            if (!format.ok()) return input_failure(format);
        }
        LineVerdict verdict = convert(line, cleaned, lines_read == 1);
        // Unknown record types are counted as well, so that a file's own totals can be compared
        // with what it holds; skipped lines are not.
        if (verdict.kind != LineVerdict::skipped) tally.counts.take(cleaned);
        switch (verdict.kind) {
            case LineVerdict::skipped:
                continue;
            case LineVerdict::unknown:
                if (report.on()) report.trace("Unknown record type: " + report.outside(cleaned));
                break;
            default:
                // The format is reported once for a file, at its first recognised line, even if
                // later lines are of another kind.
                if (!announced) {
                    announced = true;
                    report.format_found(format_note(verdict.kind));
                }
                break;
        }
        if (verdict.invalid && report.on()) report.trace("Invalid address block: " + report.outside(cleaned));
        if (!verdict.no_country.empty() && report.on())
            report.trace("No country for " + report.outside(verdict.no_country));
        tally.records += verdict.record;
    }

    // Measured by how much the set grew, so it is 0 when the set drops IPv6 blocks.
    tally.records6 = static_cast<std::int64_t>(records_.size6() - records6_before);
    // The file is closed before its checks, and a failed closing fails the input like any other.
    // Its blocks are already in the set by now, hence the cut below.
    outcome = finish_input(input, input.file->close(), tally, report);
    if (outcome.input_failed) {
        records_.cut(records_before);
        records_.cut6(records6_before);
    }
    return outcome;
}

bool RegistryConverter::find_checksum_file(std::string_view directory, std::string_view name, std::string& found) {
    const ChecksumFiles* checksums = checksums_;
    if (checksums == nullptr) {
        // Repeated calls for one directory cost one listing, as list() returns at once for a
        // directory it knows.
        own_checksums_.list(platform_, directory);
        checksums = &own_checksums_;
    }
    found = checksums->find(directory, name);
    return !found.empty();
}

std::string RegistryConverter::read_checksum_file(const std::string& path) {
    Result<std::unique_ptr<File>> opened = platform_.open(path, OpenMode::read_shared);
    if (!opened.ok()) return {};
    std::unique_ptr<File> file = opened.take();
    // One byte more than the limit, to tell a full file from an overlong one: 65536 bytes are
    // accepted, while reaching 65537 means the file is too long.
    std::string text(kChecksumFileLimit + 1, '\0');
    std::size_t got = 0;
    // A read may give fewer bytes than asked for, so reading goes on until it gives 0 or the
    // buffer is full.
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
