#pragma once

// Whole runs of the engine's runner against the sandbox marketplace, with the browser the engine
// starts itself: the folders that browser may write to, the run under its own cancellation
// token with everything it reports, a browser profile that is signed in already, the browser
// processes of a profile, and a copy of what this test process writes to standard output.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "async/cancellation.h"
#include "browser/settings.h"
#include "browser/testing/recording_status.h"
#include "platform/process.h"
#include "run.h"

namespace e2e {

// HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME and TMPDIR pointed at folders of one temporary folder
// for the life of the object, so a browser the engine starts writes nowhere else. Restores the
// previous values and removes the folder.
class IsolatedEnvironment {
  public:
    IsolatedEnvironment();
    ~IsolatedEnvironment();
    IsolatedEnvironment(const IsolatedEnvironment&) = delete;
    IsolatedEnvironment& operator=(const IsolatedEnvironment&) = delete;

    bool valid() const { return root_.isValid(); }
    QString path() const { return root_.path(); }
    // A new, empty profile directory inside the folder.
    QString new_profile_dir(const QString& name);

  private:
    QTemporaryDir root_;
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> saved_;
};

// Copies everything written to standard output while it exists, and still passes it on.
// Standard error is left alone: the engine log is read through LogCapture, and a sanitizer's
// report must reach the terminal even when the process dies right after it.
class OutputTap {
  public:
    OutputTap();
    ~OutputTap();
    OutputTap(const OutputTap&) = delete;
    OutputTap& operator=(const OutputTap&) = delete;

    // Everything passed on so far.
    QByteArray seen() const;

  private:
    void pump();

    int saved_ = -1;
    int read_end_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    QByteArray seen_;
};

// One run of browser::run_bot under a token of its own, with a recording status channel that
// answers settings requests with `settings` (which a test may change while the run goes on).
class EngineRun {
  public:
    EngineRun(QString username, QString password, browser::SettingsRecord settings);
    ~EngineRun();  // stops the run and waits (a little) for its end
    EngineRun(const EngineRun&) = delete;
    EngineRun& operator=(const EngineRun&) = delete;

    void start();
    // Stop as the window does it: cancel the task.
    void stop() { token_->cancel(); }
    // Stop `delay_ms` after the first message that starts with `prefix` (from the event loop, as
    // a Stop button would, so it lands at the engine's next suspension). Before start().
    void stop_after_message(const QString& prefix, int delay_ms = 0);
    bool finished() const { return outcome_.done; }
    const devtools_test::Outcome& outcome() const { return outcome_; }

    browser::SettingsRecord& settings() { return settings_; }
    const browser::testing::RecordingStatus& status() const { return status_; }

    QStringList messages() const { return status_.messages(); }
    int count(const QString& message) const;
    int count_starting(const QString& prefix) const;
    // Index of the first message at or after `from` that starts with `prefix`, else -1.
    int find_starting(const QString& prefix, int from = 0) const;
    // question_event seen for the question whose address ends with `id`.
    bool has_event_for(const QString& id) const;

  private:
    QString username_;
    QString password_;
    browser::SettingsRecord settings_;
    browser::testing::RecordingStatus status_;
    async::TokenPtr token_ = async::CancellationToken::create();
    QString stop_prefix_;
    int stop_delay_ms_ = 0;
    devtools_test::Outcome outcome_;
    std::optional<async::Task<void>> task_;
};

// A settings record for a run in the browser the engine starts itself, off-screen, with the
// profile in `profile_dir` and every optional stage and filter off.
browser::SettingsRecord run_settings(const QString& profile_dir);

// Live processes whose command line contains `needle`.
int alive_mentioning(const QString& needle);
// The browser's main process for a browser profile directory (the one the engine started,
// which carries the debugging port), if one runs.
std::optional<platform::Pid> browser_main_process(const QString& browser_profile_dir);

// Makes `profile_dir` a profile whose browser profile already holds a signed-in marketplace
// session: signs in to the marketplace at `base_url` over HTTP, stores the session cookie as a
// persistent cookie through a browser of its own on that browser profile, and closes that browser
// cleanly so the cookie is on disk. Empty on success, else what went wrong.
QString prepare_signed_in_profile(const QString& profile_dir, const QString& base_url,
                                  const QString& username, const QString& password);

// Files below `dir` (recursively) whose bytes contain `needle`, in UTF-8 or UTF-16LE.
QStringList files_containing(const QString& dir, const QString& needle);

}  // namespace e2e
