#pragma once

// The control window of one profile: the tabs, Start and Stop, the activity log, the settings
// file, and the status channel the engine reports through.

#include <QIcon>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QUrl>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "async/cancellation.h"
#include "async/task.h"
#include "browser/bot_run.h"
#include "browser/review_queue.h"
#include "browser/settings.h"
#include "browser/status.h"
#include "ui/dashboard/profile_dashboard.h"
#include "ui/desktop_notifications.h"
#include "ui/settings_table.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;
class QSpinBox;
class QSystemTrayIcon;
class QTabWidget;
class QTextBrowser;
class QTimer;
class QToolButton;
class QWidget;

namespace ui {

struct WindowWidgets;
class AutoMessageTab;
class AvoidClientsTab;
class ClientsLogTab;
class KeywordsTab;
class PageCheckWindow;
struct PageCheckRequest;
class PageHealthBanner;
class RehearsalWindow;
class ResultsTab;
class SponsorBidsTab;
class SubjectsTab;

inline constexpr char CURRENT_APP_VERSION[] = "3.5.8";
inline constexpr char SETTINGS_FILE_NAME[] = "settings.json";
inline constexpr char SITE_PASSWORD_ENTRY[] = "site_password";
inline constexpr char ANY_DEADLINE[] = "Any Deadline";
// A build setting, the CMake cache variable QBB_UPDATE_INFO_URL (its default lives there only, so
// the program always carries the configured address).
#ifndef QBB_UPDATE_INFO_URL
#error "QBB_UPDATE_INFO_URL comes from the build (the ui library's compile definitions)"
#endif
inline constexpr char UPDATE_INFO_URL[] = QBB_UPDATE_INFO_URL;

// The ten minimum-deadline choices, in display order.
QStringList deadline_options_list();
// Hours of a deadline choice: the leading number, times 24 for days and 168 for weeks; 0 for
// "Any Deadline" or a text without a unit.
int deadline_hours(const QString& choice);

// Joins a name to the folder that holds the installation's resource files.
QString resource_path(const QString& relative_name);

// Which messages the Log tab shows: a visible prefix and no developer prefix, case-sensitive.
bool is_visible_log_text(const QString& text);

// The engine's entry point, as the window calls it (browser::run_bot unless a test scripts one).
using RunBotFunction = std::function<async::Task<void>(
    QString username, QString password, double down, double pay_after,
    browser::StatusCallback status, std::optional<browser::SettingsRecord> bot_settings)>;

// What the window reaches outside itself. The defaults are the real ones; tests replace them so
// that no browser is started or killed, no box waits for a click and the screen is known.
struct WindowEnvironment {
    RunBotFunction run_bot;  // default: browser::run_bot
    PromptFunction prompt;   // a warning for a refused action, a critical box for an error
    std::function<void(const QString&)> cleanup_browsers;  // default: the orphan clean-up
    std::function<void()> beep;                            // default: QApplication::beep
    std::function<bool(const QUrl&)> open_url;             // default: QDesktopServices
    // The area a window may take on the primary screen (without panels and docks).
    std::function<QRect()> screen_geometry;  // default: the primary screen's available area
    // The area of the screen that shows `point`, for a saved position: default, that screen's
    // available area, else screen_geometry's.
    std::function<QRect(const QPoint& point)> screen_area_at;
    std::function<void()> quit_application;  // default: QCoreApplication::quit
    QString resource_dir;                    // default: see resource_path
    bool start_update_check = true;          // the 2-second timer of the update check
    // The profile dashboard's own seams (boxes, process starts); its quit defaults to the
    // window's quit_application above.
    DashboardEnvironment dashboard;
    QString update_info_url;        // default: UPDATE_INFO_URL
    int update_timeout_ms = 10000;  // the whole exchange
    // Asks for the browser's program; empty when the tutor cancels. Default: a file dialog.
    std::function<QString(QWidget* parent)> choose_browser_program;
    // Where desktop notices go. Default: the system tray where the desktop has one (with the
    // Start/Stop/Show menu), else nowhere.
    std::optional<NotificationBackend> notifications;
};

class MainWindow : public QMainWindow {
    Q_OBJECT

