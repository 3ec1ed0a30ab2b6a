/*
 * Runs the quarnel-table commands, which look up, compare, check and export address tables.
 * Control goes from `run_table_tool`, which owns the one `Streams`, through `run_command` to the
 * function of a command, whose return value becomes the exit status: 0 when all went well, 1 when
 * an answer is negative (address not found, tables differ, table unsound), 2 when the command
 * could not do its work. Answers gather in `Streams` and go out in large writes, while an error
 * first sends what has gathered, so both outputs keep their order. Lookup also queues addresses,
 * and the queue has to be answered before anything is said about a later line.
 */
#include "table_tool/command.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "console/number_form.h"
#include "input/converter.h"
#include "input/ipv6_address.h"
#include "platform/version.h"
#include "table_tool/diff.h"
#include "table_tool/dotted_quad.h"
#include "table_tool/export_files.h"
#include "table_tool/export_reading.h"
#include "table_tool/lookup.h"
#include "table_tool/table_reader.h"

namespace quarnel::table_tool {
namespace {

// 1,048,576 bytes: both the amount of output that `sent_some` lets gather before it writes and the
// size of one read of standard input.
constexpr std::size_t kChunk = 1 << 20;
// A shell's status for a filter that a closed pipe ended.
constexpr int kClosedOutputStatus = 141;

constexpr std::string_view kUsage =
    "Usage: quarnel-table lookup [--table FILE] [--table6 FILE] [ADDRESS...]\n"
    "       quarnel-table diff [--by-label] OLD NEW\n"
    "       quarnel-table check [FILE]\n"
    "       quarnel-table export FORMAT [--table FILE] [--table6 FILE] [--out PATH]\n"
    "\n"
    "lookup  prints the label and block of each address: IPv4 addresses from\n"
    "        the table --table FILE (GEOLOC.DAT when not given), IPv6 addresses\n"
    "        from --table6 FILE (GEOLOC6.DAT beside the IPv4 table when not\n"
    "        given); reads addresses from standard input, one a line, when none\n"
    "        is given\n"
    "diff    prints the ranges of addresses whose label differs from table OLD\n"
    "        to table NEW, both IPv4 or both IPv6; --by-label prints what each\n"
    "        label gains and loses\n"
    "check   prints the problems that make a table (GEOLOC.DAT when not given),\n"
    "        IPv4 or IPv6, unsound\n"
    "export  writes the country blocks of the table --table FILE (GEOLOC.DAT\n"
    "        when not given) and of the IPv6 table --table6 FILE (GEOLOC6.DAT\n"
    "        beside the IPv4 table, when there) for a consumer, FORMAT one of:\n"
    "        mmdb (a MaxMind DB file), nft (an nftables script), ipset (ipset\n"
    "        restore input), cidr (a folder of CIDR lists per country), csv\n"
    "        (first,last,CC lines); to PATH, or GEOLOC.mmdb, GEOLOC.nft,\n"
    "        GEOLOC.ipset, cidr or GEOLOC.csv\n";

// Standard output, buffered; standard error, at once.
class Streams {
public:
    explicit Streams(Platform& platform) : platform_(platform) {}
    // Sends what is left on a path that returned without a flush. A failure here comes too late to
    // change the exit status, so commands that report success flush first and look at the result.
    ~Streams() { flush(); }

    // Text for standard output; sent once enough has gathered.
    std::string& out() { return out_; }
    // Called between pieces of work, never in the middle of a line being built, so the buffer may
    // grow past `kChunk` by what one piece adds.
    void sent_some() {
        if (out_.size() >= kChunk) flush();
    }
    // Sends what has gathered; false once standard output failed. Nothing
    // is said when its reader has gone: the program just ends.
    bool flush() {
        // A failure is final: after it nothing more is written, and each later call returns false.
        // An empty buffer is not written, so a flush with nothing to send succeeds without
        // touching the platform.
        if (failed_ || out_.empty()) return !failed_;
        Status written = platform_.write_console(out_);
        // Cleared whether or not the write worked. The call of `error` below flushes again, and
        // must not find the same text.
        out_.clear();
        if (!written.ok()) {
            // Set before `error` is called, because `error` calls `flush` in turn; with the flag
            // set that inner call returns at once and the recursion ends.
            failed_ = true;
            // Asked only after a failed write. A reader that has gone leads to
            // `kClosedOutputStatus` without a message, while another failure, such as a full disk,
            // is reported.
            closed_ = platform_.output_closed();
            if (!closed_) error("cannot write the output (" + written.reason() + ")");
        }
        return !failed_;
    }
    bool failed() const { return failed_; }
    bool closed() const { return closed_; }

