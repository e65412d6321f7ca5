#pragma once

// The rehearsal: the engine with the tutor's current preferences against a practice marketplace
// that this window serves itself on 127.0.0.1, signed in with that marketplace's practice
// account, for a chosen number of minutes. It shows what would have been bid, skipped (with the
// reason), sponsored and messaged. The tutor's password is never used, and every file the engine
// writes goes to a temporary folder of the rehearsal's own, so the profile stays untouched.

#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QTime>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include "async/task.h"

#include "async/cancellation.h"
#include "browser/bot_run.h"
#include "browser/settings.h"
#include "browser/status.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimer;

namespace browser {
class PracticeMarketplace;
}
namespace sandbox {
class Server;
struct Record;
}  // namespace sandbox

namespace ui {

class ResultsTab;

// The shipped practice scenario, as compiled into the program.
QByteArray practice_scenario_json();

// The engine's status message `message` as a step of the rehearsal for the window's progress
// line ("Signing in to the practice marketplace (attempt 1/3)..."), at `now`; empty for a
// message that names no step.
QString rehearsal_progress(const QString& message, const QTime& now);

class RehearsalWindow : public QWidget {
    Q_OBJECT

  public:
    using SettingsSource = std::function<browser::SettingsRecord()>;
    using RunBot = std::function<async::Task<void>(
        QString username, QString password, double down, double pay_after,
        browser::StatusCallback status, std::optional<browser::SettingsRecord> bot_settings)>;

    // `tutor_settings`: the tutor's preferences as they stand now, asked again on every request
    // of the engine so an edit in the main window applies at once. `run_bot`: the engine
    // (browser::run_bot when empty).
    explicit RehearsalWindow(SettingsSource tutor_settings, RunBot run_bot = {},
                             QWidget* parent = nullptr);
    ~RehearsalWindow() override;

    // Asked before every start: a reason not to start (shown in status_label), or empty.
    void set_start_guard(std::function<QString()> guard) { start_guard_ = std::move(guard); }
    // Starts the practice marketplace and the engine for minutes_spin's minutes (Start
    // Rehearsal). False, with the reason in status_label, when the guard refuses or the marketplace
    // cannot start.
    bool start();
    // Ends the rehearsal early; finished() follows once the engine has wound down.
    void stop();
    bool active() const;

    // The temporary folder that stands for the profile during the rehearsal.
    QString data_path() const;
    // What the practice marketplace saw (bids, sponsorships, messages); empty before start().
    sandbox::Record marketplace_record() const;
    // The question events shown, by outcome.
    int would_bid_count() const { return would_bid_; }
    int skipped_count() const { return skipped_; }

    QSpinBox* minutes_spin = nullptr;
    QPushButton* start_button = nullptr;
    QPushButton* stop_button = nullptr;
    QLabel* status_label = nullptr;
    // What the engine is doing now, from the start on (its browser start and sign-in take a
    // while before the first question shows); every step also goes to the Log tab.
    QLabel* progress_label = nullptr;
    QLabel* summary_label = nullptr;
    // One row per question: time, title, amount, outcome, reason.
    QTableWidget* questions_table = nullptr;
    ResultsTab* results_tab = nullptr;
    QPlainTextEdit* log_view = nullptr;

  Q_SIGNALS:
    void started();
    void finished();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    browser::SettingsRecord rehearsal_settings() const;
    void connect_run();
    void on_run_ended(const browser::RunEnd& end);
    void add_question_event(const nlohmann::ordered_json& event);
    void show_summary();
    // A line in the Log tab, with the time of day.
    void append_log(const QString& line);
    // The engine's current step in progress_label, and once in the Log tab.
    void show_progress(const QString& step);
    void finish(const QString& text);

    SettingsSource tutor_settings_;
    RunBot run_bot_;
    std::function<QString()> start_guard_;
    QTemporaryDir data_dir_;
    std::unique_ptr<sandbox::Server> server_;
    std::unique_ptr<browser::PracticeMarketplace> marketplace_;
    browser::BotRun* run_ = nullptr;
    // The chosen length is the tutor's wall-clock time, not one of the engine's pauses.
    QTimer* limit_timer_ = nullptr;
    bool active_ = false;
    bool close_when_finished_ = false;
    int would_bid_ = 0;
    int skipped_ = 0;
};

}  // namespace ui
