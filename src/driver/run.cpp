#include "driver/run.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/number_form.h"
#include "driver/command_line.h"
#include "input/calendar_day.h"
#include "input/converter.h"
#include "input/input_list.h"
#include "input/input_reading.h"
#include "input/input_report.h"
#include "input/reserved_blocks.h"
#include "output/country_list.h"
#include "output/ipv6_location_table.h"
#include "output/location_table.h"
#include "output/run_summary.h"
#include "output/table_coverage.h"
#include "output/whole_file.h"
#include "platform/byte_case.h"
#include "platform/version.h"
#include "table/block_table.h"
#include "table/consolidate.h"
#include "table/ipv6_table.h"

namespace quarnel {
namespace {

constexpr int kSuccess = 0;
constexpr int kUsageError = 1;  // the same-name error, an unknown option
constexpr int kFailure = 2;
constexpr std::size_t kMaskLimit = 256;
// The most of an earlier metrics file that is read for its last success.
constexpr std::size_t kMetricsFileLimit = 1 << 20;
// The table of IPv6 blocks that /6 writes beside GEOLOC.DAT.
constexpr std::string_view kIpv6TableFile = "GEOLOC6.DAT";

void print_help(Console& console) {
    for (const std::string& line : help_lines()) console.line(line);
}

// True when the directory `directory` (empty: the current one) is the
// output directory `output` (empty: the current one).
bool is_output_directory(Platform& platform, std::string_view directory, std::string_view output) {
    if (output.empty()) return directory.empty() || platform.is_same_file(directory, ".");
    return platform.is_same_file(directory.empty() ? "." : directory, output);
}

// True when a mask without "*" names one of the run's own tables, `table`
// (GEOLOC.DAT, or GEOLOC6.DAT: `file`), in any spelling: a file it finds
// that is the table by identity, or `file` in the output directory
// `output` in any letter case, also before it exists.
bool names_location_table(Platform& platform, std::string_view mask, const FileList& found, std::string_view table,
                          std::string_view file, std::string_view output) {
    if (mask.find('*') != std::string_view::npos) return false;
    for (const std::string& name : found.names)
        if (platform.is_same_file(found.directory + name, table)) return true;
    return to_upper(found.pattern) == file && is_output_directory(platform, found.directory, output);
}

// How many threads the run's steps share their work among, on a machine
// with `processors` of them: each step cuts its work for this many. More
// than 16 gain little, so without a count asked for (`requested` 0) that is
// the most; a count asked for is taken as it is.
unsigned worker_count(unsigned processors, unsigned requested) {
    return requested > 0 ? requested : std::clamp(processors, 1u, 16u);
}

// The finished table and what it holds.
struct BuiltTable {
    BlockTable table;
    std::string country_codes;
    std::int64_t block_total = 0;
    std::int64_t code_count = 0;
    std::uint64_t covered = 0;  // with --max-shrink: the addresses it gives to countries (table_coverage.h)
    // With /6: the IPv6 table (released once written), its block total and
    // how many blocks it has.
    Ipv6Table table6;
    std::int64_t block_total6 = 0;
    std::size_t blocks6 = 0;
};

// The new output files, written to their temporary names; or the file that
// could not be written and why.
struct NewFiles {
    std::unique_ptr<Replacement> table;
    std::unique_ptr<Replacement> table6;  // with /6
    std::unique_ptr<Replacement> list;
    std::string_view failed_file;
    Status failure;
};

// GEOLOC6.DAT written to its temporary name, on a job beside the IPv4
// table's steps where the workers give one.
struct Table6Writing {
    std::unique_ptr<Replacement> file;
    Status status;
    std::unique_ptr<Job> job;  // last, so that it goes first: waits for the writing
};

// What the run makes of its inputs while their last checks run: the table,
// its new files under their temporary names, and the steps' console lines,
// kept until the inputs' own lines are told.
struct NewOutput {
    explicit NewOutput(const TraceSink& console) : lines(console) {}
    RecordedReport lines;
    BuiltTable built;
    NewFiles files;
    std::exception_ptr out_of_memory;  // memory ran out on the way
};

// A step that lets the run go on.
constexpr int kGoOn = -1;

class Run {
public:
    Run(Platform& platform, Console& console) : platform_(platform), console_(console), report_(platform, console) {}

