/*
 * Builds the tutor's main window and steers one profile's bot run from it. The constructor creates
 * the tabs, the tray menu, the run object and the buttons, and loads the saved settings once the
 * widgets exist. Start checks its preconditions, saves the settings, locks the inputs and hands
 * the work to the run object, whose signals come back through connect_run to the log, the
 * notifications, the results and the review queue. When a run ends, on_run_ended reports it and
 * unlocks the window again. A bot run, a rehearsal and a page check exclude one another, so the
 * entry point of each asks about the other two. Message boxes, links, browser clean-up and
 * quitting go through the environment's hooks, which get real implementations where the caller
 * left them empty.
 */
#include "ui/main_window.h"
#include "ui/window_widgets.h"

#include "ui/accessible_names.h"
#include "ui/app_icon.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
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
#include "ui/page_check_window.h"
#include "ui/page_health_banner.h"
#include "ui/rehearsal.h"
#include "ui/run_failures.h"
#include "ui/schema_boxes.h"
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
// Fallback so that the code still compiles when the build does not define the path; resource_path
// turns to it just for a program running inside the build tree.
#define QBB_SOURCE_RESOURCE_DIR ""
#endif
#ifndef QBB_BUILD_TREE_DIR
#define QBB_BUILD_TREE_DIR ""
#endif

namespace ui {

namespace {

// Calls `changed` whenever the watched widget is enabled or disabled: the tray's Start and Stop
// follow the window's buttons, whoever changes them.
class EnabledWatcher : public QObject {
  public:
    // The parent owns the watcher. Installing it as an event filter does not transfer ownership,
    // so without a parent nothing would delete it.
    EnabledWatcher(QObject* parent, std::function<void()> changed)
        : QObject(parent), changed_(std::move(changed)) {}

  protected:
    // Only observes: the event goes on to the base filter, which returns false, so the button
    // still handles it. Qt sends EnabledChange after the state has changed, which lets the
    // callback read the new value from isEnabled().
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange) {
            changed_();
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> changed_;
};

constexpr char RED_STATUS_STYLE[] = "font-style: italic; color: red;";
constexpr char FOOTER_LINK_ADDRESS[] = "https://www.quillorybot.example/";
constexpr char FOOTER_LINK_CAPTION[] = "Quillory Bidding Bot website";

// Fills the empty hooks and keeps those the caller set, so the window can call them without
// testing each one first. It runs in the constructor's initialiser list, before the constructor's
// body asks for the screen. The notifications and resource_dir entries are left as given and are
// tested where they are used.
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
    // Has to stay ahead of the screen_geometry default below. A caller that replaced only
    // screen_geometry gets its rectangle for every point, and a caller that replaced neither gets
    // the real screens. In the reverse order screen_geometry would already be filled here, and
    // each point would be answered with the primary screen's area.
    if (!env.screen_area_at) {
        if (env.screen_geometry) {
            env.screen_area_at = [area = env.screen_geometry](const QPoint&) { return area(); };
        } else {
            env.screen_area_at = [](const QPoint& point) {
                // A point on no screen, such as a corner saved on a monitor that has since been
                // unplugged, falls back to the primary screen. With no screen at all a fixed 1024
                // by 768 area keeps the callers' arithmetic meaningful.
                const QScreen* screen = QGuiApplication::screenAt(point);
                if (screen == nullptr) {
                    screen = QGuiApplication::primaryScreen();
                }
                return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
            };
        }
    }
    if (!env.screen_geometry) {
        env.screen_geometry = [] {
            const QScreen* screen = QGuiApplication::primaryScreen();
            return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
        };
    }
    if (env.update_info_url.isEmpty()) {
        env.update_info_url = QString::fromLatin1(UPDATE_INFO_URL);
    }
    if (!env.choose_browser_program) {
        env.choose_browser_program = [](QWidget* parent) {
            return QFileDialog::getOpenFileName(parent,
                                                QStringLiteral("Choose the browser's program"));
        };
    }
    if (!env.quit_application) {
        env.quit_application = [] { QCoreApplication::quit(); };
    }
    return env;
}

// Room kept above the window for the title bar the window manager adds (the frame is not known
// before the window is shown).
int title_bar_allowance(const QWidget& window) {
    return window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window) + 8;
}

// Wide enough for every tab's title without scroll arrows (the tab widget's own size hint caps the
// tab bar at 200 pixels while it may scroll), at least the minimum size, and never larger than
// the screen's available area with the title bar: on a small screen the tab bar and Start/Stop
// stay on it. Narrower windows, down to the minimum, scroll the tabs.
QSize default_window_size(const QMainWindow& window, const QTabWidget& tabs,
                          const QLayout& central_layout, const QRect& screen) {
    const QMargins margins = central_layout.contentsMargins();
    const int frame = tabs.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &tabs);
    // The tab bar's own hint plus what surrounds it: both layout margins and the frame on either
    // side. A bar of 800 pixels with margins of 9 and 9 and a frame of 2 needs 800 + 9 + 9 + 4 =
    // 822.
    const int tabs_width =
        tabs.tabBar()->sizeHint().width() + margins.left() + margins.right() + 2 * frame;
    const QSize hint = window.sizeHint().expandedTo(window.minimumSize());
    int width = std::max(hint.width(), tabs_width);
    int height = hint.height();
    // A screen width of zero or less sets no limit. Otherwise the width is cut to the screen but
    // not below the window's minimum: a wish for 1100 on an 800 pixel screen with a minimum of 700
    // gives min(1100, max(800, 700)) = 800.
    if (screen.width() > 0) {
        width = std::min(width, std::max(screen.width(), window.minimumWidth()));
    }
    if (screen.height() > 0) {
        // The height also gives up the title bar's room: on a screen 768 high with an allowance of
        // 38, at most 730 is left for the window, unless its minimum is larger.
        height = std::min(height, std::max(screen.height() - title_bar_allowance(window),
                                           window.minimumHeight()));
    }
    return {width, height};
}

