#pragma once

// The window's door to the other accounts, in the login tab's "Manage Accounts / Profiles" group.
// A window serving a profile shows every profile with its status, launches stopped ones as
// processes of their own and restarts into the profile dialog; a single-user window offers the
// one-time move of its data into a first profile.

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <functional>

#include "platform/process.h"
#include "ui/tabs/log_function.h"
#include "ui/tabs/prompt.h"

class QGroupBox;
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
};

class ProfileDashboard : public QObject {
    Q_OBJECT

  public:
    // `profile_name` empty: single-user mode. `group` must outlive the dashboard or take it down
    // with it (give the window as parent).
    ProfileDashboard(QGroupBox* group, QString profile_name, QString user_data_dir, LogFunction log,
                     DashboardEnvironment environment = {}, QObject* parent = nullptr);

    // Builds the table and the buttons into the group; in profile mode fills the table and
    // starts profile_status_timer.
    void setup_profile_management_group();
    // Rebuilds the table from the profile folders, probing every profile but this window's own.
    void update_profile_statuses();
    void on_launch_profile_clicked(const QString& profile_name);
    void open_profile_manager();
    void add_another_account();
    // Moves the single-user files and saved password into the profile `profile_name`; answers
    // whether everything was moved. A failure is logged as MIGRATION_ERROR.
    bool perform_migration(const QString& profile_name);

    bool profile_mode() const { return !profile_name_.isEmpty(); }
    // Set once the single-user data has moved, before the window is closed: the window's close
    // handling must not save settings and password into the single-user place again.
    bool migrated() const { return migrated_; }

    QTableWidget* profile_status_table = nullptr;
    QPushButton* manage_profiles_button = nullptr;
    QPushButton* add_account_button = nullptr;
    // Every 5 s in profile mode; none in single-user mode. The window's close handling stops it.
    QPointer<QTimer> profile_status_timer;

  private:
    QWidget* parent_widget() const;
    bool ask(QMessageBox::Icon icon, const QString& title, const QString& text,
             QMessageBox::StandardButton default_button = QMessageBox::NoButton);

    QPointer<QGroupBox> group_;
    QString profile_name_;
    QString user_data_dir_;
    LogFunction log_;
    DashboardEnvironment env_;
    bool migrated_ = false;
    // Runs the profile probes of a refresh side by side.
    QThreadPool probe_pool_;
};

}  // namespace ui