    // One line on standard error, after what standard output has gathered.
    void error(std::string_view text) {
        // Keeps the two outputs in order when both go to one terminal: answers given before the
        // error appear above it.
        flush();
        std::string line = "quarnel-table: ";
        line += text;
        line += '\n';
        platform_.write_error(line);
    }

private:
    Platform& platform_;
    std::string out_;
    bool failed_ = false;
    bool closed_ = false;
};

std::string located(std::string_view file, const TableProblem& problem) {
    return std::string(file) + ":" + std::to_string(problem.line) + ": " + problem.text;
}

// The table in `path`, or nothing when it cannot be read (said on standard
// error). With `usable_only`, a table whose lines are not sound blocks in
// order counts as unreadable, and one whose only problems are outside its
// blocks (its comment line, no blocks at all) is read with a warning.
std::optional<LoadedTable> load_table(Platform& platform, Streams& streams, const std::string& path, bool usable_only) {
    Result<LoadedTable> read = read_table_file(platform, path);
    if (!read.ok()) {
        streams.error(read.status().reason());
        return std::nullopt;
    }
    LoadedTable table = read.take();
    // Unusable means that the blocks themselves cannot be relied on, so searching or comparing
    // them could give wrong answers. The check command passes false for `usable_only` and gets
    // such a table all the same, to list its problems.
    if (usable_only && !table.usable()) {
        const TableProblem* first = &table.problems.front();
        for (const TableProblem& problem : table.problems) {
            if (problem.blocks_usable) continue;
            first = &problem;
            break;
        }
        // The count comes from `problem_count`, not from the size of the list, since the list may
        // hold only the first of the problems.
        streams.error(located(path, *first));
        streams.error(path + " is not a sound table: " + std::to_string(table.problem_count) + " problem" +
                      plural(table.problem_count) + " (quarnel-table check " + path + " shows them)");
        return std::nullopt;
    }
    // Reached with usable blocks only, so what is wrong here does not change an answer; the caller
    // gets the table and is not told of the warning.
    if (usable_only && !table.sound()) {
        streams.error("warning: " + located(path, table.problems.front()));
        streams.error("warning: " + path + " is read all the same: " + std::to_string(table.problem_count) +
                      " problem" + plural(table.problem_count) + " outside its blocks (quarnel-table check " + path +
                      " shows them)");
    }
    return table;
}

// Help goes to standard output because it was asked for, and its status is 0 unless it could not
// be written.
int help(Streams& streams) {
    streams.out() += kUsage;
    return streams.flush() ? 0 : 2;
}

// Returns the status 2 itself, so that a caller can end with it in a single return statement.
int usage_error(Streams& streams, std::string_view text) {
    streams.error(text);
    streams.error("see quarnel-table --help");
    return 2;
}

// The carriage return counts as blank so that input lines ending in CR LF parse like those ending
// in LF alone. The newline is not listed, as lines are cut at it before they are trimmed.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The result points into the caller's text and is valid only as long as that text is.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// An address of either family, or nothing.
struct Question {
    // Says which of the two address fields holds a value. With `none` both are 0, which is also a
    // valid address, so the family has to be looked at first.
    enum class Family { none, ipv4, ipv6 } family = Family::none;
    std::uint32_t ipv4 = 0;
    Address6 ipv6 = 0;
};

// The dotted form is tried first, and the IPv6 parser sees only what that one refused. Text that
// neither accepts comes back with the family `none`, without a message: the callers word it
// differently for an argument and for an input line.
Question question(std::string_view text) {
    Question asked;
    if (std::optional<std::uint32_t> ipv4 = parse_dotted_quad(text)) {
        asked.family = Question::Family::ipv4;
        asked.ipv4 = *ipv4;
    } else if (std::optional<Address6> ipv6 = parse_ipv6_address(text)) {
        asked.family = Question::Family::ipv6;
        asked.ipv6 = *ipv6;
    }
    return asked;
}

// The table of one family, read when it is first needed.
class FamilyTable {
public:
    FamilyTable(std::string path, bool ipv6) : path_(std::move(path)), ipv6_(ipv6) {}

