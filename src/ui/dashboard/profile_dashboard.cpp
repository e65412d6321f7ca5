#include "ui/dashboard/profile_dashboard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "async/cancellation.h"
#include "platform/credential_store.h"
#include "platform/filesystem.h"
#include "profile_manager/profile_manager.h"
#include "utils/console.h"
#include "utils/instance_lock.h"

namespace ui {

namespace {

constexpr int STATUS_REFRESH_MS = 5000;
constexpr int LAUNCH_REFRESH_MS = 3000;
constexpr int EMPTY_ROW_HEIGHT = 30;
constexpr int HEIGHT_MARGIN = 5;
constexpr int MAX_SHOWN_ROWS = 8;

// The credential service that holds the password before any profile exists. perform_migration
// reads from it and clears it once the password is stored under the profile's own service.
const QString SINGLE_USER_SERVICE = QStringLiteral("QuilloryBot");
// Moved in this order; a file that does not exist is skipped.
const char* const MIGRATED_FILES[] = {"settings.json", "messaged_clients.json",
                                      "processed_questions.json"};

// The folder names under "profiles"; none when it is missing.
QStringList profile_names(const QString& user_data_dir) {
    return profile_manager::list_profile_names(
        QDir(user_data_dir).filePath(QStringLiteral("profiles")));
}

// The command as a list of quoted arguments, so a name with spaces reads unambiguously.
QString command_text(const QStringList& command) {
    // Meant for the log only, for example ['/opt/bot', '--profile', 'Second']. The process is
    // started from the argument list itself, never from this text.
    QStringList quoted;
    for (const QString& argument : command) {
        quoted << QLatin1Char('\'') + argument + QLatin1Char('\'');
    }
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString exception_text(const std::exception& error) {
    return QString::fromLocal8Bit(error.what());
}

// A failed step of the move, named so the log says where it stopped.
class MigrationError : public std::runtime_error {
  public:
    // The message is kept as a QString beside the base class's copy, so the handler can log it
    // unchanged. The copy behind what() is UTF-8, whereas exception_text reads what() in the local
    // encoding.
    MigrationError(const QString& step, const QString& message)
        : std::runtime_error(message.toStdString()), step_(step), message_(message) {}
    const QString& step() const { return step_; }
    const QString& message() const { return message_; }

  private:
    QString step_;
    QString message_;
};

}  // namespace

ProfileDashboard::ProfileDashboard(QGroupBox* group, QString profile_name, QString user_data_dir,
                                   LogFunction log, DashboardEnvironment environment,
                                   QObject* parent)
    : QObject(parent),
      group_(group),
      profile_name_(std::move(profile_name)),
      user_data_dir_(std::move(user_data_dir)),
      log_(std::move(log)),
      env_(std::move(environment)) {
    if (!log_) {
        log_ = [](const QString&) {};
    }
    if (!env_.username) {
        env_.username = [] { return QString(); };
    }
    if (!env_.close_window) {
        env_.close_window = [this] {
            if (QWidget* window = parent_widget()) {
                window->close();
            }
        };
    }
    if (!env_.quit_application) {
        env_.quit_application = [] { QCoreApplication::quit(); };
    }
    if (!env_.start_detached) {
        env_.start_detached = [](const QString& program, const QStringList& arguments) {
            std::vector<std::string> args;
            for (const QString& argument : arguments) {
                args.push_back(argument.toStdString());
            }
            return platform::start_detached(program.toStdString(), args);
        };
    }
    if (env_.program.isEmpty()) {
        env_.program = QCoreApplication::applicationFilePath();
    }
    if (!env_.prompt) {
        env_.prompt = show_message_box;
    }
    if (!env_.probe) {
        env_.probe = [](const QString& name) { return utils::is_profile_running(name); };
    }
    if (!env_.show_window) {
        env_.show_window = [](const QString& name) { return utils::request_show_window(name); };
    }
}

// The wait takes place in the body, while the members the probes use still exist. It can last as
// long as the slowest probe, so destruction may pause on a hung instance.
ProfileDashboard::~ProfileDashboard() {
    // The answers posted meanwhile are dropped with this object's pending events.
    probe_pool_.waitForDone();
}

// Null once the group has been destroyed; prompts then open without a parent.
QWidget* ProfileDashboard::parent_widget() const {
    return group_ ? group_->window() : nullptr;
}

bool ProfileDashboard::ask(QMessageBox::Icon icon, const QString& title, const QString& text,
                           QMessageBox::StandardButton default_button) {
    return env_.prompt(parent_widget(), {icon, title, text, default_button});
}

void ProfileDashboard::setup_profile_management_group() {
    auto* layout = qobject_cast<QVBoxLayout*>(group_->layout());
    if (layout == nullptr) {
        layout = new QVBoxLayout(group_);
    }

    profile_status_table = new QTableWidget(0, 3, group_);
    profile_status_table->setObjectName(QStringLiteral("profile_status_table"));
    profile_status_table->setHorizontalHeaderLabels(
        {QStringLiteral("Profile Name"), QStringLiteral("Status"), QStringLiteral("Action")});
    profile_status_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    profile_status_table->setSelectionMode(QAbstractItemView::NoSelection);
    profile_status_table->verticalHeader()->setVisible(false);
    QHeaderView* header = profile_status_table->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    profile_status_table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);

