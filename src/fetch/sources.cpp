/*
 * Builds the list of files to download, either from a built-in registry table or from the text of
 * a sources file. parse_sources splits each line into fields, fills in the month through
 * with_month, checks every URL and appends one Source; the first bad line ends the parse with a
 * failure and no partial list. The month comes from the caller, and utc_month can derive it from a
 * Unix time. The functions keep no state between calls.
 */
#include "fetch/sources.h"

namespace quarnel::fetch {
namespace {

bool is_blank(char c) {
    // The carriage return counts as a blank so that a file with CRLF line ends does not leave one
    // stuck to its last URL.
    return c == ' ' || c == '\t' || c == '\r';
}

// The views point into the text of `line`, so they must not outlive it.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && is_blank(line[at])) ++at;
        std::size_t end = at;
        while (end < line.size() && !is_blank(line[end])) ++end;
        if (end > at) fields.push_back(line.substr(at, end - at));
        at = end;
    }
    return fields;
}

bool is_web_url(std::string_view url) {
    for (std::string_view scheme : {"http://", "https://"}) {
        if (url.size() > scheme.size() && url.substr(0, scheme.size()) == scheme) return true;
    }
    return false;
}

std::string two_digits(int value) {
    return std::string(1, static_cast<char>('0' + value / 10 % 10)) + static_cast<char>('0' + value % 10);
}

}  // namespace

CalendarMonth utc_month(std::int64_t unix_seconds) {
    // Days to the civil date, in the proleptic Gregorian calendar, counted
    // in eras of 400 years from 0000-03-01.
    std::int64_t days = unix_seconds / 86400 - (unix_seconds % 86400 < 0 ? 1 : 0);
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t day_of_era = days - era * 146097;
    // Leap days are taken out before dividing by 365. Day 1460 is the leap day that closes year 3:
    // (1460 - 1) / 365 = 3, where 1460 / 365 would give 4.
    const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Month 0 is March, which puts the leap day at the end of the year. Day 30 gives 152 / 153 =
    // 0, March; day 31 gives 157 / 153 = 1, April.
    const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
    const int month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    // January and February close a year that began in March, so they need one more. For
    // 1970-01-01, era 4, year 369 and day 306 give shifted month 10, month 1 and 369 + 1600 + 1 =
    // 1970.
    const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    return CalendarMonth{static_cast<int>(year), month};
}

std::string with_month(std::string_view url, CalendarMonth month) {
    std::string out;
    for (std::size_t k = 0; k < url.size(); ++k) {
        // One pass from left to right, so "%%Y" becomes "%Y" and not "%" with the year. Other
        // codes such as "%20", and a "%" at the very end, are copied as they are.
        if (url[k] == '%' && k + 1 < url.size()) {
            const char code = url[k + 1];
            if (code == 'Y') {
                out += std::to_string(month.year);
                ++k;
                continue;
            }
            if (code == 'm') {
                out += two_digits(month.month);
                ++k;
                continue;
            }
            if (code == '%') {
                out += '%';
                ++k;
                continue;
            }
        }
        out += url[k];
    }
    return out;
}

std::string file_name_of(std::string_view url) {
    // The query goes first, since a "/" inside it would otherwise be taken for the last one of the
    // path.
    std::size_t end = url.find_first_of("?#");
    if (end != std::string_view::npos) url = url.substr(0, end);
    std::size_t scheme = url.find("://");
    if (scheme != std::string_view::npos) url = url.substr(scheme + 3);
    std::size_t slash = url.find('/');
    // With the scheme gone, no slash means a host without a path; the host must not pass for a
    // file name.
    if (slash == std::string_view::npos) return {};
    return std::string(url.substr(url.rfind('/') + 1));
}

std::string host_of(std::string_view url) {
    std::size_t scheme = url.find("://");
    std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
    // The search starts after "://", whose own slashes would otherwise end the host.
    std::size_t end = url.find_first_of("/?#", start);
    return std::string(url.substr(0, end));
}