    // The table, or nullptr when it cannot be used (said once, on standard error).
    const LoadedTable* get(Platform& platform, Streams& streams) {
        // Only the first call reads the file. After a failure `tried_` stays set, so later calls
        // return nullptr without reading or complaining again.
        if (!tried_) load(platform, streams);
        // The pointer leads into this object and stays good while the object lives, since a table
        // once loaded is not replaced.
        return table_ ? &*table_ : nullptr;
    }
    // False for a table that was not needed: a lookup of IPv4 addresses alone does not fail
    // because there is no IPv6 table.
    bool failed() const { return tried_ && !table_; }
    // Read, and usable.
    bool ready() const { return table_.has_value(); }

private:
    void load(Platform& platform, Streams& streams) {
        // Set before the load, so that each way out of it, the early return included, counts as
        // tried.
        tried_ = true;
        table_ = load_table(platform, streams, path_, true);
        if (!table_) return;
        // A table without blocks serves either family.
        if (ipv6_ && !table_->ipv6 && !table_->blocks.empty()) {
            streams.error(path_ + " is an IPv4 table; IPv6 addresses are looked up in an IPv6 table (--table6 FILE)");
            // Dropping the table turns the wrong family into the same state as an unreadable file:
            // `get` gives nullptr and `failed` gives true.
            table_.reset();
        } else if (!ipv6_ && table_->ipv6) {
            streams.error(path_ + " is an IPv6 table; IPv4 addresses are looked up in an IPv4 table (--table FILE)");
            table_.reset();
        }
    }

    std::string path_;
    bool ipv6_;
    bool tried_ = false;
    std::optional<LoadedTable> table_;
};

// Answers addresses from the command line or from standard input and remembers what the exit
// status depends on. An address enters `queued_` only once its table is known to be usable,
// because `answer_queued` uses the tables without asking again.
class Lookup {
public:
    Lookup(Platform& platform, Streams& streams, std::string table_path, std::string table6_path)
        : platform_(platform),
          streams_(streams),
          ipv4_(std::move(table_path), false),
          ipv6_(std::move(table6_path), true) {}

    void address_argument(std::string_view text) {
        Question asked = question(text);
        if (asked.family == Question::Family::none) {
            not_an_address_ = true;
            streams_.error("not an address: " + in_quotes(text));
            return;
        }
        // Only a usable table lets the address into the queue. The failure has been said by `get`
        // and is seen later by `status`, so the other arguments are still tried.
        if (table_of(asked).get(platform_, streams_) == nullptr) return;
        queued_.push_back(asked);
        // Each argument is answered at once, so an error about the next one comes after this
        // answer.
        answer_queued();
    }

    void standard_input() {
        std::string buffer(kChunk, '\0');
        std::string pending;
        std::int64_t line = 0;
        for (;;) {
            Result<std::size_t> got = platform_.read_input(buffer.data(), buffer.size());
            if (!got.ok()) {
                // Makes the status 2, as for a line that is no address. The queue is answered
                // before the message, and a part of a line already read is still treated as the
                // last line after the loop.
                not_an_address_ = true;
                answer_queued();
                streams_.error("cannot read standard input (" + got.status().reason() + ")");
                break;
            }
            // A read of 0 bytes is the end of the input.
            if (got.value() == 0) break;
            std::string_view bytes(buffer.data(), got.value());
            // Measures the line that `pending` began, before more is appended: with 10 bytes
            // pending and a newline at offset 5 it is 15 bytes long. Without a newline `find`
            // gives npos, and `min` turns that into the whole chunk. This bounds the memory that
            // input without newlines can take.
            if (pending.size() + std::min(bytes.find('\n'), bytes.size()) > kLineLimit) {
                not_an_address_ = true;
                answer_queued();
                // `line` counts finished lines, so the one being read is `line + 1`.
                streams_.error("standard input:" + std::to_string(line + 1) + ": line longer than " +
                               std::to_string(kLineLimit) + " bytes; the rest is not read");
                // Keeps the cut line from being taken as a last line after the loop.
                pending.clear();
                break;
            }
            for (std::size_t end; (end = bytes.find('\n')) != std::string_view::npos; bytes.remove_prefix(end + 1)) {
                // A line that lies whole within the chunk is passed as a view, without a copy;
                // only one that spans chunks is put together in `pending`.
                if (pending.empty()) {
                    input_line(++line, bytes.substr(0, end));
                } else {
                    pending.append(bytes.substr(0, end));
                    input_line(++line, pending);
                    pending.clear();
                }
            }
            // What follows the last newline, or nothing when the chunk ended with one.
            pending.append(bytes);
            streams_.sent_some();
            // Once the output cannot be written there is no use in reading on; `status` sees the
            // failure by itself.
            if (streams_.failed()) return;
        }
        // A last line without a newline at its end counts as a line too.
        if (!pending.empty()) input_line(++line, pending);
        answer_queued();
        if (bad_lines_ > kShownBadLines)
            streams_.error(std::to_string(bad_lines_) + " lines of standard input are not addresses, the first " +
                           std::to_string(kShownBadLines) + " shown");
    }