  public:
    // `chrome_executable_path`: a browser channel or path; `profile_name` empty: single-user mode.
    // Throws std::runtime_error when the profile directory cannot be created.
    MainWindow(QString chrome_executable_path, QString profile_name,
               WindowEnvironment environment = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    // ---- run control ----
    void on_start_clicked();
    void on_stop_clicked();
    // Opens the rehearsal window (made once); its Start is refused while the bot runs.
    void on_rehearse_clicked();
    bool rehearsal_active() const;
    // Opens the page-check window (made once) and starts a check with the Login tab's
    // credentials; refused while the bot or a rehearsal runs.
    void on_check_pages_clicked();
    bool page_check_active() const;
    // What a page check starts with: the Login tab's credentials and the settings record, or why
    // it cannot start now.
    PageCheckRequest page_check_request() const;
    // The saved password is still being read from the credential store.
    bool password_read_pending() const { return password_read_pending_; }
    // The bot settings record, built anew from the widgets.
    browser::SettingsRecord get_current_settings() const;
    // The run object the engine reports through (one per window, reused by every run).
    browser::BotRun& run() { return *run_; }
    // True while a runner task exists that has not finished.
    bool bot_task_active() const;

    // ---- activity log ----
    void log(const QString& message);
    void log(const nlohmann::ordered_json& message);
    // The card of a question event; `received` (when valid) is shown as its time of day.
    static QString format_question_log_as_html(const nlohmann::ordered_json& event,
                                               const QTime& received = QTime());
    void handle_log_link_clicked(const QUrl& url);

    // ---- settings file ----
    // How a save hands the password to the credential store: `Wait` for its answer (closing, the
    // move into a profile: what follows needs the entry in place), or `InBackground` (Start: the
    // run must not wait on a slow store; a failure is shown in the Log tab when it comes).
    enum class PasswordSave { Wait, InBackground };
    // Applies settings.json to the window; gives the object it applied (nothing when there was no
    // usable file), which the window placement reads too.
    std::optional<nlohmann::ordered_json> load_settings();
    // False when the file could not be written (logged and shown in a box).
    bool save_settings(PasswordSave password_save = PasswordSave::Wait);
    QString settings_file_path() const;

    // ---- update check ----
    // Does nothing once the window is closing: a check started then could only prompt over a
    // window that is going away, and its request would outlive the window.
    void launch_update_check_task();
    async::Task<void> async_check_for_updates();
    // Ends a check still waiting for its answer, at once: its request is dropped and the task
    // returns, so no task waits on a reply the window's destruction would take away.
    void end_update_check();
    // The address the check asks: the tutor's own, else the usual one.
    QString update_info_address() const;
    // A check that could not be made, in the Log tab in words (what, and what to do).
    void report_update_check_failure(const QString& reason);
    // ---- the browser ----
    // What the bot starts: the chosen program when there is one, else the start-up check's
    // channel (chrome_channel_or_path).
    QString browser_channel() const;
    // The start-up check's result, shown in the Log tab's banner: the channel it found, or none
    // (`detail`: what the check met, for the banner's tooltip).
    void show_browser_check_result(const std::optional<QString>& channel,
                                   const QString& detail = QString());
    // Asks for the browser's program and keeps it (saved with the settings).
    void choose_browser_program();

    // ---- what the window is and does, for the app layer and the tests ----
    bool is_running() const { return is_running_; }
    // The profile's data folder, and its settings file's credential-store service name.
    const QString& data_path() const { return data_path_; }
    const QString& service_name() const { return service_name_; }
    const QString& profile_name() const { return profile_name_; }
    // The browser the engine starts (a channel or a path); the start-up's browser check may
    // change it after the window is made.
    const QString& chrome_channel_or_path() const { return chrome_channel_or_path_; }
    void set_chrome_channel_or_path(const QString& channel) { chrome_channel_or_path_ = channel; }
    // Settings the file keeps without a widget.
    bool debug_mode_setting() const { return debug_mode_setting_; }
    bool clear_processed_setting() const { return clear_processed_setting_; }
    bool open_debugging_port_setting() const { return open_debugging_port_setting_; }
    // True once the server named a floor above this version: Start stays disabled.
    bool mandatory_update_required() const { return mandatory_update_required_; }
    // Judges one update-info document as served (body and Content-Type): logs, prompts, and
    // disables Start for a mandatory update. Throws std::exception for a document it cannot use;
    // the check logs that as an error. Public for the fuzz target, which feeds it documents.
    void handle_update_info(const QByteArray& body, const QByteArray& content_type);
    // Forgets a mandatory update judged before (the fuzz target's next document starts afresh).
    void forget_mandatory_update() { mandatory_update_required_ = false; }

  Q_SIGNALS:
    // The tutor chose another browser program (empty: back to the installed one); the start-up
    // check runs again on it.
    void browser_path_changed(const QString& path);

  protected:
    void closeEvent(QCloseEvent* event) override;
    // The first show: the frame is known now, and the window is fitted into the screen's area.
    void showEvent(QShowEvent* event) override;

  private:
    friend struct SettingRows;

    // Applies the keys of a parsed settings object, each on its own.
    void apply_settings(const nlohmann::ordered_json& settings, bool& legacy_password_found);
    // A legacy `password` key's value: into the field and the credential store; the key leaves
    // the file once the store holds it (an empty value at once).
    void move_legacy_password(const QString& legacy);
    // Moves an unreadable settings.json aside under a new name; false (logged) when it stays.
    bool keep_unreadable_settings_file_aside();
    // Places the window where the loaded settings (if any) say it was, else centred.
    void load_and_set_window_position(const nlohmann::ordered_json* settings);
    // The login and filters tabs.
    void toggle_password_visibility();
    void toggle_min_budget_spin_state();
    void sync_percentages(QSpinBox* changed, int value);
    QWidget* setup_log_tab();
    void setup_desktop_notifications();
    // The engine's reports, each to its place; the one place that resets the window after a run.
    void connect_run();
    void on_run_ended(const browser::RunEnd& end);
    // Redraws the Review tab and its title's count; the items it shows for the first time.
    std::vector<browser::ReviewItem> show_review_queue();
    void reset_ui_state_after_stop();
    void re_enable_all_inputs();
    void notify_engine_event(const nlohmann::ordered_json& event);
    void notify_engine_message(const QString& message);
    void notify_stop(const QString& title, const QString& text);
    void update_run_actions();
    QWidget* setup_login_tab();
    QWidget* setup_filters_tab();
    void set_status_line(const QString& text, const QString& style);
    void add_log_entry(const QString& html);
    void prompt(QMessageBox::Icon icon, const QString& title, const QString& text);
    // A box whose answer decides something: whether the tutor chose Yes or its accept button.
    bool ask(const Prompt& box);
    void cleanup_browser_processes();
    void read_saved_password();
    // The password part of a save: written to the store now (and an old file key dropped), or
    // handed back in `in_background` for after the file is written.
    void save_password(nlohmann::ordered_json& settings, PasswordSave password_save,
                       std::optional<QString>& in_background);
    void store_password_in_background(const QString& password);
    void drop_legacy_password_key();

    static async::Task<void> check_for_updates(QPointer<MainWindow> self);

    // Whether a save writes the keys of `group` (its save box is ticked).
    bool saves(SaveGroup group) const;

    WindowEnvironment env_;
    std::unique_ptr<WindowWidgets> ui_;
    QString chrome_channel_or_path_;
    QString profile_name_;
    QString user_data_dir_;
    QString data_path_;
    QString service_name_;
    // Settings without a box; their first values come from the settings schema.
    bool debug_mode_setting_;
    bool clear_processed_setting_;
    bool open_debugging_port_setting_;
    bool is_running_ = false;
    bool mandatory_update_required_ = false;
    // The dashboard's refresh timer, when the dashboard made one; closing stops it.
    QPointer<QTimer> profile_status_timer_;
    std::unique_ptr<DesktopNotifications> desktop_notifications_;
    browser::BotRun* run_ = nullptr;
    std::optional<async::Task<void>> update_task_;
    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> update_reply_;  // the check's request while it waits for the answer
    bool closing_ = false;                  // set by the close handling, never cleared
    bool fitted_to_screen_ = false;         // the first show has fitted the frame to the screen
    // The saved password has been asked for and not come back: until it does, an empty password
    // field says nothing about the stored entry.
    bool password_read_pending_ = false;
};

}  // namespace ui
