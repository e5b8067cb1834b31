#pragma once
// The result of every step that can fail. A step that gives nothing back returns a Failure: none
// when it worked, else the reason (a text for the user or the system's own) and, where a caller
// must tell them apart, its kind. `if (auto failed = step())` reads as it runs. A step that gives
// a value back and whose caller needs the reason returns a Result: the value, or the Failure; a
// value that may be missing for no reason worth telling stays a plain std::optional.

#include <expected>
#include <string>
#include <utility>

class [[nodiscard]] Failure {
public:
    enum class Kind {
        Other,
        Taken,    // something already bears the name the step was to create
        Stale,    // what the step was asked about has changed since the caller read it
        Missing,  // a program the step needs is not there
    };

    Failure() = default;  // it worked
    Failure(std::string text, Kind kind = Kind::Other)
        : failed_(true), kind_(kind), text_(std::move(text)) {}
    Failure(const char* text, Kind kind = Kind::Other) : Failure(std::string(text), kind) {}

    explicit operator bool() const { return failed_; }
    const std::string& operator*() const { return text_; }
    const std::string* operator->() const { return &text_; }
    // The reason, "" when it worked.
    const std::string& text() const { return text_; }
    bool is(Kind kind) const { return failed_ && kind_ == kind; }

private:
    bool failed_ = false;
    Kind kind_ = Kind::Other;
    std::string text_;
};

// A value, or why there is none.
template <class T>
using Result = std::expected<T, Failure>;
