/*
 * Prints each line to standard output and, while a capture object lives, also appends it to a
 * shared list. One mutex covers the write, the flush and the list pointer, so lines from several
 * threads never mix and the captured order matches the printed one.
 */
#include "utils/console.h"

#include <cstdio>
#include <mutex>

#include "utils/testing/console_capture.h"

namespace utils {

namespace {
std::mutex& console_mutex() {
    static std::mutex mutex;
    return mutex;
}
// Never destroyed: the listening thread may still write while the process exits.
QStringList*& captured() {
    static QStringList* lines = nullptr;
    return lines;
}
}  // namespace

void console_line(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::lock_guard<std::mutex> guard(console_mutex());
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
    if (captured() != nullptr) {
        captured()->append(line);
    }
}

namespace testing {
ConsoleCapture::ConsoleCapture() {
    std::lock_guard<std::mutex> guard(console_mutex());
    captured() = new QStringList;
}

ConsoleCapture::~ConsoleCapture() {
    std::lock_guard<std::mutex> guard(console_mutex());
    delete captured();
    captured() = nullptr;
}

QStringList ConsoleCapture::lines() const {
    std::lock_guard<std::mutex> guard(console_mutex());
    // The list is copied before the mutex is released, so lines written later cannot change the
    // caller's result.
    return captured() != nullptr ? *captured() : QStringList();
}
}  // namespace testing

}  // namespace utils
