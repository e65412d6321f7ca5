#pragma once

// What the fuzz targets share: the input as text, a private folder for file-based loaders, and
// the Qt application object the window-side loaders need.

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sanitizer/common_interface_defs.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline QByteArray bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size));
}

inline QString text(const uint8_t* data, size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
}

// The input split at its first line break: two texts for functions that take two.
inline std::pair<QString, QString> two_texts(const uint8_t* data, size_t size) {
    const QString all = text(data, size);
    const int cut = all.indexOf(QLatin1Char('\n'));
    if (cut < 0) {
        return {all, QString()};
    }
    return {all.left(cut), all.mid(cut + 1)};
}

// Fails the run in a way libFuzzer reports as a crash. The reason goes through the sanitizers'
// report channel, which stays open when the run discards the program's own output.
[[noreturn]] inline void fail(const char* what) {
    __sanitizer_report_error_summary(what);
    std::abort();
}

// One folder for the whole run, removed at exit.
inline QDir& scratch() {
    static QTemporaryDir dir;
    static QDir path(dir.path());
    return path;
}

// Replaces `name` in the scratch folder with exactly `content`; returns its path.
inline QString write_scratch(const QString& name, const QByteArray& content) {
    const QString path = scratch().filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content) != content.size()) {
        fail("cannot write the scratch file");
    }
    return path;
}

// The application objects live until the process ends and are never destroyed: their
// destructors would run after libFuzzer's exit, behind objects that depend on them.
inline int app_argc = 1;
inline char app_name[] = "fuzz";
inline char* app_argv[] = {app_name, nullptr};

// A widgets application on the offscreen platform, created once.
inline void widgets_application() {
    if (QCoreApplication::instance() == nullptr) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(app_argc, app_argv);
    }
}

// A core application, created once, for code that needs an event loop but no widgets.
inline void core_application() {
    if (QCoreApplication::instance() == nullptr) {
        new QCoreApplication(app_argc, app_argv);
    }
}

}  // namespace fuzz
