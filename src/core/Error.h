#pragma once

#include <QString>
#include <exception>
#include <string>

namespace quorvane {

// Base of every layer's error type. Each layer throws its own subclass carrying an enumeration
// case and its payload; callers that hold "any error" keep a std::exception_ptr and inspect it
// with dynamic_cast (see describeError / isCancellation below).
class Error : public std::exception {
public:
    // The text a person may see. Never contains secrets.
    virtual QString localizedDescription() const = 0;
    const char* what() const noexcept override;

private:
    mutable std::string m_what;
};

// Cancellation passes through every layer unchanged and is never reported, logged as a failure
// or written to the history as a failure.
class CancellationError final : public Error {
public:
    QString localizedDescription() const override { return {}; }
};

// True when the exception is a CancellationError.
bool isCancellation(const std::exception_ptr& error);

// The localized description of any exception: an Error's own text, else the standard what().
QString describeError(const std::exception_ptr& error);

// Rethrows and catches in one place, so "any error" code stays short.
template <typename E> const E* errorAs(const std::exception_ptr& error) {
    if (!error) {
        return nullptr;
    }
    try {
        std::rethrow_exception(error);
    } catch (const E& e) {
        // The exception object lives as long as the exception_ptr that owns it.
        return &e;
    } catch (...) {
        return nullptr;
    }
}

} // namespace quorvane