    // Reads the IPv4 table now; false, said on standard error, when it cannot be used.
    bool ipv4_table_usable() { return ipv4_.get(platform_, streams_) != nullptr; }

    int status() const {
        // Failure outweighs not finding: if one address is not in the table and another is no
        // address at all, the result is 2. The value is final only after the output has been
        // flushed, since that may fail as well.
        if (not_an_address_ || ipv4_.failed() || ipv6_.failed() || streams_.failed()) return 2;
        return not_found_ ? 1 : 0;
    }

private:
    static constexpr std::int64_t kShownBadLines = 100;
    // Addresses gathered before they are answered, so that the searches of
    // the IPv6 ones go on side by side.
    static constexpr std::size_t kQueued = 64;

    // Whatever is not IPv4 gets the IPv6 table, so callers sort out the family `none` first.
    FamilyTable& table_of(const Question& asked) { return asked.family == Question::Family::ipv4 ? ipv4_ : ipv6_; }

    // Answers the queued addresses, whose tables are ready, in their order.
    void answer_queued() {
        // Callers may thus call it before any message, whether or not something waits.
        if (queued_.empty()) return;
        // Works in two passes: the first collects the IPv6 addresses and searches them together,
        // the second writes the lines in the order asked. For a queue of v4, A, v4, B with A and B
        // IPv6, slots 0 and 1 hold A and B, and the second pass takes them up at its second and
        // fourth entries.
        std::size_t ipv6_count = 0;
        for (const Question& asked : queued_)
            if (asked.family == Question::Family::ipv6) ipv6_asked_[ipv6_count++] = asked.ipv6;
        if (ipv6_count > 0) {
            // Made for the first IPv6 address and kept for later batches. The table is there,
            // because no IPv6 address is queued without it.
            if (!finder6_) finder6_.emplace(*ipv6_.get(platform_, streams_));
            finder6_->find(ipv6_asked_, ipv6_count, ipv6_found_);
        }
        std::string& out = streams_.out();
        std::size_t ipv6_next = 0;
        for (const Question& asked : queued_) {
            if (asked.family == Question::Family::ipv4) {
                const LoadedTable& table = *ipv4_.get(platform_, streams_);
                const TableBlock* block = find_block(table, asked.ipv4);
                if (block == nullptr) not_found_ = true;
                append_lookup_line(out, table, asked.ipv4, block);
            } else {
                // Advances only for IPv6 entries, in step with the first pass; both passes must
                // pick the same entries or answers would go to the wrong addresses.
                const TableBlock6* block = ipv6_found_[ipv6_next++];
                if (block == nullptr) not_found_ = true;
                append_lookup_line6(out, *ipv6_.get(platform_, streams_), asked.ipv6, block);
            }
        }
        // Empties the queue but keeps its memory for the next batch.
        queued_.clear();
    }

