#include "ui/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "async/cancellation.h"
#include "async/errors.h"
#include "browser/bid_stats.h"
#include "browser/browser_profile.h"
#include "browser/errors.h"
#include "browser/runner.h"
#include "platform/json_file.h"
#include "platform/paths.h"
#include "ui/rehearsal.h"
#include "ui/run_failures.h"
#include "ui/settings_table.h"
#include "ui/tabs/auto_message_tab.h"
#include "ui/tabs/avoid_clients_tab.h"
#include "ui/tabs/clients_log_tab.h"
#include "ui/tabs/keywords_tab.h"
#include "ui/tabs/results_tab.h"
#include "ui/tabs/sponsor_bids_tab.h"
#include "ui/tabs/subject_catalogue.h"
#include "ui/tabs/subjects_tab.h"

#ifndef QBB_SOURCE_RESOURCE_DIR
#define QBB_SOURCE_RESOURCE_DIR ""
#endif
#ifndef QBB_BUILD_TREE_DIR
#define QBB_BUILD_TREE_DIR ""
#endif

namespace ui {

namespace {

constexpr char RED_STATUS_STYLE[] = "font-style: italic; color: red;";
constexpr char FOOTER_LINK_ADDRESS[] = "https://www.quillorybot.example/";
constexpr char FOOTER_LINK_CAPTION[] = "Quillory Bidding Bot website";

bool default_update_prompt(QWidget* parent, bool mandatory, const QString& title,
                           const QString& rich_text) {
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setTextFormat(Qt::RichText);
    box.setText(rich_text);
    if (mandatory) {
        box.setIcon(QMessageBox::Critical);
        QPushButton* download =
            box.addButton(QStringLiteral("Go to Download Page"), QMessageBox::AcceptRole);
        box.exec();
        return box.clickedButton() == download;
    }
    box.setIcon(QMessageBox::Information);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

WindowEnvironment with_defaults(WindowEnvironment env) {
    if (!env.run_bot) {
        env.run_bot = [](QString username, QString password, double down, double pay_after,
                         browser::StatusCallback status,
                         std::optional<browser::SettingsRecord> settings) {
            return browser::run_bot(std::move(username), std::move(password), down, pay_after,
                                    std::move(status), std::move(settings));
        };
    }
    if (!env.prompt) {
        env.prompt = show_message_box;
    }
    if (!env.cleanup_browsers) {
        env.cleanup_browsers = [](const QString& profile) {
            browser::cleanup_orphaned_chrome_processes(profile);
        };
    }
    if (!env.beep) {
        env.beep = [] { QApplication::beep(); };
    }
    if (!env.open_url) {
        env.open_url = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    }
    if (!env.screen_geometry) {
        env.screen_geometry = [] {
            const QScreen* screen = QGuiApplication::primaryScreen();
            return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
        };
    }
    if (env.update_info_url.isEmpty()) {
        env.update_info_url = QString::fromLatin1(UPDATE_INFO_URL);
    }
    if (!env.update_prompt) {
        env.update_prompt = default_update_prompt;
    }
    if (!env.quit_application) {
        env.quit_application = [] { QCoreApplication::quit(); };
    }
    return env;
}

// Wide enough for every tab's title without scroll arrows (the tab widget's own size hint caps the
// tab bar at 200 pixels while it may scroll), at least the minimum size, at most the screen's
// width. Narrower windows, down to the minimum, scroll the tabs.
QSize default_window_size(const QMainWindow& window, const QTabWidget& tabs,
                          const QLayout& central_layout, const QRect& screen) {
    const QMargins margins = central_layout.contentsMargins();
    const int frame = tabs.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &tabs);
    const int tabs_width =
        tabs.tabBar()->sizeHint().width() + margins.left() + margins.right() + 2 * frame;
    const QSize hint = window.sizeHint().expandedTo(window.minimumSize());
    int width = std::max(hint.width(), tabs_width);
    if (screen.width() > 0) {
        width = std::min(width, std::max(screen.width(), window.minimumWidth()));
    }
    return {width, hint.height()};
}

}  // namespace

QString resource_path(const QString& relative_name) {
    // Next to the executable: the installed layout (bin/ and share/quillory-bidding-bot/), then
    // a "resources" folder beside the program. The source tree's folder serves only a program
    // that still lives in the build tree, so an installed copy never reads from a checkout.
    const QDir program_dir(QCoreApplication::applicationDirPath());
    const QString candidates[] = {
        QDir::cleanPath(program_dir.filePath(QStringLiteral("../share/quillory-bidding-bot"))),
        program_dir.filePath(QStringLiteral("resources")),
    };
    for (const QString& dir : candidates) {
        if (QFileInfo(dir).isDir()) {
            return QDir(dir).filePath(relative_name);
        }
    }
    const QString build_tree = QDir::cleanPath(QString::fromUtf8(QBB_BUILD_TREE_DIR));
    const QString program = QDir::cleanPath(program_dir.absolutePath());
    if (!build_tree.isEmpty() &&
        (program == build_tree || program.startsWith(build_tree + QLatin1Char('/')))) {
        return QDir(QString::fromUtf8(QBB_SOURCE_RESOURCE_DIR)).filePath(relative_name);
    }
    return program_dir.filePath(QStringLiteral("resources/") + relative_name);
}

MainWindow::MainWindow(QString chrome_executable_path, QString profile_name_arg,
                       WindowEnvironment environment, QWidget* parent)
    : QMainWindow(parent),
      chrome_channel_or_path(std::move(chrome_executable_path)),
      profile_name(std::move(profile_name_arg)),
      env_(with_defaults(std::move(environment))) {
    user_data_dir = QString::fromStdString(platform::user_data_directory());
    if (profile_name.isEmpty()) {
        data_path = user_data_dir;
        SERVICE_NAME = QStringLiteral("QuilloryBot");
    } else {
        data_path = QDir(user_data_dir).filePath(QStringLiteral("profiles/") + profile_name);
        SERVICE_NAME = QStringLiteral("QuilloryBot_") + profile_name;
    }
    if (!QDir().mkpath(data_path)) {
        throw std::runtime_error("Could not create the profile directory " +
                                 data_path.toStdString());
    }

    const QString version = QString::fromLatin1(CURRENT_APP_VERSION);
    setWindowTitle(
        profile_name.isEmpty()
            ? QStringLiteral("Quillory Bidding Bot v%1").arg(version)
            : QStringLiteral("Quillory Bidding Bot - [%1] v%2").arg(profile_name, version));
    setMinimumSize(700, 600);

    auto* central = new QWidget(this);
    auto* main_layout = new QVBoxLayout(central);
    tab_widget = new QTabWidget(central);
    main_layout->addWidget(tab_widget);
    setCentralWidget(central);

    // The status line exists before the tabs: the login tab places it, the log writes it.
    login_status_label = new QLabel(QStringLiteral("Status: Idle"));

    // The Log tab first, so that everything after it can log.
    QWidget* log_tab = setup_log_tab();
    const QString catalogue_dir = env_.resource_dir.isEmpty() ? QString() : env_.resource_dir;
    const QString catalogue_file = catalogue_dir.isEmpty()
                                       ? resource_path(QString::fromLatin1(SUBJECT_CATALOGUE_FILE))
                                       : subject_catalogue_path(catalogue_dir);
    const LogFunction log_function = [this](const QString& message) { log(message); };
    SubjectCatalogue catalogue = load_subjects_from_json(catalogue_file, log_function);

    QWidget* login_tab = setup_login_tab();
    QWidget* filters_tab = setup_filters_tab();
    avoid_clients_tab = new AvoidClientsTab;
    sponsor_bids_tab = new SponsorBidsTab;
    auto_message_tab = new AutoMessageTab;
    subjects_tab = new SubjectsTab(std::move(catalogue));
    keywords_tab = new KeywordsTab;
    clients_log_tab = new ClientsLogTab(log_function, data_path);
    clients_log_tab->open_url = [open = env_.open_url](const QUrl& url) { open(url); };

    tab_widget->addTab(login_tab, QStringLiteral("Login"));
    tab_widget->addTab(filters_tab, QStringLiteral("Filters"));
    tab_widget->addTab(sponsor_bids_tab, QStringLiteral("Sponsor Bids"));
    tab_widget->addTab(avoid_clients_tab, QStringLiteral("Avoid Clients"));
    tab_widget->addTab(subjects_tab, QStringLiteral("Subjects"));
    tab_widget->addTab(keywords_tab, QStringLiteral("Keywords"));
    tab_widget->addTab(auto_message_tab, QStringLiteral("Auto-Message"));
    tab_widget->addTab(clients_log_tab, QStringLiteral("Clients Log"));
    tab_widget->addTab(log_tab, QStringLiteral("Log"));
    results_tab =
        new ResultsTab(QDir(data_path).filePath(QString::fromLatin1(browser::BID_STATS_FILE)));
    tab_widget->addTab(results_tab, QStringLiteral("Results"));
    setup_desktop_notifications();
    // The engine's counts reach the tab as they are written, so it stays live during a run.
    // A rehearsal's engine writes its own file, which its window follows the same way.
    QPointer<MainWindow> window_self(this);
    browser::set_bid_stats_listener(
        [window_self](const QString& path, const browser::BidCounts& delta, const QDateTime&) {
            if (!window_self) {
                return;
            }
            if (path == window_self->results_tab->stats_path()) {
                window_self->results_tab->add_to_run(delta);
            } else if (window_self->rehearsal_window &&
                       path == window_self->rehearsal_window->results_tab->stats_path()) {
                window_self->rehearsal_window->results_tab->add_to_run(delta);
            }
        });

    auto* button_row = new QHBoxLayout;
    button_row->addStretch();
    start_button = new QPushButton(QStringLiteral("Start Bot"), central);
    stop_button = new QPushButton(QStringLiteral("Stop Bot"), central);
    start_button->setMinimumWidth(120);
    stop_button->setMinimumWidth(120);
    stop_button->setEnabled(false);
    connect(start_button, &QPushButton::clicked, this, [this] { on_start_clicked(); });
    connect(stop_button, &QPushButton::clicked, this, [this] { on_stop_clicked(); });
    button_row->addWidget(start_button);
    button_row->addWidget(stop_button);
    main_layout->addLayout(button_row);

    auto* footer_row = new QHBoxLayout;
    footer_link_label = new QLabel(
        QStringLiteral("<a href=\"%1\" style=\"color: #4da6ff; text-decoration: none;\">%2</a>")
            .arg(QString::fromLatin1(FOOTER_LINK_ADDRESS),
                 QString::fromLatin1(FOOTER_LINK_CAPTION)),
        central);
    footer_link_label->setTextFormat(Qt::RichText);
    footer_link_label->setStyleSheet(QStringLiteral("font-size: 11px; margin-top: 0px;"));
    footer_link_label->setOpenExternalLinks(false);
    connect(footer_link_label, &QLabel::linkActivated, this,
            [this](const QString& link) { env_.open_url(QUrl(link)); });
    footer_row->addWidget(footer_link_label, 0, Qt::AlignLeft);
    footer_row->addStretch();
    main_layout->addLayout(footer_row);

    load_settings();

    log(QStringLiteral(
        "APP_READY: Quillory Bidding Bot ready. Enter your credentials and click 'Start Bot' to "
        "begin."));

    if (env_.start_update_check) {
        QTimer::singleShot(2000, this, [this] { _launch_update_check_task(); });
    }

    resize(default_window_size(*this, *tab_widget, *main_layout, env_.screen_geometry()));
    load_and_set_window_position();
}

MainWindow::~MainWindow() {
    // A run still under way outlives the window only as far as its next suspension: its
    // coroutines hold the window through a guarded pointer and stop touching it.
    if (bot_token_) {
        bot_token_->cancel();
    }
    closing_ = true;
    end_update_check();
}

// ---- run control ------------------------------------------------------------------------------

bool MainWindow::bot_task_active() const {
    return bot_task_.has_value() && !bot_task_->isReady();
}

void MainWindow::prompt(QMessageBox::Icon icon, const QString& title, const QString& text) {
    async::outside_tasks([&] { env_.prompt(this, {icon, title, text}); });
}

void MainWindow::cleanup_browser_processes() {
    try {
        env_.cleanup_browsers(browser::browser_profile_dir(data_path));
    } catch (...) {
        // The clean-up is best effort; a failure changes nothing the tutor can act on.
    }
}

void MainWindow::on_start_clicked() {
    const QString username = username_edit->text().trimmed();
    const QString password = password_edit->text().trimmed();

    if (subjects_tab->enable_subject_filtering_check->isChecked()) {
        for (const QString& subject_name : subjects_tab->unknown_ignored_subjects()) {
            log(QStringLiteral("Warning: Could not find URL fragment for ignored subject '%1'. It "
                               "might not be filtered correctly.")
                    .arg(subject_name));
        }
    }

    if (rehearsal_active()) {
        // The rehearsal's engine has the marketplace address pointed at the practice one.
        prompt(QMessageBox::Warning, QStringLiteral("Rehearsal Running"),
               QStringLiteral("A rehearsal is running. Stop it before starting the bot."));
        return;
    }
    if (username.isEmpty() || password.isEmpty()) {
        prompt(QMessageBox::Warning, QStringLiteral("Input Error"),
               QStringLiteral("Please enter both username and password."));
        return;
    }
    if (auto_message_tab->enable_auto_messaging_check->isChecked() &&
        auto_message_tab->custom_messages().isEmpty()) {
        prompt(QMessageBox::Warning, QStringLiteral("Input Error"),
               QStringLiteral("Auto-messaging is enabled, but your message list is empty.\n\n"
                              "Please add at least one message or disable the feature before "
                              "starting the bot."));
        return;
    }

    // The password goes to the credential store in the background: the run starts now, and a
    // store that fails or answers late is reported in the Log tab when it does.
    save_settings(PasswordSave::InBackground);

    start_button->setEnabled(false);
    stop_button->setEnabled(true);
    username_edit->setEnabled(false);
    password_edit->setEnabled(false);
    save_credentials_check->setEnabled(false);
    run_in_background_check->setEnabled(false);
    is_running = true;

    log(QStringLiteral("Starting Quillory bidding bot..."));
    log(QStringLiteral("DEBUG: Username: %1").arg(username));

    results_tab->start_run();
    desktop_notifications->run_state_changed(true);
    const browser::SettingsRecord initial_settings = get_current_settings();
    log(QStringLiteral("BOT_SETTINGS_DUMP (Initial): %1")
            .arg(QString::fromStdString(initial_settings.dump())));

    bot_token_ = async::CancellationToken::create();
    QPointer<MainWindow> self(this);
    bot_task_.reset();
    bot_task_.emplace(async::spawn(bot_token_, [self, username, password, initial_settings] {
        return _start_bot(self, username, password, 0, 0, initial_settings);
    }));
    monitor_task_.reset();
    monitor_task_.emplace(async::spawn(nullptr, [self] { return monitor_bot_task(self); }));
}

QCoro::Task<void> MainWindow::_start_bot(QPointer<MainWindow> self, QString username,
                                         QString password, double down, double pay_after,
                                         browser::SettingsRecord initial_settings) {
    self->set_status_line(QStringLiteral("Status: Running..."),
                          QStringLiteral("font-style: italic; color: green;"));
    const RunBotFunction run = self->env_.run_bot;
    const browser::StatusCallback status = self->status_callback();

    enum class End { Cancelled, InvalidCredentials, OtherError };
    End end = End::Cancelled;
    QString error_message;
    QString error_kind;
    try {
        QCoro::Task<void> runner =
            run(std::move(username), std::move(password), down, pay_after, status,
                std::optional<browser::SettingsRecord>(std::move(initial_settings)));
        co_await runner;
        // The runner never returns normally; should it, the run simply ended.
        end = End::Cancelled;
    } catch (const async::Cancelled&) {
        end = End::Cancelled;
    } catch (const browser::InvalidCredentialsError& e) {
        end = End::InvalidCredentials;
        error_message = browser::error_text(e);
    } catch (const std::exception& e) {
        end = End::OtherError;
        error_message = browser::error_text(e);
        error_kind = QString::fromLatin1(async::error_kind(e));
    }
    if (!self) {
        co_return;
    }
    switch (end) {
        case End::InvalidCredentials:
            self->log(QStringLiteral("LOGIN_FAILED: %1").arg(error_message));
            self->set_status_line(QStringLiteral("Status: Invalid username or password"),
                                  QString::fromLatin1(RED_STATUS_STYLE));
            self->notify_stop(QStringLiteral("Login Failed"), error_message);
            self->prompt(QMessageBox::Warning, QStringLiteral("Login Failed"), error_message);
            break;
        case End::Cancelled:
            self->log(QStringLiteral("Bot task was cancelled."));
            break;
        case End::OtherError:
            self->log(QStringLiteral("Error: %1").arg(error_message));
            // C++ exceptions carry no stack trace; the error's kind is the closest diagnosis.
            self->log(QStringLiteral("DEBUG: Bot task error kind: %1").arg(error_kind));
            {
                const RunFailure failure = describe_run_failure(error_kind, error_message);
                self->set_status_line(failure.status, QString::fromLatin1(RED_STATUS_STYLE));
                if (error_kind == QLatin1String("BrowserLaunchError")) {
                    self->notify_stop(failure.title, failure.status);
                }
                self->prompt(QMessageBox::Critical, failure.title, failure.text);
            }
            break;
    }
    // A box above may have run a nested event loop in which the window went away.
    if (self) {
        self->_reset_ui_state_after_stop();
    }
}

QCoro::Task<void> MainWindow::monitor_bot_task(QPointer<MainWindow> self) {
    QString error_message;
    bool failed = false;
    try {
        const QCoro::Task<void>& runner = *self->bot_task_;
        co_await runner;
    } catch (const std::exception& e) {
        failed = true;
        error_message = browser::error_text(e);
    } catch (const async::Cancelled&) {
        // A runner task cancelled before it could handle the cancellation itself.
    }
    if (!self) {
        co_return;
    }
    if (failed) {
        self->log(QStringLiteral("Bot task completed with error: %1").arg(error_message));
    }
    self->_reset_ui_state_after_stop();
}

void MainWindow::_re_enable_all_inputs() {
    username_edit->setEnabled(true);
    password_edit->setEnabled(true);
    save_credentials_check->setEnabled(true);
    run_in_background_check->setEnabled(true);
}

void MainWindow::_reset_ui_state_after_stop() {
    // After a mandatory update notice the window stays unable to start, as the notice says.
    start_button->setEnabled(!mandatory_update_required);
    stop_button->setEnabled(false);
    _re_enable_all_inputs();
    is_running = false;
    desktop_notifications->run_state_changed(false);
    log(QStringLiteral("Bot operation completed or stopped. UI controls re-enabled."));
}

bool MainWindow::rehearsal_active() const {
    return rehearsal_window && rehearsal_window->active();
}

void MainWindow::on_rehearse_clicked() {
    if (!rehearsal_window) {
        QPointer<MainWindow> self(this);
        rehearsal_window = new RehearsalWindow(
            [self] { return self ? self->get_current_settings() : browser::SettingsRecord{}; },
            RehearsalWindow::RunBot{env_.run_bot}, this);
        rehearsal_window->set_start_guard([self]() -> QString {
            if (!self) {
                return QStringLiteral("The main window has closed.");
            }
            if (self->bot_task_active()) {
                return QStringLiteral("Stop the bot before starting a rehearsal.");
            }
            if (self->auto_message_tab->enable_auto_messaging_check->isChecked() &&
                self->auto_message_tab->custom_messages().isEmpty()) {
                return QStringLiteral(
                    "Auto-messaging is enabled, but your message list is empty: "
                    "add a message or turn the feature off first.");
            }
            return {};
        });
        connect(rehearsal_window, &RehearsalWindow::started, this,
                [this] { start_button->setEnabled(false); });
        connect(rehearsal_window, &RehearsalWindow::finished, this,
                [this] { start_button->setEnabled(!is_running && !mandatory_update_required); });
    }
    rehearsal_window->show();
    rehearsal_window->raise();
    rehearsal_window->activateWindow();
}

void MainWindow::on_stop_clicked() {
    if (bot_task_active() && is_running) {
        log(QStringLiteral("Stopping bot task..."));
        bot_token_->cancel();
    }
    cleanup_browser_processes();
    log(QStringLiteral("Cleaned up orphaned Chrome processes."));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Before anything below turns the loop (the credential store's wait): the update check's
    // timer may fire in there.
    closing_ = true;
    end_update_check();
    if (bot_task_active()) {
        log(QStringLiteral("Bot task is active, attempting to cancel before closing..."));
        bot_token_->cancel();
    }
    if (profile_status_timer && profile_status_timer->isActive()) {
        profile_status_timer->stop();
    }
    cleanup_browser_processes();
    // After the move into a first profile the single-user folder must stay empty: a save here
    // would write the settings and the password back under the old names.
    if (!(profile_dashboard && profile_dashboard->migrated())) {
        save_settings();
    }
    env_.quit_application();
    event->accept();
}

std::optional<browser::SettingsRecord> MainWindow::status_callback_handler(const QString& message) {
    if (message == QLatin1String(browser::STATUS_REQUEST_GET_SETTINGS)) {
        return get_current_settings();
    }
    if (message == QLatin1String(browser::STATUS_REQUEST_RESET_UI_STATE)) {
        _reset_ui_state_after_stop();
        return std::nullopt;
    }
    log(message);
    notify_engine_message(message);
    return std::nullopt;
}

void MainWindow::status_callback_handler(const nlohmann::ordered_json& event) {
    log(event);
    notify_engine_event(event);
}

// ---- desktop notifications --------------------------------------------------------------------

void MainWindow::setup_desktop_notifications() {
    NotificationBackend backend;
    if (env_.notifications) {
        backend = *env_.notifications;
    } else if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_icon = new QSystemTrayIcon(this);
        tray_icon->setIcon(windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon)
                                                 : windowIcon());
        auto* menu = new QMenu(this);
        menu->addAction(QStringLiteral("Start"), this, [this] {
            if (start_button->isEnabled()) {
                on_start_clicked();
            }
        });
        menu->addAction(QStringLiteral("Stop"), this, [this] {
            if (stop_button->isEnabled()) {
                on_stop_clicked();
            }
        });
        menu->addAction(QStringLiteral("Show"), this, [this] {
            showNormal();
            raise();
            activateWindow();
        });
        tray_icon->setContextMenu(menu);
        QPointer<QSystemTrayIcon> tray(tray_icon);
        backend.notify = [tray](const QString& title, const QString& text) {
            if (tray) {
                tray->showMessage(title, text);
            }
        };
        backend.set_tooltip = [tray](const QString& tooltip) {
            if (tray) {
                tray->setToolTip(tooltip);
            }
        };
        tray_icon->show();
    }
    desktop_notifications = std::make_unique<DesktopNotifications>(std::move(backend));
}

