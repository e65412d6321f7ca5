#pragma once

// What the window tests share: a private data directory, an in-memory credential store, a
// window whose boxes, browser clean-up, beep and screen are recorded fakes, a captured standard
// output, and a scripted runner in place of the browser run.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include "async/task.h"

#include <unistd.h>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "async/cancellation.h"
#include "async/shield.h"
#include "async/sleep.h"
#include "browser/errors.h"
#include "browser/settings.h"
#include "browser/status.h"
#include "common/prompt_recorder.h"
#include "platform/testing/credential_store_override.h"
#include "ui/main_window.h"

namespace ui_test {

// Standard output goes to a file for the life of the scope; what the window printed can be read
// back, and everything else (the test framework's own lines) is passed on at the end.
class StdoutCapture {
  public:
    StdoutCapture() {
        std::fflush(stdout);
        file_.open();
        saved_ = ::dup(STDOUT_FILENO);
        ::dup2(file_.handle(), STDOUT_FILENO);
    }
    ~StdoutCapture() {
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        for (const QByteArray& line : read_all().split('\n')) {
            if (!line.isEmpty() && !line.startsWith("RAW_LOG: ") &&
                !line.startsWith("LOG_UI_NOT_READY: ")) {
                std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
                std::fputc('\n', stdout);
            }
        }
        std::fflush(stdout);
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    QByteArray read_all() {
        std::fflush(stdout);
        QFile reader(file_.fileName());
        reader.open(QIODevice::ReadOnly);
        return reader.readAll();
    }
    // Every message the window logged, in order.
    QStringList logged() {
        QStringList messages;
        const QString text = QString::fromUtf8(read_all());
        // A message may run over several lines: a new one starts at each "RAW_LOG: ".
        for (const QString& part : text.split(QStringLiteral("RAW_LOG: "), Qt::SkipEmptyParts)) {
            QString message = part;
            if (message.endsWith(QLatin1Char('\n'))) {
                message.chop(1);
            }
            messages << message;
        }
        return messages;
    }
    int count(const QString& message) { return logged().count(message); }

  private:
    QTemporaryFile file_;
    int saved_ = -1;
};

// How the scripted runner behaves after it has recorded its arguments.
enum class RunScript {
    WaitForStop,         // polls settings every 10 ms until cancelled
    SlowStop,            // as WaitForStop, then winds down for a while after the cancellation
    InvalidCredentials,  // raises InvalidCredentialsError after one suspension
    OtherError,          // raises BrowserLaunchError with `error_text` after one suspension
};

struct RunnerScript {
    RunScript script = RunScript::WaitForStop;
    QString error_text = QStringLiteral("Browser could not be started: no executable found here");
    int calls = 0;
    QString username;
    QString password;
    double down = -1;
    double pay_after = -1;
    std::optional<browser::SettingsRecord> initial_settings;
    std::optional<browser::SettingsRecord> latest_settings;  // from the last settings request
    bool answered_settings = false;
    bool winding_down = false;
    bool finished = false;
    // The run's own token, as the run's task holds it.
    async::TokenPtr token;
};

inline async::Task<void> scripted_run(std::shared_ptr<RunnerScript> script, QString username,
                                      QString password, double down, double pay_after,
                                      browser::StatusCallback status,
                                      std::optional<browser::SettingsRecord> settings) {
    ++script->calls;
    script->username = username;
    script->password = password;
    script->down = down;
    script->pay_after = pay_after;
    script->initial_settings = settings;
    script->token = co_await async::own_token;
    bool cancelled = false;
    try {
        co_await async::yield_now();
        if (script->script == RunScript::InvalidCredentials) {
            script->finished = true;
            throw browser::InvalidCredentialsError();
        }
        if (script->script == RunScript::OtherError) {
            script->finished = true;
            throw browser::BrowserLaunchError(script->error_text);
        }
        for (;;) {
            script->latest_settings = status.request_settings();
            script->answered_settings = status.answers_settings();
            co_await async::sleep_ms(10);
        }
    } catch (const async::Cancelled&) {
        cancelled = true;
    }
    if (cancelled && script->script == RunScript::SlowStop) {
        // Closing a browser takes a moment, and a Stop does not wait for it.
        script->winding_down = true;
        auto wind_down = async::shielded([] { return async::sleep_ms(300); });
        co_await wind_down;
    }
    script->finished = true;
    throw async::Cancelled{};
}

// A data directory of its own per fixture, and the fakes every window is built with.
class WindowFixture {
  public:
    WindowFixture() : override_(store) {
        previous_data_home_ = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", data_home_.path().toUtf8());
        QDir().mkpath(resources_.path());
        QFile catalogue(QDir(resources_.path())
                            .filePath(QStringLiteral("quillory_subjects_with_urls_sorted.json")));
        catalogue.open(QIODevice::WriteOnly);
        catalogue.write(R"([
            {"subject": "Physics", "url": "https://market.example/fields/physics"},
            {"subject": "Algebra", "url": "https://market.example/fields/math/algebra"},
            {"subject": "History", "url": "https://market.example/fields/history"}
        ])");
    }
    ~WindowFixture() { qputenv("XDG_DATA_HOME", previous_data_home_); }

