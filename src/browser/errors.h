#pragma once

// The four run-level failures of the engine. Each carries one message text and nothing else, and
// none derives from another, so a handler for one kind never swallows another. They are ordinary
// std::exceptions (never the cancellation signal), named through async::NamedError.

#include <QString>
#include <stdexcept>
#include <string>

#include "async/errors.h"

namespace browser {

inline constexpr char INVALID_CREDENTIALS_MESSAGE[] = "Invalid username or password";
inline constexpr char SESSION_REFRESH_REQUIRED_MESSAGE[] =
    "Cloudflare session mistrusted. Auto-Relaunch Bridge required.";
inline constexpr char BROWSER_CHANNEL_MISSING_MESSAGE[] =
    "Browser channel or path was not provided to the bot runner.";
// How a BrowserLaunchError for an executable the system cannot start begins: no browser by its
// usual names, none at the path the tutor chose, or one there that cannot be run. The system's
// own text follows after ": ".
inline constexpr char NO_BROWSER_FOUND_MESSAGE[] = "No Chrome, Edge or Chromium found";
inline constexpr char NO_BROWSER_AT_PATH_PREFIX[] = "No browser found at '";
inline constexpr char BROWSER_NOT_STARTABLE_PREFIX[] = "Cannot run the browser '";

// The marketplace rejected the user name or password.
class InvalidCredentialsError : public std::runtime_error, public async::NamedError {
  public:
    InvalidCredentialsError() : InvalidCredentialsError(INVALID_CREDENTIALS_MESSAGE) {}
    explicit InvalidCredentialsError(const char* message) : std::runtime_error(message) {}
    explicit InvalidCredentialsError(const std::string& message) : std::runtime_error(message) {}
    explicit InvalidCredentialsError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
    const char* kind() const noexcept override { return "InvalidCredentialsError"; }
};

// A security-verification page is still in the way; the runner starts a new browser session.
class SecurityVerificationRequiredError : public std::runtime_error, public async::NamedError {
  public:
    explicit SecurityVerificationRequiredError(const char* message) : std::runtime_error(message) {}
    explicit SecurityVerificationRequiredError(const std::string& message)
        : std::runtime_error(message) {}
    explicit SecurityVerificationRequiredError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
    const char* kind() const noexcept override { return "SecurityVerificationRequiredError"; }
};

// The browser session could not be opened; it ends the run.
class BrowserLaunchError : public std::runtime_error, public async::NamedError {
  public:
    explicit BrowserLaunchError(const char* message) : std::runtime_error(message) {}
    explicit BrowserLaunchError(const std::string& message) : std::runtime_error(message) {}
    explicit BrowserLaunchError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
    const char* kind() const noexcept override { return "BrowserLaunchError"; }
};

// The verification hand-off gave up; the browser session must be replaced.
class SessionRefreshRequired : public std::runtime_error, public async::NamedError {
  public:
    SessionRefreshRequired() : SessionRefreshRequired(SESSION_REFRESH_REQUIRED_MESSAGE) {}
    explicit SessionRefreshRequired(const char* message) : std::runtime_error(message) {}
    explicit SessionRefreshRequired(const std::string& message) : std::runtime_error(message) {}
    explicit SessionRefreshRequired(const QString& message)
        : std::runtime_error(message.toStdString()) {}
    const char* kind() const noexcept override { return "SessionRefreshRequired"; }
};

// An error's message as the engine reports it (what() is UTF-8).
inline QString error_text(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

}  // namespace browser
