#pragma once

// Converts one input file into blocks added to the run's converted blocks: registry statistics lines and legacy GeoIP
// country CSV lines, the range CSV and IP2Location rows that may stand among them, and GeoLite2 files.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/trace.h"
#include "input/checksum_files.h"
#include "input/converted_blocks.h"
#include "input/csv_fields.h"
#include "input/geolite2.h"
#include "input/line_reader.h"
#include "input/line_verdict.h"
#include "input/record_counts.h"
#include "platform/platform.h"

namespace quarnel {

// The run's output, in the current directory; never read as an input.
inline constexpr std::string_view kLocationTableFile = "GEOLOC.DAT";

// What the checksum file beside an input made of it.
enum class ChecksumCheck {
    none,       // no checksum file beside it
    good,       // the file's digest is the one its checksum file holds
    mismatch,   // the checksum file holds another digest, or none
    unchecked,  // the file failed before its digest was known
};

// What one input file gave. An input that failed added no block; the run
// counts such inputs and, when there is any, ends before the table is built
// and keeps the old GEOLOC.DAT. Kept small, its flags together: a run may
// hold the outcomes of many thousands of files.
struct ConversionOutcome {
    std::int64_t records = 0;   // IPv4 blocks added
    std::int64_t records6 = 0;  // IPv6 blocks added (by a set that keeps them)
    std::string failure;        // why the input could not be used
    // The day the file's version line says it was published
    // (calendar_day.h), as far as the file was read.
    std::optional<std::int64_t> published;
    ChecksumCheck checksum = ChecksumCheck::none;
    bool taken = false;         // the file was taken as an input (started() was told)
    bool input_failed = false;  // the input could not be used; `failure` says why
    bool version_line = false;  // it began with a version line
};

// What a conversion tells while it runs, in the order it happens; the
// driver shows it. The /D traces come through the same sink.
class ConversionReport : public TraceSink {
public:
    // The file `name` is taken as an input; its report begins.
    virtual void started(std::string_view name) = 0;
    // The file's first recognised line tells its format, e.g. " (ARIN format)".
    virtual void format_found(std::string_view note) = 0;
    // True when progress() is wanted for every line read.
    virtual bool wants_progress() const = 0;
    virtual void progress(std::string_view name, std::int64_t lines_read) = 0;
};

// How the first recognised line of a file announces its format, e.g.
// " (ARIN format)".
std::string_view format_note(LineVerdict::Kind kind);

// Adds the block of one cleaned registry or legacy GeoIP line to `out`.
LineVerdict convert_line(std::string_view cleaned, ConvertedBlocks& out);

// The same for a line of a file that is not a GeoLite2 file, given as read
// (without its line end and byte order mark) and cleaned: registry lines
// first, then range CSV and IP2Location rows, then legacy GeoIP lines.
LineVerdict convert_input_line(std::string_view line, std::string_view cleaned, CsvFields& fields,
                               ConvertedBlocks& out);

// The line without every TAB, LF, CR, blank and double quote, without a copy
// where only the line end goes: the result views either `line` or `scratch`.
std::string_view cleaned_view(std::string_view line, std::string& scratch);

// An input file opened for reading, with what the checks before its first
// line found.
struct OpenedInput {
    std::unique_ptr<File> file;
    std::unique_ptr<Md5> digest;  // when a checksum file stands beside it
    std::string checksum_name;
    std::string expected;  // the digest that the checksum file holds
    // Its name is a registry's statistics file's (is_registry_file_name()):
    // without a version line, or without records, it is no input.
    bool registry_name = false;
};

// What reading a file's lines found, for the checks after the last line.
struct FileTally {
    RecordCounts counts;
    bool ends_in_lf = true;     // the last line ends in LF
    std::int64_t records = 0;   // IPv4 blocks
    std::int64_t records6 = 0;  // IPv6 blocks
};

class RegistryConverter {
public:
    // Adds to blocks of its own, or to `into`. Finds each file's checksum
    // file in `checksums`, which has listed the file's directory before, or
    // without them lists the directory itself.
    explicit RegistryConverter(Platform& platform) : platform_(platform), records_(own_records_) {}
    RegistryConverter(Platform& platform, ConvertedBlocks& into, const ChecksumFiles* checksums = nullptr)
        : platform_(platform), records_(into), checksums_(checksums) {}
    RegistryConverter(const RegistryConverter&) = delete;
    RegistryConverter& operator=(const RegistryConverter&) = delete;

