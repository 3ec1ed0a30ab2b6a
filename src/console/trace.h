#pragma once

// The debug trace (/D), handed down to the steps that have something to
// trace, the way a logger is: the steps say what they saw, the driver's
// console decides whether and how it is shown.

#include <string>
#include <string_view>

namespace quarnel {

class TraceSink {
public:
    virtual ~TraceSink() = default;
    // False when traces go nowhere: callers may skip building their text.
    virtual bool on() const = 0;
    // One trace line, shown as "[D] " + text.
    virtual void trace(std::string_view text) = 0;
    // A text that comes from outside (a file name, an input line), made safe
    // for where the trace goes.
    virtual std::string outside(std::string_view text) const = 0;
};

// A trace that goes nowhere.
class NoTrace final : public TraceSink {
public:
    bool on() const override { return false; }
    void trace(std::string_view) override {}
    std::string outside(std::string_view text) const override { return std::string(text); }
};

}  // namespace quarnel
