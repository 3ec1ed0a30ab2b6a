#pragma once

// Console progress: lines, pieces of lines, the window title and the debug
// trace. Every console byte of a run goes through here.

#include <string>
#include <string_view>
#include <vector>

#include "console/trace.h"
#include "platform/platform.h"

namespace quarnel {

class Console final : public TraceSink {
public:
    explicit Console(Platform& platform);

    // Writes the text, then CR LF (two writes, each at once).
    void line(std::string_view text);
    // Writes the text with no line end; a later line() completes it.
    void piece(std::string_view text);
    // Ends a line that a piece left open, if any.
    void end_open_line();

    // An error line ("Error: ..." and the like) on a line of its own; when
    // standard error goes elsewhere, also there as "quarnel: " + text + LF.
    void error(std::string_view text);
    // The same line on the console, with "quarnel: " + each of `copies` +
    // LF in its place on standard error (when it goes elsewhere).
    void error(std::string_view text, const std::vector<std::string>& copies);
    // The text of the first error() of the run; empty when there was none.
    const std::string& first_error() const { return first_error_; }
    // An input file's failure: "   Error: " + reason ends the file's line;
    // standard error (when it goes elsewhere) gets "quarnel: " + name + ": "
    // + reason + LF.
    void input_error(std::string_view name, std::string_view reason);

    // A warning line: `text` on the console; when standard error goes
    // elsewhere, also there as "quarnel: warning: " + `copy` + LF.
    void warning(std::string_view text, std::string_view copy);

    // Quiet: nothing goes to standard output, no title is set, and every
    // error and warning goes to standard error, wherever it goes.
    void set_quiet(bool on);

    // A text that comes from outside (a file name, an input line): on a
    // terminal each control byte shows as "?", elsewhere it goes out as is.
    std::string outside(std::string_view text) const override;

    // "[D] " + text as a line, only in debug mode.
    void trace(std::string_view text) override;
    bool on() const override { return debug_; }
    void set_debug(bool on) { debug_ = on; }

    // "Quarnel " + the given text as the window title.
    void title(std::string_view text);
    // False when titles go nowhere (output redirected): callers may skip the work.
    bool titles_shown() const { return titles_; }

    // The first failed write to standard output, or success. After it the
    // console writes nothing more there; the caller decides what the
    // failure means for the run.
    const Status& output_failure() const { return output_failure_; }

private:
    // Keeps `text` as the first error, when it is.
    void keep_first_error(std::string_view text);
    // Writes the bytes to standard output, unless an earlier write failed.
    void send(std::string_view bytes);
    // "quarnel: " + the pieces + LF on standard error, when it goes elsewhere.
    void copy_to_error(std::string_view first, std::string_view second = {}, std::string_view third = {},
                       std::string_view fourth = {});

    Platform& platform_;
    bool terminal_;
    bool errors_separate_;
    bool titles_;
    bool debug_ = false;
    bool quiet_ = false;
    bool line_open_ = false;
    Status output_failure_;
    std::string first_error_;
};

}  // namespace quarnel
