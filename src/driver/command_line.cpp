#include "driver/command_line.h"

#include "platform/byte_case.h"

namespace quarnel {
namespace {

struct Switch {
    char letter;
    bool RunOptions::*option;
    const char* message;
};

// In the order in which they are tested and announced.
constexpr Switch kSwitches[] = {
    {'D', &RunOptions::debug, "+ Debug mode enabled"},
    {'C', &RunOptions::create_country_list, "+ Create country code file (COUNTRY.LST)"},
    {'X', &RunOptions::no_comment_line, "+ Building old beta format GEOLOC.DAT"},
    {'F', &RunOptions::fill_gaps, "+ Address gap filling enabled"},
    {'R', &RunOptions::include_reserved, "+ Addresses assigned by RFC included in output"},
};

void set_switch(CommandLine& command, const Switch& s) {
    command.options.*s.option = true;
    command.switch_messages.emplace_back(s.message);
}

void trim_blanks(std::string& text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        text.clear();
        return;
    }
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
    std::string letters;
    if (word.size() < 2) return letters;
    if (word[0] == '-') {
        for (char c : word.substr(1)) {
            if (!is_switch_letter(c)) return {};
            letters += to_upper_byte(c);
        }
    } else if (word[0] == '/' && word.size() % 2 == 0) {
        for (std::size_t at = 0; at < word.size(); at += 2) {
            if (word[at] != '/' || !is_switch_letter(word[at + 1])) return {};
            letters += to_upper_byte(word[at + 1]);
        }
    }
    return letters;
}

bool is_help_word(std::string_view word) {
    return word == "?" || word == "/?" || word == "-?" || word == "-h" || word == "--help";
}

}  // namespace

CommandLine parse_command_text(std::string_view command_text) {
    CommandLine command;
    std::string text = to_upper(command_text);
    if (text.find('?') != std::string::npos) {
        command.help = true;
        return command;
    }
    std::string alone = text;
    trim_blanks(alone);
    if (alone == "--VERSION") {
        command.version = true;
        return command;
    }
    for (const Switch& s : kSwitches) {
        const char letters[] = {'/', s.letter, '\0'};
        std::size_t at = text.find(letters);
        if (at == std::string::npos) continue;
        set_switch(command, s);
        text.erase(at, 2);
        trim_blanks(text);
    }
    command.masks.push_back(text.empty() ? std::string(kDefaultMask) : text);
    return command;
}

CommandLine parse_command_words(const std::vector<std::string>& words) {
    CommandLine command;
    for (const std::string& word : words) {
        if (is_help_word(word)) {
            command.help = true;
            return command;
        }
    }
    for (const std::string& word : words) {
        if (word == "--version") {
            command.version = true;
            return command;
        }
    }
    std::string letters;
    for (const std::string& word : words) {
        std::string these = switch_word_letters(word);
        if (!these.empty()) {
            letters += these;
        } else if (!word.empty() && word[0] == '-') {
            command.unknown_option = word;
            return command;
        } else {
            std::string mask = word;
            trim_blanks(mask);
            if (!mask.empty()) command.masks.push_back(std::move(mask));
        }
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