    // Handles one line, whose text need only last for the call: the queue keeps the parsed
    // address, not the text. Each line that is not blank gets one line of output, so a caller can
    // match answers to questions.
    void input_line(std::int64_t line, std::string_view text) {
        text = trimmed(text);
        // Blank lines get no answer but are counted by the caller, so line numbers in messages
        // match the input.
        if (text.empty()) return;
        Question asked = question(text);
        if (asked.family != Question::Family::none) {
            FamilyTable& table = table_of(asked);
            // `ready` rather than `get` spares the queue: once the table is loaded, addresses go
            // on gathering instead of being answered one at a time.
            if (!table.ready()) {
                // What reading the table says comes after the answers before it.
                answer_queued();
                if (table.get(platform_, streams_) == nullptr) {
                    // Its table cannot be used, as said: the line still gets
                    // its answer line, so that answers and questions line up.
                    append_escaped(streams_.out(), text);
                    streams_.out() += " - -\n";
                    return;
                }
            }
            queued_.push_back(asked);
            // The 64th address empties the queue, so it does not outgrow the arrays of
            // `answer_queued`.
            if (queued_.size() == kQueued) answer_queued();
            return;
        }
        // The answers to earlier lines must go out first, as this line is written straight to the
        // output and not queued.
        answer_queued();
        append_escaped(streams_.out(), text);
        streams_.out() += " - -\n";
        not_an_address_ = true;
        // Counting goes on past the limit so that the closing message can give the total: of 250
        // bad lines, 100 are shown and 250 reported.
        if (++bad_lines_ <= kShownBadLines)
            streams_.error("standard input:" + std::to_string(line) + ": not an address: " + in_quotes(text));
    }