std::vector<Source> default_sources() {
    struct Registry {
        const char* folder;  // the registry's folder under the stats folders
        const char* stats;   // where the registry keeps its own and the others' statistics
    };
    static const Registry registries[] = {
        {"afrinic", "https://ftp.afrinic.net/pub/stats/"}, {"apnic", "https://ftp.apnic.net/stats/"},
        {"arin", "https://ftp.arin.net/pub/stats/"},       {"lacnic", "https://ftp.lacnic.net/pub/stats/"},
        {"ripencc", "https://ftp.ripe.net/pub/stats/"},
    };
    // Tied to the table by position: the APNIC row must stay at index 1.
    const Registry& apnic = registries[1];
    std::vector<Source> sources;
    for (const Registry& own : registries) {
        Source source;
        source.name = std::string("delegated-") + own.folder + "-extended-latest";
        auto place_at = [&](const Registry& keeper) {
            // APNIC keeps the RIPE NCC's files in a folder of another name.
            const std::string folder =
                &keeper == &apnic && std::string_view(own.folder) == "ripencc" ? "ripe-ncc" : own.folder;
            // Only the folder changes for APNIC's copy; the file name keeps "ripencc".
            std::string url = std::string(keeper.stats) + folder + "/" + source.name;
            return Place{url, url + ".md5"};
        };
        source.places.push_back(place_at(own));
        for (const Registry& mirror : registries) {
            // Rows are told apart by address, so both loops must go by reference; copies would
            // list the own place twice.
            if (&mirror != &own) source.places.push_back(place_at(mirror));
        }
        sources.push_back(std::move(source));
    }
    return sources;
}

Result<std::vector<Source>> parse_sources(std::string_view text, CalendarMonth month) {
    std::vector<Source> sources;
    std::vector<int> source_lines;
    int line_number = 0;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Blank and comment lines count too, so that messages give the line number an editor
        // shows.
        ++line_number;
        std::size_t comment = line.find('#');
        if (comment != std::string_view::npos) line = line.substr(0, comment);
        std::vector<std::string_view> fields = fields_of(line);
        if (fields.empty()) continue;
        const std::string where = "line " + std::to_string(line_number) + ": ";

        Source source;
        bool no_checksums = fields.size() > 1 && fields[1] == "-";
        for (std::size_t k = 0; k < fields.size(); ++k) {
            // Field 1 is the checksum field, never a download place.
            if (k == 1) continue;
            std::string url = with_month(fields[k], month);
            if (!is_web_url(url)) return Status::failure(where + "not an http:// or https:// URL: " + url);
            const std::string name = file_name_of(url);
            if (name.empty() || name == "." || name == "..")
                return Status::failure(where + "the URL names no file: " + url);
            source.places.push_back(Place{url, no_checksums ? std::string() : url + ".md5"});
        }
        if (fields.size() > 1 && !no_checksums) {
            std::string checksum = with_month(fields[1], month);
            if (!is_web_url(checksum)) return Status::failure(where + "not an http:// or https:// URL: " + checksum);
            // A given checksum URL belongs to the first place only; fallbacks keep their own
            // ".md5" or none.
            source.places.front().checksum_url = checksum;
        }
        source.name = file_name_of(source.places.front().url);
        // Names are compared after the month is filled in, because two URLs with one name would
        // claim the same file in the directory.
        for (std::size_t k = 0; k < sources.size(); ++k) {
            if (sources[k].name == source.name) {
                return Status::failure(where + source.name + " is fetched by line " + std::to_string(source_lines[k]) +
                                       " already");
            }
        }
        sources.push_back(std::move(source));
        // Grows in step with `sources`, so index k gives the line of source k.
        source_lines.push_back(line_number);
    }
    if (sources.empty()) return Status::failure("names no source");
    return sources;
}

}  // namespace quarnel::fetch
