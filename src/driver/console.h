#pragma once

// Console progress: lines, pieces of lines, the window title and the debug
// trace. Every console byte of a run goes through here.

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace quarnel {

class Console {
public:
    explicit Console(Platform& platform);

    // Writes the text, then CR LF (two writes, each at once).
    void line(std::string_view text);
    // Writes the text with no line end; a later line() completes it.
    void piece(std::string_view text);
    // Ends a line that a piece left open, if any.
    void end_open_line();

    // A text that comes from outside (a file name, an input line): on a
    // terminal each control byte shows as "?", elsewhere it goes out as is.
    std::string outside(std::string_view text) const;

    // "[D] " + text as a line, only in debug mode.
    void debug_trace(std::string_view text);
    bool debug() const { return debug_; }
    void set_debug(bool on) { debug_ = on; }

    // "Quarnel " + the given text as the window title.
    void title(std::string_view text);
    // False when titles go nowhere (output redirected): callers may skip the work.
    bool titles_shown() const { return titles_; }

private:
    Platform& platform_;
    bool terminal_;
    bool titles_;
    bool debug_ = false;
    bool line_open_ = false;
};

}  // namespace quarnel