    Platform& platform_;
    Streams& streams_;
    FamilyTable ipv4_;
    FamilyTable ipv6_;
    std::optional<BlockFinder6> finder6_;
    std::vector<Question> queued_;
    Address6 ipv6_asked_[kQueued] = {};
    const TableBlock6* ipv6_found_[kQueued] = {};
    bool not_found_ = false;
    bool not_an_address_ = false;
    std::int64_t bad_lines_ = 0;
};

// Options are read to the end before any table is opened, so a mistake in them is reported without
// reading files. When an option is repeated, the last one counts.
int run_lookup(Platform& platform, Streams& streams, const std::vector<std::string>& arguments) {
    std::string table_path(kLocationTableFile);
    std::optional<std::string> table6_path;
    bool table_given = false;
    std::vector<std::string> addresses;
    bool options = true;
    for (std::size_t k = 0; k < arguments.size(); ++k) {
        const std::string& argument = arguments[k];
        if (options && argument == "--") {
            // After "--" each argument is an address, even one that begins with a hyphen.
            options = false;
        } else if (options && argument == "--help") {
            return help(streams);
        } else if (options && (argument == "--table" || argument == "--table6")) {
            // Steps to the value before checking that there is one; the option is refused when it
            // is the last argument.
            if (++k == arguments.size()) return usage_error(streams, argument + " needs a file name");
            (argument == "--table" ? table_path : table6_path.emplace()) = arguments[k];
            // Remembered apart from the path, since `table_path` has a default and cannot show
            // whether the user named a table.
            table_given = table_given || argument == "--table";
        } else if (options && argument.rfind("--table=", 0) == 0) {
            table_path = argument.substr(8);
            table_given = true;
        } else if (options && argument.rfind("--table6=", 0) == 0) {
            // The text after the 9 characters of "--table6=", as 8 is the length of "--table=".
            table6_path = argument.substr(9);
        } else if (options && argument.size() > 1 && argument[0] == '-') {
            return usage_error(streams, "unknown option " + in_quotes(argument));
        } else {
            addresses.push_back(argument);
        }
    }
    // The IPv6 path is settled only now, because without --table6 it depends on the final IPv4
    // path, whatever the order of the options.
    Lookup lookup(platform, streams, table_path, table6_path ? *table6_path : ipv6_table_beside(table_path));
    // The IPv4 table is read before any address is, and without it nothing
    // is answered; only a lookup that names an IPv6 table alone may go on
    // without one.
    if ((!table6_path || table_given) && !lookup.ipv4_table_usable()) {
        streams.flush();
        return 2;
    }
    if (addresses.empty()) {
        lookup.standard_input();
    } else {
        for (const std::string& address : addresses) lookup.address_argument(address);
    }
    // Before `status`, which counts a failed output as a failure.
    streams.flush();
    return lookup.status();
}

int run_diff(Platform& platform, Streams& streams, const std::vector<std::string>& arguments) {
    bool by_label = false;
    std::vector<std::string> files;
    for (const std::string& argument : arguments) {
        if (argument == "--help") return help(streams);
        if (argument == "--by-label")
            by_label = true;
        else if (argument.size() > 1 && argument[0] == '-')
            return usage_error(streams, "unknown option " + in_quotes(argument));
        else
            files.push_back(argument);
    }
    if (files.size() != 2) return usage_error(streams, "diff needs two tables, OLD and NEW");
    // Both tables are loaded before either is checked, so one run reports the trouble in both.
    std::optional<LoadedTable> old_table = load_table(platform, streams, files[0], true);
    std::optional<LoadedTable> new_table = load_table(platform, streams, files[1], true);
    if (!old_table || !new_table) return 2;
    // A table without blocks is of either family.
    auto family = [](const LoadedTable& table) {
        // Gives nullptr for a table that fits either family, and otherwise the words used in the
        // message below.
        return table.ipv6 ? "an IPv6 table" : table.blocks.empty() ? nullptr : "an IPv4 table";
    };
    const char* old_family = family(*old_table);
    const char* new_family = family(*new_table);
    // Only two tables that both have a family can clash; an empty one may be compared with
    // anything, and then every block of the other counts as changed.
    if (old_family != nullptr && new_family != nullptr && old_table->ipv6 != new_table->ipv6) {
        streams.error(files[0] + " is " + old_family + " and " + files[1] + " " + new_family +
                      ": diff compares two tables of one family");
        return 2;
    }
    bool any_change = false;
    // Generic because the two families have change lists of different types; the printing is the
    // same for both.
    auto print = [&](const auto& changes) {
        streams.out() += by_label ? label_lines(changes) : change_lines(changes);
        streams.out() += summary_line(changes);
        any_change = !changes.empty();
    };
    // One IPv6 table is enough to choose this way, as the other is then IPv6 too or has no blocks.
    if (old_table->ipv6 || new_table->ipv6)
        print(diff_tables6(*old_table, *new_table));
    else
        print(diff_tables(*old_table, *new_table));
    if (!streams.flush()) return 2;
    return any_change ? 1 : 0;
}

// Reports problems rather than refusing the table: status 1 means that it was read and is unsound,
// 2 that it could not be read or the result could not be written.
int run_check(Platform& platform, Streams& streams, const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments)
        if (argument == "--help") return help(streams);
    if (arguments.size() > 1) return usage_error(streams, "check takes one table");
    if (!arguments.empty() && arguments[0].size() > 1 && arguments[0][0] == '-')
        return usage_error(streams, "unknown option " + in_quotes(arguments[0]));
    std::string path = arguments.empty() ? std::string(kLocationTableFile) : arguments[0];
    std::optional<LoadedTable> table = load_table(platform, streams, path, false);
    if (!table) return 2;
    std::string& out = streams.out();
    for (const TableProblem& problem : table->problems) out += located(path, problem) + "\n";
    std::int64_t count = table->problem_count;
    if (table->sound()) {
        const auto blocks = static_cast<std::int64_t>(table->ipv6 ? table->blocks6.size() : table->blocks.size());
        out += path + ": sound, " + std::to_string(blocks) + " block" + plural(blocks) + "\n";
    } else {
        out += path + ": " + std::to_string(count) + " problem" + plural(count);
        // True when more problems were counted than kept, and then the line says how many of them
        // are listed above it.
        if (count > static_cast<std::int64_t>(table->problems.size()))
            out += ", the first " + std::to_string(table->problems.size()) + " shown";
        out += "\n";
    }
    if (!streams.flush()) return 2;
    return table->sound() ? 0 : 1;
}

// When the table file was last written, in seconds from 1970-01-01 UTC; 0
// where that cannot be told.
std::uint64_t written_seconds(Platform& platform, const std::string& path) {
    // Opened for shared reading, only to ask for its time stamp.
    Result<std::unique_ptr<File>> opened = platform.open(path, OpenMode::read_shared);
    if (!opened.ok()) return 0;
    Result<FileStamp> stamp = opened.value()->stamp();
    ignore_failure(opened.value()->close(), "the table was only looked at");
    if (!stamp.ok() || stamp.value().written < 0) return 0;
    // The stamp is in nanoseconds and the division drops the fraction: 1,999,999,999 becomes 1.
    // Times before 1970 have been turned into 0 above, so the cast does not wrap.
    return static_cast<std::uint64_t>(stamp.value().written / 1000000000);
}

// Settles the options, reads and checks every table, builds the export table and only then writes.
// All that can be wrong with the input is found before `write_export` is called, hence "nothing
// written" in the messages up to there.
int run_export(Platform& platform, Streams& streams, const std::vector<std::string>& arguments) {
    std::string table_path(kLocationTableFile);
    std::optional<std::string> table6_path;
    std::optional<std::string> out_path;
    std::optional<ExportFormat> format;
    for (std::size_t k = 0; k < arguments.size(); ++k) {
        const std::string& argument = arguments[k];
        if (argument == "--help") return help(streams);
        if (argument == "--table" || argument == "--table6" || argument == "--out") {
            if (++k == arguments.size()) return usage_error(streams, argument + " needs a file name");
            (argument == "--table"    ? table_path
             : argument == "--table6" ? table6_path.emplace()
                                      : out_path.emplace()) = arguments[k];
        } else if (argument.rfind("--table=", 0) == 0) {
            table_path = argument.substr(8);
        } else if (argument.rfind("--table6=", 0) == 0) {
            table6_path = argument.substr(9);
        } else if (argument.rfind("--out=", 0) == 0) {
            out_path = argument.substr(6);
        } else if (argument.size() > 1 && argument[0] == '-') {
            // Unlike lookup, export has no "--" to end the options; each argument that is not an
            // option is taken as the format.
            return usage_error(streams, "unknown option " + in_quotes(argument));
        } else if (format) {
            return usage_error(streams, "export takes one format");
        } else {
            ExportFormat named;
            if (!export_format_named(argument, named))
                return usage_error(streams,
                                   "unknown export format " + in_quotes(argument) + ": mmdb, nft, ipset, cidr or csv");
            format = named;
        }
    }
    if (!format) return usage_error(streams, "export needs a format: mmdb, nft, ipset, cidr or csv");
    std::string path = out_path ? *out_path : default_export_path(*format);
    // Catches an empty name given with --out, since `out_path` then holds a value, though an empty
    // one.
    if (path.empty()) return usage_error(streams, "--out needs a file name");
    // The IPv6 table beside the IPv4 table is exported when it is there; one
    // that --table6 names must be.
    std::vector<std::string> paths = {table_path};
    if (table6_path)
        paths.push_back(*table6_path);
    else if (platform.is_plain_file(ipv6_table_beside(table_path)))
        paths.push_back(ipv6_table_beside(table_path));
    // Keeps the export from overwriting a table it is to read. The platform compares files, so
    // this does not hang on how the two paths are spelled.
    for (const std::string& table : paths)
        if (platform.is_same_file(path, table))
            return usage_error(streams, "--out names the table " + table + " itself");
    std::unique_ptr<Workers> workers = platform.workers(platform.processors());
    // A sound table is read on all the workers; any other the usual way, which says what is wrong.
    std::vector<std::optional<ReadTable>> read = read_sound_tables(platform, *workers, paths);
    // Each table as the pieces it was read in.
    std::vector<std::vector<LoadedTable>> tables;
    std::uint64_t build_epoch = 0;
    for (std::size_t k = 0; k < paths.size(); ++k) {
        std::vector<LoadedTable> pieces;
        std::uint64_t written = 0;
        // Set when the fast reading took the table, which then comes in one or more pieces.
        // Otherwise the table is read as a single piece by `load_table`, which reports its
        // problems or warns of them.
        if (read[k]) {
            pieces = std::move(read[k]->pieces);
            written = read[k]->written < 0 ? 0 : static_cast<std::uint64_t>(read[k]->written / 1000000000);
        } else {
            std::optional<LoadedTable> loaded = load_table(platform, streams, paths[k], true);
            if (!loaded) return 2;
            pieces.push_back(std::move(*loaded));
            written = written_seconds(platform, paths[k]);
        }
        const bool ipv6 = k == 1;
        // A table without blocks serves either family.
        const LoadedTable& first = pieces.front();
        if (first.ipv6 != ipv6 && !(first.blocks.empty() && first.blocks6.empty())) {
            streams.error(paths[k] +
                          (ipv6 ? " is an IPv4 table; IPv6 blocks are exported from an IPv6 table (--table6 FILE)"
                                : " is an IPv6 table; IPv4 blocks are exported from an IPv4 table (--table FILE)") +
                          "; nothing written");
            return 2;
        }
        for (const LoadedTable& piece : pieces) {
            Status named = exportable_labels(piece);
            if (!named.ok()) {
                streams.error(paths[k] + ": " + named.reason() + "; nothing written");
                return 2;
            }
        }
        // The newest of the tables counts: with tables written at 1000 and 1500 seconds,
        // `build_epoch` is 1500. A time that cannot be told is 0 and leaves the other in force.
        build_epoch = std::max(build_epoch, written);
        tables.push_back(std::move(pieces));
    }
    // Pointers into `tables`, which must not change until `export_table` has returned. Without an
    // IPv6 table the second list stays empty.
    std::vector<const LoadedTable*> pieces[2];
    for (std::size_t k = 0; k < tables.size(); ++k)
        for (const LoadedTable& piece : tables[k]) pieces[k].push_back(&piece);
    Result<ExportTable> table = export_table(*workers, pieces[0], pieces[1]);
    if (!table.ok()) {
        streams.error(table.status().reason() + "; nothing written");
        return 2;
    }
    // The tables read are freed beside the writing.
    std::unique_ptr<Job> freeing = workers->start([&tables] { tables.clear(); });
    // No job was started, so the memory is freed here instead.
    if (!freeing) tables.clear();
    if (table.value().empty()) {
        streams.error((paths.size() > 1 ? paths[0] + " and " + paths[1] + " have" : paths[0] + " has") +
                      " no blocks of a country; nothing written");
        return 2;
    }
    Status written = write_export(platform, *workers, *format, table.value(), path, build_epoch);
    if (!written.ok()) {
        streams.error(written.reason());
        return 2;
    }
    const ExportTable& exported = table.value();
    streams.out() += path + ": " + std::to_string(exported.ipv4.size()) + " IPv4 ";
    if (paths.size() > 1) streams.out() += "and " + std::to_string(exported.ipv6.size()) + " IPv6 ";
    // The noun follows the sum of both families: 1 IPv4 and 1 IPv6 give "blocks", while a single
    // IPv4 block alone gives "block".
    const std::size_t blocks = exported.ipv4.size() + (paths.size() > 1 ? exported.ipv6.size() : 0);
    streams.out() += std::string("block") + plural(static_cast<std::int64_t>(blocks)) + " of " +
                     std::to_string(exported.countries.size()) + " countr" +
                     (exported.countries.size() == 1 ? "y" : "ies") + "\n";
    return streams.flush() ? 0 : 2;
}

}  // namespace

