#pragma once

// The command line: help, the switches, the options and the input masks.
// On a system that hands over one text, switches stand anywhere in it, in
// any letter case, options are words of their own in it, and what is left
// is the one mask; where a shell has split the line into words, each word
// is a switch word, a help word, an option (with its value), or a mask.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace quarnel {

struct RunOptions {
    bool debug = false;                        // /D
    bool create_country_list = false;          // /C
    bool no_comment_line = false;              // /X
    bool fill_gaps = false;                    // /F
    bool include_reserved = false;             // /R
    bool ipv6_table = false;                   // /6: GEOLOC6.DAT beside GEOLOC.DAT
    bool quiet = false;                        // -q, --quiet
    bool dry_run = false;                      // --dry-run: read and check, write nothing
    std::string output_directory;              // -o, --output DIR; empty: the current directory
    std::int64_t wait_seconds = 0;             // --wait SECONDS: for another run's claim on the output directory
    unsigned threads = 0;                      // --threads N; 0: as many as the machine has, up to 16
    std::optional<std::int64_t> max_age_days;  // --max-age DAYS: warn of registry files published longer ago
    std::optional<double> max_shrink_percent;  // --max-shrink PERCENT: keep a table that would shrink more
    bool strict = false;                       // --strict: every warning keeps the old files
    std::string summary_file;                  // --summary FILE: the run's summary as JSON; empty when none
    std::string metrics_file;                  // --metrics FILE: the same as metrics text; empty when none
};

struct CommandLine {
    bool help = false;        // the help screen was asked for
    bool version = false;     // --version: the version line alone was asked for
    std::string usage_error;  // "Error: ..." for a word that cannot be taken (refused); empty when none
    RunOptions options;
    std::vector<std::string> switch_messages;  // one per switch given, in test order
    std::vector<std::string> masks;            // in the order given; the default mask when none
};

inline constexpr std::string_view kDefaultMask = "delegated-*-latest";

// What an option takes after its name.
enum class Takes { nothing, text, whole_number, decimal_number };

// An option's value as given, and as a number for those that take one.
struct OptionValue {
    std::string text;
    double number = 0;
};

// An option: "--" + a name, perhaps also "-" + a letter, with the value it
// takes as the next word or after "=" ("--threads 4", "--threads=4").
struct Option {
    std::string_view name;        // "--threads"
    std::string_view short_name;  // "-o", or empty
    Takes takes = Takes::nothing;
    std::string_view value_name;  // "N": shown on the help screen and in errors
    double low = 0;               // the numbers a number option allows, both ends included
    double high = 0;
    void (*set)(CommandLine&, const OptionValue&) = nullptr;
    std::string_view help;  // what it does, on the help screen
};

// Every option, in the order of the help screen.
const std::vector<Option>& options();

// The help screen's lines after the banner.
std::vector<std::string> help_lines();

// A "?" anywhere asks for help. Otherwise the options come out first: a
// blank-separated word that is an option's name in any letter case takes
// its value from the next word or after "="; a value may be put in double
// quotes to hold blanks. Then the text is upper-cased by the fixed byte
// table, and the first occurrence of each of /D, /C, /X, /F, /R and /6 is taken
// out of it, trimming blanks; what is left is the one mask. After a word
// "--" nothing is an option or a switch: the rest of the text is the mask.
CommandLine parse_command_text(std::string_view command_text);

// The words a shell passed. The words "?", "/?", "-?", "-h" and "--help"
// ask for help, whatever else is given; any other word holding "?" is no
// help word ("?" is a wildcard in a mask). "/" + a switch letter, repeated
// ("/C/F"), and "-" + switch letters ("-cf") are switch words, in any letter
// case. An option's name takes its value from the next word or after "=".
// Any other word that starts with "-" is an unknown option. Every other
// word is a mask, blanks at its two ends removed; one that is empty then is
// left out. After the word "--" every word is a mask, whatever it holds.
CommandLine parse_command_words(const std::vector<std::string>& words);

// Either of the above, as the system handed the command line over.
CommandLine parse_command_line(const CommandArguments& arguments);

}  // namespace quarnel
