/*
 * Turns a run's messages into platform writes: standard output gets its bytes through send(),
 * standard error its copies through copy_to_error(). line_open_ remembers that a piece still waits
 * for its line end, so errors and warnings finish it first. A failed write is kept in
 * output_failure_ and ends standard output for the run, while copies to standard error still go
 * out.
 */
#include "console/console.h"

#include <new>

namespace quarnel {

Console::Console(Platform& platform)
    : platform_(platform),
      terminal_(platform.console_is_terminal()),
      errors_separate_(platform.error_is_separate()),
      titles_(platform.title_shown()) {}

void Console::line(std::string_view text) {
    // Empty text skips the first write, so end_open_line() sends just the CR LF.
    if (!text.empty()) send(text);
    send("\r\n");
    line_open_ = false;
}

void Console::piece(std::string_view text) {
    send(text);
    line_open_ = true;
}

void Console::end_open_line() {
    if (line_open_) line("");
}

void Console::error(std::string_view text) {
    end_open_line();
    line(text);
    copy_to_error(text);
    keep_first_error(text);
}

void Console::error(std::string_view text, const std::vector<std::string>& copies) {
    end_open_line();
    line(text);
    for (const std::string& copy : copies) copy_to_error(copy);
    keep_first_error(text);
}

void Console::keep_first_error(std::string_view text) {
    if (!first_error_.empty()) return;
    try {
        first_error_ = text;
    } catch (const std::bad_alloc&) {
        // Memory ran out: the error itself is told all the same.
    }
}

void Console::input_error(std::string_view name, std::string_view reason) {
    // Written in pieces, so that it needs no memory of its own.
    send("   Error: ");
    // Completes the line a piece left open; calling end_open_line() first would split the reason
    // from the file's name. first_error_ stays as it was.
    line(reason);
    copy_to_error(name, ": ", reason);
}

void Console::warning(std::string_view text, std::string_view copy) {
    end_open_line();
    line(text);
    copy_to_error("warning: ", copy);
}

void Console::set_quiet(bool on) {
    quiet_ = on;
    if (on) {
        errors_separate_ = true;
        titles_ = false;
    }
}

void Console::copy_to_error(std::string_view first, std::string_view second, std::string_view third,
                            std::string_view fourth) {
    if (!errors_separate_) return;
    platform_.write_error("quarnel: ");
    for (std::string_view piece : {first, second, third, fourth})
        if (!piece.empty()) platform_.write_error(piece);
    platform_.write_error("\n");
}

void Console::send(std::string_view bytes) {
    // Once a write failed, the transcript has a hole: nothing more goes out.
    if (quiet_ || !output_failure_.ok()) return;
    Status written = platform_.write_console(bytes);
    // Only the first failure lands here, since the check above then stops later writes.
    if (!written.ok()) output_failure_ = std::move(written);
}

std::string Console::outside(std::string_view text) const {
    std::string result(text);
    if (terminal_) {
        for (char& c : result) {
            // Where char is signed, bytes from 0x80 up are negative; without the cast they would
            // pass as control bytes and UTF-8 names would turn into "?".
            unsigned char b = static_cast<unsigned char>(c);
            if (b < 0x20 || b == 0x7F) c = '?';
        }
    }
    return result;
}

void Console::trace(std::string_view text) {
    if (!debug_) return;
    std::string message = "[D] ";
    message += text;
    line(message);
}

void Console::title(std::string_view text) {
    if (quiet_) return;
    std::string title = "Quarnel ";
    title += text;
    platform_.set_title(title);
}

}  // namespace quarnel