void MainWindow::notify_engine_event(const nlohmann::ordered_json& event) {
    desktop_notifications->set_enabled(desktop_notifications_check->isChecked());
    desktop_notifications->engine_event(event);
}

void MainWindow::notify_engine_message(const QString& message) {
    desktop_notifications->set_enabled(desktop_notifications_check->isChecked());
    desktop_notifications->engine_message(message);
}

void MainWindow::notify_stop(const QString& title, const QString& text) {
    desktop_notifications->set_enabled(desktop_notifications_check->isChecked());
    desktop_notifications->stop_needing_tutor(title, text);
}

browser::StatusCallback MainWindow::status_callback() {
    // The runner may outlive the window by a suspension or two; a closed window hears nothing.
    QPointer<MainWindow> self(this);
    browser::StatusCallback::Handlers handlers;
    handlers.on_message = [self](const QString& message) {
        if (self) {
            self->status_callback_handler(message);
        }
    };
    handlers.on_event = [self](const nlohmann::ordered_json& event) {
        if (self) {
            self->status_callback_handler(event);
        }
    };
    handlers.on_get_settings = [self]() -> browser::SettingsRecord {
        if (!self) {
            return browser::SettingsRecord::object();
        }
        return self->get_current_settings();
    };
    handlers.on_reset_ui_state = [self] {
        if (self) {
            self->_reset_ui_state_after_stop();
        }
    };
    return browser::StatusCallback(std::move(handlers));
}

