/*
 * Passes progress text to the platform's console, with one flag, set by piece() and cleared by
 * line(), telling end_open_line() whether a line still needs its end.
 */
#include "driver/console.h"

namespace quarnel {

Console::Console(Platform& platform)
    : platform_(platform), terminal_(platform.console_is_terminal()), titles_(platform.title_shown()) {}

void Console::line(std::string_view text) {
    if (!text.empty()) platform_.write_console(text);
    platform_.write_console("\r\n");
    line_open_ = false;
}

void Console::piece(std::string_view text) {
    platform_.write_console(text);
    line_open_ = true;
}

void Console::end_open_line() {
    if (line_open_) line("");
}

std::string Console::outside(std::string_view text) const {
    std::string result(text);
    if (terminal_) {
        for (char& c : result) {
            // Unsigned, since a plain char may be signed: bytes from 0x80 up, as in UTF-8 names,
            // would be negative, fall below 0x20 and turn into "?".
            unsigned char b = static_cast<unsigned char>(c);
            if (b < 0x20 || b == 0x7F) c = '?';
        }
    }
    return result;
}

void Console::debug_trace(std::string_view text) {
    if (!debug_) return;
    std::string message = "[D] ";
    message += text;
    line(message);
}

void Console::title(std::string_view text) {
    std::string title = "Quarnel ";
    title += text;
    platform_.set_title(title);
}

}  // namespace quarnel
