#pragma once

// The command line: help, the switches and the input masks. On a system
// that hands over one text, switches stand anywhere in it, in any letter
// case, and what is left is the one mask; where a shell has split the line
// into words, each word is a switch word, a help word, or a mask.

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace quarnel {

struct RunOptions {
    bool debug = false;                // /D
    bool create_country_list = false;  // /C
    bool no_comment_line = false;      // /X
    bool fill_gaps = false;            // /F
    bool include_reserved = false;     // /R
};

struct CommandLine {
    bool help = false;           // the help screen was asked for
    bool version = false;        // --version: the version line alone was asked for
    std::string unknown_option;  // a word that starts with "-" but is no switch word (refused)
    RunOptions options;
    std::vector<std::string> switch_messages;  // one per switch given, in test order
    std::vector<std::string> masks;            // in the order given; the default mask when none
};

inline constexpr std::string_view kDefaultMask = "delegated-*-latest";

// Upper-cases the command text by the fixed byte table, then takes the first
// occurrence of each of /D, /C, /X, /F and /R out of it, trimming blanks;
// what is left is the one mask. A "?" anywhere asks for help; a text that is
// "--version" alone, in any letter case and blanks trimmed, for the version.
CommandLine parse_command_text(std::string_view command_text);

// The words a shell passed. The words "?", "/?", "-?", "-h" and "--help"
// ask for help, whatever else is given; any other word holding "?" is no
// help word ("?" is a wildcard in a mask). Without them, the word
// "--version" asks for the version, whatever else is given. "/" + a switch letter, repeated
// ("/C/F"), and "-" + switch letters ("-cf") are switch words, in any letter
// case. Any other word that starts with "-" is an unknown option. Every
// other word is a mask, blanks at its two ends removed; one that is empty
// then is left out.
CommandLine parse_command_words(const std::vector<std::string>& words);

// Either of the above, as the system handed the command line over.
CommandLine parse_command_line(const CommandArguments& arguments);

}  // namespace quarnel