    int steps();
    // Writes the summary and metrics files that the command line asked for,
    // telling the run as ending with `status`; the run's status then: a file
    // that could not be written fails a run that succeeded.
    int write_summaries(int status);

private:
    int cannot(std::string_view what, std::string_view file, const Status& status) {
        console_.error("Error: Cannot " + std::string(what) + " " + console_.outside(file) + " (" + status.reason() +
                       ").");
        return kFailure;
    }
    // Tells the banner and the switches, finds the input files and claims
    // the output files; kGoOn, or the run's status when it ends here.
    int start(CommandLine& command, std::vector<InputFile>& inputs);
    // Builds the table of `blocks` and writes the new files, into `out`.
    void make_output(const RunOptions& options, Workers& workers, RecordParts& blocks, NewOutput& out);
    // Reads the inputs into `read` and makes the new output of their blocks
    // into `out`, the files' lines recorded or told as they are read. False
    // when memory ran out with the lines recorded, before any was told.
    bool make_new_files(const RunOptions& options, Workers& workers, const std::vector<InputFile>& inputs,
                        InputReport& report, InputsRead& read, NewOutput& out);
    // The run's status when the inputs give no table (the old files kept), else kGoOn.
    int keep_old_files(const InputTotals& totals, const NewOutput& out);
    // Sorts, fills, cleans and merges the blocks of `sets` (the reserved
    // blocks first, when wanted) into `built`, telling `lines` what each
    // step found; `loaded` is called once the sets are no longer needed.
    void build_table(const std::vector<const ConvertedBlocks*>& sets, const RunOptions& options, Workers& workers,
                     RecordedReport& lines, const std::function<void()>& loaded, BuiltTable& built);
    // Writes GEOLOC.DAT, with /6 GEOLOC6.DAT, and with /C COUNTRY.LST to their temporary names,
    // telling `lines`. The table is released once its lines are written,
    // while the disk catches up with them.
    NewFiles write_new_files(const RunOptions& options, Workers& workers, BuiltTable& built, Table6Writing& six,
                             RecordedReport& lines);
    // Writes GEOLOC6.DAT to its temporary name, `file`, releasing `table6`
    // once its lines are written.
    Status write_table6(bool no_comment_line, Ipv6Table& table6, std::unique_ptr<Replacement>& file);
    // Puts the new files in place, GEOLOC.DAT first, each in one step: all
    // of them, or where one fails none.
    int place_new_files(NewFiles& files, std::string_view country_codes, bool strict);
    // True, the error told, when a summary file would overwrite a file that
    // the run reads or writes, or the other summary file; it is not written then.
    bool summary_clashes(std::string& file, std::string_view option, const std::string& other);
    // Fills the summary's inputs with what each input told.
    void summarize_inputs();
    // What follows the writing: the hard links of the old tables (`links`,
    // `links6`), COUNTRY.LST written, or the check of the one there.
    void tell_written(bool list_written, std::uint64_t links, std::uint64_t links6, std::string_view country_codes);
    void tell_hard_links(const std::string& table, std::uint64_t links);
    void tell_outdated_country_list();
    // With --max-shrink: the run's status when the new table covers too few
    // addresses against the GEOLOC.DAT it would replace, else kGoOn.
    int check_shrinking(double max_percent, std::uint64_t covered, Workers& workers);
    // With --strict: the run's status after `warnings` warnings (none: kGoOn).
    int strict_ending(std::int64_t warnings);
    // Claims the output directories for the run, waiting for another run's
    // claim for up to `wait_seconds`.
    Result<std::unique_ptr<Claim>> claim_output(std::int64_t wait_seconds);

