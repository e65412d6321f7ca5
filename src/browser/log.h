#pragma once

// The engine log: diagnostic records on standard error, one per call, as
// "YYYY-MM-DD HH:MM:SS,mmm - LEVEL - message" in local time. It is for diagnosis only; the tutor
// sees what goes through the status channel. Records below the current level are dropped; the
// level is INFO until set_logging_level is first called.

#include <QString>

namespace browser {

enum class LogLevel { Debug = 10, Info = 20, Warning = 30, Error = 40 };

// true: DEBUG level, then writes "Debug logging enabled" at debug level. false: INFO level.
void set_logging_level(bool debug);
LogLevel logging_level();

void log_debug(const QString& message);
void log_info(const QString& message);
void log_warning(const QString& message);
void log_error(const QString& message);
void log_message(LogLevel level, const QString& message);

}  // namespace browser
