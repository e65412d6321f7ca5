/*
 * Filters, formats and delivers the engine's log records. Every level's shortcut goes through
 * log_message, which drops records below the current level, writes the rest to standard error and
 * then hands the same text, without the line break, to each registered observer.
 */
#include "browser/log.h"

#include <QByteArray>
#include <QDateTime>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "browser/test_hooks.h"

namespace browser {

namespace {

// A static inside the function is set up on first use, so logging also works while other globals
// are still being initialised.
LogLevel& current_level() {
    static LogLevel level = LogLevel::Info;
    return level;
}

const char* level_name(LogLevel level) {
    switch (level) {
        case LogLevel::Debug:
            return "DEBUG";
        case LogLevel::Info:
            return "INFO";
        case LogLevel::Warning:
            return "WARNING";
        case LogLevel::Error:
            return "ERROR";
    }
    return "INFO";
}

}  // namespace

std::map<const void*, std::function<void(const QString& record)>>& detail::log_record_observers() {
    static std::map<const void*, std::function<void(const QString& record)>> observers;
    return observers;
}

void log_message(LogLevel level, const QString& message) {
    if (static_cast<int>(level) < static_cast<int>(current_level())) {
        return;
    }
    const QString record =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz")) +
        QStringLiteral(" - ") + QLatin1String(level_name(level)) + QStringLiteral(" - ") + message;
    const QByteArray line = record.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
    // Observers run synchronously inside the logging call and see only records that passed the
    // filter. An observer must not remove its own entry here, since the loop is walking that map.
    for (const auto& [owner, observer] : detail::log_record_observers()) {
        observer(record);
    }
}

void log_debug(const QString& message) {
    log_message(LogLevel::Debug, message);
}
void log_info(const QString& message) {
    log_message(LogLevel::Info, message);
}
void log_warning(const QString& message) {
    log_message(LogLevel::Warning, message);
}
void log_error(const QString& message) {
    log_message(LogLevel::Error, message);
}

void set_logging_level(bool debug) {
    // The level changes first; otherwise the confirmation below would be filtered out.
    current_level() = debug ? LogLevel::Debug : LogLevel::Info;
    if (debug) {
        log_debug(QStringLiteral("Debug logging enabled"));
    }
}

LogLevel logging_level() {
    return current_level();
}

}  // namespace browser