// ---- window placement ---------------------------------------------------------------------------

void MainWindow::load_and_set_window_position() {
    std::optional<QPoint> saved;
    QFile file(settings_file_path());
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        // Bounded in depth like every read of the file; a refused one counts as no position.
        const auto parsed = platform::parse_json_bounded(
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        if (parsed && parsed->is_object() && parsed->contains(SETTINGS_KEY_WINDOW_POSITION)) {
            const auto& position = (*parsed)[SETTINGS_KEY_WINDOW_POSITION];
            // A position whose coordinates are not whole numbers of a screen's size counts as
            // none (far-out values would overflow the arithmetic below).
            const auto coordinate = [&position](const char* key) -> std::optional<int> {
                const auto found = position.find(key);
                if (found == position.end() || !found->is_number_integer()) {
                    return std::nullopt;
                }
                constexpr long long LIMIT = 1000000;
                // Non-negative numbers are stored unsigned, and may exceed every signed type.
                if (found->is_number_unsigned()) {
                    const auto value = found->get<unsigned long long>();
                    return value <= LIMIT ? std::optional<int>(static_cast<int>(value))
                                          : std::nullopt;
                }
                const auto value = found->get<long long>();
                return value >= -LIMIT && value <= LIMIT
                           ? std::optional<int>(static_cast<int>(value))
                           : std::nullopt;
            };
            if (position.is_object()) {
                const std::optional<int> x = coordinate("x");
                const std::optional<int> y = coordinate("y");
                if (x && y) {
                    saved = QPoint(*x, *y);
                }
            }
        }
    }
    const QRect screen = env_.screen_geometry();
    if (saved) {
        QPoint candidate(saved->x() + 30, saved->y() + 30);
        if (candidate.x() + width() > screen.width() ||
            candidate.y() + height() > screen.height()) {
            candidate = QPoint(100, 100);
        }
        move(candidate);
    } else {
        QRect frame = frameGeometry();
        frame.moveCenter(screen.center());
        move(frame.topLeft());
    }
}

}  // namespace ui