    // Converts the file `name` in `directory` (a prefix ending in a
    // separator, or empty) and adds its blocks to records(), telling
    // `report` what it meets. A name that is not a plain file is not taken;
    // the run's own GEOLOC.DAT (by identity with location_table()) is taken
    // with 0 blocks, unread.
    // A failed input leaves records() as it was before the file, its IPv6
    // blocks too. The IPv6 blocks are kept when records() keeps them.
    ConversionOutcome convert_registry_file(std::string_view directory, std::string_view name,
                                            ConversionReport& report);
    // Reads the file at `path` as convert_registry_file() reads the file
    // `name` in `directory`, with the checks that go by its name: a file
    // not yet in its place (a download beside the file it is to replace,
    // hidden or not). No checksum file is looked for: the caller has
    // checked the bytes.
    ConversionOutcome convert_file_as(std::string_view path, std::string_view directory, std::string_view name,
                                      ConversionReport& report);
    // The digests of the files convert_registry_file() reads go on beside
    // the reading of their lines, on jobs of `workers`.
    void hash_beside(Workers& workers) { hashing_workers_ = &workers; }
    // Where the run's own GEOLOC.DAT is (kLocationTableFile unless set).
    void set_location_table(std::string_view path) { location_table_ = path; }
    std::string_view location_table() const { return location_table_; }
    // The run's own GEOLOC6.DAT, taken as GEOLOC.DAT is (none unless set).
    void set_ipv6_location_table(std::string_view path) { ipv6_location_table_ = path; }

    // The steps of convert_registry_file() around the reading of the lines,
    // for a file read otherwise. open_input() tells `report` that the file
    // is taken and opens it; it returns false, with the file's whole outcome
    // in `outcome`, when there is nothing to read. finish_input() checks the
    // file once its lines are read and `closed` says how its closing went.
    bool open_input(std::string_view directory, std::string_view name, ConversionReport& report, OpenedInput& input,
                    ConversionOutcome& outcome);
    static ConversionOutcome finish_input(OpenedInput& input, const Status& closed, const FileTally& tally,
                                          ConversionReport& report);

    // The blocks of every file converted so far, in order.
    ConvertedBlocks& records() { return records_; }

private:
    enum class FileFormat { lines, geolite2_blocks, geolite2_locations };
    // Looks at the first line (as read) for a GeoLite2 header.
    Status start_format(std::string_view directory, std::string_view name, std::string_view first_line);
    LineVerdict convert(std::string_view line, std::string_view cleaned, bool first_line);
    // The bare name of the checksum file beside `name` (NAME.md5 in any
    // letter case), when there is one.
    bool find_checksum_file(std::string_view directory, std::string_view name, std::string& found);
    // The digest that the checksum file at `path` holds; empty when it holds
    // none or cannot be read.
    std::string read_checksum_file(const std::string& path);

    Platform& platform_;
    std::string_view location_table_ = kLocationTableFile;
    std::string_view ipv6_location_table_;
    ConvertedBlocks own_records_;
    ConvertedBlocks& records_;
    const ChecksumFiles* checksums_ = nullptr;
    ChecksumFiles own_checksums_;
    Workers* hashing_workers_ = nullptr;
    // Set while convert_file_as() reads: where the bytes are.
    std::optional<std::string> read_path_;
    LineReader reader_;
    std::string cleaned_;
    FileFormat format_ = FileFormat::lines;
    CsvFields fields_;
    GeoLite2Blocks geolite2_;
};

}  // namespace quarnel
