#include "driver/run.h"

#include <new>
#include <string>

#include "driver/command_line.h"
#include "driver/console.h"
#include "driver/number_form.h"
#include "input/converter.h"
#include "input/reserved_blocks.h"
#include "output/country_list.h"
#include "output/location_table.h"
#include "table/block_table.h"
#include "table/consolidate.h"

namespace quarnel {
namespace {

constexpr int kSuccess = 0;
constexpr int kSameName = 1;
constexpr int kFileFailure = 2;
constexpr std::size_t kMaskLimit = 256;

void print_help(Console& console) {
    static constexpr const char* kLines[] = {
        "This program creates the GEOLOC.DAT file in VESKO-OS format.",
        "Input file(s) must be ARIN or MaxMind format.",
        "",
        "Syntax: Quarnel [<input_file>] [/C] [/D] [/F] [/R] [/?]",
        " input_file = The optional name of the file to process.",
        "      (delegated-*-latest is default input file mask.)",
        " /C = Create COUNTRY.LST file with all valid country codes.",
        " /D = Debug mode to show lots of extra information.",
        " /F = Fill the gaps between the blocks of addresses.",
        " /R = Include address blocks defined by RFC.",
        " /X = Suppress the country code comment line at top of output file.",
        " /? = This help display.",
        "",
    };
    for (const char* line : kLines) console.line(line);
}

class Run {
public:
    Run(Platform& platform, Console& console) : platform_(platform), console_(console) {}

    int steps();

private:
    int cannot(std::string_view what, std::string_view file, const Status& status) {
        console_.end_open_line();
        console_.line("Error: Cannot " + std::string(what) + " " + std::string(file) + " (" + status.reason() + ").");
        return kFileFailure;
    }

    Status create_staging_file(bool include_reserved);
    struct StagingText {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
        std::string_view view() const { return {bytes.get(), size}; }
    };
    Status read_staging_file(File& staging, StagingText& text);

    Platform& platform_;
    Console& console_;
};

Status Run::create_staging_file(bool include_reserved) {
    Result<std::unique_ptr<File>> opened = platform_.open(kStagingFile, OpenMode::write);
    if (!opened.ok()) return opened.status();
    std::unique_ptr<File> staging = opened.take();
    if (include_reserved) {
        Status written = staging->write(reserved_block_records());
        if (!written.ok()) return written;
    }
    return staging->close();
}

Status Run::read_staging_file(File& staging, StagingText& text) {
    Result<std::uint64_t> size = staging.size();
    if (!size.ok()) return size.status();
    // Left uninitialised: every byte kept is read into it.
    text.bytes.reset(new char[static_cast<std::size_t>(size.value())]);
    std::size_t got = 0;
    while (got < size.value()) {
        Result<std::size_t> n = staging.read(text.bytes.get() + got, static_cast<std::size_t>(size.value()) - got);
        if (!n.ok()) return n.status();
        if (n.value() == 0) break;
        got += n.value();
    }
    text.size = got;
    return Status::success();
}

int Run::steps() {
    const std::int64_t started = platform_.monotonic_nanoseconds();
    CommandLine command = parse_command_text(platform_.command_text());

    console_.line("Quarnel " + plain_number(20101201));
    if (command.help) {
        print_help(console_);
        return kSuccess;
    }
    const RunOptions& options = command.options;
    console_.set_debug(options.debug);
    for (const std::string& message : command.switch_messages) console_.line(message);

    if (command.mask == kStagingFile) {
        console_.line("Error: Input file and output file can not be the same name.");
        return kSameName;
    }
    if (command.mask.size() > kMaskLimit) command.mask.resize(kMaskLimit);
    FileList inputs = platform_.find_files(command.mask);
    if (inputs.names.empty()) {
        console_.line("Input file not found. Use /? for help.");
        return kSuccess;
    }

    // Held to the end of the run, so that two runs in one directory cannot
    // write into each other's files.
    Result<std::unique_ptr<Claim>> claim = platform_.claim_output();
    if (!claim.ok()) return cannot("write", kStagingFile, claim.status());

    Status created = create_staging_file(options.include_reserved);
    if (!created.ok()) return cannot("write", kStagingFile, created);

    int exit_status = kSuccess;
    std::int64_t block_total = 0;
    console_.line("Reading...");
    {
        RegistryConverter converter(platform_, console_);
        for (const std::string& name : inputs.names) {
            ConversionOutcome outcome = converter.convert_registry_file(inputs.directory, name);
            if (!outcome.staging.ok()) return cannot("write", kStagingFile, outcome.staging);
            if (outcome.input_failed) exit_status = kFileFailure;
            block_total += outcome.records;
        }
    }

    console_.line("Sorting...");
    console_.title("Sorting");
    Result<std::unique_ptr<File>> staging_open = platform_.open(kStagingFile, OpenMode::read_write);
    if (!staging_open.ok()) return cannot("write", kStagingFile, staging_open.status());
    std::unique_ptr<File> staging = staging_open.take();
    BlockTable table;
    {
        console_.debug_trace("Reading geo chunk");
        StagingText text;
        Status read = read_staging_file(*staging, text);
        if (!read.ok()) return cannot("read", kStagingFile, read);
        table.load_block_table(text.view(), console_);
    }
    console_.title("");

    if (options.fill_gaps) fill_address_gaps(table, console_);

    console_.line("Cleaning...");
    console_.title("Cleaning");
    table.scrub_and_sort(console_);

    remove_overlaps(table, console_);
    CountryCodeList countries;
    std::int64_t merges = merge_same_country(table, console_, countries);
    if (merges > 0) block_total -= merges;

    std::string location_table = render_location_table(table);
    std::string country_codes = countries.finished();
    std::int64_t code_count = countries.count();
    console_.line(" * Found " + plain_number(static_cast<double>(code_count)) + " unique country code" +
                  plural(code_count));
    table = BlockTable();

    Status written = write_location_table(*staging, location_table, country_codes, options.no_comment_line, console_);
    if (!written.ok()) return cannot("write", kStagingFile, written);
    location_table = std::string();

    if (options.create_country_list) {
        Status listed = write_country_list_file(platform_, console_, country_codes);
        if (!listed.ok()) return cannot("write", kCountryListFile, listed);
    } else {
        check_country_list_file(platform_, console_, country_codes);
    }

    console_.line(" * Found a total of " + grouped_number(block_total) + " unique address block" +
                  plural(block_total) + ".");
    const std::int64_t elapsed_ms = (platform_.monotonic_nanoseconds() - started + 500000) / 1000000;
    console_.line("Completed in " + plain_number(static_cast<double>(elapsed_ms) / 1000.0) + " seconds.");
    return exit_status;
}

}  // namespace

int run(Platform& platform) {
    Console console(platform);
    try {
        return Run(platform, console).steps();
    } catch (const std::bad_alloc&) {
        console.end_open_line();
        console.line("Error: Out of memory.");
        return kFileFailure;
    }
}

}  // namespace quarnel
