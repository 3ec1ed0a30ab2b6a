// A whole run on a small in-memory directory: arbitrary files, arbitrary
// switches, and the properties every GEOLOC.DAT must have.
//
// Input: two bytes of settings, then the files, separated by "\n@@"; each
// file is one byte that picks its name from kNames, then its bytes.
//   byte 0: bits 0-4 the switches /C /D /F /R /X; bit 5 write them in lower
//           case; bit 6 standard output is a terminal; bit 7 the first piece
//           is not a file but the whole command text, as it comes
//   byte 1: bits 0-3 the mask from kMasks (0: none, the default mask); bit 4
//           the mask after the switches; bit 5 no blanks between the words;
//           bits 6-7 the largest read the platform returns at once
//
// After the run: the exit status is 0 (1 only when the mask names
// GEOLOC.DAT, 2 when nothing matched, an input failed (a GeoLite2 file's
// locations cannot be had, a registry file's counts disagree) or no block was found, and then no file
// changed); the inputs are untouched and no file is left open; and
// GEOLOC.DAT's block lines are in ascending address order, disjoint, with
// start <= end, and no two neighbouring lines of one label touch (they would
// have been merged); with /F they leave no gap, with /R the table starts with
// 0.0.0.0 labelled RESERVED. The comment line is the table's distinct labels
// that are not reserved, sorted, joined by ","; COUNTRY.LST (with /C) holds
// the same list. quarnel-table's reader finds the table sound.

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "driver/command_line.h"
#include "driver/run.h"
#include "fake_platform.h"
#include "fuzz_check.h"
#include "input/checksum_files.h"
#include "loaded_table.h"
#include "platform/byte_case.h"
#include "table_tool/table_reader.h"

