/*
 * Gives a test its own start-up surroundings for as long as one fixture object lives. The
 * constructor redirects XDG_DATA_HOME to a temporary folder, and the path helpers work out where
 * the lock files, profiles and log are expected below it. Boxes raised by the start-up and by the
 * windows go to two separate recorders. The window factory notes each request, builds the window
 * with inert callbacks and keeps a plain pointer to it, so a test can inspect a window that the
 * factory's caller owns.
 */
#pragma once

// What the start-up tests share: a private data directory, an in-memory credential store, the
// start-up log read back message by message, recorded boxes, and windows built with recorded
// fakes (no update check, no browser clean-up, boxes recorded).

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

#include "app/startup.h"
#include "common/prompt_recorder.h"
#include "platform/testing/credential_store_override.h"
#include "ui/main_window.h"

namespace app_test {

using Box = ui::Prompt;

class StartupFixture {
  public:
    // The old value is read before the variable is overwritten, because the destructor puts it
    // back.
    StartupFixture() : override_(store) {
        previous_data_home_ = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", data_home_.path().toUtf8());
    }
    // This body runs before the members are destroyed, so the variable has stopped naming the
    // temporary folder by the time that folder is removed.
    ~StartupFixture() { qputenv("XDG_DATA_HOME", previous_data_home_); }
    StartupFixture(const StartupFixture&) = delete;
    StartupFixture& operator=(const StartupFixture&) = delete;

    QString data_dir() const {
        return QDir(data_home_.path()).filePath(QStringLiteral("QuilloryBiddingBot"));
    }
    QString profiles_dir() const { return QDir(data_dir()).filePath(QStringLiteral("profiles")); }
    QString log_path() const { return QDir(data_dir()).filePath(QStringLiteral("main_debug.log")); }
    QString lock_file(const QString& identifier) const {
        return QDir(data_dir())
            .filePath(QStringLiteral("locks/") + identifier + QStringLiteral(".pid"));
    }
    void make_dir(const QString& relative) const {
        QDir().mkpath(QDir(data_dir()).filePath(relative));
    }
    void make_file(const QString& relative) const {
        const QString path = QDir(data_dir()).filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            qFatal("cannot write the test's file");
        }
    }

    // The start-up log, one entry per message (a message may run over several lines); every
    // line that starts an entry must carry the time stamp.
    QStringList log_messages() const {
        QFile file(log_path());
        QStringList messages;
        // A missing log gives an empty list, while an existing but empty one gives the line-break
        // marker below.
        if (!file.open(QIODevice::ReadOnly)) {
            return messages;
        }
        static const QRegularExpression stamped(
            QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] (.*)$"));
        const QString text = QString::fromLocal8Bit(file.readAll());
        if (!text.endsWith(QLatin1Char('\n'))) {
            messages << QStringLiteral("<log does not end with a line break>");
        }
        // Stamped lines open an entry and the others extend the last one: "[2024-01-02 03:04:05]
        // a", then "b", becomes the single entry "a\nb". Blank lines are dropped.
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch match = stamped.match(line);
            if (match.hasMatch()) {
                messages << match.captured(1);
            } else if (!messages.isEmpty()) {
                messages.last() += QLatin1Char('\n') + line;
            } else {
                messages << QStringLiteral("<unstamped: %1>").arg(line);
            }
        }
        return messages;
    }

    ui::PromptFunction prompt() { return startup_recorder.function(); }

    ui::WindowEnvironment window_environment() {
        ui::WindowEnvironment env;
        env.prompt = window_recorder.function();
        env.cleanup_browsers = [](const QString&) {};
        env.beep = [] {};
        env.open_url = [](const QUrl&) { return false; };
        env.screen_geometry = [] { return QRect(0, 0, 1920, 1080); };
        env.start_update_check = false;
        return env;
    }

    // Windows as the start-up makes them, with the recorded fakes; what it asked for is noted.
    app::WindowFactory window_factory() {
        // The lambda captures `this`, so the fixture must outlive every use of the factory.
        return [this](const QString& channel, const QString& profile) {
            window_requests << channel + QStringLiteral("|") + profile;
            auto window = std::make_unique<ui::MainWindow>(channel, profile, window_environment());
            // Taken before ownership passes to the caller; the pointer is valid only while that
            // window exists.
            window_ = window.get();
            return window;
        };
    }
    ui::MainWindow* window() const { return window_; }

    // Declared ahead of `override_`, which receives it in the constructor, so the store is built
    // first and destroyed last.
    platform::MemoryCredentialStore store;
    PromptRecorder startup_recorder;
    PromptRecorder window_recorder;
    std::vector<Box>& boxes = startup_recorder.prompts;
    std::vector<Box>& window_boxes = window_recorder.prompts;
    QStringList window_requests;

  private:
    QTemporaryDir data_home_;
    QByteArray previous_data_home_;
    platform::testing::CredentialStoreOverride override_;
    ui::MainWindow* window_ = nullptr;
};

}  // namespace app_test