    Platform& platform_;
    Console& console_;
    bool dry_run_ = false;
    bool options_list_ = false;  // /C
    bool ipv6_ = false;          // /6
    // Where the output files go.
    std::string table_path_ = std::string(kLocationTableFile);
    std::string list_path_ = std::string(kCountryListFile);
    std::string table6_path_ = std::string(kIpv6TableFile);
    // Held to the end of the run, so that two runs in one directory cannot
    // write into each other's files.
    std::unique_ptr<Claim> claim_;
    std::vector<InputFile> inputs_;
    InputReport report_;
    std::int64_t started_ = 0;  // monotonic nanoseconds
    RunOptions options_;        // as far as the command line was read
    RunSummary summary_;
};

void Run::build_table(const std::vector<const ConvertedBlocks*>& sets, const RunOptions& options, Workers& workers,
                      RecordedReport& lines, const std::function<void()>& loaded, BuiltTable& built) {
    lines.line("Sorting...");
    console_.title("Sorting");
    BlockTable& table = built.table;
    lines.trace("Reading geo chunk");
    table.load_block_table(sets, lines, workers, options.include_reserved ? reserved_block_count() : 0);
    loaded();
    console_.title("");

    if (options.fill_gaps) {
        lines.line("Filling gaps...");
        console_.title("Filling gaps");
        const std::int64_t gaps = fill_address_gaps(table, lines, workers);
        if (gaps > 0) {
            lines.line(" * Filled " + grouped_number(gaps) + " gap" + plural(gaps));
            table.order_blocks(lines, workers);
        } else {
            lines.line(" * No gaps found.");
        }
    }

    lines.line("Cleaning...");
    console_.title("Cleaning");
    table.order_blocks(lines, workers);

    const std::int64_t removed = remove_overlaps(table, lines, workers);
    if (removed > 0)
        lines.line(" * Removed " + plain_number(static_cast<double>(removed)) + " overlapping block" + plural(removed));
    CountryCodeList countries;
    const std::int64_t merges = merge_same_country(table, lines, countries, workers);
    if (merges > 0) {
        lines.line(" * Combined " + grouped_number(merges) + " address block" + plural(merges) +
                   " (consecutive for same country)");
        table.order_blocks(lines, workers);
    }
    // Counted by where the blocks came from: the blocks the run added do not
    // count, nor do input blocks that overlap removal dropped.
    built.block_total = table.input_block_count(workers);

    if (options.max_shrink_percent) built.covered = covered_addresses(table);

    built.country_codes = countries.finished();
    built.code_count = countries.count();
    lines.line(" * Found " + plain_number(static_cast<double>(built.code_count)) + " unique country code" +
               plural(built.code_count));
}

Status Run::write_table6(bool no_comment_line, Ipv6Table& table6, std::unique_ptr<Replacement>& file) {
    Result<std::unique_ptr<Replacement>> started = platform_.start_replacement(table6_path_);
    if (!started.ok()) return started.status();
    file = started.take();
    Status written = write_ipv6_location_table(*file, table6, no_comment_line);
    if (!written.ok()) return written;
    table6 = Ipv6Table();
    return file->finish();
}

NewFiles Run::write_new_files(const RunOptions& options, Workers& workers, BuiltTable& built, Table6Writing& six,
                              RecordedReport& lines) {
    NewFiles files;
    auto failed = [&](std::string_view file, Status status) {
        files.failed_file = file;
        files.failure = std::move(status);
        return std::move(files);
    };
    lines.line("Writing GEOLOC.DAT file...");
    console_.title("Writing");
    if (dry_run_) return files;
    Result<std::unique_ptr<Replacement>> table_file = platform_.start_replacement(table_path_);
    if (!table_file.ok()) return failed(table_path_, table_file.status());
    files.table = table_file.take();
    Status written = write_location_table(*files.table, built.table, built.country_codes, options.no_comment_line,
                                          TableWriting{workers});
    if (!written.ok()) return failed(table_path_, written);
    built.table = BlockTable();
    Status flushed = files.table->finish();
    if (!flushed.ok()) return failed(table_path_, flushed);

    // A failure of GEOLOC.DAT is told before one of GEOLOC6.DAT, whichever
    // came first.
    if (options.ipv6_table) {
        if (six.job)
            six.job->wait();  // rethrows what the writing threw
        else
            six.status = write_table6(options.no_comment_line, built.table6, six.file);
        files.table6 = std::move(six.file);
        if (!six.status.ok()) return failed(table6_path_, six.status);
    }

    if (options.create_country_list) {
        Result<std::unique_ptr<Replacement>> started = platform_.start_replacement(list_path_);
        if (!started.ok()) return failed(list_path_, started.status());
        files.list = started.take();
        Status listed = write_country_list_file(*files.list, built.country_codes);
        if (!listed.ok()) return failed(list_path_, listed);
    }
    return files;
}

namespace {

// The shrinking in percent with one decimal, or with as many more as it
// takes to show it above the limit it passed.
std::string shrink_text(double percent, double limit) {
    std::string text;
    for (int decimals = 1; decimals <= 6; ++decimals) {
        const double scale = std::pow(10.0, decimals);
        const double shown = std::round(percent * scale) / scale;
        const auto whole = static_cast<std::int64_t>(shown);
        std::string fraction = std::to_string(static_cast<std::int64_t>(std::round((shown - whole) * scale)));
        fraction.insert(0, static_cast<std::size_t>(decimals) - std::min<std::size_t>(fraction.size(), decimals), '0');
        text = std::to_string(whole) + "." + fraction;
        if (shown > limit) break;
    }
    return text;
}

}  // namespace

int Run::check_shrinking(double max_percent, std::uint64_t covered, Workers& workers) {
    Result<std::optional<std::uint64_t>> old = table_file_coverage(platform_, table_path_, workers);
    if (!old.ok()) return cannot("read", table_path_, old.status());
    // A first run, or an old table of no country, cannot shrink.
    if (!old.value() || *old.value() == 0 || covered >= *old.value()) return kGoOn;
    const double percent = static_cast<double>(*old.value() - covered) * 100.0 / static_cast<double>(*old.value());
    if (percent <= max_percent) return kGoOn;
    console_.error("Error: GEOLOC.DAT kept unchanged (the new table covers " + shrink_text(percent, max_percent) +
                   "% fewer addresses than the old one).");
    return kFailure;
}

int Run::strict_ending(std::int64_t warnings) {
    if (warnings == 0) return kGoOn;
    console_.error("Error: GEOLOC.DAT kept unchanged (" + plain_number(static_cast<double>(warnings)) + " warning" +
                   plural(warnings) + " under --strict).");
    return kFailure;
}

int Run::place_new_files(NewFiles& files, std::string_view country_codes, bool strict) {
    // A console that could not be written fails the run as a file would;
    // known before the renames, it keeps the old files.
    if (!console_.output_failure().ok()) return kFailure;
    // Under --strict the warnings of the run's end are looked for before
    // anything is put in place: each keeps the old files.
    if (strict) {
        std::int64_t warnings = 0;
        // A dry run has no new file: it asks the system as the replacement would.
        const std::uint64_t links = files.table ? files.table->old_links() : platform_.hard_links(table_path_);
        if (links > 1) {
            tell_hard_links(table_path_, links);
            ++warnings;
        }
        const std::uint64_t links6 = files.table6 ? files.table6->old_links()
                                     : ipv6_      ? platform_.hard_links(table6_path_)
                                                  : 0;
        if (links6 > 1) {
            tell_hard_links(table6_path_, links6);
            ++warnings;
        }
        if (!options_list_ && country_list_outdated(platform_, list_path_, country_codes)) {
            tell_outdated_country_list();
            ++warnings;
        }
        if (const int kept = strict_ending(warnings); kept != kGoOn) return kept;
    }
    if (dry_run_) {
        tell_written(options_list_, platform_.hard_links(table_path_), ipv6_ ? platform_.hard_links(table6_path_) : 0,
                     country_codes);
        return kSuccess;
    }
    // Every new file must still be there before any is put in place, and
    // each old file is kept until the files after it are in place too: a
    // run that fails leaves all the old files.
    struct Placing {
        Replacement* file;
        const std::string& path;
    };
    std::vector<Placing> order = {{files.table.get(), table_path_}};
    if (files.table6) order.push_back({files.table6.get(), table6_path_});
    if (files.list) order.push_back({files.list.get(), list_path_});
    for (const Placing& placing : order) {
        Status ready = placing.file->check_ready();
        if (!ready.ok()) return cannot("write", placing.path, ready);
    }
    for (std::size_t k = 0; k + 1 < order.size(); ++k) order[k].file->keep_old();
    for (std::size_t k = 0; k < order.size(); ++k) {
        Status placed = order[k].file->put_in_place();
        if (placed.ok()) continue;
        // The ones already in place go back, the last first; where even that
        // fails, the error below is all that can be told.
        for (std::size_t back = k; back-- > 0;) static_cast<void>(order[back].file->restore_old());
        return cannot("write", order[k].path, placed);
    }
    tell_written(files.list != nullptr, files.table->replaced_links(),
                 files.table6 ? files.table6->replaced_links() : 0, country_codes);
    return kSuccess;
}

void Run::tell_written(bool list_written, std::uint64_t links, std::uint64_t links6, std::string_view country_codes) {
    // A hard link elsewhere is not replaced: the rename gives this name a new file.
    if (links > 1) tell_hard_links(table_path_, links);
    if (links6 > 1) tell_hard_links(table6_path_, links6);
    if (list_written) {
        console_.line("Writing " + std::string(kCountryListFile) + " ...");
        console_.line(" + This file holds the master country code list.");
        console_.line(" + You can use this list in your DENYZONE.CTL file.");
    } else if (country_list_outdated(platform_, list_path_, country_codes)) {
        tell_outdated_country_list();
    }
}

void Run::tell_hard_links(const std::string& table, std::uint64_t links) {
    const std::string warning = table + " has " + std::to_string(links) + " links; the other names keep the old table";
    console_.warning("Warning: " + warning, warning);
}

void Run::tell_outdated_country_list() {
    console_.line("Checking " + std::string(kCountryListFile) + " ...");
    const std::string outdated = "Outdated information found! Use the /C command line switch to update.";
    console_.warning(" + " + outdated, console_.outside(list_path_) + ": " + outdated);
}

Result<std::unique_ptr<Claim>> Run::claim_output(std::int64_t wait_seconds) {
    constexpr std::int64_t kRetry = 100000000;  // nanoseconds between two tries
    std::vector<std::string> outputs = {table_path_, list_path_};
    if (ipv6_) outputs.push_back(table6_path_);
    Result<std::unique_ptr<Claim>> claim = platform_.claim_output(outputs);
    const std::int64_t until = platform_.monotonic_nanoseconds() + wait_seconds * 1000000000;
    while (!claim.ok() && claim.status().reason() == kClaimedByAnotherRun) {
        const std::int64_t left = until - platform_.monotonic_nanoseconds();
        if (left <= 0) break;
        platform_.pause(std::min(left, kRetry));
        claim = platform_.claim_output(outputs);
    }
    return claim;
}

int Run::start(CommandLine& command, std::vector<InputFile>& inputs) {
    if (command.version && !command.help && command.usage_error.empty()) {
        // The one line that scripts read: no banner, ended by LF alone as the
        // other programs end theirs.
        console_.piece("quarnel " QUARNEL_VERSION "\n");
        // Nor is a summary written: the run did nothing to tell.
        options_.summary_file.clear();
        options_.metrics_file.clear();
        return kSuccess;
    }
    console_.set_quiet(command.options.quiet);
    console_.line("Quarnel " + plain_number(20101201));
    if (command.help) {
        print_help(console_);
        return kSuccess;
    }
    if (!command.usage_error.empty()) {
        console_.error(console_.outside(command.usage_error));
        return kUsageError;
    }
    console_.set_debug(command.options.debug);
    for (const std::string& message : command.switch_messages) console_.line(message);

    const RunOptions& options = command.options;
    dry_run_ = options.dry_run;
    options_list_ = options.create_country_list;
    ipv6_ = options.ipv6_table;
    table_path_ = platform_.path_in(options.output_directory, kLocationTableFile);
    list_path_ = platform_.path_in(options.output_directory, kCountryListFile);
    table6_path_ = platform_.path_in(options.output_directory, kIpv6TableFile);
    const bool output_here = is_output_directory(platform_, "", options.output_directory);
    const char* const same_name = "Error: Input file and output file can not be the same name.";
    std::vector<MaskMatch> matches;
    for (std::string& mask : command.masks) {
        if (output_here && (to_upper(mask) == kLocationTableFile || (ipv6_ && to_upper(mask) == kIpv6TableFile))) {
            console_.error(same_name);
            return kUsageError;
        }
        if (mask.size() > kMaskLimit) mask.resize(kMaskLimit);
        FileList found = platform_.find_files(mask);
        if (names_location_table(platform_, mask, found, table_path_, kLocationTableFile, options.output_directory) ||
            (ipv6_ &&
             names_location_table(platform_, mask, found, table6_path_, kIpv6TableFile, options.output_directory))) {
            console_.error(same_name);
            return kUsageError;
        }
        matches.push_back(MaskMatch{mask, std::move(found)});
    }
    std::vector<std::string> not_found;
    for (const MaskMatch& match : matches) not_found.push_back(console_.outside(match.mask) + ": input file not found");
    inputs = list_input_files(std::move(matches));
    // Checked before anything is read: a summary file may not be an input.
    const bool summary_refused = summary_clashes(options_.summary_file, "--summary", options_.metrics_file);
    const bool metrics_refused = summary_clashes(options_.metrics_file, "--metrics", options_.summary_file);
    if (summary_refused || metrics_refused) return kUsageError;
    if (inputs.empty()) {
        // Standard error names the masks that found nothing.
        console_.error("Input file not found. Use /? for help.", not_found);
        return kFailure;
    }

    // A dry run changes nothing, not even a claim's file: it may run beside
    // a real one.
    if (!dry_run_) {
        Result<std::unique_ptr<Claim>> claim = claim_output(options.wait_seconds);
        if (!claim.ok()) return cannot("write", table_path_, claim.status());
        claim_ = claim.take();
        platform_.remove_stale_replacement(table_path_);
        platform_.remove_stale_replacement(list_path_);
        if (ipv6_) platform_.remove_stale_replacement(table6_path_);
    }
    // A table that cannot be replaced at all is told before the inputs are read.
    Status replaceable = platform_.check_replaceable(table_path_);
    if (!replaceable.ok()) return cannot("write", table_path_, replaceable);
    if (ipv6_) {
        replaceable = platform_.check_replaceable(table6_path_);
        if (!replaceable.ok()) return cannot("write", table6_path_, replaceable);
    }
    return kGoOn;
}

void Run::make_output(const RunOptions& options, Workers& workers, RecordParts& blocks, NewOutput& out) {
    try {
        const ConvertedBlocks reserved = options.include_reserved ? reserved_blocks() : ConvertedBlocks();
        std::vector<const ConvertedBlocks*> sets;
        if (options.include_reserved) sets.push_back(&reserved);
        for (const std::unique_ptr<ConvertedBlocks>& part : blocks) sets.push_back(part.get());
        // The IPv6 table is built from the sets once the IPv4 blocks are
        // loaded, before the sets go; it is written beside the IPv4 steps.
        Table6Writing six;
        auto loaded = [&] {
            if (options.ipv6_table) {
                Ipv6Table& table6 = out.built.table6;
                table6 = build_ipv6_table(sets, workers);
                out.built.block_total6 = table6.block_total;
                out.built.blocks6 = table6.blocks.size();
                if (!dry_run_ && out.built.blocks6 > 0)
                    six.job = workers.start([&, no_comment_line = options.no_comment_line] {
                        six.status = write_table6(no_comment_line, table6, six.file);
                    });
            }
            RecordParts().swap(blocks);
        };
        build_table(sets, options, workers, out.lines, loaded, out.built);
        // A run without an IPv6 block keeps the old files: nothing to write.
        if (options.ipv6_table && out.built.blocks6 == 0) return;
        out.files = write_new_files(options, workers, out.built, six, out.lines);
    } catch (const std::bad_alloc&) {
        out.out_of_memory = std::current_exception();
    }
}

bool Run::make_new_files(const RunOptions& options, Workers& workers, const std::vector<InputFile>& inputs,
                         InputReport& report, InputsRead& read, NewOutput& out) {
    const bool told_as_read = reads_one_by_one(workers, report);
    try {
        ReadingLimits limits;
        limits.keep_ipv6 = options.ipv6_table;
        if (options.ipv6_table) limits.ipv6_location_table = table6_path_;
        read = read_inputs(platform_, workers, inputs, report, limits, table_path_);
    } catch (const std::bad_alloc&) {
        if (told_as_read) throw;
        return false;
    }
    if (read.checks->may_succeed()) make_output(options, workers, read.blocks, out);
    return told_as_read || (!out.out_of_memory && !read.checks->ran_out_of_memory());
}

int Run::keep_old_files(const InputTotals& totals, const NewOutput& out) {
    // Every kind of input failure ends here, with the old files kept.
    if (totals.failed_inputs > 0) {
        console_.error("Error: GEOLOC.DAT kept unchanged (" + plain_number(static_cast<double>(totals.failed_inputs)) +
                       " input file" + plural(totals.failed_inputs) + " failed).");
        return kFailure;
    }
    if (totals.blocks_found == 0) {
        console_.error("Error: GEOLOC.DAT kept unchanged (no address blocks found).");
        return kFailure;
    }
    // A run that ran out of memory on the way tells that instead.
    if (ipv6_ && !out.out_of_memory && out.built.blocks6 == 0) {
        console_.error("Error: GEOLOC.DAT kept unchanged (no IPv6 address blocks found).");
        return kFailure;
    }
    return kGoOn;
}

int Run::steps() {
    const std::int64_t started = started_ = platform_.monotonic_nanoseconds();
    summary_.started = platform_.utc_seconds();
    CommandLine command = parse_command_line(platform_.command_arguments());
    options_ = command.options;
    std::vector<InputFile>& inputs = inputs_;
    if (const int ended = start(command, inputs); ended != kGoOn) return ended;
    const RunOptions& options = command.options;

    std::unique_ptr<Workers> workers = platform_.workers(worker_count(platform_.processors(), options.threads));
    InputReport& report = report_;
    if (options.max_age_days) report.limit_age(day_of_moment(platform_.utc_seconds()), *options.max_age_days);
    console_.line("Reading...");
    InputsRead read;
    auto out = std::make_unique<NewOutput>(console_);
    if (!make_new_files(options, *workers, inputs, report, read, *out)) {
        // Memory ran out on several workers before anything of their work was
        // told: what it holds goes, its temporary files with it, and the work
        // is done again on one worker, as a run on one processor does it.
        out.reset();
        read = InputsRead();
        workers = platform_.workers(1);
        out = std::make_unique<NewOutput>(console_);
        make_new_files(options, *workers, inputs, report, read, *out);  // on one worker it ends here
    }

    // Nothing is put in place before every check of the inputs is in.
    const InputTotals totals = read.checks->finish(report);
    if (const int kept = keep_old_files(totals, *out); kept != kGoOn) return kept;
    if (options.strict) {
        if (const int kept = strict_ending(report.warnings()); kept != kGoOn) return kept;
    }
    out->lines.tell(report);
    if (out->out_of_memory) std::rethrow_exception(out->out_of_memory);
    summary_.built = true;
    summary_.blocks = out->built.block_total;
    summary_.codes = out->built.code_count;
    if (!out->files.failure.ok()) return cannot("write", out->files.failed_file, out->files.failure);
    if (options.max_shrink_percent) {
        if (const int kept = check_shrinking(*options.max_shrink_percent, out->built.covered, *workers); kept != kGoOn)
            return kept;
    }
    if (const int placed = place_new_files(out->files, out->built.country_codes, options.strict); placed != kSuccess)
        return placed;
    summary_.replaced = !dry_run_;

    console_.line(" * Found a total of " + grouped_number(out->built.block_total) + " unique address block" +
                  plural(out->built.block_total) + ".");
    if (options.ipv6_table) {
        const std::int64_t total6 = out->built.block_total6;
        console_.line(" * Found a total of " + grouped_number(total6) + " unique IPv6 address block" + plural(total6) +
                      ".");
    }
    const std::int64_t elapsed_ms = (platform_.monotonic_nanoseconds() - started + 500000) / 1000000;
    console_.line("Completed in " + plain_number(static_cast<double>(elapsed_ms) / 1000.0) + " seconds.");
    if (dry_run_) console_.line("Dry run: nothing was written.");
    return kSuccess;
}

bool Run::summary_clashes(std::string& file, std::string_view option, const std::string& other) {
    if (file.empty()) return false;
    const std::string named = to_upper(file);
    bool clash = file == other || (!other.empty() && platform_.is_same_file(file, other));
    std::vector<std::string> outputs = {table_path_, list_path_};
    if (ipv6_) outputs.push_back(table6_path_);
    for (const std::string& output : outputs)
        clash = clash || named == to_upper(output) || named == "./" + to_upper(output) ||
                platform_.is_same_file(file, output);
    for (const InputFile& input : inputs_)
        clash = clash || (!input.name.empty() && platform_.is_same_file(file, input.directory() + input.name));
    if (!clash) return false;
    console_.error("Error: " + std::string(option) + " " + console_.outside(file) +
                   " names a file that the run reads or writes. Use /? for help.");
    file.clear();
    return true;
}

void Run::summarize_inputs() {
    const std::vector<InputResult>& results = report_.results();
    for (std::size_t k = 0; k < results.size() && k < inputs_.size(); ++k) {
        const InputFile& input = inputs_[k];
        const ConversionOutcome& outcome = results[k].outcome;
        if (!outcome.taken && !outcome.input_failed) continue;  // not taken as an input, nor told
        InputSummary& summary = summary_.inputs.emplace_back();
        summary.name = input.name.empty() ? input.mask() : input.directory() + input.name;
        summary.format = results[k].format;
        summary.blocks = outcome.input_failed ? 0 : outcome.records;
        summary.checksum = outcome.checksum;
        if (outcome.published) summary.published = date_text(*outcome.published);
        if (outcome.input_failed) summary.error = outcome.failure;
    }
}

int Run::write_summaries(int status) {
    if (options_.summary_file.empty() && options_.metrics_file.empty()) return status;
    // A run that ended before its inputs were listed has not looked yet;
    // each file is looked at, whatever the other one did.
    const bool summary_refused = summary_clashes(options_.summary_file, "--summary", options_.metrics_file);
    const bool metrics_refused = summary_clashes(options_.metrics_file, "--metrics", options_.summary_file);
    if (summary_refused || metrics_refused) status = std::max(status, kUsageError);
    summary_.version = QUARNEL_VERSION;
    summary_.seconds = static_cast<double>(platform_.monotonic_nanoseconds() - started_) / 1e9;
    summary_.status = status;
    summary_.error = console_.first_error();
    if (summary_.error.empty() && !console_.output_failure().ok())
        summary_.error = "cannot write the output (" + console_.output_failure().reason() + ")";
    summarize_inputs();
    bool failed = false;
    auto write = [&](const std::string& file, const std::string& text) {
        Status written = replace_file(platform_, file, text);
        if (written.ok()) return;
        cannot("write", console_.outside(file), written);
        failed = true;
    };
    if (!options_.summary_file.empty()) write(options_.summary_file, summary_json(summary_));
    if (!options_.metrics_file.empty()) {
        const std::optional<std::string> earlier = read_small_file(platform_, options_.metrics_file, kMetricsFileLimit);
        write(options_.metrics_file, metrics_text(summary_, earlier ? last_success_in(*earlier) : std::nullopt));
    }
    return failed && status == kSuccess ? kFailure : status;
}

}  // namespace

int run(Platform& platform) {
    Console console(platform);
    int status = kFailure;
    Run the_run(platform, console);
    try {
        status = the_run.steps();
    } catch (const std::bad_alloc&) {
        console.error("Error: Out of memory.");
    }
    // Told once, at the end, wherever in the run standard output failed; a
    // run that failed already keeps its own status.
    const Status& output = console.output_failure();
    if (!output.ok()) {
        platform.write_error("quarnel: cannot write the output (" + output.reason() + ")\n");
        if (status == kSuccess) status = kFailure;
    }
    try {
        return the_run.write_summaries(status);
    } catch (const std::bad_alloc&) {
        console.error("Error: Out of memory.");
        return std::max(status, kFailure);
    }
}

}  // namespace quarnel