namespace quarnel::fuzz {
namespace {

using testing::FakePlatform;

constexpr std::string_view kSeparator = "\n@@";
constexpr std::size_t kMostFiles = 8;

// Names the default mask "delegated-*-latest" matches, some it does not, and
// the run's own output files. The mask is upper-cased before the search, so
// the directory is named in capitals.
const char* const kNames[] = {
    "delegated-arin-extended-latest",
    "delegated-ripencc-latest",
    "DELEGATED-APNIC-LATEST",
    "delegated-lacnic-latest",
    "delegated-afrinic-latest",
    "delegated--latest",
    "GeoIPCountryWhois.csv",
    "GEOLOC.DAT",
    "COUNTRY.LST",
    "SUB/delegated-arin-latest",
    "SUB/GeoIPCountryWhois.csv",
    "delegated-ripencc-latest.md5",
    "SUB/GEOLOC.DAT",
    ".delegated-hidden-latest",
    "GeoLite2-Country-Blocks-IPv4.csv",
    "GeoLite2-Country-Locations-en.csv",
};

const char* const kMasks[] = {
    "",
    "delegated-*-latest",
    "*",
    "*.*",
    "DELEGATED-ARIN-EXTENDED-LATEST",
    "geoipcountrywhois.csv",
    "sub/*",
    "sub/delegated-*",  // "/D" inside it is taken as the switch
    "GEOLOC.DAT",
    "geoloc.dat",
    "*.csv",
    "country.lst",
    "no-such-file",
    "*-latest",
    "sub/geoloc.dat",
    "d*",
};

const std::string_view kReserved[] = {"PRIVATE", "LOCAL", "BROADCAST", "TEST", "LOOPBACK", "00", "RESERVED"};
bool reserved(std::string_view label) {
    return std::find(std::begin(kReserved), std::end(kReserved), label) != std::end(kReserved);
}

std::vector<std::string_view> split(std::string_view text, std::string_view delimiter) {
    std::vector<std::string_view> pieces;
    for (;;) {
        std::size_t at = text.find(delimiter);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return pieces;
        text.remove_prefix(at + delimiter.size());
    }
}

std::string build_command(std::uint8_t switches, std::uint8_t layout) {
    static constexpr char kLetters[] = {'C', 'D', 'F', 'R', 'X'};
    std::vector<std::string> words;
    for (int k = 0; k < 5; ++k)
        if (switches >> k & 1)
            words.push_back(std::string("/") + (switches & 0x20 ? static_cast<char>(kLetters[k] + 32) : kLetters[k]));
    std::string mask = kMasks[layout & 15];
    if (!mask.empty()) words.insert(layout & 0x10 ? words.end() : words.begin(), mask);
    std::string command;
    for (const std::string& word : words) {
        if (!command.empty() && !(layout & 0x20)) command += ' ';
        command += word;
    }
    return command;
}

// A dotted quad as GEOLOC.DAT holds it: four decimal octets without
// leading zeros.
bool parse_dotted(std::string_view text, std::uint32_t& address) {
    address = 0;
    std::vector<std::string_view> octets = split(text, ".");
    if (octets.size() != 4) return false;
    for (std::string_view octet : octets) {
        if (octet.empty() || octet.size() > 3 || (octet.size() > 1 && octet[0] == '0')) return false;
        unsigned value = 0;
        for (char c : octet) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value > 255) return false;
        address = address << 8 | value;
    }
    return true;
}

struct BlockLine {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::string_view label;
};

BlockLine parse_block_line(std::string_view line, std::size_t number) {
    const std::string where = "line " + std::to_string(number) + ": " + shown(line);
    std::size_t first = line.find('|');
    std::size_t second = first == std::string_view::npos ? first : line.find('|', first + 1);
    require(second != std::string_view::npos, "a block line without two \"|\"", where);
    BlockLine block;
    require(parse_dotted(line.substr(0, first), block.start) &&
                parse_dotted(line.substr(first + 1, second - first - 1), block.end),
            "a block line's address is not a dotted quad", where);
    block.label = line.substr(second + 1);
    for (char c : block.label)
        require(c != '|' && c != '\t' && c != '\n' && c != '\r' && c != ' ' && c != '"' && to_upper_byte(c) == c,
                "a label holds a byte no label can hold", where);
    return block;
}

std::string dotted(std::uint32_t a) {
    return std::to_string(a >> 24) + "." + std::to_string(a >> 16 & 255) + "." + std::to_string(a >> 8 & 255) + "." +
           std::to_string(a & 255);
}

void check_location_table(const FakePlatform& fake, const RunOptions& options,
                          const std::map<std::string, testing::FakeEntry>& before) {
    const std::string table = fake.contents("GEOLOC.DAT");
    std::string_view rest = table;
    std::string_view comment;
    if (!options.no_comment_line) {
        require(rest.substr(0, 2) == "# ", "GEOLOC.DAT does not start with the comment line", shown(table));
        std::size_t crlf = rest.find("\r\n");
        require(crlf != std::string_view::npos, "the comment line has no CR LF", shown(table));
        comment = rest.substr(2, crlf - 2);
        rest.remove_prefix(crlf + 2);
    }

    // What quarnel-table check finds of it.
    table_tool::LoadedTable checked = table_tool::read_table(table);
    require(checked.sound(), "quarnel-table finds the table unsound",
            checked.sound() ? ""
                            : "line " + std::to_string(checked.problems.front().line) + ": " +
                                  checked.problems.front().text + "\n" + shown(table));

    std::vector<BlockLine> blocks;
    if (!rest.empty()) {
        std::size_t number = 0;
        for (std::string_view line : split(rest, "\r\n")) {
            ++number;
            require(!line.empty(), "GEOLOC.DAT holds an empty line or ends in CR LF",
                    "line " + std::to_string(number) + " of " + shown(rest));
            blocks.push_back(parse_block_line(line, number));
        }
    }

    std::set<std::string_view> labels;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        const BlockLine& b = blocks[k];
        const std::string where =
            "line " + std::to_string(k + 1) + ": " + dotted(b.start) + "|" + dotted(b.end) + "|" + shown(b.label);
        require(b.start <= b.end, "a block ends below its start", where);
        labels.insert(b.label);
        if (k == 0) {
            if (options.include_reserved)
                require(b.start == 0 && b.label == "RESERVED", "with /R the table does not start with 0.0.0.0 RESERVED",
                        where);
            continue;
        }
        const BlockLine& p = blocks[k - 1];
        const std::string pair = "line " + std::to_string(k) + ": " + dotted(p.start) + "|" + dotted(p.end) + "|" +
                                 shown(p.label) + "\n  " + where;
        require(p.start < b.start, "block lines are not in ascending address order", pair);
        require(p.end < b.start, "block lines overlap", pair);
        // The merge joins a block to the nearest block below it, whatever
        // overlap removal emptied between them.
        require(!(p.label == b.label && std::uint64_t{p.end} + 1 == b.start),
                "two neighbouring blocks of one label touch: they were not merged", pair);
        if (options.fill_gaps)
            require(std::uint64_t{p.end} + 1 == b.start, "with /F a gap is left between two blocks", pair);
    }