// Wraps a page so that it can be larger than the tab showing it. The area takes ownership of the
// page and has no parent itself until addTab adopts it. With setWidgetResizable the page still
// grows along with the window; without it the page would keep its own size inside the area.
QScrollArea* scrollable(QWidget* page) {
    auto* area = new QScrollArea;
    area->setWidget(page);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    return area;
}

// A saved top-left corner moved just far enough that the whole window lies in `area` (its top
// left corner first when the window is larger than the area).
QPoint clamped_position(const QPoint& saved, const QSize& size, const QRect& area) {
    // QRect::right() is left + width - 1, hence the + 1. In an area from 0 to 1919, a window 700
    // wide saved at x = 1500 is held at 1919 + 1 - 700 = 1220. The maximum is taken last, so when
    // the window is wider than the area and the limit turns negative, the left edge wins.
    const int x = std::max(area.left(), std::min(saved.x(), area.right() + 1 - size.width()));
    const int y = std::max(area.top(), std::min(saved.y(), area.bottom() + 1 - size.height()));
    return {x, y};
}

}  // namespace

// Returns a path without checking that the file exists: the first candidate folder that exists
// settles the choice, even if the file is missing from it. When no folder matches, the result
// still points into "resources" beside the program, so the caller has to cope with a file that
// cannot be opened. The lookup needs the application object, because applicationDirPath() depends
// on it.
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
    // The separator is added before comparing so that a sibling folder does not match: with a
    // build tree of /src/build, a program in /src/build/bin is inside it and one in /src/build-old
    // is not. The emptiness test comes first because an empty prefix plus a slash would match
    // every absolute path that starts with a slash.
    if (!build_tree.isEmpty() &&
        (program == build_tree || program.startsWith(build_tree + QLatin1Char('/')))) {
        return QDir(QString::fromUtf8(QBB_SOURCE_RESOURCE_DIR)).filePath(relative_name);
    }
    return program_dir.filePath(QStringLiteral("resources/") + relative_name);
}

