/*
 * Turns the bytes of a location table into blocks, labels and a list of problems. The bytes go
 * through add, which cuts them into lines, and read_line, which sends block lines to the reader of
 * the table's family; a line that fails there is read again by report_block_line, just to say why.
 * Labels are interned on the way, so that finish can compare them with the comment line once the
 * last block is known. Problems do not end the reading, except a line over the limit. The order is
 * add any number of times, then finish once.
 */
#include "table_tool/table_reader.h"

#include <algorithm>
#include <optional>
#include <set>

#include "table/consolidate.h"
#include "table_tool/dotted_quad.h"

namespace quarnel::table_tool {
namespace {

std::string range_text(const TableBlock& block) {
    std::string text;
    append_range(text, block.first, block.last);
    return text;
}

std::string range_text(const TableBlock6& block) {
    std::string text;
    append_range6(text, block.first, block.last);
    return text;
}

// The comment line's labels as quarnel writes them: the distinct labels that
// are neither reserved nor empty, in byte order, joined by ",".
std::string listed_labels(const std::vector<std::string>& labels) {
    // The labels come from interning and are distinct already, so nothing is removed here. The
    // views point into `labels`, which must not change until they are joined.
    std::vector<std::string_view> listed;
    for (const std::string& label : labels)
        if (!label.empty() && !is_reserved_label(label)) listed.push_back(label);
    std::sort(listed.begin(), listed.end());
    std::string joined;
    for (std::string_view label : listed) {
        if (!joined.empty()) joined += ',';
        joined += label;
    }
    // A label of only commas, or one that starts or ends with one, loses
    // them at the ends of the line.
    std::size_t first = joined.find_first_not_of(',');
    // Labels "A,B" and "C," join to "A,B,C," and come out as "A,B,C"; labels of commas alone leave
    // nothing.
    if (first == std::string::npos) return {};
    return joined.substr(first, joined.find_last_not_of(',') - first + 1);
}

}  // namespace

void TableReader::add(std::string_view bytes) {
    if (stopped_) return;
    // A line begun in an earlier piece is finished first. The length is checked before appending,
    // so pending_ does not grow past kLineLimit; without a line end in this piece, `end` is npos
    // and min takes the whole piece.
    if (!pending_.empty()) {
        std::size_t end = bytes.find('\n');
        if (pending_.size() + std::min(end, bytes.size()) > kLineLimit) return line_too_long();
        if (end == std::string_view::npos) {
            pending_.append(bytes);
            return;
        }
        pending_.append(bytes.substr(0, end));
        read_line(pending_);
        pending_.clear();
        bytes.remove_prefix(end + 1);
    }
    // Lines that lie whole in this piece are read in place, without a copy.
    for (std::size_t end; (end = bytes.find('\n')) != std::string_view::npos; bytes.remove_prefix(end + 1)) {
        if (end > kLineLimit) return line_too_long();
        read_line(bytes.substr(0, end));
    }
    if (bytes.size() > kLineLimit) return line_too_long();
    // The rest must be copied, because the caller may overwrite its buffer before the next call.
    pending_.assign(bytes);
}

// The long line never reached read_line, so it is not counted in line_ yet: hence line_ + 1.
// Clearing pending_ keeps finish from reading its start as a last line.
void TableReader::line_too_long() {
    stopped_ = true;
    pending_.clear();
    problem(line_ + 1, "line longer than " + std::to_string(kLineLimit) + " bytes; the rest is not read");
}

LoadedTable TableReader::finish() {
    // A last line without a line end; a lone CR there counts as its end.
    if (!pending_.empty()) {
        if (pending_.back() != '\r' || pending_.size() > 1) read_line(pending_);
        pending_.clear();
    }
    // After an early stop the labels and blocks are incomplete, so checking the comment line or
    // the block count would report problems that the unread rest might have settled.
    if (!stopped_) {
        if (has_comment_) check_comment_line();
        // Told just when nothing else spoiled the blocks: a table whose block lines were all
        // refused has its reasons listed already.
        if (table_.blocks.empty() && table_.blocks6.empty() && table_.usable()) usable_problem(1, "no address blocks");
    }
    keep_first_problems();
    return std::move(table_);
}

// Adds to both counts, since usable() holds while they are equal. A problem that leaves the blocks
// usable must come through here and not through problem directly.
void TableReader::usable_problem(std::int64_t line, std::string text) {
    ++table_.usable_problem_count;
    problem(line, std::move(text), true);
}

void TableReader::problem(std::int64_t line, std::string text, bool blocks_usable) {
    ++table_.problem_count;
    // The comment line is checked at the end, so its problems can belong
    // before problems already kept: the kept ones are sorted and cut to the
    // first now and then, and at the end.
    if (line >= kept_until_) return;
    table_.problems.push_back(TableProblem{line, std::move(text), blocks_usable});
    // Waiting for twice the number kept means one sort for a hundred or so new problems instead of
    // one for each.
    if (table_.problems.size() >= 2 * kKeptProblems) keep_first_problems();
}

void TableReader::keep_first_problems() {
    // The stable sort keeps problems of one line in the order they were found, such as the first
    // address before the last.
    std::stable_sort(table_.problems.begin(), table_.problems.end(),
                     [](const TableProblem& a, const TableProblem& b) { return a.line < b.line; });
    // With fewer than kKeptProblems there is nothing to cut, and kept_until_ must stay open for
    // later ones.
    if (table_.problems.size() < kKeptProblems) return;
    table_.problems.resize(kKeptProblems);
    kept_until_ = table_.problems.back().line;
}

void TableReader::read_line(std::string_view line) {
    // Counted before any return, so that empty and refused lines have numbers too.
    ++line_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return problem(line_, "empty line");
    if (line[0] != '#') {
        if (family_line_ == 0) {
            family_line_ = line_;
            table_.ipv6 = line.substr(0, line.find('|')).find(':') != std::string_view::npos;
        }
        return table_.ipv6 ? read_block6(line) : read_block(line);
    }
    if (line_ > 1) return problem(line_, "comment line below the first line: " + in_quotes(line));
    has_comment_ = true;
    // "#AU" is reported and then taken as the list "AU", so that the missing blank does not also
    // make AU a missing label.
    if (line.size() < 2 || line[1] != ' ') {
        usable_problem(line_, "comment line does not start with \"# \"");
        comment_.assign(line.substr(1));
    } else {
        comment_.assign(line.substr(2));
    }
}

void TableReader::read_block(std::string_view line) {
    // The usual line, "first|last|LABEL" with both addresses sound, in one pass.
    TableBlock block;
    std::size_t first_end = read_canonical_quad(line, block.first);
    std::size_t last_end = 0;
    if (first_end != 0 && first_end < line.size() && line[first_end] == '|')
        last_end = read_canonical_quad(line.substr(first_end + 1), block.last);
    if (last_end != 0) last_end += first_end + 1;
    if (last_end == 0 || last_end >= line.size() || line[last_end] != '|' ||
        line.find('|', last_end + 1) != std::string_view::npos)
        return report_block_line(line);
    // Interned before the range check, so the label of a block refused below still counts as used
    // when the comment line is checked.
    block.label = label_index(line.substr(last_end + 1));
    if (block.first > block.last) return problem(line_, "first address above last: " + range_text(block));
    if (has_block_ && block.first < previous_.first) {
        problem(line_, "blocks out of order: " + range_text(block) + " after " + range_text(previous_));
    } else if (has_block_ && block.first <= reach_.last) {
        problem(line_, "blocks overlap: " + range_text(reach_) + " and " + range_text(block));
    }
    if (!has_block_ || block.last > reach_.last) reach_ = block;
    previous_ = block;
    has_block_ = true;
    table_.blocks.push_back(block);
}

// Applies the order and overlap rules of read_block to previous6_ and reach6_, so a change to them
// concerns both methods. has_block_ can be shared because a table keeps blocks of one family.
void TableReader::read_block6(std::string_view line) {
    const std::size_t bar1 = line.find('|');
    const std::size_t bar2 = bar1 == std::string_view::npos ? bar1 : line.find('|', bar1 + 1);
    if (bar2 == std::string_view::npos || line.find('|', bar2 + 1) != std::string_view::npos)
        return report_block_line(line);
    std::optional<Address6> first = parse_canonical_ipv6(line.substr(0, bar1));
    std::optional<Address6> last = parse_canonical_ipv6(line.substr(bar1 + 1, bar2 - bar1 - 1));
    if (!first || !last) return report_block_line(line);
    TableBlock6 block{*first, *last, label_index(line.substr(bar2 + 1))};
    if (block.first > block.last) return problem(line_, "first address above last: " + range_text(block));
    if (has_block_ && block.first < previous6_.first) {
        problem(line_, "blocks out of order: " + range_text(block) + " after " + range_text(previous6_));
    } else if (has_block_ && block.first <= reach6_.last) {
        problem(line_, "blocks overlap: " + range_text(reach6_) + " and " + range_text(block));
    }
    if (!has_block_ || block.last > reach6_.last) reach6_ = block;
    previous6_ = block;
    has_block_ = true;
    table_.blocks6.push_back(block);
}

// Reports what it finds wrong and stays silent otherwise. The parsers here must therefore refuse
// whatever the block readers refuse, or a line would be dropped without a problem. Both addresses
// are judged, so one line can give two problems.
void TableReader::report_block_line(std::string_view line) {
    std::size_t bar1 = line.find('|');
    std::size_t bar2 = bar1 == std::string_view::npos ? bar1 : line.find('|', bar1 + 1);
    if (bar2 == std::string_view::npos || line.find('|', bar2 + 1) != std::string_view::npos)
        return problem(line_, "not first|last|LABEL: " + in_quotes(line));
    std::string_view first = line.substr(0, bar1);
    std::string_view last = line.substr(bar1 + 1, bar2 - bar1 - 1);
    if (table_.ipv6) {
        report_address6("first", first);
        report_address6("last", last);
    } else {
        report_address("first", first);
        report_address("last", last);
    }
}

// An address of the other family gets its own message, naming the line that settled the family,
// since the cause may be that line rather than this one.
void TableReader::report_address(std::string_view which, std::string_view address) {
    if (parse_dotted_quad(address)) return;
    Address6 ipv6 = 0;
    if (read_ipv6_address(address, ipv6))
        return problem(line_, std::string(which) + " address is IPv6 in an IPv4 table (as line " +
                                  std::to_string(family_line_) + " tells): " + in_quotes(address));
    problem(line_, std::string(which) + " address is not a dotted quad: " + in_quotes(address));
}

void TableReader::report_address6(std::string_view which, std::string_view address) {
    if (parse_canonical_ipv6(address)) return;
    Address6 ipv6 = 0;
    if (parse_dotted_quad(address))
        return problem(line_, std::string(which) + " address is IPv4 in an IPv6 table (as line " +
                                  std::to_string(family_line_) + " tells): " + in_quotes(address));
    // Reached by text that is an address in another spelling: "2001:DB8::" is shown with its
    // canonical form "2001:db8::".
    if (read_ipv6_address(address, ipv6))
        return problem(line_, std::string(which) + " address is not canonical IPv6 text: " + in_quotes(address) +
                                  " (canonical: " + ipv6_address_text(ipv6) + ")");
    problem(line_, std::string(which) + " address is not an IPv6 address: " + in_quotes(address));
}

std::uint32_t TableReader::label_index(std::string_view label) {
    // Most labels are two-letter country codes: those are looked up directly.
    std::uint32_t* pair = nullptr;
    if (label.size() == 2) {
        if (pair_indexes_.empty()) pair_indexes_.assign(1 << 16, kNoIndex);
        // "AU" is 0x41 and 0x55, so its slot is 0x4155. The casts matter where char is signed: a
        // byte from 0x80 up would give a negative index.
        pair = &pair_indexes_[static_cast<unsigned char>(label[0]) << 8 | static_cast<unsigned char>(label[1])];
        if (*pair != kNoIndex) return *pair;
    }
    std::uint32_t index = interned_index(label);
    // `pair` still points to its slot, because interned_index does not touch pair_indexes_.
    if (pair != nullptr) *pair = index;
    return index;
}

std::uint32_t TableReader::interned_index(std::string_view label) {
    auto found = label_indexes_.find(label);
    if (found != label_indexes_.end()) return found->second;
    // The size before the append is the new index. labels and label_first_line_ grow together, so
    // one index serves both.
    auto index = static_cast<std::uint32_t>(table_.labels.size());
    table_.labels.emplace_back(label);
    label_first_line_.push_back(line_);
    label_indexes_.emplace(std::string(label), index);
    return index;
}

void TableReader::check_comment_line() {
    const std::string expected = listed_labels(table_.labels);
    if (comment_ == expected) return;
    // A label with a comma in it cannot be told from two in the comment
    // line: then only the whole line is compared.
    for (const std::string& label : table_.labels)
        if (label.find(',') != std::string::npos)
            return usable_problem(1, "comment line does not list the labels as " + in_quotes("# " + expected));
    std::set<std::string_view> listed;
    std::string_view previous;
    std::string_view rest = comment_;
    // Runs once more after the last comma, so "AU," yields an empty last label. An empty comment
    // yields one empty piece too, which is no problem in itself.
    for (bool more = true; more;) {
        std::size_t comma = rest.find(',');
        more = comma != std::string_view::npos;
        std::string_view label = rest.substr(0, comma);
        if (more) rest.remove_prefix(comma + 1);
        if (label.empty()) {
            if (!comment_.empty()) usable_problem(1, "comment line lists an empty label");
            continue;
        }
        // A repeated label goes no further and does not become `previous`, so "AU,AU" gives one
        // problem.
        if (!listed.insert(label).second) {
            usable_problem(1, "comment line lists " + in_quotes(label) + " twice");
            continue;
        }
        if (is_reserved_label(label))
            usable_problem(1, "comment line lists the reserved label " + in_quotes(label));
        else if (label_indexes_.count(label) == 0)
            usable_problem(1, "comment line lists " + in_quotes(label) + ", no block's label");
        if (label < previous)
            usable_problem(
                1, "comment line lists " + in_quotes(label) + " after " + in_quotes(previous) + ", out of byte order");
        previous = label;
    }
    for (std::size_t k = 0; k < table_.labels.size(); ++k) {
        const std::string& label = table_.labels[k];
        if (label.empty() || is_reserved_label(label) || listed.count(label) > 0) continue;
        usable_problem(label_first_line_[k], "label " + in_quotes(label) + " is missing from the comment line");
    }
}

std::string ipv6_table_beside(std::string_view path) {
    // Both separators are looked for on every platform. Without one the result is the bare file
    // name, that is, a file in the current directory.
    const std::size_t separator = path.find_last_of("/\\");
    std::string beside(separator == std::string_view::npos ? std::string_view() : path.substr(0, separator + 1));
    beside += kIpv6TableFile;
    return beside;
}

Result<LoadedTable> read_table_file(Platform& platform, const std::string& path) {
    Result<std::unique_ptr<File>> opened = platform.open(path, OpenMode::read_shared);
    if (!opened.ok()) return Status::failure("cannot read " + path + " (" + opened.status().reason() + ")");
    constexpr std::size_t kChunk = 1 << 20;
    TableReader reader;
    std::string buffer(kChunk, '\0');
    for (;;) {
        // A read may return fewer bytes than asked for, and 0 marks the end. A failure halfway
        // gives up the part already read.
        Result<std::size_t> got = opened.value()->read(buffer.data(), buffer.size());
        if (!got.ok()) return Status::failure("cannot read " + path + " (" + got.status().reason() + ")");
        if (got.value() == 0) break;
        reader.add(std::string_view(buffer.data(), got.value()));
        if (reader.stopped()) break;
    }
    ignore_failure(opened.value()->close(), "the table was only read, and every byte of it is in hand");
    return reader.finish();
}

}  // namespace quarnel::table_tool
