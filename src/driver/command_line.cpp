/*
 * Turns a command line into a CommandLine: the run's options, switch messages and input masks, or
 * else a request for help or a usage error. The table of options drives the lookup, the value
 * checks, the setting of fields and the help screen; a second table holds the one-letter switches.
 * parse_command_line chooses between two parsers that share find_option and take_option: the text
 * form cuts options and then switches out of one string, while the word form sorts word after
 * word. A usage error ends the parsing and leaves the result incomplete, so help and usage_error
 * must be looked at before options and masks.
 */
#include "driver/command_line.h"

#include <charconv>
#include <optional>

#include "console/number_form.h"
#include "platform/byte_case.h"

namespace quarnel {

// Built at the first call and kept until the program ends, so the pointers that find_option
// returns into it stay valid. The two numbers of a row are its lowest and highest value, checked
// for number options alone; the other rows hold 0 and 0. The casts to integers drop no fraction,
// because a whole number has been read from digits without a point. A short name must not be a
// switch letter: parse_command_words tests for switch words first and would never reach the
// option.
const std::vector<Option>& options() {
    static const std::vector<Option> kOptions = {
        {"--quiet", "-q", Takes::nothing, "", 0, 0, [](CommandLine& c, const OptionValue&) { c.options.quiet = true; },
         "Print nothing on standard output; errors and warnings still go to standard error."},
        {"--output", "-o", Takes::text, "DIR", 0, 0,
         [](CommandLine& c, const OptionValue& v) { c.options.output_directory = v.text; },
         "Write GEOLOC.DAT, GEOLOC6.DAT and COUNTRY.LST in DIR, not in the current directory."},
        {"--wait", "", Takes::whole_number, "SECONDS", 0, 86400,
         [](CommandLine& c, const OptionValue& v) { c.options.wait_seconds = static_cast<std::int64_t>(v.number); },
         "Wait up to SECONDS for another run that writes in the same directory."},
        {"--dry-run", "", Takes::nothing, "", 0, 0,
         [](CommandLine& c, const OptionValue&) { c.options.dry_run = true; },
         "Read and check everything as a run does, but write and replace nothing."},
        {"--threads", "", Takes::whole_number, "N", 1, 256,
         [](CommandLine& c, const OptionValue& v) { c.options.threads = static_cast<unsigned>(v.number); },
         "Share the work among N threads (default: one per processor, up to 16)."},
        {"--max-age", "", Takes::whole_number, "DAYS", 0, 36500,
         [](CommandLine& c, const OptionValue& v) { c.options.max_age_days = static_cast<std::int64_t>(v.number); },
         "Warn of each registry file published more than DAYS days ago."},
        {"--max-shrink", "", Takes::decimal_number, "PERCENT", 0, 100,
         [](CommandLine& c, const OptionValue& v) { c.options.max_shrink_percent = v.number; },
         "Keep the old GEOLOC.DAT when the new one covers more than PERCENT% fewer addresses."},
        {"--strict", "", Takes::nothing, "", 0, 0, [](CommandLine& c, const OptionValue&) { c.options.strict = true; },
         "Treat every warning as an error: keep the old files."},
        {"--summary", "", Takes::text, "FILE", 0, 0,
         [](CommandLine& c, const OptionValue& v) { c.options.summary_file = v.text; },
         "Write what the run did to FILE as JSON, success or not."},
        {"--metrics", "", Takes::text, "FILE", 0, 0,
         [](CommandLine& c, const OptionValue& v) { c.options.metrics_file = v.text; },
         "Write the run's figures to FILE for a metrics collector (textfile)."},
        {"--version", "", Takes::nothing, "", 0, 0, [](CommandLine& c, const OptionValue&) { c.version = true; },
         "Print the version of the program and nothing else."},
    };
    return kOptions;
}

// The switch lines are written out by hand, so a new entry in kSwitches needs its own line here,
// while a new option gets its line from the table.
std::vector<std::string> help_lines() {
    std::vector<std::string> lines = {
        "This program creates the GEOLOC.DAT file in VESKO-OS format.",
        "Input files must be in ARIN, MaxMind, GeoLite2, IP2Location or CSV range format.",
        "",
        "Syntax: Quarnel [<input_file> ...] [/C] [/D] [/F] [/R] [/X] [/6] [options] [/?]",
        " input_file = The optional names of the files to process (wildcards allowed).",
        "      (delegated-*-latest is default input file mask.)",
        " /C = Create COUNTRY.LST file with all valid country codes.",
        " /D = Debug mode to show lots of extra information.",
        " /F = Fill the gaps between the blocks of addresses.",
        " /R = Include address blocks defined by RFC.",
        " /X = Suppress the country code comment line at top of output file.",
        " /6 = Also create GEOLOC6.DAT with the blocks of IPv6 addresses.",
        " /? = This help display.",
    };
    for (const Option& option : options()) {
        // For --output this builds " -o, --output DIR = Write GEOLOC.DAT, ...", and for --strict,
        // without short name or value, " --strict = Treat every warning ...".
        std::string words = " ";
        if (!option.short_name.empty()) words += std::string(option.short_name) + ", ";
        words += option.name;
        if (option.takes != Takes::nothing) words += " " + std::string(option.value_name);
        lines.push_back(words + " = " + std::string(option.help));
    }
    lines.emplace_back(" -- = Every word after it is the name of a file to process.");
    lines.emplace_back("");
    return lines;
}

namespace {

constexpr std::string_view kEndOfOptions = "--";

// The letter must be a capital, since input is upper-cased before it is compared with it. The
// member pointer lets one function set whichever field the switch stands for.
struct Switch {
    char letter;
    bool RunOptions::*option;
    const char* message;  // nullptr: the switch tells nothing of its own
};

// In the order in which they are tested and announced.
constexpr Switch kSwitches[] = {
    {'D', &RunOptions::debug, "+ Debug mode enabled"},
    {'C', &RunOptions::create_country_list, "+ Create country code file (COUNTRY.LST)"},
    {'X', &RunOptions::no_comment_line, "+ Building old beta format GEOLOC.DAT"},
    {'F', &RunOptions::fill_gaps, "+ Address gap filling enabled"},
    {'R', &RunOptions::include_reserved, "+ Addresses assigned by RFC included in output"},
    // Its table's total line tells what it did.
    {'6', &RunOptions::ipv6_table, nullptr},
};

void set_switch(CommandLine& command, const Switch& s) {
    command.options.*s.option = true;
    if (s.message) command.switch_messages.emplace_back(s.message);
}

// Removes blanks at both ends and no other white space, so a tab stays part of a mask.
void trim_blanks(std::string& text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    // The tail goes first: cutting the front first would shift the text and make the position
    // found for its end wrong.
    text.erase(text.find_last_not_of(' ') + 1);
    text.erase(0, first);
}

bool is_switch_letter(char c) {
    for (const Switch& s : kSwitches)
        if (to_upper_byte(c) == s.letter) return true;
    return false;
}

// "/C", "/c/F", "-c", "-CdF": the letters of a switch word, in capitals;
// empty for any other word.
std::string switch_word_letters(std::string_view word) {
    // An empty result means "no switch word", and the caller then tries the word as an option or a
    // mask. Letters may repeat, as in "-66", because the caller only asks whether a letter occurs.
    std::string letters;
    if (word.size() < 2) return letters;
    if (word[0] == '-') {
        for (char c : word.substr(1)) {
            // One foreign letter rejects the whole word: "-c4" is not /C with something left over,
            // but goes on to the option lookup.
            if (!is_switch_letter(c)) return {};
            letters += to_upper_byte(c);
        }
    } else if (word[0] == '/' && word.size() % 2 == 0) {
        // Reads pairs of "/" and a letter. "/C/" is kept out by its odd length, and "/DEBUG", of
        // even length, fails at its second pair "EB"; both end up as masks, which lets absolute
        // paths through.
        for (std::size_t at = 0; at < word.size(); at += 2) {
            if (word[at] != '/' || !is_switch_letter(word[at + 1])) return {};
            letters += to_upper_byte(word[at + 1]);
        }
    }
    return letters;
}

// Compares the word as a whole and in its exact letter case, so "-H" and "file?.txt" are no help
// words.
bool is_help_word(std::string_view word) {
    return word == "?" || word == "/?" || word == "-?" || word == "-h" || word == "--help";
}

std::string usage(std::string_view what) {
    return "Error: " + std::string(what) + ". Use /? for help.";
}

// The option a word names, its value after "=" aside; `fold` compares the
// names in any letter case.
const Option* find_option(std::string_view word, bool fold) {
    // Without "=" the find gives npos and substr keeps the whole word.
    std::string_view name = word.substr(0, word.find('='));
    for (const Option& option : options()) {
        if (fold ? to_upper(name) == to_upper(option.name) : name == option.name) return &option;
        // The short name is compared with the whole word, "=" and all, so "-o=DIR" does not match
        // "-o"; a short name takes its value from the next word.
        if (!option.short_name.empty() &&
            (fold ? to_upper(word) == to_upper(option.short_name) : word == option.short_name))
            return &option;
    }
    return nullptr;
}

// A number as an option takes it: digits, and for a decimal number at most
// one "." between digits; no sign, no blanks.
std::optional<double> option_number(std::string_view text, bool decimal) {
    const std::size_t point = text.find('.');
    // The point must have a digit on both sides: ".5" and "5." are refused, as is "2.5" where a
    // whole number is wanted.
    if (text.empty() || (point != std::string_view::npos && (!decimal || point == 0 || point + 1 == text.size())))
        return std::nullopt;
    // This check comes before from_chars, which would itself accept "-1", "1e5" or "inf". A second
    // point fails here too, since only the first one's position is skipped.
    for (std::size_t at = 0; at < text.size(); ++at)
        if (at != point && (text[at] < '0' || text[at] > '9')) return std::nullopt;
    double number = 0;
    const std::from_chars_result read = std::from_chars(text.data(), text.data() + text.size(), number);
    if (read.ec != std::errc() || read.ptr != text.data() + text.size()) return std::nullopt;
    return number;
}

// Gives, for --threads, "a whole number from 1 to 256", the text in brackets at the end of a
// bad-value error.
std::string number_range(const Option& option) {
    const char* kind = option.takes == Takes::whole_number ? "a whole number" : "a number";
    return std::string(kind) + " from " + plain_number(option.low) + " to " + plain_number(option.high);
}

// Sets the option named by `word`, the value given after "=" in it or as
// `next` (nullptr when no word follows); returns whether it took `next`.
// A missing or bad value is a usage error.
bool take_option(CommandLine& command, const Option& option, std::string_view word, const std::string* next) {
    // The option's field is written only after the checks have passed, so a refused value leaves
    // the command's options as they were.
    OptionValue value;
    bool took_next = false;
    const std::size_t equals = word.find('=');
    if (option.takes == Takes::nothing) {
        if (equals != std::string_view::npos) {
            command.usage_error = usage("Option " + std::string(option.name) + " takes no value");
            return false;
        }
    } else if (equals != std::string_view::npos) {
        // Cuts at the first "=", so a value may hold more of them: "--output=a=b" gives "a=b".
        value.text = word.substr(equals + 1);
    } else if (next) {
        value.text = *next;
        took_next = true;
    } else {
        command.usage_error =
            usage("Option " + std::string(option.name) + " needs a value (" + std::string(option.value_name) + ")");
        return false;
    }
    // An empty text counts as a missing value. An empty number, as in "--threads=", passes this
    // test and is refused below as a bad value.
    if (option.takes == Takes::text && value.text.empty()) {
        command.usage_error =
            usage("Option " + std::string(option.name) + " needs a value (" + std::string(option.value_name) + ")");
        return took_next;
    }
    if (option.takes == Takes::whole_number || option.takes == Takes::decimal_number) {
        const std::optional<double> number = option_number(value.text, option.takes == Takes::decimal_number);
        if (!number || *number < option.low || *number > option.high) {
            command.usage_error = usage("Bad value \"" + value.text + "\" for " + std::string(option.name) + " (" +
                                        number_range(option) + ")");
            // Even with an error set the return value tells whether `next` was used; callers learn
            // of the failure from usage_error.
            return took_next;
        }
        value.number = *number;
    }
    // An option given again overwrites the earlier value, so the last one counts.
    option.set(command, value);
    return took_next;
}

// The text's options taken out of it, into `command`; what is left stays in
// `text`, and what follows a word "--" goes to `after_end`.
void take_text_options(CommandLine& command, std::string& text, std::string& after_end) {
    std::size_t at = 0;
    // Any usage error set in the body ends the loop here, with the text left half processed.
    while (command.usage_error.empty()) {
        const std::size_t start = text.find_first_not_of(' ', at);
        if (start == std::string::npos) return;
        std::size_t end = std::min(text.find(' ', start), text.size());
        const std::string word = text.substr(start, end - start);
        at = end;
        if (word == kEndOfOptions) {
            // The tail must be copied before the erase below, which cuts the text off at the "--".
            after_end = text.substr(end);
            trim_blanks(after_end);
            text.erase(start);
            trim_blanks(text);
            return;
        }
        if (to_upper(word) == "--HELP") {
            command.help = true;
            return;
        }
        const Option* option = find_option(word, true);
        if (!option) {
            // Only an unknown word with two dashes is an error here. Others, such as "-x" or a
            // file name, stay in the text for the mask, and the search goes on behind them.
            if (word.starts_with(kEndOfOptions)) command.usage_error = usage("Unknown option " + word);
            continue;
        }
        const std::size_t equals = word.find('=');
        std::size_t value_start = std::string::npos;
        // The position is one in the text, not in the word, because the word ends at the first
        // blank and a quoted value may go on past it.
        if (equals != std::string::npos && option->takes != Takes::nothing)
            value_start = start + equals + 1;
        else if (option->takes != Takes::nothing && text.find_first_not_of(' ', end) != std::string::npos)
            value_start = text.find_first_not_of(' ', end);
        std::string value;
        if (value_start != std::string::npos) {
            if (text.compare(value_start, 1, "\"") == 0) {
                const std::size_t close = text.find('"', value_start + 1);
                // Without a closing quote the value runs to the end of the text.
                end = close == std::string::npos ? text.size() : close + 1;
                value =
                    text.substr(value_start + 1, (close == std::string::npos ? text.size() : close) - value_start - 1);
            } else {
                end = std::min(text.find(' ', value_start), text.size());
                value = text.substr(value_start, end - value_start);
            }
            // The value has already been cut out, so the bare name is passed and the value goes in
            // as the next word. The result is not needed, as the erase below removes both.
            take_option(command, *option, option->name, &value);
        } else {
            // Passing the word with its "=" lets take_option refuse a value on an option that
            // takes none; an option that needs a value gets its error from the nullptr.
            take_option(command, *option, word, nullptr);
        }
        // In "file --threads  2 /D" this erases from the name at 5 up to 17, just past the 2, and
        // leaves "file  /D".
        text.erase(start, end - start);
        trim_blanks(text);
        // The erase and the trim move what is left, so the old position is void and the search
        // starts over.
        at = 0;
    }
}

}  // namespace

CommandLine parse_command_text(std::string_view command_text) {
    CommandLine command;
    if (command_text.find('?') != std::string::npos) {
        command.help = true;
        return command;
    }
    std::string before(command_text);
    std::string after_end;
    take_text_options(command, before, after_end);
    if (command.help) {
        // A fresh value drops the options set before "--help" was met, so the result holds nothing
        // but the request for help.
        CommandLine help;
        help.help = true;
        return help;
    }
    if (!command.usage_error.empty()) return command;
    // Upper-casing waits until the options are out, so that file and directory names given as
    // values keep their letter case.
    std::string text = to_upper(before);
    for (const Switch& s : kSwitches) {
        const char letters[] = {'/', s.letter, '\0'};
        // The search does not care for word bounds: "in/fo" becomes "IN/FO", loses "/F" and leaves
        // "INO".
        std::size_t at = text.find(letters);
        if (at == std::string::npos) continue;
        set_switch(command, s);
        text.erase(at, 2);
        trim_blanks(text);
    }
    // The part after "--" joins only now, when the switches are out, so a "/D" inside it survives.
    if (!after_end.empty()) text += (text.empty() ? "" : " ") + to_upper(after_end);
    command.masks.push_back(text.empty() ? std::string(kDefaultMask) : text);
    return command;
}

CommandLine parse_command_words(const std::vector<std::string>& words) {
    CommandLine command;
    // A pass of its own, so that a help word wins even over a bad option that stands before it. It
    // stops at "--", behind which "-h" is a mask.
    for (const std::string& word : words) {
        if (word == kEndOfOptions) break;
        if (is_help_word(word)) {
            command.help = true;
            return command;
        }
    }
    // Letters are only collected in the loop and applied after it. That gives the messages in
    // table order, once each, and none at all when a usage error returns early.
    std::string letters;
    bool options_ended = false;
    for (std::size_t at = 0; at < words.size(); ++at) {
        const std::string& word = words[at];
        if (!options_ended) {
            if (word == kEndOfOptions) {
                options_ended = true;
                continue;
            }
            std::string these = switch_word_letters(word);
            if (!these.empty()) {
                letters += these;
                continue;
            }
            if (!word.empty() && word[0] == '-') {
                const Option* option = find_option(word, false);
                if (!option) {
                    command.usage_error = usage("Unknown option " + word);
                    return command;
                }
                // An option without a value leaves the following word alone, so that word is
                // looked at in its own turn; a word used as the value is skipped.
                if (take_option(command, *option, word, at + 1 < words.size() ? &words[at + 1] : nullptr)) ++at;
                if (!command.usage_error.empty()) return command;
                continue;
            }
        }
        std::string mask = word;
        trim_blanks(mask);
        if (!mask.empty()) command.masks.push_back(std::move(mask));
    }
    for (const Switch& s : kSwitches)
        if (letters.find(s.letter) != std::string::npos) set_switch(command, s);
    if (command.masks.empty()) command.masks.emplace_back(kDefaultMask);
    return command;
}

CommandLine parse_command_line(const CommandArguments& arguments) {
    return arguments.split ? parse_command_words(arguments.words) : parse_command_text(arguments.text);
}

}  // namespace quarnel
