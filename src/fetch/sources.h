#pragma once

// What quarnel-fetch downloads: each source is one file in the directory,
// with the places it may come from, tried in order.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace quarnel::fetch {

// One place a source's file can be downloaded from.
struct Place {
    std::string url;
    std::string checksum_url;  // the file's published MD5 digest; empty for none
};

struct Source {
    std::string name;           // the file's name in the directory
    std::vector<Place> places;  // the first is the source's own; the others are fallbacks
};

// A year and month of the calendar (month 1 to 12).
struct CalendarMonth {
    int year = 1970;
    int month = 1;
};

// The UTC month of a moment given in seconds since 1970-01-01 00:00 UTC.
CalendarMonth utc_month(std::int64_t unix_seconds);

// `url` with each "%Y" replaced by the four-digit year and each "%m" by the
// two-digit month ("%%" stands for "%").
std::string with_month(std::string_view url, CalendarMonth month);

// The last part of a URL's path (before any "?" or "#"); empty when the path
// ends in "/" or has none.
std::string file_name_of(std::string_view url);

// The scheme and host part of a URL ("https://ftp.example.net:8443"), which
// tells apart the servers that are fetched from at once.
std::string host_of(std::string_view url);

// The five registries' extended statistics files, each with its MD5 and
// the mirrors that the other registries keep of it.
std::vector<Source> default_sources();

// The sources named by a sources file: one a line, "#" starting a comment,
// fields split by blanks or tabs: the file's URL; then its checksum URL
// (the URL + ".md5" when not given, "-" for none); then further URLs, tried
// in order when one fails (each with its URL + ".md5", or none when the
// checksum field is "-"). URLs may hold "%Y" and "%m" for `month`. Fails
// with "line N: ..." for a line that names no usable source.
Result<std::vector<Source>> parse_sources(std::string_view text, CalendarMonth month);

}  // namespace quarnel::fetch