// Takes the first argument as the command and hands the others on without it. Each command reads
// its own options, so --help works after a command as well as in its place.
int run_command(Platform& platform, Streams& streams, const std::vector<std::string>& arguments) {
    if (arguments.empty()) return usage_error(streams, "which command: lookup, diff or check?");
    const std::string& command = arguments[0];
    std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    if (command == "--help" || command == "-h" || command == "help") return help(streams);
    if (command == "--version") {
        streams.out() += "quarnel-table " QUARNEL_VERSION "\n";
        return streams.flush() ? 0 : 2;
    }
    if (command == "lookup") return run_lookup(platform, streams, rest);
    if (command == "diff") return run_diff(platform, streams, rest);
    if (command == "check") return run_check(platform, streams, rest);
    if (command == "export") return run_export(platform, streams, rest);
    return usage_error(streams, "unknown command " + in_quotes(command));
}

// Catches running out of memory in any command and turns it into a message and status 2. `streams`
// lives outside the try block, so that the handler can still use it.
int run_table_tool(Platform& platform, const std::vector<std::string>& arguments) {
    Streams streams(platform);
    int status = 2;
    try {
        status = run_command(platform, streams, arguments);
    } catch (const std::bad_alloc&) {
        streams.error("out of memory");
        return 2;
    }
    // A closed output overrides the status of the command, which would otherwise be 2 for the
    // failed write.
    return streams.closed() ? kClosedOutputStatus : status;
}

}  // namespace quarnel::table_tool