    ui::WindowEnvironment environment() {
        ui::WindowEnvironment env;
        auto script_ref = runner;
        env.run_bot = [script_ref](QString username, QString password, double down,
                                   double pay_after, browser::StatusCallback status,
                                   std::optional<browser::SettingsRecord> settings) {
            return scripted_run(script_ref, std::move(username), std::move(password), down,
                                pay_after, std::move(status), std::move(settings));
        };
        env.prompt = boxes.function();
        env.cleanup_browsers = [this](const QString& path) { cleaned_profiles << path; };
        env.beep = [this] { ++beeps; };
        env.open_url = [this](const QUrl& url) {
            opened_urls << url;
            return open_url_succeeds;
        };
        env.screen_geometry = [this] { return screen; };
        env.quit_application = [this] { ++quits; };
        env.notifications =
            ui::NotificationBackend{[this](const QString& title, const QString& text) {
                                        notices << title + QStringLiteral(" | ") + text;
                                    },
                                    [this](const QString& text) { tooltips << text; }};
        env.resource_dir = resources_.path();
        env.start_update_check = false;
        env.dashboard.prompt = [this](QWidget*, const ui::Prompt& box) {
            boxes.answer = dashboard_answer;
            return boxes.record(box);
        };
        env.dashboard.start_detached = [this](const QString& program, const QStringList& args) {
            started.push_back(QStringList{program} + args);
            return platform::Pid(0);
        };
        return env;
    }

    std::unique_ptr<ui::MainWindow> make_window(const QString& profile = QString()) {
        return std::make_unique<ui::MainWindow>(QStringLiteral("chrome"), profile, environment());
    }

    QString data_dir() const {
        return QDir(data_home_.path()).filePath(QStringLiteral("QuilloryBiddingBot"));
    }
    QString profile_dir(const QString& profile) const {
        return profile.isEmpty() ? data_dir()
                                 : QDir(data_dir()).filePath(QStringLiteral("profiles/") + profile);
    }
    QString settings_path(const QString& profile = QString()) const {
        return QDir(profile_dir(profile)).filePath(QStringLiteral("settings.json"));
    }
    void write_settings(const QByteArray& bytes, const QString& profile = QString()) const {
        QDir().mkpath(profile_dir(profile));
        QFile file(settings_path(profile));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            throw std::runtime_error("cannot write the test's settings file");
        }
    }
    QByteArray read_settings(const QString& profile = QString()) const {
        QFile file(settings_path(profile));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    platform::MemoryCredentialStore store;
    std::shared_ptr<RunnerScript> runner = std::make_shared<RunnerScript>();
    PromptRecorder boxes;
    std::vector<ui::Prompt>& prompts = boxes.prompts;
    bool dashboard_answer = true;      // what the dashboard's questions are answered
    std::vector<QStringList> started;  // the dashboard's process starts, program first
    QStringList cleaned_profiles;
    QList<QUrl> opened_urls;
    bool open_url_succeeds = true;
    int beeps = 0;
    int quits = 0;
    // Desktop notices as "title | text", and every tooltip the tray was given.
    QStringList notices;
    QStringList tooltips;
    QRect screen{0, 0, 1920, 1080};

  private:
    QTemporaryDir data_home_;
    QTemporaryDir resources_;
    QByteArray previous_data_home_;
    platform::testing::CredentialStoreOverride override_;
};

}  // namespace ui_test