    manage_profiles_button = new QPushButton(QStringLiteral("Manage All Profiles..."), group_);
    manage_profiles_button->setToolTip(
        QStringLiteral("Open the Profile Manager to rename or delete profiles."));
    connect(manage_profiles_button, &QPushButton::clicked, this,
            &ProfileDashboard::open_profile_manager);

    add_account_button = new QPushButton(QStringLiteral("Add Another Account..."), group_);
    add_account_button->setToolTip(QStringLiteral("Create a new profile to run a second account."));
    connect(add_account_button, &QPushButton::clicked, this,
            &ProfileDashboard::add_another_account);

    profile_filter_edit = new QLineEdit(group_);
    profile_filter_edit->setObjectName(QStringLiteral("profile_filter_edit"));
    profile_filter_edit->setPlaceholderText(QStringLiteral("Filter profiles by name"));
    profile_filter_edit->setAccessibleName(QStringLiteral("Filter profiles"));
    profile_filter_edit->setClearButtonEnabled(true);
    connect(profile_filter_edit, &QLineEdit::textChanged, this, &ProfileDashboard::apply_filter);
    layout->addWidget(profile_filter_edit);
    layout->addWidget(profile_status_table);
    layout->addWidget(manage_profiles_button);
    layout->addWidget(add_account_button);

    const bool profiles = profile_mode();
    profile_status_table->setVisible(profiles);
    profile_filter_edit->setVisible(profiles);
    manage_profiles_button->setVisible(profiles);
    add_account_button->setVisible(!profiles);

