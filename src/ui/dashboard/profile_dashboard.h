#pragma once

// The window's door to the other accounts, in the login tab's "Manage Accounts / Profiles" group.
// A window serving a profile shows every profile with its status, launches stopped ones as
// processes of their own and restarts into the profile dialog; a single-user window offers the
// one-time move of its data into a first profile.

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <functional>

#include "platform/process.h"
#include "ui/tabs/log_function.h"
#include "ui/tabs/prompt.h"

class QGroupBox;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace ui {

// Starts `program` with `arguments` as an independent process; throws std::exception with the
// system's text when it cannot be started.
using DetachedStart =
    std::function<platform::Pid(const QString& program, const QStringList& arguments)>;

// What the dashboard reaches outside itself. Empty members take the real thing.
struct DashboardEnvironment {
    std::function<QString()> username;       // the login tab's user name; default: empty
    std::function<void()> close_window;      // default: close the group box's window
    std::function<void()> quit_application;  // default: QCoreApplication::quit
    DetachedStart start_detached;            // default: platform::start_detached
    QString program;                         // default: QCoreApplication::applicationFilePath()
    PromptFunction prompt;                   // default: show_message_box
    // Saves what the window shows (settings file and password) before the move takes the files
    // away; false when that failed. Default: nothing to save.
    std::function<bool()> save_window_state;
    // Whether another process serves the profile; called on a pool thread, several at once.
    // Default: utils::is_profile_running.
    std::function<bool(const QString& profile_name)> probe;
    // Asks the process serving the profile to bring its window forward; whether the request was
    // delivered. Default: utils::request_show_window.
    std::function<bool(const QString& profile_name)> show_window;
};

class ProfileDashboard : public QObject {
    Q_OBJECT

  public:
    // `profile_name` empty: single-user mode. `group` must outlive the dashboard or take it down
    // with it (give the window as parent).
    ProfileDashboard(QGroupBox* group, QString profile_name, QString user_data_dir, LogFunction log,
                     DashboardEnvironment environment = {}, QObject* parent = nullptr);
    // Waits for the probes still out (each ends within its connect time-out), so none outlives
    // the dashboard; their answers are dropped.
    ~ProfileDashboard() override;

    // Builds the table and the buttons into the group; in profile mode fills the table and
    // starts profile_status_timer.
    void setup_profile_management_group();
    // Rebuilds the table from the profile folders and probes every profile but this window's own.
    // Returns without waiting for a probe: each row shows at once what its lock file tells
    // ("Running" while it names a live process, else "Stopped"), and the probe's answer when it
    // comes. A profile whose probe is still out is probed once more when it answers, however
    // many refreshes came meanwhile.
    void update_profile_statuses();
    // Probes started and not yet answered.
    int probes_in_flight() const { return in_flight_.size(); }
    void on_launch_profile_clicked(const QString& profile_name);
    void on_show_window_clicked(const QString& profile_name);
    void open_profile_manager();
    void add_another_account();
    // Moves the single-user files and saved password into the profile `profile_name`; answers
    // whether everything was moved. A failure is logged as MIGRATION_ERROR.
    bool perform_migration(const QString& profile_name);

    bool profile_mode() const { return !profile_name_.isEmpty(); }
    // Set once the single-user data has moved, before the window is closed: the window's close
    // handling must not save settings and password into the single-user place again.
    bool migrated() const { return migrated_; }

    // Up to eight rows show at once; more scroll, and the filter above narrows them by name.
    QLineEdit* profile_filter_edit = nullptr;
    QTableWidget* profile_status_table = nullptr;
    QPushButton* manage_profiles_button = nullptr;
    QPushButton* add_account_button = nullptr;
    // Every 5 s in profile mode; none in single-user mode. The window's close handling stops it.
    QPointer<QTimer> profile_status_timer;

  Q_SIGNALS:
    // Every probe started so far has answered and the rows show the answers.
    void probes_answered();

  private:
    QWidget* parent_widget() const;
    // Hides the rows whose name does not contain the filter's text (any case).
    void apply_filter();
    // Shows `status` in `row` ("Running", "Stopped" or "Current Session"), with a Launch button
    // for a stopped profile and a "Show window" button for one another process serves.
    void show_status(int row, const QString& name, const QString& status);
    void start_probe(const QString& name);
    void on_probe_answered(const QString& name, bool running);
    bool ask(QMessageBox::Icon icon, const QString& title, const QString& text,
             QMessageBox::StandardButton default_button = QMessageBox::NoButton);

    QPointer<QGroupBox> group_;
    QString profile_name_;
    QString user_data_dir_;
    LogFunction log_;
    DashboardEnvironment env_;
    bool migrated_ = false;
    // The profiles being probed, and those a refresh asked for meanwhile; window thread only.
    QSet<QString> in_flight_;
    QSet<QString> probe_again_;
    // Runs the probes side by side, off the window's thread; it keeps its threads between
    // refreshes, so a refresh of stopped profiles does not pay for starting them.
    QThreadPool probe_pool_;
};

}  // namespace ui
