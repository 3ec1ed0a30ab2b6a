#include "platform/command_text.h"

namespace quarnel {

std::string_view skip_program_name(std::string_view command_line) {
    std::size_t pos = 0;
    if (!command_line.empty() && command_line[0] == '"') {
        std::size_t close = command_line.find('"', 1);
        if (close == std::string_view::npos) return {};
        pos = close + 1;
    } else {
        while (pos < command_line.size() && static_cast<unsigned char>(command_line[pos]) > ' ') ++pos;
        // A control byte (a tab) ends the name but belongs to the command text.
        if (pos < command_line.size() && command_line[pos] != ' ') return command_line.substr(pos);
    }
    while (pos < command_line.size() && command_line[pos] == ' ') ++pos;
    return command_line.substr(pos);
}

}  // namespace quarnel
