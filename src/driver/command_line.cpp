#include "driver/command_line.h"

#include "platform/byte_case.h"

namespace quarnel {
namespace {

void trim_blanks(std::string& text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    text.erase(text.find_last_not_of(' ') + 1);
    text.erase(0, first);
}

}  // namespace

CommandLine parse_command_text(std::string_view command_text) {
    CommandLine command;
    std::string text = to_upper(command_text);
    if (text.find('?') != std::string::npos) {
        command.help = true;
        return command;
    }
    struct Switch {
        const char* letters;
        bool RunOptions::*option;
        const char* message;
    };
    static constexpr Switch kSwitches[] = {
        {"/D", &RunOptions::debug, "+ Debug mode enabled"},
        {"/C", &RunOptions::create_country_list, "+ Create country code file (COUNTRY.LST)"},
        {"/X", &RunOptions::no_comment_line, "+ Building old beta format GEOLOC.DAT"},
        {"/F", &RunOptions::fill_gaps, "+ Address gap filling enabled"},
        {"/R", &RunOptions::include_reserved, "+ Addresses assigned by RFC included in output"},
    };
    for (const Switch& s : kSwitches) {
        std::size_t at = text.find(s.letters);
        if (at == std::string::npos) continue;
        command.options.*s.option = true;
        command.switch_messages.emplace_back(s.message);
        text.erase(at, 2);
        trim_blanks(text);
    }
    command.mask = text.empty() ? std::string(kDefaultMask) : text;
    return command;
}

}  // namespace quarnel