    // Without blocks of the run's own, every block of the table holds input
    // addresses, and the total counts each once.
    if (!options.fill_gaps && !options.include_reserved) {
        std::string count = std::to_string(blocks.size());
        for (int at = static_cast<int>(count.size()) - 3; at > 0; at -= 3)
            count.insert(static_cast<std::size_t>(at), ",");
        const std::string total = " * Found a total of " + count + " unique address block";
        require(fake.console.find(total + (blocks.size() == 1 ? "." : "s.")) != std::string::npos,
                "the total is not the number of blocks in the table", shown(fake.console, 2000));
    }

    // The codes: every label of the table that is neither reserved nor
    // empty, in byte order, joined by ","; commas at either end are dropped.
    std::string codes;
    bool comma_in_label = false;
    bool first_code = true;
    for (std::string_view label : labels) {
        if (label.empty() || reserved(label)) continue;
        if (!first_code) codes += ',';
        first_code = false;
        codes += label;
        comma_in_label |= label.find(',') != std::string_view::npos;
    }
    std::size_t first = codes.find_first_not_of(',');
    codes = first == std::string::npos ? std::string() : codes.substr(first, codes.find_last_not_of(',') - first + 1);

    if (!options.no_comment_line) {
        require(comment == codes, "the comment line is not the table's country codes",
                "comment: " + shown(comment) + "\n  codes:   " + shown(codes));
        if (!comma_in_label && !comment.empty()) {
            std::vector<std::string_view> listed = split(comment, ",");
            for (std::size_t k = 0; k < listed.size(); ++k) {
                require(!reserved(listed[k]), "a reserved label in the comment line", shown(comment));
                require(labels.count(listed[k]) > 0, "a code in the comment line that no block has", shown(comment));
                require(k == 0 || listed[k - 1] < listed[k], "the comment line's codes are not sorted and distinct",
                        shown(comment));
            }
        }
    }

