#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace async {

// Errors that reason texts name ("TimeoutError", "SessionRefreshRequired", ...) carry a stable
// short name of their own; a demangled typeid would change with namespaces and compilers.
class NamedError {
  public:
    virtual ~NamedError() = default;
    virtual const char* kind() const noexcept = 0;
};

// The stable short name of any error: its own kind when it has one, else "Exception".
inline const char* error_kind(const std::exception& error) noexcept {
    if (const auto* named = dynamic_cast<const NamedError*>(&error)) {
        return named->kind();
    }
    return "Exception";
}

// An over-long await: "Timeout {ms}ms exceeded." (the word "Timeout" is what callers test for).
class TimeoutError : public std::runtime_error, public NamedError {
  public:
    explicit TimeoutError(const std::string& message) : std::runtime_error(message) {}
    const char* kind() const noexcept override { return "TimeoutError"; }
};

inline std::string timeout_message(long long ms) {
    return "Timeout " + std::to_string(ms) + "ms exceeded.";
}

}  // namespace async
