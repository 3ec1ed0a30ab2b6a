/*
 * Turns the words of the command line into a FetchOptions and hands it to fetch_all, whose result
 * becomes the exit status. One loop reads the words from left to right, and the first bad one ends
 * the run through usage_error. The CA file and the sources file are opened only after the loop, so
 * a mistake in the words is reported before one in the files. Up to the call of fetch_all nothing
 * is requested from a server or written to the directory.
 */
#include "fetch/fetch_command.h"

#include <limits>
#include <optional>
#include <string_view>

#include "fetch/fetch_run.h"
#include "fetch/sources.h"
#include "platform/version.h"

namespace quarnel::fetch {
namespace {

constexpr std::string_view kVersion = QUARNEL_VERSION;
constexpr std::size_t kSourcesFileLimit = 1 << 20;

constexpr std::string_view kHelp =
    "Usage: quarnel-fetch [OPTIONS] [DIR]\n"
    "\n"
    "Downloads the registries' statistics files into DIR (the current directory\n"
    "when not given) and puts each in place only when it is complete, its MD5\n"
    "checksum matches and quarnel reads it: a bad download keeps the old file.\n"
    "\n"
    "  --sources FILE     the sources to fetch, one a line: URL [CHECKSUM-URL|-]\n"
    "                     [FALLBACK-URL...]; %Y and %m stand for the UTC year\n"
    "                     and month (default: the five registries' extended files)\n"
    "  --wait SECONDS     wait that long for another run's lock on DIR (default 0)\n"
    "  --timeout SECONDS  give up a connection or a transfer stalled that long\n"
    "                     (default 60)\n"
    "  --retries N        tries again after a failure that may pass, N times,\n"
    "                     waiting longer each time (default 3)\n"
    "  --ca-file FILE     trusts the certificates in FILE besides the system's\n"
    "  -q                 prints only errors\n"
    "  --help             prints this help\n"
    "  --version          prints the version\n"
    "\n"
    "Exit status: 0 every file updated or unchanged, 2 a file failed (its old\n"
    "copy kept), 1 a bad command line or sources file.\n";

// A failed console write is dropped, so --help and --version give kAllFetched even when their text
// could not be shown.
void say(Platform& platform, std::string_view text) {
    ignore_failure(platform.write_console(text), "nothing else is left to tell the failure");
}

// Gives the exit status back so that a caller can report and leave in one return statement.
// Failures to read the CA file or the sources file end here too.
int usage_error(Platform& platform, std::string_view text) {
    platform.write_error("quarnel-fetch: " + std::string(text) + "\nsee quarnel-fetch --help\n");
    return kBadCommandLine;
}

// Takes digits only, so "", "+5" and " 5" give nullopt. The limit of nine characters keeps the sum
// at 999999999 or less, which a 32-bit unsigned holds, so the value cannot wrap before it is
// compared with `most`. Leading zeros count towards the nine.
std::optional<unsigned> whole_number(std::string_view text, unsigned most) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > most) return std::nullopt;
    return value;
}

Result<std::string> read_sources_file(Platform& platform, const std::string& path) {
    Result<std::unique_ptr<File>> opened = platform.open(path, OpenMode::read_shared);
    if (!opened.ok()) return opened.status();
    std::string text;
    std::string buffer(1 << 16, '\0');
    while (true) {
        Result<std::size_t> read = opened.value()->read(buffer.data(), buffer.size());
        if (!read.ok()) return read.status();
        if (read.value() == 0) break;
        text.append(buffer.data(), read.value());
        // Checked after each chunk, so an oversized file is given up with at most one 64 KiB
        // buffer above the limit in memory. A file of exactly 1048576 bytes still passes.
        if (text.size() > kSourcesFileLimit) return Status::failure("larger than a sources file (1 MiB)");
    }
    return text;
}

}  // namespace