// The order of the steps below matters. Widgets come before the code that reads them, the run
// object before the review queue that reports through it, and the tray's actions before the
// watcher that updates them. Throws std::runtime_error when the profile's directory cannot be
// created, before any widget is built, since without it there is nowhere to keep the profile's
// files.
MainWindow::MainWindow(QString chrome_executable_path, QString profile_name_arg,
                       WindowEnvironment environment, QWidget* parent)
    : QMainWindow(parent),
      env_(with_defaults(std::move(environment))),
      ui_(std::make_unique<WindowWidgets>()),
      chrome_channel_or_path_(std::move(chrome_executable_path)),
      profile_name_(std::move(profile_name_arg)),
      debug_mode_setting_(schema_window_default<bool>(browser::settings::KEY_DEBUG_MODE)),
      clear_processed_setting_(
          schema_window_default<bool>(browser::settings::KEY_CLEAR_PROCESSED_ON_START)),
      open_debugging_port_setting_(
          schema_window_default<bool>(browser::settings::KEY_OPEN_DEBUGGING_PORT)) {
    user_data_dir_ = QString::fromStdString(platform::user_data_directory());
    // A named profile gets its own folder and its own service name, so that two profiles stay
    // apart: "maths" leads to profiles/maths and QuilloryBot_maths. Without a name the user data
    // directory itself is used.
    if (profile_name_.isEmpty()) {
        data_path_ = user_data_dir_;
        service_name_ = QStringLiteral("QuilloryBot");
    } else {
        data_path_ = QDir(user_data_dir_).filePath(QStringLiteral("profiles/") + profile_name_);
        service_name_ = QStringLiteral("QuilloryBot_") + profile_name_;
    }
    // mkpath creates missing parent folders and also succeeds when the directory is already there,
    // so a second start with the same profile passes.
    if (!QDir().mkpath(data_path_)) {
        throw std::runtime_error("Could not create the profile directory " +
                                 data_path_.toStdString());
    }

    const QString version = QString::fromLatin1(CURRENT_APP_VERSION);
    setWindowTitle(
        profile_name_.isEmpty()
            ? QStringLiteral("Quillory Bidding Bot v%1").arg(version)
            : QStringLiteral("Quillory Bidding Bot - [%1] v%2").arg(profile_name_, version));
    setWindowIcon(application_icon());
    // The usual minimum, unless the screen is smaller: then the window must still fit on it.
    const QRect screen_area = env_.screen_geometry();
    // The inner maximum sets a floor of 400 by 300 however small the screen is, and the outer
    // minimum keeps 700 by 600 on ordinary screens. On a screen of 1024 by 600 with an allowance
    // of 38 the result is 700 wide and min(600, 562) = 562 high.
    setMinimumSize(std::min(700, std::max(screen_area.width(), 400)),
                   std::min(600, std::max(screen_area.height() - title_bar_allowance(*this), 300)));

    auto* central = new QWidget(this);
    auto* main_layout = new QVBoxLayout(central);
    ui_->page_health_banner = new PageHealthBanner(central);
    main_layout->addWidget(ui_->page_health_banner);
    ui_->tab_widget = new QTabWidget(central);
    main_layout->addWidget(ui_->tab_widget);
    setCentralWidget(central);

    // The status line exists before the tabs: the login tab places it, the log writes it.
    ui_->login_status_label = new QLabel(QStringLiteral("Status: Idle"));

    // The Log tab first, so that everything after it can log.
    QWidget* log_tab = setup_log_tab();
    const QString catalogue_dir = env_.resource_dir.isEmpty() ? QString() : env_.resource_dir;
    // A resource directory named by the environment is used directly; otherwise resource_path
    // searches the places where the program may be installed.
    const QString catalogue_file = catalogue_dir.isEmpty()
                                       ? resource_path(QString::fromLatin1(SUBJECT_CATALOGUE_FILE))
                                       : subject_catalogue_path(catalogue_dir);
    const LogFunction log_function = [this](const QString& message) { log(message); };
    SubjectCatalogue catalogue = load_subjects_from_json(catalogue_file, log_function);

    QWidget* login_tab = setup_login_tab();
    QWidget* filters_tab = setup_filters_tab();
    ui_->avoid_clients_tab = new AvoidClientsTab;
    ui_->sponsor_bids_tab = new SponsorBidsTab;
    ui_->auto_message_tab = new AutoMessageTab;
    ui_->subjects_tab = new SubjectsTab(std::move(catalogue));
    ui_->keywords_tab = new KeywordsTab;
    ui_->clients_log_tab = new ClientsLogTab(log_function, data_path_);
    // Holds its own copy of the hook and not the window, so opening a link does not depend on
    // env_. The hook's result is dropped.
    ui_->clients_log_tab->open_url = [open = env_.open_url](const QUrl& url) { open(url); };

    // The Login tab scrolls by itself; the others scroll inside the tab when the window is
    // smaller than they are, so that no tab holds the window taller than a small screen.
    ui_->tab_widget->addTab(login_tab, QStringLiteral("&Login"));
    // The letter after each ampersand is the tab's keyboard shortcut, and none is used twice: L,
    // F, P, A, U, K, M, C, O, V and R for the tabs, S and T for the Start and Stop buttons. A new
    // tab needs a free letter, or the shortcut becomes ambiguous.
    ui_->tab_widget->addTab(scrollable(filters_tab), QStringLiteral("&Filters"));
    ui_->tab_widget->addTab(scrollable(ui_->sponsor_bids_tab), QStringLiteral("S&ponsor Bids"));
    ui_->tab_widget->addTab(scrollable(ui_->avoid_clients_tab), QStringLiteral("&Avoid Clients"));
    ui_->tab_widget->addTab(scrollable(ui_->subjects_tab), QStringLiteral("S&ubjects"));
    ui_->tab_widget->addTab(scrollable(ui_->keywords_tab), QStringLiteral("&Keywords"));
    ui_->tab_widget->addTab(scrollable(ui_->auto_message_tab), QStringLiteral("Auto-&Message"));
    ui_->tab_widget->addTab(scrollable(ui_->clients_log_tab), QStringLiteral("&Clients Log"));
    ui_->tab_widget->addTab(log_tab, QStringLiteral("L&og"));
    ui_->review_tab = new ReviewTab;
    ui_->review_tab->open_url = [open = env_.open_url](const QUrl& url) { open(url); };
    ui_->tab_widget->addTab(scrollable(ui_->review_tab), QStringLiteral("Re&view"));
    ui_->results_tab =
        new ResultsTab(QDir(data_path_).filePath(QString::fromLatin1(browser::BID_STATS_FILE)));
    ui_->tab_widget->addTab(scrollable(ui_->results_tab), QStringLiteral("&Results"));
    // The Results tab shows today's sponsoring spend against the budget as it is set now.
    const auto show_budget = [this] {
        // An unticked box passes no budget at all, which the tab can tell apart from a budget of
        // 0.
        ui_->results_tab->set_daily_sponsor_budget(
            ui_->sponsor_bids_tab->enable_daily_sponsor_budget_check->isChecked()
                ? std::optional<double>(
                      ui_->sponsor_bids_tab->daily_sponsor_budget_amount_spin->value())
                : std::nullopt);
    };
    connect(ui_->sponsor_bids_tab->enable_daily_sponsor_budget_check, &QCheckBox::toggled, this,
            show_budget);
    connect(ui_->sponsor_bids_tab->daily_sponsor_budget_amount_spin,
            qOverload<double>(&QDoubleSpinBox::valueChanged), this, show_budget);
    // Connecting does not replay the widgets' present values, so the tab is given its first budget
    // by hand.
    show_budget();
    // Must come before update_run_actions, which sets the tray actions created in here, and before
    // any run can start, because the handlers in connect_run use desktop_notifications_.
    setup_desktop_notifications();
    run_ = new browser::BotRun(this);
    connect_run();
    // The queue the file holds, before any run (a run loads it again at its start). One window
    // serves one profile, so no other run can hold the shared queue now.
    browser::review_queue() = browser::ReviewQueue::load(
        QDir(data_path_).filePath(QString::fromLatin1(browser::REVIEW_QUEUE_FILE)),
        browser::StatusCallback(run_));
    // The returned items are dropped here, so questions already held in the file raise no desktop
    // notification at start-up. The handler in connect_run does notify about the items it gets
    // back.
    show_review_queue();
    connect(ui_->review_tab, &ReviewTab::decided, this, [this] { show_review_queue(); });

    auto* button_row = new QHBoxLayout;
    button_row->addStretch();
    ui_->start_button = new QPushButton(QStringLiteral("&Start Bot"), central);
    ui_->stop_button = new QPushButton(QStringLiteral("S&top Bot"), central);
    ui_->start_button->setMinimumWidth(120);
    ui_->stop_button->setMinimumWidth(120);
    ui_->stop_button->setEnabled(false);
    connect(ui_->start_button, &QPushButton::clicked, this, [this] { on_start_clicked(); });
    connect(ui_->stop_button, &QPushButton::clicked, this, [this] { on_stop_clicked(); });
    button_row->addWidget(ui_->start_button);
    button_row->addWidget(ui_->stop_button);
    auto* watcher = new EnabledWatcher(this, [this] { update_run_actions(); });
    ui_->start_button->installEventFilter(watcher);
    ui_->stop_button->installEventFilter(watcher);
    // The filter reports changes only, and Stop was disabled before it was installed, so the
    // tray's two actions are brought in line once by hand.
    update_run_actions();
    main_layout->addLayout(button_row);

    auto* footer_row = new QHBoxLayout;
    ui_->footer_link_label = new QLabel(
        QStringLiteral("<a href=\"%1\" style=\"color: #4da6ff; text-decoration: none;\">%2</a>")
            .arg(QString::fromLatin1(FOOTER_LINK_ADDRESS),
                 QString::fromLatin1(FOOTER_LINK_CAPTION)),
        central);
    ui_->footer_link_label->setTextFormat(Qt::RichText);
    ui_->footer_link_label->setStyleSheet(QStringLiteral("font-size: 11px; margin-top: 0px;"));
    // With external links on, the label would open the address itself and not emit linkActivated.
    // Turned off, the click goes through env_.open_url like the links in the tabs.
    ui_->footer_link_label->setOpenExternalLinks(false);
    connect(ui_->footer_link_label, &QLabel::linkActivated, this,
            [this](const QString& link) { env_.open_url(QUrl(link)); });
    footer_row->addWidget(ui_->footer_link_label, 0, Qt::AlignLeft);
    footer_row->addStretch();
    main_layout->addLayout(footer_row);

    // Outside code finds each widget by its member's name (find_window_widgets).
    for_each_widget(*ui_, [](auto* widget, const char* name) {
        if (widget != nullptr) {
            widget->setObjectName(QString::fromLatin1(name));
        }
    });

    // Waits until the tabs and buttons exist and have their names. The result is kept because the
    // window's position is applied from it at the very end.
    const std::optional<nlohmann::ordered_json> loaded_settings = load_settings();
    // Labels attached to rows around their inputs, and "?" buttons, give the inputs their names.
    name_inputs_from_labels(this);
    // Return in the password field is the tutor's "go".
    connect(ui_->password_edit, &QLineEdit::returnPressed, this, [this] {
        // The Return key obeys the same state as the button: while a run or a rehearsal has Start
        // disabled, it does nothing.
        if (ui_->start_button->isEnabled()) {
            on_start_clicked();
        }
    });

    log(QStringLiteral(
        "APP_READY: Quillory Bidding Bot ready. Enter your credentials and click 'Start Bot' to "
        "begin."));

    if (env_.start_update_check) {
        // The window is the timer's context object, so the call is dropped if the window is
        // destroyed before the 2000 milliseconds are over.
        QTimer::singleShot(2000, this, [this] { launch_update_check_task(); });
    }

    // The size comes before the position, because both clamping a saved corner and centring the
    // window work with its size.
    resize(default_window_size(*this, *ui_->tab_widget, *main_layout, env_.screen_geometry()));
    // Without loaded settings a null pointer is passed, and the window is centred.
    load_and_set_window_position(loaded_settings ? &*loaded_settings : nullptr);
}

