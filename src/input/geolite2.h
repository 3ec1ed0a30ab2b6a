#pragma once

// GeoLite2 Country CSV files (the GeoIP2 Country files share the layout): a
// blocks file of networks, each with geoname ids, and the locations file
// beside it that gives each geoname id its country code. Columns are found
// by the names in each file's header line.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "input/csv_fields.h"
#include "input/line_verdict.h"
#include "platform/platform.h"

namespace quarnel {

enum class GeoLite2Header { none, blocks, locations };

// What the first line of a file (without its line end and byte order mark)
// says: the header of a blocks file, of a locations file, or neither.
GeoLite2Header geolite2_header(std::string_view line);

// The name of the locations file that belongs to a blocks file: the name
// with "Blocks-IPv4" or "Blocks-IPv6" (in any letter case) replaced by
// "Locations-en"; empty when the name holds neither.
std::string geolite2_locations_name(std::string_view blocks_name);

class GeoLite2Blocks {
public:
    // Takes the columns from the blocks file's header line and reads the
    // country codes from its locations file, found in `directory` without
    // regard to letter case. A failure's reason is the message for the user.
    Status start(Platform& platform, std::string_view directory, std::string_view blocks_name, std::string_view header);

    // The block of one row (without its line end), appended to `out`: kind
    // `geolite2` for an IPv4 network with its host bits clear (no block when
    // it names no country) and for IPv6 rows, else `unknown`. An IPv6 row
    // gives its block only to a set that keeps IPv6 blocks, which alone
    // reads it: an IPv6 network with its host bits clear, no block when it
    // names no country, and an invalid row otherwise.
    LineVerdict convert_row(std::string_view line, ConvertedBlocks& out) { return convert_row(line, fields_, out); }
    // The same with fields of the caller's: several threads may convert
    // rows at once once start() is done.
    LineVerdict convert_row(std::string_view line, CsvFields& fields, ConvertedBlocks& out) const;
    // The same for a row that holds no double quote, whose first `count`
    // commas stand at `commas`; `count` below `known` when the row has no
    // more.
    LineVerdict convert_unquoted_row(std::string_view line, const std::uint32_t* commas, int count, int known,
                                     ConvertedBlocks& out) const;

private:
    Status read_locations(Platform& platform, const std::string& path, std::string_view name);
    std::string_view code_of(std::string_view geoname_id) const;
    // The country of a row: that of its geoname id, else that of its
    // registered country; empty when neither has one.
    std::string_view country_of(std::string_view geoname, std::string_view registered) const;
    LineVerdict convert_fields(std::string_view network, std::string_view geoname, std::string_view registered,
                               ConvertedBlocks& out) const;
    void convert_ipv6_fields(std::string_view network, std::string_view geoname, std::string_view registered,
                             ConvertedBlocks& out, LineVerdict& verdict) const;

    struct IdHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view id) const { return std::hash<std::string_view>()(id); }
    };
    std::unordered_map<std::string, std::string, IdHash, std::equal_to<>> codes_;  // geoname id -> country code
    CsvFields fields_;
    std::size_t network_ = 0, geoname_ = 0, registered_ = 0;
    std::size_t limit_ = 0;  // fields a row is split into
};

}  // namespace quarnel
