#include "output/table_coverage.h"

#include <algorithm>
#include <vector>

#include "table/consolidate.h"

namespace quarnel {
namespace {

constexpr std::size_t kKeptOfALine = 256;

// Reads a dotted quad of four numbers 0 to 255 off the front of `text`.
bool take_dotted(std::string_view& text, std::uint32_t& address) {
    address = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (text.empty() || text[0] != '.') return false;
            text.remove_prefix(1);
        }
        std::size_t digits = 0;
        std::uint32_t value = 0;
        while (digits < text.size() && digits < 4 && text[digits] >= '0' && text[digits] <= '9')
            value = value * 10 + static_cast<std::uint32_t>(text[digits++] - '0');
        if (digits == 0 || digits > 3 || value > 255) return false;
        text.remove_prefix(digits);
        address = address << 8 | value;
    }
    return true;
}

}  // namespace

std::uint64_t covered_addresses(const BlockTable& table) {
    // Whether each label, as shown, is reserved: looked up once a label.
    std::vector<char> reserved(table.labels.size());
    for (std::size_t id = 0; id < reserved.size(); ++id) {
        const std::string& name = table.labels.name(static_cast<std::uint32_t>(id));
        reserved[id] = is_reserved_label(std::string_view(name).substr(0, name.find('|')));
    }
    std::uint64_t addresses = 0;
    for (const Block& block : table.blocks)
        if (!reserved[block.label]) addresses += std::uint64_t{block.end} - block.start + 1;
    return addresses;
}

void TableCoverage::count_line(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::uint32_t first = 0, last = 0;
    if (!take_dotted(line, first) || line.empty() || line[0] != '|') return;
    line.remove_prefix(1);
    if (!take_dotted(line, last) || line.empty() || line[0] != '|' || last < first) return;
    line.remove_prefix(1);
    if (is_reserved_label(line)) return;
    addresses_ += std::uint64_t{last} - first + 1;
}

void TableCoverage::take(std::string_view bytes) {
    for (;;) {
        const std::size_t end = bytes.find('\n');
        if (end == std::string_view::npos) break;
        if (partial_.empty()) {
            count_line(bytes.substr(0, end));
        } else {
            partial_.append(bytes.substr(0, std::min<std::size_t>(end, kKeptOfALine)));
            count_line(partial_);
            partial_.clear();
        }
        bytes.remove_prefix(end + 1);
    }
    // Of a line longer than any block line only the start is kept.
    if (partial_.size() < kKeptOfALine) partial_.append(bytes.substr(0, kKeptOfALine));
}

std::uint64_t TableCoverage::finish() {
    count_line(partial_);
    partial_.clear();
    return addresses_;
}

namespace {

constexpr std::size_t kReadPiece = 1 << 20;

// Counts the lines of `file` that begin at `begin` or later and before `end`.
Status count_part(File& file, std::uint64_t begin, std::uint64_t end, std::uint64_t& addresses) {
    TableCoverage coverage;
    std::string buffer(kReadPiece, '\0');
    // The line that runs into the part from before it is the part before's:
    // the part's first line begins after the first line end from begin - 1 on.
    bool skipping = begin > 0;
    std::uint64_t at = skipping ? begin - 1 : 0;
    bool finishing = false;     // every byte before `end` is taken: only the rest of its line is wanted
    bool at_line_start = true;  // the last byte taken ended a line
    auto feed = [&](std::string_view bytes) {
        if (bytes.empty()) return;
        coverage.take(bytes);
        at_line_start = bytes.back() == '\n';
    };
    for (;;) {
        Result<std::size_t> got = file.read_at(at, buffer.data(), buffer.size());
        if (!got.ok()) return got.status();
        std::string_view bytes(buffer.data(), got.value());
        if (bytes.empty()) break;
        std::uint64_t base = at;  // where `bytes` begins in the file
        at += bytes.size();
        if (skipping) {
            const std::size_t line_end = bytes.find('\n');
            if (line_end == std::string_view::npos) continue;
            bytes.remove_prefix(line_end + 1);
            base += line_end + 1;
            skipping = false;
            if (base >= end) break;  // no line begins in the part
        }
        if (!finishing) {
            if (base + bytes.size() < end) {
                feed(bytes);
                continue;
            }
            const auto before_end = static_cast<std::size_t>(end - base);
            feed(bytes.substr(0, before_end));
            bytes.remove_prefix(before_end);
            finishing = true;
            if (at_line_start) break;
        }
        const std::size_t line_end = bytes.find('\n');
        if (line_end != std::string_view::npos) {
            feed(bytes.substr(0, line_end + 1));
            break;
        }
        feed(bytes);
    }
    addresses = coverage.finish();
    return Status::success();
}

}  // namespace

Result<std::optional<std::uint64_t>> table_file_coverage(Platform& platform, std::string_view path, Workers& workers,
                                                         std::uint64_t min_part) {
    if (!platform.is_plain_file(path)) return std::optional<std::uint64_t>();
    Result<std::unique_ptr<File>> opened = platform.open(path, OpenMode::read_shared);
    if (!opened.ok()) return opened.status();
    std::unique_ptr<File> file = opened.take();
    Result<std::uint64_t> size = file->size();
    if (!size.ok()) return size.status();
    const std::uint64_t parts = std::clamp<std::uint64_t>(size.value() / std::max<std::uint64_t>(min_part, 1), 1,
                                                          std::max<unsigned>(workers.count(), 1));
    std::vector<std::uint64_t> counted(parts, 0);
    std::vector<Status> statuses(parts);
    workers.share_out(parts, [&](std::size_t k) {
        // The last part runs to the end of the file, however long it has grown.
        const std::uint64_t end = k + 1 == parts ? UINT64_MAX : size.value() * (k + 1) / parts;
        statuses[k] = count_part(*file, size.value() * k / parts, end, counted[k]);
    });
    for (const Status& status : statuses)
        if (!status.ok()) return status;
    Status closed = file->close();
    if (!closed.ok()) return closed;
    std::uint64_t addresses = 0;
    for (std::uint64_t c : counted) addresses += c;
    return std::optional<std::uint64_t>(addresses);
}

}  // namespace quarnel
