#pragma once

#include <QString>

#include <stdexcept>
#include <string>

#include "async/errors.h"

namespace devtools {

// Every failure the DevTools client reports: protocol error replies, failed navigations (their
// message is the browser's "net::ERR_..." text followed by " at {url}"), closed targets, script
// exceptions.
class Error : public std::runtime_error, public async::NamedError {
  public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
    explicit Error(const char* message) : std::runtime_error(message) {}
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()) {}
    const char* kind() const noexcept override { return "Error"; }
};

// A wait that ran out of time: "Timeout {ms}ms exceeded." (callers test for the word "Timeout").
class TimeoutError : public Error {
  public:
    explicit TimeoutError(const std::string& message) : Error(message) {}
    explicit TimeoutError(const char* message) : Error(message) {}
    const char* kind() const noexcept override { return "TimeoutError"; }
};

}  // namespace devtools