    auto old_list = before.find("COUNTRY.LST");
    if (options.create_country_list)
        require(fake.contents("COUNTRY.LST") == codes + "\r\n", "COUNTRY.LST is not the country code list",
                shown(fake.contents("COUNTRY.LST")) + "\n  codes: " + shown(codes));
    else
        require(old_list == before.end() ? !fake.exists("COUNTRY.LST")
                                         : fake.contents("COUNTRY.LST") == old_list->second.bytes,
                "COUNTRY.LST changed without /C");
}

}  // namespace
}  // namespace quarnel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarnel;
    using namespace quarnel::fuzz;
    if (size < 2) return 0;
    static constexpr std::size_t kReadLimits[4] = {0, 1, 5, 64};
    const std::uint8_t switches = data[0];
    const std::uint8_t layout = data[1];

    FakePlatform fake;
    fake.terminal = switches & 0x40;
    fake.read_limit = kReadLimits[layout >> 6];
    std::vector<std::string_view> pieces =
        split(std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2), kSeparator);
    std::size_t next = 0;
    if (switches & 0x80) {
        fake.command = pieces[next++];
    } else {
        fake.command = build_command(switches, layout);
    }
    for (std::size_t files = 0; next < pieces.size() && files < kMostFiles; ++next) {
        std::string_view piece = pieces[next];
        if (piece.empty()) continue;
        fake.add_file(kNames[static_cast<std::uint8_t>(piece[0]) % std::size(kNames)], std::string(piece.substr(1)));
        ++files;
    }

    const CommandLine command = parse_command_text(fake.command);
    // A refused word, --version, or any option of the "--" kind: such runs
    // write elsewhere, or nothing, or files of their own (--output, --dry-run,
    // --summary, ...), and are held to what every run keeps to.
    if (!command.usage_error.empty() || command.version || fake.command.find("--") != std::string::npos) {
        const auto before = fake.files;
        const int status = run(fake);
        const std::string console = "command: " + shown(fake.command) + "\n  console: " + shown(fake.console, 2000);
        require(fake.open_files() == 0, "a file was left open", console);
        require(status == 0 || status == 1 || status == 2, "unexpected exit status " + std::to_string(status), console);
        if (!command.usage_error.empty() || command.version || command.help) {
            require(status == (command.help || command.usage_error.empty() ? 0 : 1),
                    "unexpected exit status " + std::to_string(status), console);
            require(fake.files.size() == before.size(), "a refused command line made a file", console);
            for (const auto& [path, entry] : before)
                require(fake.contents(path) == entry.bytes, "a refused command line changed " + path, console);
        }
        return 0;
    }
    // The one mask of a command text (none when it asks for help).
    const std::string mask = command.help ? std::string() : command.masks.front().substr(0, 256);
    // A checksum file is never an input: a mask that matches only such files finds none.
    bool inputs_found = false;
    if (!command.help)
        for (const std::string& name : fake.find_files(mask).names) inputs_found |= !is_checksum_name(name);
    const auto before = fake.files;

    const int status = run(fake);
    const std::string console = "command: " + shown(fake.command) + "\n  console: " + shown(fake.console, 2000);
    require(fake.open_files() == 0, "a file was left open", console);

    // The mask GEOLOC.DAT, or one without "*" that names it another way.
    const bool same_name =
        !command.help && fake.console.ends_with("Error: Input file and output file can not be the same name.\r\n");
    require(same_name == (!command.help && command.masks.front() == "GEOLOC.DAT") ||
                (same_name && mask.find('*') == std::string::npos),
            "the same-name error where the mask does not name GEOLOC.DAT, or none where it does", console);
    // A GeoLite2 blocks file whose locations file is missing or unfit, or a
    // registry file that fails its own record counts, is an input failure,
    // named on its console line; the run stops after reading.
    const bool input_failed = fake.console.find("   Error: ") != std::string::npos;
    require(!input_failed || fake.console.find("Error: GEOLOC.DAT kept unchanged (") != std::string::npos,
            "an input failed and the run did not say that GEOLOC.DAT was kept", console);
    const bool no_blocks = fake.console.ends_with("Error: GEOLOC.DAT kept unchanged (no address blocks found).\r\n");
    const int expected = same_name ? 1 : command.help ? 0 : !inputs_found || input_failed || no_blocks ? 2 : 0;
    require(status == expected, "unexpected exit status " + std::to_string(status), console);
    if (status != 0 || command.help) {
        // A run that does not succeed changes nothing and leaves nothing behind.
        require(fake.files.size() == before.size(), "a run that did not succeed made a file", console);
        for (const auto& [path, entry] : before)
            require(fake.contents(path) == entry.bytes, "a run that did not succeed changed " + path, console);
        return 0;
    }
    require(fake.console.ends_with(" seconds.\r\n"), "the run did not end with its summary", console);

    // The inputs are read, never written.
    for (const auto& [path, entry] : before)
        if (path != "GEOLOC.DAT" && path != "COUNTRY.LST")
            require(fake.contents(path) == entry.bytes, "an input changed: " + path, console);
    for (const auto& [path, entry] : fake.files)
        require(before.count(path) > 0 || path == "GEOLOC.DAT" || path == "COUNTRY.LST", "a stray file: " + path,
                console);

    check_location_table(fake, command.options, before);
    return 0;
}
