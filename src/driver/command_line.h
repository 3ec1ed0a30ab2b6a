#pragma once

// The command text: switches anywhere, in any letter case, and the input
// mask that is left over.

#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

struct RunOptions {
    bool debug = false;                // /D
    bool create_country_list = false;  // /C
    bool no_comment_line = false;      // /X
    bool fill_gaps = false;            // /F
    bool include_reserved = false;     // /R
};

struct CommandLine {
    bool help = false;  // a "?" anywhere asks for the help screen
    RunOptions options;
    std::vector<std::string> switch_messages;  // one per switch found, in test order
    std::string mask;                          // what is left, or the default mask
};

inline constexpr std::string_view kDefaultMask = "delegated-*-latest";

// Upper-cases the command text by the fixed byte table, then takes the first
// occurrence of each of /D, /C, /X, /F and /R out of it, trimming blanks.
CommandLine parse_command_text(std::string_view command_text);

}  // namespace quarnel
