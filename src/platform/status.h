#pragma once

// Outcome of an operation on the system: success, or a failure carrying the
// system's own wording of the reason ("Resource temporarily unavailable").
// Neither a Status nor a Result may be dropped unseen.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quarnel {

class [[nodiscard]] Status {
public:
    Status() = default;
    static Status success() { return Status(); }
    static Status failure(std::string reason) { return Status(std::move(reason)); }

    bool ok() const { return !failed_; }
    const std::string& reason() const { return reason_; }

private:
    explicit Status(std::string reason) : failed_(true), reason_(std::move(reason)) {}
    bool failed_ = false;
    std::string reason_;
};

// A value, or the failure that prevented it.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Status failure) : status_(std::move(failure)) {}

    bool ok() const { return value_.has_value(); }
    const Status& status() const { return status_; }
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T take() { return std::move(*value_); }

private:
    std::optional<T> value_;
    Status status_;
};

// Drops a failure on purpose: `why` tells the reader why nothing is lost by
// it. Every other Status and Result is looked at.
inline void ignore_failure(const Status& status, std::string_view why) {
    static_cast<void>(status);
    static_cast<void>(why);
}
template <class T>
void ignore_failure(const Result<T>& result, std::string_view why) {
    ignore_failure(result.status(), why);
}

}  // namespace quarnel