int run_fetch(Platform& platform, HttpClient& client, const std::vector<std::string>& arguments) {
    FetchOptions options;
    options.user_agent = "quarnel-fetch/" + std::string(kVersion);
    std::optional<std::string> sources_file;
    std::optional<std::string> directory;
    bool options_end = false;

    for (std::size_t k = 0; k < arguments.size(); ++k) {
        const std::string& argument = arguments[k];
        // A lone "-" and an empty word count as the directory, and after "--" so does a word such
        // as "-q".
        if (options_end || argument.empty() || argument[0] != '-' || argument == "-") {
            if (directory) return usage_error(platform, "one directory only, not also \"" + argument + "\"");
            directory = argument;
            continue;
        }
        if (argument == "--") {
            options_end = true;
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            say(platform, kHelp);
            return kAllFetched;
        }
        if (argument == "--version") {
            say(platform, "quarnel-fetch " + std::string(kVersion) + "\n");
            return kAllFetched;
        }
        if (argument == "-q" || argument == "--quiet") {
            options.quiet = true;
            continue;
        }
        // The options with a value: "--name VALUE" or "--name=VALUE".
        std::string name = argument, value;
        bool has_value = false;
        // Splits at the first '=' only, so "--sources=a=b" names the file "a=b". "--wait=" has a
        // value, an empty one, and is refused instead of taking the next word.
        std::size_t equals = argument.find('=');
        if (equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            has_value = true;
        }
        // Tested before a value is looked for, so an unknown last word is called unknown, not
        // short of a value. "--quiet=1" ends here too, since the flags above match only as whole
        // words.
        if (name != "--sources" && name != "--wait" && name != "--timeout" && name != "--retries" &&
            name != "--ca-file")
            return usage_error(platform, "unknown option \"" + argument + "\"");
        if (!has_value) {
            if (k + 1 == arguments.size()) return usage_error(platform, name + " needs a value");
            // Steps past the value so that the loop does not read it again as an argument. The
            // next word is taken whatever it looks like: "--wait -q" fails because "-q" is no
            // number.
            value = arguments[++k];
        }
        if (name == "--sources" || name == "--ca-file") {
            if (value.empty()) return usage_error(platform, name + " needs a file name");
            if (name == "--sources")
                sources_file = value;
            else
                options.ca_file = value;
            continue;
        }
        const bool timeout = name == "--timeout";
        std::optional<unsigned> number = whole_number(value, name == "--retries" ? 100 : 86400);
        // Zero is refused for the timeout alone: --wait 0 looks at the lock once, and --retries 0
        // tries each place once.
        if (!number || (timeout && *number == 0)) {
            return usage_error(platform, name + " needs " +
                                             (name == "--retries" ? "a whole number from 0 to 100"
                                              : timeout           ? "a whole number of seconds from 1 to 86400"
                                                                  : "a whole number of seconds up to 86400") +
                                             ", not \"" + value + "\"");
        }
        if (timeout)
            options.timeout_seconds = *number;
        else if (name == "--wait")
            options.wait_seconds = *number;
        else
            options.retries = *number;
    }
    if (directory) options.directory = *directory;
    if (!options.ca_file.empty()) {
        // Opened only to learn whether it can be read; the contents are not looked at here. An
        // unreadable file thus stops the run once, instead of failing source by source.
        Result<std::unique_ptr<File>> readable = platform.open(options.ca_file, OpenMode::read_shared);
        if (!readable.ok())
            return usage_error(platform, "cannot read " + options.ca_file + ": " + readable.status().reason());
    }

    if (sources_file) {
        Result<std::string> text = read_sources_file(platform, *sources_file);
        if (!text.ok()) return usage_error(platform, "cannot read " + *sources_file + ": " + text.status().reason());
        // The month is read from the clock once, so all lines of the file are filled in for the
        // same month even when the run crosses into the next.
        Result<std::vector<Source>> sources = parse_sources(text.value(), utc_month(platform.utc_seconds()));
        if (!sources.ok()) return usage_error(platform, *sources_file + ": " + sources.status().reason());
        options.sources = sources.take();
    } else {
        options.sources = default_sources();
    }
    return fetch_all(platform, client, options);
}

}  // namespace quarnel::fetch