    if (profiles) {
        update_profile_statuses();
        profile_status_timer = new QTimer(this);
        profile_status_timer->setInterval(STATUS_REFRESH_MS);
        connect(profile_status_timer, &QTimer::timeout, this,
                &ProfileDashboard::update_profile_statuses);
        profile_status_timer->start();
    }
}

void ProfileDashboard::update_profile_statuses() {
    if (profile_status_table == nullptr) {
        return;
    }
    const QStringList names = profile_names(user_data_dir_);
    group_->setVisible(!names.isEmpty());

    QTableWidget* table = profile_status_table;
    // Rows that stay keep their cell widgets across setRowCount: take every old button away
    // first, so only the rows rebuilt below as "Stopped" carry one.
    for (int row = 0; row < table->rowCount(); ++row) {
        table->removeCellWidget(row, 2);
    }
    table->setRowCount(names.size());
    const int row_height = names.isEmpty() ? EMPTY_ROW_HEIGHT : table->rowHeight(0);
    // Every row up to a screenful; beyond that the table scrolls and the filter narrows it, so
    // the buttons below stay in reach with many profiles.
    const int shown_rows = std::min(names.size(), MAX_SHOWN_ROWS);
    table->setFixedHeight(row_height * shown_rows + table->horizontalHeader()->height() +
                          HEIGHT_MARGIN);

    probe_pool_.setMaxThreadCount(std::max(probe_pool_.maxThreadCount(), names.size()));
    for (int row = 0; row < names.size(); ++row) {
        const QString& name = names[row];
        auto* name_item = new QTableWidgetItem(name);
        name_item->setFlags(Qt::ItemIsEnabled);
        name_item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        table->setItem(row, 0, name_item);

        if (name == profile_name_) {
            show_status(row, name, QStringLiteral("Current Session"));
            continue;
        }
        // A probe can wait its whole connect time-out (a hung instance), so the window never
        // waits for one: the lock file settles a stopped profile at once, and a profile whose
        // lock names a live process shows "Running" until its probe answers.
        const bool running = utils::lock_names_live_process(name);
        show_status(row, name, running ? QStringLiteral("Running") : QStringLiteral("Stopped"));

        if (in_flight_.contains(name)) {
            // Probed once more when this probe answers, however many refreshes come meanwhile.
            probe_again_.insert(name);
            continue;
        }
        start_probe(name);
    }
    apply_filter();
    if (in_flight_.isEmpty()) {
        Q_EMIT probes_answered();
    }
}

void ProfileDashboard::apply_filter() {
    if (profile_status_table == nullptr || profile_filter_edit == nullptr) {
        return;
    }
    const QString wanted = profile_filter_edit->text().trimmed();
    for (int row = 0; row < profile_status_table->rowCount(); ++row) {
        const QTableWidgetItem* name = profile_status_table->item(row, 0);
        profile_status_table->setRowHidden(
            row, name != nullptr && !name->text().contains(wanted, Qt::CaseInsensitive));
    }
}

// The caller makes sure that no probe for this name is in flight. The name is marked before the
// task starts, so the next refresh already sees it.
void ProfileDashboard::start_probe(const QString& name) {
    in_flight_.insert(name);
    // `this` stays valid for the task: the destructor waits for every probe.
    probe_pool_.start([this, name] {
        // Runs on a pool thread. The answer is passed on as a queued call, so the table and the
        // sets are touched on this object's thread alone and need no lock.
        const bool answer = env_.probe(name);
        QMetaObject::invokeMethod(
            this, [this, name, answer] { on_probe_answered(name, answer); }, Qt::QueuedConnection);
    });
}

void ProfileDashboard::on_probe_answered(const QString& name, bool running) {
    // Cleared first, because a repeat started below marks the name again.
    in_flight_.remove(name);
    // The table may have been rebuilt since the probe started: the answer goes to the row that
    // now shows the profile, if any (none once the table has gone with its group). A lock file
    // that names no live process by now overrules an older "Running" (the instance has ended).
    QTableWidget* table = group_.isNull() ? nullptr : profile_status_table;
    // With no table left, or for the current session's own profile, the loop does not run and the
    // probe is merely crossed off below.
    const int rows = table == nullptr || name == profile_name_ ? 0 : table->rowCount();
    for (int row = 0; row < rows; ++row) {
        const QTableWidgetItem* name_item = table->item(row, 0);
        if (name_item != nullptr && name_item->text() == name) {
            // A negative answer is final even if the lock names a live process; a positive one
            // needs the lock to agree.
            running = running && utils::lock_names_live_process(name);
            show_status(row, name, running ? QStringLiteral("Running") : QStringLiteral("Stopped"));
            // The removal succeeds once per request, so many refreshes lead to a single repeat.
            // With a probe that answers after 12 seconds, the refreshes at 5 and 10 seconds cause
            // one further probe, not two.
            if (probe_again_.remove(name)) {
                start_probe(name);
            }
            break;
        }
    }
    // Matters when the profile no longer has a row: its request for a repeat is dropped. After a
    // repeat started above, the name is already gone from this set.
    probe_again_.remove(name);
    // A repeat started above counts as in flight, so the signal waits for its answer as well.
    if (in_flight_.isEmpty()) {
        Q_EMIT probes_answered();
    }
}

void ProfileDashboard::show_status(int row, const QString& name, const QString& status) {
    QTableWidget* table = profile_status_table;
    const QTableWidgetItem* shown = table->item(row, 1);
    const bool stopped = status == QLatin1String("Stopped");
    const bool running = status == QLatin1String("Running");
    // The action the row offers, named by its button's object name.
    const QString action = stopped   ? QStringLiteral("launch")
                           : running ? QStringLiteral("show_window")
                                     : QString();
    const QWidget* current = table->cellWidget(row, 2);
    if (shown != nullptr && shown->text() == status &&
        (current == nullptr ? QString() : current->objectName()) == action) {
        return;
    }
    auto* status_item = new QTableWidgetItem(status);
    status_item->setFlags(Qt::ItemIsEnabled);
    status_item->setTextAlignment(Qt::AlignCenter);
    table->setItem(row, 1, status_item);

    if (table->item(row, 2) == nullptr) {
        auto* action_item = new QTableWidgetItem();
        action_item->setFlags(Qt::ItemIsEnabled);
        table->setItem(row, 2, action_item);
    }
    table->removeCellWidget(row, 2);
    if (action.isEmpty()) {
        return;
    }
    auto* cell = new QWidget();
    cell->setObjectName(action);
    auto* cell_layout = new QHBoxLayout(cell);
    cell_layout->setContentsMargins(0, 0, 0, 0);
    cell_layout->setAlignment(Qt::AlignCenter);
    auto* button = new QPushButton(cell);
    if (stopped) {
        button->setText(QStringLiteral("Launch"));
        button->setToolTip(
            QStringLiteral("Launch a new bot instance for the '%1' profile.").arg(name));
        connect(button, &QPushButton::clicked, this,
                [this, name] { on_launch_profile_clicked(name); });
    } else {
        button->setText(QStringLiteral("Show window"));
        button->setToolTip(
            QStringLiteral("Bring the window of the running '%1' profile to the front.").arg(name));
        connect(button, &QPushButton::clicked, this,
                [this, name] { on_show_window_clicked(name); });
    }
    button->setAccessibleName(QStringLiteral("%1 %2").arg(button->text(), name));
    cell_layout->addWidget(button);
    table->setCellWidget(row, 2, cell);
}

void ProfileDashboard::on_show_window_clicked(const QString& profile_name) {
    if (env_.show_window(profile_name)) {
        log_(QStringLiteral("Asked the instance of profile '%1' to show its window.")
                 .arg(profile_name));
        return;
    }
    log_(QStringLiteral("Could not reach the instance of profile '%1' to show its window.")
             .arg(profile_name));
    ask(QMessageBox::Warning, QStringLiteral("Show Window"),
        QStringLiteral("The window of profile '%1' could not be reached. It may have just "
                       "closed: the list is being refreshed. If it still shows \"Running\", "
                       "look for it in the taskbar or the tray.")
            .arg(profile_name));
    update_profile_statuses();
}

void ProfileDashboard::on_launch_profile_clicked(const QString& profile_name) {
    log_(QStringLiteral("Attempting to launch new instance for profile: %1").arg(profile_name));
    const QStringList arguments{QStringLiteral("--profile"), profile_name};
    log_(QStringLiteral("Executing command: %1")
             .arg(command_text(QStringList{env_.program} + arguments)));
    // A failed start is reported by an exception. It ends in a dialog, and the delayed refresh is
    // not scheduled.
    try {
        env_.start_detached(env_.program, arguments);
    } catch (const std::exception& error) {
        const QString text = exception_text(error);
        log_(QStringLiteral("Error launching new profile instance: %1").arg(text));
        ask(QMessageBox::Critical, QStringLiteral("Launch Error"),
            QStringLiteral("Could not launch a new instance for '%1':\n%2")
                .arg(profile_name, text));
        return;
    }
    // By then the new instance has usually taken its lock and its row can show "Running".
    QTimer::singleShot(LAUNCH_REFRESH_MS, this, &ProfileDashboard::update_profile_statuses);
}

// The new process is started before this one closes, so if the start fails the user still has a
// running window.
void ProfileDashboard::open_profile_manager() {
    const bool restart = ask(QMessageBox::Question, QStringLiteral("Restart Required"),
                             QStringLiteral("To manage profiles (create, rename, or delete), the "
                                            "bot needs to restart.\n\nDo you want to restart now?"),
                             QMessageBox::No);
    if (!restart) {
        return;
    }
    try {
        // No --profile argument is passed, unlike in Launch, so the new process is not tied to a
        // profile.
        env_.start_detached(env_.program, {});
    } catch (const std::exception& error) {
        const QString text = exception_text(error);
        log_(QStringLiteral("Failed to restart for profile manager: %1").arg(text));
        ask(QMessageBox::Critical, QStringLiteral("Restart Failed"),
            QStringLiteral("Could not restart the bot: %1").arg(text));
        return;
    }
    log_(QStringLiteral("Restarting to open Profile Manager..."));
    env_.close_window();
    env_.quit_application();
}

// Runs in a fixed order: ask, choose a name, save the window's state, move the data, report,
// close. Declining at the start changes nothing.
void ProfileDashboard::add_another_account() {
    const bool go_on =
        ask(QMessageBox::Question, QStringLiteral("Enable Multi-Account Mode?"),
            QStringLiteral("To add another account, your current settings will be moved to a new "
                           "profile. This is a one-time process.\n\nWould you like to continue?"),
            QMessageBox::Yes);
    if (!go_on) {
        return;
    }
    // The profile is named after the user name the hook returns, cut down to the characters a
    // profile name may hold: "pc user.1" becomes "pcuser1". If nothing is left, as with the
    // default hook, the name is "Default".
    QString name = profile_manager::clean_profile_name(env_.username().trimmed());
    if (name.isEmpty()) {
        name = QStringLiteral("Default");
    }
    // What was typed since the last save must arrive in the new profile; a save that failed
    // would leave it behind, so the move does not happen.
    const bool state_saved = !env_.save_window_state || env_.save_window_state();
    // A missing save hook counts as saved, so this branch is reached only when a hook reported
    // failure.
    if (!state_saved) {
        log_(
            QStringLiteral("MIGRATION_ERROR: The current settings could not be saved before the "
                           "move."));
    }
    // After a failed save, perform_migration is not called at all. On success migrated_ is already
    // true when close_window runs below.
    migrated_ = state_saved && perform_migration(name);
    if (!migrated_) {
        ask(QMessageBox::Critical, QStringLiteral("Migration Failed"),
            QStringLiteral("Could not migrate data. Please check the logs for more information."));
        return;
    }
    ask(QMessageBox::Information, QStringLiteral("Migration Complete"),
        QStringLiteral("Your settings have been moved to the '%1' profile.\n\nThe application will "
                       "now close. Please restart it to open the Profile Manager and add your new "
                       "account.")
            .arg(name));
    env_.close_window();
}

// Returns false, with the reason logged, for any standard exception. Finished steps are not
// undone, but a second run with the same name accepts the existing folder, skips files no longer
// at the source and carries on with what is left.
bool ProfileDashboard::perform_migration(const QString& profile_name) {
    utils::console_line(QStringLiteral("MIGRATION: Migrating single-user data to '%1' profile...")
                            .arg(profile_name));
    try {
        const QDir data_dir(user_data_dir_);
        const QString profile_dir =
            QDir(data_dir.filePath(QStringLiteral("profiles"))).filePath(profile_name);
        // The filesystem calls report through this code instead of throwing, so each failure can
        // be turned into a MigrationError that names its step.
        std::error_code error;
        std::filesystem::create_directories(platform::fs_path(profile_dir), error);
        if (error) {
            throw MigrationError(QStringLiteral("create profile folder"),
                                 QStringLiteral("Could not create the profile folder '%1': %2")
                                     .arg(profile_dir, platform::error_text(error)));
        }
        if (!QFileInfo(profile_dir).isDir()) {
            throw MigrationError(
                QStringLiteral("create profile folder"),
                QStringLiteral("Could not create the profile folder '%1'").arg(profile_dir));
        }

        for (const char* file_name : MIGRATED_FILES) {
            const QString name = QString::fromLatin1(file_name);
            const QString source = data_dir.filePath(name);
            const QFileInfo source_info(source);
            // exists() follows links and is false for a link whose target is gone; the second test
            // makes sure such a link is moved too.
            if (!source_info.exists() && !source_info.isSymLink()) {
                continue;
            }
            // A rename within the data directory: the file arrives whole or not at all.
            std::filesystem::rename(platform::fs_path(source),
                                    platform::fs_path(QDir(profile_dir).filePath(name)), error);
            if (error) {
                throw MigrationError(QStringLiteral("move %1").arg(name),
                                     QStringLiteral("Could not move %1 to '%2': %3")
                                         .arg(name, profile_dir, platform::error_text(error)));
            }
            log_(QStringLiteral("MIGRATION: Moved %1.").arg(name));
        }

        platform::CredentialStore& store = platform::credential_store();
        const QString entry = QString::fromLatin1(profile_manager::PASSWORD_ENTRY);
        const QString new_service = profile_manager::profile_service_name(profile_name);
        const platform::CredentialRead saved = store.read(SINGLE_USER_SERVICE, entry);
        // A read has three outcomes: an error stops the move, a value is carried over, and neither
        // means that no password was saved, which is not a failure.
        if (!saved.error.isEmpty()) {
            throw MigrationError(
                QStringLiteral("read saved password"),
                QStringLiteral("Could not read the saved password: %1").arg(saved.error));
        }
        if (saved.value) {
            // The new entry is written before the old one is removed, so a failure in either step
            // leaves at least one copy of the password.
            const QString write_error = store.write(new_service, entry, *saved.value);
            if (!write_error.isEmpty()) {
                throw MigrationError(
                    QStringLiteral("store saved password"),
                    QStringLiteral("Could not store the saved password under '%1': %2")
                        .arg(new_service, write_error));
            }
            const QString remove_error = store.remove(SINGLE_USER_SERVICE, entry);
            if (!remove_error.isEmpty()) {
                throw MigrationError(
                    QStringLiteral("remove old saved password"),
                    QStringLiteral("Could not remove the saved password under '%1': %2")
                        .arg(SINGLE_USER_SERVICE, remove_error));
            }
        }
        log_(QStringLiteral("MIGRATION: Data migration complete."));
        return true;
    } catch (const MigrationError& error) {
        // C++ exceptions carry no stack of their own: the trace names the step of the move that
        // failed, in the familiar "most recent call last" shape.
        log_(QStringLiteral("MIGRATION_ERROR: %1\nTraceback (most recent call last):\n"
                            "  perform_migration: %2\nMigrationError: %1")
                 .arg(error.message(), error.step()));
    } catch (const std::exception& error) {
        // This handler has to stay after the one for MigrationError, which is a std::exception
        // too; placed first, it would catch those as well and the name of the step would be lost.
        log_(QStringLiteral("MIGRATION_ERROR: %1\nTraceback (most recent call last):\n"
                            "  perform_migration\nError: %1")
                 .arg(exception_text(error)));
    }
    return false;
}

}  // namespace ui