MainWindow::~MainWindow() {
    // A run still under way outlives the window only as far as its next suspension: its
    // coroutines hold the window through a guarded pointer and stop touching it.
    // A destroyed window hears nothing more of the run.
    QObject::disconnect(run_, nullptr, this, nullptr);
    // Comes after the disconnect: if the run reported its end from within stop(), on_run_ended
    // would otherwise write to widgets and open boxes on a window that is being destroyed.
    run_->stop();
    closing_ = true;
    end_update_check();
}

// ---- run control ------------------------------------------------------------------------------

bool MainWindow::bot_task_active() const {
    // Asks the run itself. is_running_ is a separate flag that follows the locked inputs, from
    // on_start_clicked until reset_ui_state_after_stop.
    return run_->active();
}

// For notices that leave nothing to decide: the hook's answer is dropped here, while ask returns
// it. Events may be handled while a box is open, so a caller that touches the window afterwards
// must first make sure it still exists, as on_run_ended does.
void MainWindow::prompt(QMessageBox::Icon icon, const QString& title, const QString& text) {
    env_.prompt(this, {icon, title, text});
}

bool MainWindow::ask(const Prompt& box) {
    return env_.prompt(this, box);
}

void MainWindow::cleanup_browser_processes() {
    try {
        // The hook is given the browser profile directory that belongs to this window's data path.
        // Since the catch below takes every exception, closeEvent still goes on to save the
        // settings and accept the event when the clean-up throws.
        env_.cleanup_browsers(browser::browser_profile_dir(data_path_));
    } catch (...) {
        // The clean-up is best effort; a failure changes nothing the tutor can act on.
    }
}

