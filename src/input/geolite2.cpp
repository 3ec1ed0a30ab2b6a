/*
 * Turns the rows of a GeoLite2 country blocks file into address blocks that carry a country code.
 * start() has to succeed first: it notes the column places of the blocks header and fills codes_
 * from the locations file beside it. Rows then enter through convert_row or convert_unquoted_row,
 * which differ in how they cut the fields, and go on to convert_fields. There the text of the
 * network decides between an IPv4 record, an IPv6 block and an unknown line.
 */
#include "input/geolite2.h"

#include <algorithm>
#include <memory>

#include "input/csv_address.h"
#include "input/ipv6_address.h"
#include "input/line_reader.h"
#include "platform/byte_case.h"

namespace quarnel {
namespace {

// Matched as the start of the line, in this exact letter case, so a header with more columns after
// these four still counts.
constexpr std::string_view kBlocksHeader =
    "network,geoname_id,registered_country_geoname_id,represented_country_geoname_id";
constexpr std::string_view kLocationsHeader = "geoname_id,locale_code,";
constexpr std::size_t kAnyNumber = static_cast<std::size_t>(-1);

// The place of the column `name` in a header split into `fields`.
bool find_column(const CsvFields& fields, std::string_view name, std::size_t& column) {
    for (std::size_t i = 0; i < fields.count(); ++i) {
        if (fields[i] == name) {
            column = i;
            return true;
        }
    }
    return false;
}

}  // namespace

GeoLite2Header geolite2_header(std::string_view line) {
    if (line.starts_with(kBlocksHeader)) return GeoLite2Header::blocks;
    if (line.starts_with(kLocationsHeader)) {
        CsvFields fields;
        std::size_t column;
        // The opening names alone are not enough: a line such as
        // geoname_id,locale_code,subdivision_iso_code has no country code column and gives none.
        if (fields.split(line, kAnyNumber) && find_column(fields, "country_iso_code", column))
            return GeoLite2Header::locations;
    }
    return GeoLite2Header::none;
}

std::string geolite2_locations_name(std::string_view blocks_name) {
    // The search runs on a lower-case copy, but the pieces are cut from the name as given, so
    // to_lower must keep every byte in its place. For GeoLite2-Country-Blocks-IPv4.csv the match
    // is at 17 and 11 bytes long, which leaves GeoLite2-Country- before it and .csv after it.
    const std::string lower = to_lower(blocks_name);
    for (std::string_view part : {"blocks-ipv4", "blocks-ipv6"}) {
        const std::size_t at = lower.find(part);
        if (at != std::string::npos)
            return std::string(blocks_name.substr(0, at)) + "Locations-en" +
                   std::string(blocks_name.substr(at + part.size()));
    }
    return {};
}

Status GeoLite2Blocks::start(Platform& platform, std::string_view directory, std::string_view blocks_name,
                             std::string_view header) {
    codes_.clear();
    // The columns as far as the header is well-formed CSV; it begins with
    // the blocks header, which names all three.
    fields_.split(header, kAnyNumber);
    // The places are kept as numbers because read_locations splits its own lines into fields_ and
    // overwrites the header.
    if (!find_column(fields_, "network", network_) || !find_column(fields_, "geoname_id", geoname_) ||
        !find_column(fields_, "registered_country_geoname_id", registered_))
        return Status::failure("Not a GeoLite2 blocks file header");
    // Rows need no field beyond the last wanted column: places 0, 1 and 2 give a limit of 3.
    limit_ = std::max({network_, geoname_, registered_}) + 1;

    const std::string wanted = geolite2_locations_name(blocks_name);
    if (wanted.empty()) return Status::failure("Locations file not found");
    FileList found = platform.find_files(std::string(directory) + wanted);
    if (found.names.empty()) return Status::failure(wanted + " not found");
    // Several names that differ only in letter case: the exact one, else the first in byte order.
    auto exact = std::find(found.names.begin(), found.names.end(), wanted);
    // Taking the smallest name makes the choice independent of the order in which the platform
    // lists the files.
    const std::string name =
        exact != found.names.end() ? *exact : *std::min_element(found.names.begin(), found.names.end());
    return read_locations(platform, found.directory + name, name);
}

Status GeoLite2Blocks::read_locations(Platform& platform, const std::string& path, std::string_view name) {
    Result<std::unique_ptr<File>> opened = platform.open(path, OpenMode::read_shared);
    if (!opened.ok()) return opened.status();
    std::unique_ptr<File> file = opened.take();
    LineReader reader;
    Status status = reader.start(*file);
    if (!status.ok()) return status;
    std::size_t id_column = 0, code_column = 0, limit = 0;
    bool header = true, first_line = true;
    std::string cleaned;
    std::string_view line;
    while (!reader.at_end()) {
        status = reader.read_line(line);
        if (!status.ok()) return status;
        std::string_view row = without_line_end(line);
        if (header) {
            // The header is the first line that is neither empty nor a
            // comment once cleaned; its columns are found by their names, as
            // far as it is well-formed CSV.
            if (first_line) row = without_byte_order_mark(row);
            // Cleared before the line can be skipped, so that a byte order mark is looked for on
            // the first line alone, even when that line is a comment.
            first_line = false;
            // Quotes are passed over too, so a line that begins with a space and a quoted "#"
            // counts as a comment.
            const std::size_t kept = row.find_first_not_of("\t\r \"");
            if (kept == std::string_view::npos || row[kept] == '#') continue;
            fields_.split(row, kAnyNumber);
            if (!find_column(fields_, "geoname_id", id_column) ||
                !find_column(fields_, "country_iso_code", code_column))
                return Status::failure(std::string(name) + " is not a locations file");
            limit = std::max(id_column, code_column) + 1;
            header = false;
            continue;
        }
        // A location without a code (a continent), or whose code cleaning
        // empties, gives no entry.
        if (!fields_.split(row, limit) || fields_[id_column].empty()) continue;
        const std::string_view code = cleaned_label(fields_[code_column], cleaned);
        // Strings of its own are stored, since the line is replaced by the next read; when an id
        // comes twice, emplace keeps the first code.
        if (!code.empty()) codes_.emplace(std::string(fields_[id_column]), std::string(code));
    }
    if (header) return Status::failure(std::string(name) + " is not a locations file");
    return file->close();
}

// The view points into codes_ and holds until the next start().
std::string_view GeoLite2Blocks::code_of(std::string_view geoname_id) const {
    if (geoname_id.empty()) return {};
    auto it = codes_.find(geoname_id);
    return it == codes_.end() ? std::string_view() : std::string_view(it->second);
}

std::string_view GeoLite2Blocks::country_of(std::string_view geoname, std::string_view registered) const {
    const std::string_view code = code_of(geoname);
    return code.empty() ? code_of(registered) : code;
}

LineVerdict GeoLite2Blocks::convert_row(std::string_view line, CsvFields& fields, ConvertedBlocks& out) const {
    if (!fields.split(line, limit_)) {
        LineVerdict verdict;
        verdict.kind = LineVerdict::unknown;
        return verdict;
    }
    return convert_fields(fields[network_], fields[geoname_], fields[registered_], out);
}

LineVerdict GeoLite2Blocks::convert_unquoted_row(std::string_view line, const std::uint32_t* commas, int count,
                                                 int known, ConvertedBlocks& out) const {
    // Field i runs from comma i - 1 to comma i; without a quote no field
    // holds a comma.
    auto field = [&](std::size_t i, std::string_view& text) {
        const auto n = static_cast<std::size_t>(count);
        if (i > n) {
            text = {};
            return count < known;  // past the row's last field: empty
        }
        const std::size_t begin = i == 0 ? 0 : commas[i - 1] + 1;
        if (i < n) {
            text = line.substr(begin, commas[i] - begin);
            return true;
        }
        text = line.substr(begin);
        return count < known;  // the last field, when no comma follows
    };
    std::string_view network, geoname, registered;
    if (!field(network_, network) || !field(geoname_, geoname) || !field(registered_, registered)) {
        // Fields of its own, not fields_, keep this method free of shared writes when several
        // threads convert rows at once.
        CsvFields fields;
        return convert_row(line, fields, out);
    }
    return convert_fields(network, geoname, registered, out);
}

LineVerdict GeoLite2Blocks::convert_fields(std::string_view network, std::string_view geoname,
                                           std::string_view registered, ConvertedBlocks& out) const {
    LineVerdict verdict;
    verdict.kind = LineVerdict::unknown;
    std::uint32_t first = 0, last = 0;
    if (!read_ipv4_network(network, first, last)) {
        if (!looks_like_ipv6(network)) return verdict;
        // An IPv6 row, read only by a set that keeps IPv6 blocks.
        verdict.kind = LineVerdict::geolite2;
        if (out.keeps_ipv6()) convert_ipv6_fields(network, geoname, registered, out, verdict);
        return verdict;
    }
    // Set before the country is looked up, so that a network without one is reported as such and
    // not as an unknown line.
    verdict.kind = LineVerdict::geolite2;
    const std::string_view code = country_of(geoname, registered);
    if (code.empty()) {
        verdict.no_country = network;
        return verdict;
    }
    add_block_record(verdict, out, first, last, code);
    return verdict;
}

void GeoLite2Blocks::convert_ipv6_fields(std::string_view network, std::string_view geoname,
                                         std::string_view registered, ConvertedBlocks& out,
                                         LineVerdict& verdict) const {
    Address6 first = 0, last = 0;
    if (!read_ipv6_network(network, first, last)) {
        verdict.invalid = true;
        return;
    }
    const std::string_view code = country_of(geoname, registered);
    if (code.empty()) {
        verdict.no_country = network;
        return;
    }
    std::string scratch;
    out.add6(first, last, cleaned_label(code, scratch));
}

}  // namespace quarnel
