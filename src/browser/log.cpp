#include "browser/log.h"

#include <QByteArray>
#include <QDateTime>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "browser/testing/log_capture.h"

namespace browser {

namespace {

LogLevel& current_level() {
    static LogLevel level = LogLevel::Info;
    return level;
}

std::vector<testing::LogCapture*>& captures() {
    static std::vector<testing::LogCapture*> list;
    return list;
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

namespace testing {

void deliver_log_record(const QString& record) {
    for (auto* capture : captures()) {
        capture->records_.append(record);
    }
}

LogCapture::LogCapture() {
    captures().push_back(this);
}

LogCapture::~LogCapture() {
    auto& list = captures();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

bool LogCapture::contains(const QString& text) const {
    return std::any_of(records_.begin(), records_.end(),
                       [&](const QString& record) { return record.contains(text); });
}

}  // namespace testing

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
    testing::deliver_log_record(record);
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
    current_level() = debug ? LogLevel::Debug : LogLevel::Info;
    if (debug) {
        log_debug(QStringLiteral("Debug logging enabled"));
    }
}

LogLevel logging_level() {
    return current_level();
}

}  // namespace browser