// The checks come before any change, so a refused start leaves the buttons, the inputs and the
// saved settings as they were. Unknown ignored subjects are the exception among the checks: they
// are logged and do not hold the start back. User name and password are trimmed, so spaces typed
// or pasted around them do not count, and a field of spaces alone is refused as empty.
void MainWindow::on_start_clicked() {
    const QString username = ui_->username_edit->text().trimmed();
    const QString password = ui_->password_edit->text().trimmed();

    if (ui_->subjects_tab->enable_subject_filtering_check->isChecked()) {
        for (const QString& subject_name : ui_->subjects_tab->unknown_ignored_subjects()) {
            log(QStringLiteral("Warning: Could not find URL fragment for ignored subject '%1'. It "
                               "might not be filtered correctly.")
                    .arg(subject_name));
        }
    }

    if (page_check_active()) {
        prompt(
            QMessageBox::Warning, QStringLiteral("Page Check Running"),
            QStringLiteral("The pages are being checked. Start the bot once the check is done."));
        return;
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
    if (ui_->auto_message_tab->enable_auto_messaging_check->isChecked() &&
        ui_->auto_message_tab->custom_messages().isEmpty()) {
        prompt(QMessageBox::Warning, QStringLiteral("Input Error"),
               QStringLiteral("Auto-messaging is enabled, but your message list is empty.\n\n"
                              "Please add at least one message or disable the feature before "
                              "starting the bot."));
        return;
    }

    // The password goes to the credential store in the background: the run starts now, and a
    // store that fails or answers late is reported in the Log tab when it does.
    save_settings(PasswordSave::InBackground);

    // The lock and is_running_ are set before run_->start. If a run ended at once, a lock applied
    // afterwards would overwrite the reset and leave the window disabled with no run behind it.
    // Changing the two buttons also updates the tray through the EnabledWatcher.
    ui_->start_button->setEnabled(false);
    ui_->stop_button->setEnabled(true);
    ui_->username_edit->setEnabled(false);
    ui_->password_edit->setEnabled(false);
    ui_->save_credentials_check->setEnabled(false);
    ui_->run_in_background_check->setEnabled(false);
    is_running_ = true;

    log(QStringLiteral("Starting Quillory bidding bot..."));
    log(QStringLiteral("DEBUG: Username: %1").arg(username));

    ui_->results_tab->start_run();
    desktop_notifications_->run_state_changed(true);
    // A snapshot for the start of the run. Later edits do not alter it; the run gets newer values
    // when it emits settingsWanted.
    const browser::SettingsRecord initial_settings = get_current_settings();
    log(QStringLiteral("BOT_SETTINGS_DUMP (Initial): %1")
            .arg(QString::fromStdString(initial_settings.dump())));

    set_status_line(QStringLiteral("Status: Running..."),
                    QStringLiteral("font-style: italic; color: green;"));
    // Everything the run needs is captured by value, the run_bot hook included, and the window is
    // not captured, because the run's coroutines can outlive it.
    run_->start(
        [run = env_.run_bot, username, password, initial_settings](browser::StatusCallback status) {
            return run(username, password, 0, 0, std::move(status),
                       std::optional<browser::SettingsRecord>(initial_settings));
        });
}

void MainWindow::connect_run() {
    // The connections in this method are made once, from the constructor, and serve each later
    // run, because run_ is created once and reused. Connecting again at each start would log every
    // message twice.
    connect(run_, &browser::BotRun::statusMessage, this, [this](const QString& message) {
        log(message);
        notify_engine_message(message);
    });
    // Question events and client messages are handled alike, so both signals share this one
    // handler.
    const auto on_event = [this](const nlohmann::ordered_json& event) {
        log(event);
        notify_engine_event(event);
    };
    connect(run_, &browser::BotRun::questionEvent, this, on_event);
    connect(run_, &browser::BotRun::clientMessaged, this, on_event);
    connect(run_, &browser::BotRun::pageHealth, ui_->page_health_banner, &PageHealthBanner::apply);
    // The engine's counts reach the tab as they are written, so it stays live during a run.
    connect(run_, &browser::BotRun::statsRecorded, this,
            [this](const browser::BidCounts& delta) { ui_->results_tab->add_to_run(delta); });
    // The settings are collected afresh for each request, so an edit made while the bot is running
    // can reach it the next time it asks.
    connect(run_, &browser::BotRun::settingsWanted, this,
            [this] { run_->answer_settings(get_current_settings()); });
    connect(run_, &browser::BotRun::runEnded, this, &MainWindow::on_run_ended);
    connect(run_, &browser::BotRun::reviewQueueChanged, this, [this] {
        for (const browser::ReviewItem& parked : show_review_queue()) {
            // The box is read right before the notification goes out, so ticking or clearing it
            // during a run counts from the next question on.
            desktop_notifications_->set_enabled(ui_->desktop_notifications_check->isChecked());
            desktop_notifications_->question_parked(parked.title, parked.price);
        }
    });
}

std::vector<browser::ReviewItem> MainWindow::show_review_queue() {
    // The refresh comes first, because the number in the tab's title is read from the refreshed
    // tab.
    std::vector<browser::ReviewItem> added = ui_->review_tab->refresh();
    const int pending = ui_->review_tab->pending_count();
    for (int index = 0; index < ui_->tab_widget->count(); ++index) {
        // The tab widget holds the scroll area around the review tab, not the tab itself, so a
        // comparison with the page or a call to indexOf would find nothing. Looking it up each
        // time also keeps this right when tabs are added or reordered. With 3 questions pending
        // the title reads "Review (3)", and with none it goes back to the plain name.
        if (ui_->tab_widget->widget(index)->isAncestorOf(ui_->review_tab)) {
            ui_->tab_widget->setTabText(index, pending == 0
                                                   ? QStringLiteral("Re&view")
                                                   : QStringLiteral("Re&view (%1)").arg(pending));
        }
    }
    return added;
}

void MainWindow::on_run_ended(const browser::RunEnd& end) {
    QPointer<MainWindow> self(this);
    switch (end.kind) {
        case browser::RunEnd::Kind::InvalidCredentials:
            log(QStringLiteral("LOGIN_FAILED: %1").arg(end.message));
            set_status_line(QStringLiteral("Status: Invalid username or password"),
                            QString::fromLatin1(RED_STATUS_STYLE));
            // The notification goes out before the box, because the box can hold this method until
            // it is answered and the tutor may not be looking at the window.
            notify_stop(QStringLiteral("Login Failed"), end.message);
            prompt(QMessageBox::Warning, QStringLiteral("Login Failed"), end.message);
            break;
        case browser::RunEnd::Kind::Cancelled:
        // Both of these ends are quiet: one line in the log, with no box and no desktop
        // notification.
        case browser::RunEnd::Kind::Returned:
            log(QStringLiteral("Bot task was cancelled."));
            break;
        case browser::RunEnd::Kind::Error:
            log(QStringLiteral("Error: %1").arg(end.message));
            // C++ exceptions carry no stack trace; the error's kind is the closest diagnosis.
            log(QStringLiteral("DEBUG: Bot task error kind: %1").arg(end.error_kind));
            {
                const RunFailure failure = describe_run_failure(end.error_kind, end.message);
                set_status_line(failure.status, QString::fromLatin1(RED_STATUS_STYLE));
                // Among the errors, only a browser that could not be launched raises a desktop
                // notification as well as the box. The kind is compared as text, so renaming it
                // elsewhere would lose the notification without any compile error.
                if (end.error_kind == QLatin1String("BrowserLaunchError")) {
                    notify_stop(failure.title, failure.status);
                }
                prompt(QMessageBox::Critical, failure.title, failure.text);
            }
            break;
    }
    // A box above may have run a nested event loop in which the window went away.
    if (self) {
        reset_ui_state_after_stop();
    }
}

void MainWindow::re_enable_all_inputs() {
    // Has to match the inputs that on_start_clicked disables. An input added there and forgotten
    // here would stay locked after the first run.
    ui_->username_edit->setEnabled(true);
    ui_->password_edit->setEnabled(true);
    ui_->save_credentials_check->setEnabled(true);
    ui_->run_in_background_check->setEnabled(true);
}

void MainWindow::reset_ui_state_after_stop() {
    // After a mandatory update notice the window stays unable to start, as the notice says.
    ui_->start_button->setEnabled(!mandatory_update_required_);
    // Together with the lines below this undoes what on_start_clicked set up. It does not depend
    // on how the run ended, so on_run_ended calls it after each kind of end.
    ui_->stop_button->setEnabled(false);
    re_enable_all_inputs();
    is_running_ = false;
    desktop_notifications_->run_state_changed(false);
    log(QStringLiteral("Bot operation completed or stopped. UI controls re-enabled."));
}

bool MainWindow::rehearsal_active() const {
    // The window is created on the first click, so a null pointer simply means that no rehearsal
    // has been opened yet.
    return ui_->rehearsal_window && ui_->rehearsal_window->active();
}

void MainWindow::on_rehearse_clicked() {
    // Created on the first click and kept, so the callbacks and connections below are set up once
    // and later clicks just bring the window to the front.
    if (!ui_->rehearsal_window) {
        // The callbacks below go through a guarded pointer, because the rehearsal window may call
        // them when the main window is already gone. The settings then come back as an empty
        // record, and the start guard refuses with a reason.
        QPointer<MainWindow> self(this);
        ui_->rehearsal_window = new RehearsalWindow(
            [self] { return self ? self->get_current_settings() : browser::SettingsRecord{}; },
            RehearsalWindow::RunBot{env_.run_bot}, this);
        ui_->rehearsal_window->setObjectName(QStringLiteral("rehearsal_window"));
        // Any text returned is the reason for refusing, and an empty string lets the rehearsal
        // start. The conditions follow those of on_start_clicked, except that no user name or
        // password is asked for. They are evaluated at the time of the call, so a bot started
        // after this window was opened is noticed.
        ui_->rehearsal_window->set_start_guard([self]() -> QString {
            if (!self) {
                return QStringLiteral("The main window has closed.");
            }
            if (self->bot_task_active()) {
                return QStringLiteral("Stop the bot before starting a rehearsal.");
            }
            if (self->page_check_active()) {
                return QStringLiteral(
                    "The pages are being checked. Start the rehearsal once the "
                    "check is done.");
            }
            if (self->ui_->auto_message_tab->enable_auto_messaging_check->isChecked() &&
                self->ui_->auto_message_tab->custom_messages().isEmpty()) {
                return QStringLiteral(
                    "Auto-messaging is enabled, but your message list is empty: "
                    "add a message or turn the feature off first.");
            }
            return {};
        });
        connect(ui_->rehearsal_window, &RehearsalWindow::started, this,
                [this] { ui_->start_button->setEnabled(false); });
        connect(ui_->rehearsal_window, &RehearsalWindow::finished, this, [this] {
            // Worked out anew and not simply set to true: a run in progress or a mandatory update
            // notice that arrived during the rehearsal must keep Start disabled.
            ui_->start_button->setEnabled(!is_running_ && !mandatory_update_required_);
        });
    }
    ui_->rehearsal_window->show();
    ui_->rehearsal_window->raise();
    ui_->rehearsal_window->activateWindow();
}

PageCheckRequest MainWindow::page_check_request() const {
    // Filled in one of two ways: either just the refusal text, or the credentials and settings
    // with the refusal left empty. The credentials are trimmed as for a run but not checked here,
    // so they can be empty.
    PageCheckRequest request;
    if (bot_task_active()) {
        request.refusal = QStringLiteral(
            "Stop the bot before checking the pages: both would use the same browser profile.");
    } else if (rehearsal_active()) {
        request.refusal =
            QStringLiteral("A rehearsal is running. Stop it before checking the pages.");
    } else {
        request.username = ui_->username_edit->text().trimmed();
        request.password = ui_->password_edit->text().trimmed();
        request.settings = get_current_settings();
    }
    return request;
}

bool MainWindow::page_check_active() const {
    return ui_->page_check_window && ui_->page_check_window->active();
}

void MainWindow::on_check_pages_clicked() {
    if (!ui_->page_check_window) {
        // As with the rehearsal window, the callback may be asked after the main window has gone,
        // and then answers with a refusal. Otherwise it builds a new request on each call, so the
        // request reflects what is running and typed in at that moment.
        QPointer<MainWindow> self(this);
        ui_->page_check_window = new PageCheckWindow(
            [self] {
                if (!self) {
                    PageCheckRequest gone;
                    gone.refusal = QStringLiteral("The main window has closed.");
                    return gone;
                }
                return self->page_check_request();
            },
            {}, this);
        ui_->page_check_window->setObjectName(QStringLiteral("page_check_window"));
    }
    ui_->page_check_window->show();
    ui_->page_check_window->raise();
    ui_->page_check_window->activateWindow();
    // Each click asks for a check as well as showing the window, whereas on_rehearse_clicked just
    // shows its own.
    ui_->page_check_window->start();
}

void MainWindow::on_stop_clicked() {
    // This only asks the run to stop. The buttons and inputs are left alone here and come back
    // through on_run_ended when the run reports its end. The clean-up below happens even when no
    // run is active, so it can also clear up after an earlier one.
    if (bot_task_active() && is_running_) {
        log(QStringLiteral("Stopping bot task..."));
        run_->stop();
    }
    cleanup_browser_processes();
    log(QStringLiteral("Cleaned up orphaned Chrome processes."));
}

// ---- the browser ------------------------------------------------------------------------------

QString MainWindow::browser_channel() const {
    // The program typed or chosen by the tutor wins over the one passed to the constructor. The
    // field is read on each call, so a change counts without a restart, and a field of spaces
    // alone counts as no choice.
    const QString chosen = ui_->browser_path_edit->text().trimmed();
    return chosen.isEmpty() ? chrome_channel_or_path_ : chosen;
}

void MainWindow::show_browser_check_result(const std::optional<QString>& channel,
                                           const QString& detail) {
    // Only the presence of a channel matters here, not its value. A successful check hides the
    // banner, so a warning from an earlier check goes away once a browser is found. On failure the
    // text depends on whether the tutor had chosen a program, and the technical detail goes into
    // the tooltip, not into the banner or this method's log line.
    if (channel) {
        ui_->browser_banner->setVisible(false);
        return;
    }
    const QString chosen = ui_->browser_path_edit->text().trimmed();
    const QString what = chosen.isEmpty()
                             ? QStringLiteral(
                                   "No Chrome, Edge or Chromium was found: the bot cannot start a "
                                   "browser.")
                             : QStringLiteral("The browser program %1 does not start.").arg(chosen);
    ui_->browser_banner_label->setText(
        what + QStringLiteral("\nHow to install: on Windows, install Google Chrome "
                              "(google.com/chrome) or Microsoft Edge; on Debian or Ubuntu, run "
                              "\"sudo apt install chromium\". A browser installed elsewhere: "
                              "choose its program."));
    ui_->browser_banner_label->setToolTip(detail);
    ui_->browser_banner->setVisible(true);
    log(QStringLiteral("Browser: %1").arg(what));
}

void MainWindow::choose_browser_program() {
    const QString path = env_.choose_browser_program(this).trimmed();
    // Cancelling the dialog gives an empty path, and the previous choice then stays.
    if (path.isEmpty()) {
        return;
    }
    ui_->browser_path_edit->setText(path);
    log(QStringLiteral("Browser: the bot will start the browser program %1.").arg(path));
    // Emitted after the field has its new text, so a listener that calls browser_channel already
    // gets the chosen program.
    Q_EMIT browser_path_changed(path);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The fitting is done once, so later moves and resizes by the tutor survive hiding and showing
    // the window. A maximized or full-screen window returns before the flag is set, which leaves
    // the fitting to a later ordinary show.
    if (fitted_to_screen_ || isMaximized() || isFullScreen()) {
        return;
    }
    fitted_to_screen_ = true;
    // What the frame adds is known only now; the whole frame goes on the screen's area.
    const QRect area = env_.screen_area_at(frameGeometry().topLeft());
    // What the frame adds around the contents is taken off the area. A frame of 716 by 639 around
    // a window of 700 by 600 adds 16 by 39, so an area of 800 by 600 has room for 784 by 561. The
    // height is then cut to 561, or to the minimum height if that is larger.
    const QSize extra = frameGeometry().size() - size();
    const QSize room = area.size() - extra;
    if (width() > room.width() || height() > room.height()) {
        resize(std::min(width(), std::max(room.width(), minimumWidth())),
               std::min(height(), std::max(room.height(), minimumHeight())));
    }
    // The frame is measured again, since the resize may have changed it. For a top-level window
    // move() places the frame's corner, so the clamping has to use the frame's size and not that
    // of the contents.
    move(clamped_position(frameGeometry().topLeft(), frameGeometry().size(), area));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Before anything below turns the loop (the credential store's wait): the update check's
    // timer may fire in there.
    closing_ = true;
    end_update_check();
    if (bot_task_active()) {
        log(QStringLiteral("Bot task is active, attempting to cancel before closing..."));
        run_->stop();
    }
    if (profile_status_timer_ && profile_status_timer_->isActive()) {
        profile_status_timer_->stop();
    }
    // Follows the request to stop, so the run has been told to end before its browser processes
    // are cleared away.
    cleanup_browser_processes();
    // After the move into a first profile the single-user folder must stay empty: a save here
    // would write the settings and the password back under the old names.
    if (!(ui_->profile_dashboard && ui_->profile_dashboard->migrated())) {
        // Does not ask for PasswordSave::InBackground as Start does: the program quits right
        // afterwards, and a store still working in the background might not finish in time.
        save_settings();
    }
    // Quitting is asked for explicitly, so closing this window ends the program even while a
    // rehearsal or page check window is still open. It comes after the save, which needs the
    // widgets and their values.
    env_.quit_application();
    event->accept();
}

// ---- desktop notifications --------------------------------------------------------------------

void MainWindow::setup_desktop_notifications() {
    // The menu and its actions are created even when no tray can show them, because
    // update_run_actions sets the Start and Stop actions without checking for a tray.
    ui_->tray_menu = new QMenu(this);
    ui_->tray_start_action = ui_->tray_menu->addAction(QStringLiteral("&Start"), this, [this] {
        // The button decides, not the menu entry, so the tray cannot start a run that the window
        // itself would not allow.
        if (ui_->start_button->isEnabled()) {
            on_start_clicked();
        }
    });
    ui_->tray_stop_action = ui_->tray_menu->addAction(QStringLiteral("S&top"), this, [this] {
        if (ui_->stop_button->isEnabled()) {
            on_stop_clicked();
        }
    });
    ui_->tray_menu->addAction(QStringLiteral("Sh&ow"), this, [this] {
        showNormal();
        raise();
        activateWindow();
    });
    ui_->tray_menu->addSeparator();
    // Quits by closing the window, so that closeEvent stops the run and saves the settings on this
    // way out too.
    ui_->tray_quit_action =
        ui_->tray_menu->addAction(QStringLiteral("&Quit"), this, [this] { close(); });

    NotificationBackend backend;
    // A backend from the environment takes precedence, and no tray icon is created then. With
    // neither that nor a system tray the backend stays empty, and the check box is turned off
    // below if notifications are not available.
    if (env_.notifications) {
        backend = *env_.notifications;
    } else if (QSystemTrayIcon::isSystemTrayAvailable()) {
        ui_->tray_icon = new QSystemTrayIcon(windowIcon(), this);
        ui_->tray_icon->setContextMenu(ui_->tray_menu);
        // Both functions hold the icon through a guarded pointer, so a notification after the icon
        // has been deleted does nothing.
        QPointer<QSystemTrayIcon> tray(ui_->tray_icon);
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
        ui_->tray_icon->show();
    }
    desktop_notifications_ = std::make_unique<DesktopNotifications>(std::move(backend));
    if (!desktop_notifications_->available()) {
        // A box that can do nothing must not look as if it did something.
        ui_->desktop_notifications_check->setEnabled(false);
        ui_->notifications_unavailable_label->setText(
            QStringLiteral("Desktop notifications are off: this desktop has no system tray to "
                           "show them."));
        ui_->notifications_unavailable_label->setVisible(true);
    }
}

void MainWindow::update_run_actions() {
    // Both the buttons and the tray actions must exist by now, which is why the constructor
    // installs the watcher only after creating them.
    ui_->tray_start_action->setEnabled(ui_->start_button->isEnabled());
    ui_->tray_stop_action->setEnabled(ui_->stop_button->isEnabled());
}

void MainWindow::notify_engine_event(const nlohmann::ordered_json& event) {
    // The box is read before each notification, here and in the two methods below, so no
    // connection has to keep the two in step and a change made during a run counts at once.
    desktop_notifications_->set_enabled(ui_->desktop_notifications_check->isChecked());
    desktop_notifications_->engine_event(event);
}

void MainWindow::notify_engine_message(const QString& message) {
    desktop_notifications_->set_enabled(ui_->desktop_notifications_check->isChecked());
    desktop_notifications_->engine_message(message);
}

void MainWindow::notify_stop(const QString& title, const QString& text) {
    desktop_notifications_->set_enabled(ui_->desktop_notifications_check->isChecked());
    desktop_notifications_->stop_needing_tutor(title, text);
}

// ---- window placement ---------------------------------------------------------------------------

void MainWindow::load_and_set_window_position(const nlohmann::ordered_json* settings) {
    // Stays empty unless both coordinates are usable. One bad coordinate discards the pair, so the
    // window is centred and not placed by half a position. A missing key ends the same way but is
    // not reported, as on a first start.
    std::optional<QPoint> saved;
    if (settings && settings->contains(browser::settings::KEY_WINDOW_POSITION)) {
        const auto& position = (*settings)[browser::settings::KEY_WINDOW_POSITION];
        // A position whose coordinates are not whole numbers of a screen's size counts as
        // none (far-out values would overflow the arithmetic below).
        const auto coordinate = [&position](const char* key) -> std::optional<int> {
            const auto found = position.find(key);
            // Only numbers stored as integers pass: a missing key, a text, 12.5 and even 12.0 are
            // refused, because the JSON library keeps the last two as floating point.
            if (found == position.end() || !found->is_number_integer()) {
                return std::nullopt;
            }
            constexpr long long LIMIT = 1000000;
            // Non-negative numbers are stored unsigned, and may exceed every signed type.
            if (found->is_number_unsigned()) {
                // Read as unsigned before it is compared: 18446744073709551615 taken as a signed
                // number would turn into -1 and pass the range check. Values that pass are at most
                // 1000000, so the cast to int loses nothing.
                const auto value = found->get<unsigned long long>();
                return value <= LIMIT ? std::optional<int>(static_cast<int>(value)) : std::nullopt;
            }
            const auto value = found->get<long long>();
            return value >= -LIMIT && value <= LIMIT ? std::optional<int>(static_cast<int>(value))
                                                     : std::nullopt;
        };
        // One line for what is replaced, as for every other key.
        const auto replaced = [this](const char* key) {
            log(QStringLiteral("SETTINGS_JSON_ERROR: Error loading settings from %1: '%2' is "
                               "not a whole number within a screen's reach. Using its "
                               "default value.")
                    .arg(settings_file_path(), QString::fromLatin1(key)));
        };
        if (position.is_object()) {
            const std::optional<int> x = coordinate("x");
            const std::optional<int> y = coordinate("y");
            // The two are tested separately, so a position with both coordinates wrong gives one
            // log line for each.
            if (!x) {
                replaced("window_position.x");
            }
            if (!y) {
                replaced("window_position.y");
            }
            if (x && y) {
                saved = QPoint(*x, *y);
            }
        } else {
            replaced(browser::settings::KEY_WINDOW_POSITION);
        }
    }
    const QRect screen = env_.screen_geometry();
    if (saved) {
        // Where it was, kept on the screen that shows that corner: a screen that has gone or
        // shrunk moves it back in, and nothing is added, so it never creeps from run to run.
        const QSize size = frameGeometry().size();
        // The constructor calls this before the window is shown, when the frame's real size is not
        // yet known. showEvent therefore clamps the position once more with the real frame.
        move(clamped_position(*saved, size, env_.screen_area_at(*saved)));
    } else {
        QRect frame = frameGeometry();
        // moveCenter shifts the rectangle without changing its size, so its top-left corner is
        // then the place at which a window of this size is centred.
        frame.moveCenter(screen.center());
        move(frame.topLeft());
    }
}

// Ties each settings key to the member or widget that holds its value, with all rows in the
// Filters group. A flag is a plain bool member, while the other simple rows name a check box or a
// text field. The widgets are given as functions that take a window, not as pointers, so the table
// can be built without one and looks the widget up in the window it is handed.
void SettingRows::options(SettingRowList<MainWindow>& rows) {
    namespace s = browser::settings;
    constexpr SaveGroup FILTERS = SaveGroup::Filters;
    rows.flag(s::KEY_DEBUG_MODE, FILTERS, &MainWindow::debug_mode_setting_);
    rows.flag(s::KEY_CLEAR_PROCESSED_ON_START, FILTERS, &MainWindow::clear_processed_setting_);
    rows.check_box(s::KEY_HEADLESS_MODE, FILTERS,
                   [](const MainWindow& w) { return w.ui_->run_in_background_check; });
    // The tutor's own browser program; empty: the installed one, found as the start-up check
    // finds it.
    rows.trimmed_field(s::KEY_BROWSER_PATH, FILTERS,
                       [](const MainWindow& w) { return w.ui_->browser_path_edit; });
    // The update check's own address; empty: the usual one.
    rows.trimmed_field(s::KEY_UPDATE_INFO_URL, FILTERS,
                       [](const MainWindow& w) { return w.ui_->update_url_edit; });
    rows.flag(s::KEY_OPEN_DEBUGGING_PORT, FILTERS, &MainWindow::open_debugging_port_setting_);
    rows.check_box(s::KEY_DESKTOP_NOTIFICATIONS, FILTERS,
                   [](const MainWindow& w) { return w.ui_->desktop_notifications_check; });
    // Supplies only the function that takes the position from the window. Putting it back is the
    // work of load_and_set_window_position, which must wait until the window has its size. pos()
    // is the corner of the frame, the same point that move() sets, so saving and restoring do not
    // shift the window by the width of its frame.
    rows.bind(s::KEY_WINDOW_POSITION, FILTERS,
              [](const MainWindow& w) {
                  nlohmann::ordered_json position = nlohmann::ordered_json::object();
                  position["x"] = w.pos().x();
                  position["y"] = w.pos().y();
                  return position;
              },
              {});
}

}  // namespace ui
