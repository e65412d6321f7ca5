#include "app/startup.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QStyleFactory>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <memory>
#include <typeinfo>
#include <utility>

#if defined(__GNUC__) && !defined(_WIN32)
#include <cxxabi.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdlib>
#endif
#ifdef _WIN32
// windows.h first: shellapi.h builds on it.
#include <windows.h>

#include <shellapi.h>
#endif

#include "app/browser_check.h"
#include "app/interrupt.h"
#include "async/cancellation.h"
#include "async/pending.h"
#include "async/sleep.h"
#include "browser/page_check.h"
#include "platform/paths.h"
#include "profile_manager/profile_manager.h"
#include "ui/app_icon.h"
#include "ui/main_window.h"
#include "ui/page_check_window.h"
#include "ui/window_widgets.h"
#include "utils/console.h"
#include "utils/instance_lock.h"

namespace app {

namespace {

constexpr char PROFILE_OPTION[] = "profile";
constexpr char CHECK_PAGES_OPTION[] = "check-pages";

QString error_text(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

QString type_name(const std::exception& error) {
    const char* mangled = typeid(error).name();
#if defined(__GNUC__) && !defined(_WIN32)
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    if (status == 0 && readable != nullptr) {
        QString name = QString::fromLatin1(readable);
        std::free(readable);
        return name;
    }
#endif
    return QString::fromLatin1(mangled);
}

// C++ exceptions carry no stack of their own: the trace names the start-up step that failed and
// the error's type.
QString error_trace(const std::exception& error, const QString& step) {
    return QStringLiteral("Trace:\n  in async_main_logic while %1\n  %2: %3")
        .arg(step, type_name(error), error_text(error));
}

std::optional<QString> run_profile_dialog(const QString& user_data_dir) {
    profile_manager::ProfileManager dialog(user_data_dir);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.get_selected_profile();
}

std::unique_ptr<ui::MainWindow> make_main_window(const QString& channel, const QString& profile) {
    return std::make_unique<ui::MainWindow>(channel, profile);
}

// A name given on the command line must name a folder directly inside "profiles": no
// separators and no "." or "..", so it cannot reach any other folder.
bool plain_folder_name(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(0));
}

utils::ProfileName lock_name(const QString& profile) {
    return profile.isEmpty() ? utils::ProfileName() : utils::ProfileName(profile);
}

// Closes the innermost modal box or dialog as dismissed.
void dismiss_modal_box() {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
    }
}

// What lives on the loop between start-up and clean-up.
struct Session {
    StartupEnvironment environment;
    QString profile;
    bool check_pages = false;
    std::unique_ptr<ui::MainWindow> window;
    std::optional<async::Task<void>> main_task;
    std::optional<async::Task<void>> check_task;
    async::TokenPtr check_token;
    std::shared_ptr<bool> check_running = std::make_shared<bool>(false);
    bool failed = false;
    // An interrupt has ended the loop or is ending it: nothing is shown or started from then on
    // (the loop may turn again in the clean-up, or inside the window's construction).
    bool interrupted = false;
    // From an interrupt on, nobody is left to answer a box: every modal box or dialog, open then
    // or opened later by the close and the clean-up (e.g. "Settings Not Saved" on a full disk),
    // is closed as dismissed, so the program ends as asked.
    std::unique_ptr<QTimer> box_sweeper;

    void dismiss_boxes_from_now_on() {
        if (!box_sweeper) {
            box_sweeper = std::make_unique<QTimer>();
            box_sweeper->setInterval(20);
            QObject::connect(box_sweeper.get(), &QTimer::timeout, &dismiss_modal_box);
            box_sweeper->start();
        }
        dismiss_modal_box();
    }

    // A failure while the window is created and shown: the box, then the loop ends with
    // status 1 (the clean-up still runs).
    void fail(const std::exception& error, const QString& step) {
        if (failed) {
            return;
        }
        failed = true;
        const QString message = QStringLiteral("CRITICAL STARTUP ERROR: %1\n%2")
                                    .arg(error_text(error), error_trace(error, step));
        debug_log(message);
        environment.prompt(nullptr,
                           {QMessageBox::Critical, QStringLiteral("Startup Error"), message});
        QCoreApplication::exit(1);
    }

    // The loop's part of the clean-up: the background check is cancelled and allowed to unwind
    // (so a browser it started is ended), then the window goes.
    void close() {
        if (check_token) {
            check_token->cancel();
        }
        // The cancellation resumes the check on a later turn of the loop; a bounded number of
        // turns is plenty, since the check then only unwinds.
        for (int turn = 0; *check_running && turn < 200; ++turn) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        check_task.reset();
        main_task.reset();
        window.reset();
    }
};

// Clears `running` when the coroutine body ends, however it ends.
struct RunningFlag {
    std::shared_ptr<bool> running;
    explicit RunningFlag(std::shared_ptr<bool> flag) : running(std::move(flag)) { *running = true; }
    ~RunningFlag() { *running = false; }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;
};

// How long the check's first browser start waits for the window's first paint at most (a
// window that is never drawn, e.g. minimised at once, must not hold the check back for long).
constexpr int FIRST_PAINT_WAIT_MS = 1000;

// Settles once a widget of `window` has been painted, on the loop turn after that paint.
class FirstPaintWatch : public QObject {
  public:
    FirstPaintWatch(QWidget* window, async::Pending<> painted)
        : window_(window), painted_(std::move(painted)) {}

    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            auto* widget = qobject_cast<QWidget*>(target);
            if (widget != nullptr && widget->window() == window_) {
                seen_ = true;
                QTimer::singleShot(0, this, [painted = painted_] { painted.resolve(); });
            }
        }
        return false;
    }

  private:
    QPointer<QWidget> window_;
    async::Pending<> painted_;
    bool seen_ = false;
};

// Returns once the window has painted for the first time, or after `limit_ms`.
async::Task<void> first_paint_of(QPointer<ui::MainWindow> window, int limit_ms) {
    if (!window) {
        co_return;
    }
    async::Pending<> painted;
    auto watch = std::make_unique<FirstPaintWatch>(window.data(), painted);
    qApp->installEventFilter(watch.get());
    QTimer::singleShot(limit_ms, watch.get(), [painted] { painted.resolve(); });
    co_await painted;
}

// The browser availability check, started in the background once the window is shown: the
// channel it finds goes to the window, and its result to the Log tab's banner. With a browser
// program chosen in the window, only that program is tried.
async::Task<void> run_background_check(QPointer<ui::MainWindow> window, BrowserProbe probe,
                                       std::shared_ptr<bool> running, bool wait_for_paint) {
    RunningFlag flag(std::move(running));
    debug_log(QStringLiteral("Starting background Chrome check..."));
    try {
        if (wait_for_paint) {
            // A browser's start is a process of its own that keeps the machine busy for a
            // while: it waits until the window has been drawn, so the tutor sees the window
            // first.
            auto painted = first_paint_of(window, FIRST_PAINT_WAIT_MS);
            co_await painted;
        }
        const QString chosen =
            window ? ui::find_window_widgets(*window).browser_path_edit->text().trimmed()
                   : QString();
        std::optional<QString> channel;
        QString detail;
        if (!chosen.isEmpty()) {
            try {
                BrowserProbe try_program = probe ? probe : BrowserProbe(probe_installed_browser);
                auto attempt = try_program(chosen, BROWSER_LAUNCH_TIMEOUT_MS);
                const QString version = co_await attempt;
                debug_log(
                    QStringLiteral("Chosen browser program %1 starts: %2").arg(chosen, version));
                channel = chosen;
            } catch (const async::Cancelled&) {
                throw;
            } catch (const std::exception& error) {
                detail = error_text(error);
                debug_log(QStringLiteral("Chosen browser program %1 does not start: %2")
                              .arg(chosen, detail));
            }
        } else {
            auto check = check_system_chrome_available(4, 3, std::move(probe));
            channel = co_await check;
        }
        if (channel) {
            debug_log(QStringLiteral("Chrome check success: %1").arg(*channel));
            if (window && chosen.isEmpty()) {
                window->set_chrome_channel_or_path(*channel);
            }
        } else {
            debug_log(QStringLiteral("Chrome check failed (no system Chrome found)."));
        }
        if (window) {
            window->show_browser_check_result(channel, detail);
        }
    } catch (const std::exception& error) {
        debug_log(QStringLiteral("Background chrome check error: %1").arg(error_text(error)));
    }
}

// The first task on the loop: creates and shows the window and starts the availability check.
// `application` stands for the loop as well: Qt's event loop is the one loop, and our tasks
// run on it.
// --check-pages: the page check with what the window loaded (the saved user name, password and
// preferences), its table on the console, and the loop ended with the outcome as exit status.
async::Task<void> console_page_check(QPointer<ui::MainWindow> window) {
    // The saved password comes from the credential store without blocking the window.
    while (window && window->password_read_pending()) {
        co_await async::sleep_ms(20);
    }
    if (!window) {
        co_return;
    }
    const ui::PageCheckRequest request = window->page_check_request();
    if (!request.refusal.isEmpty()) {
        utils::console_line(request.refusal);
        QCoreApplication::exit(1);
        co_return;
    }
    debug_log(QStringLiteral("Checking the marketplace's pages..."));
    const browser::PageCheckReport report =
        co_await browser::run_page_check(request.username, request.password, request.settings);
    for (const QString& line :
         browser::page_check_table(report).trimmed().split(QLatin1Char('\n'))) {
        utils::console_line(line);
    }
    QCoreApplication::exit(report.all_found() ? 0 : 1);
}

async::Task<void> async_main_logic(QApplication* application, Session* session,
                                   QString profile_name) {
    Q_UNUSED(application);
    QString step = QStringLiteral("logging the start of initialization");
    try {
        debug_log(QStringLiteral("Profile: %1. Initializing MainWindow...")
                      .arg(profile_display_name(profile_name)));
        step = QStringLiteral("creating the main window");
        session->window = session->environment.make_window(
            QString::fromLatin1(DEFAULT_BROWSER_CHANNEL), profile_name);
        if (session->interrupted) {
            co_return;  // it came while the window was being made: the loop is ending
        }

        if (session->check_pages) {
            step = QStringLiteral("checking the pages");
            co_await console_page_check(session->window.get());
            co_return;
        }

        step = QStringLiteral("scheduling the show step");
        QPointer<ui::MainWindow> window = session->window.get();
        QTimer::singleShot(0, window.data(), [session, window] {
            if (session->interrupted) {
                return;
            }
            try {
                debug_log(QStringLiteral("Showing MainWindow..."));
                window->show();
                window->raise();
                window->activateWindow();
            } catch (const std::exception& error) {
                session->fail(error, QStringLiteral("showing the main window"));
            }
        });
        debug_log(QStringLiteral("MainWindow show signal sent."));

        step = QStringLiteral("starting the background Chrome check");
        session->check_token = async::CancellationToken::create();
        BrowserProbe probe = session->environment.probe_browser;
        std::shared_ptr<bool> running = session->check_running;
        session->check_task.emplace(
            async::spawn(session->check_token, [window, probe, running]() mutable {
                return run_background_check(window, std::move(probe), std::move(running), true);
            }));
        // Another browser program chosen: the check runs again on it (a check still under way
        // reads the choice when it gets to it).
        QObject::connect(
            window.data(), &ui::MainWindow::browser_path_changed, window.data(),
            [session, window, probe] {
                if (*session->check_running || session->interrupted) {
                    return;
                }
                std::shared_ptr<bool> again = session->check_running;
                session->check_task.emplace(
                    async::spawn(session->check_token, [window, probe, again]() mutable {
                        return run_background_check(window, probe, std::move(again), false);
                    }));
            });
        debug_log(
            QStringLiteral("Background chrome check task created. Entering main loop logic."));
    } catch (const std::exception& error) {
        session->fail(error, step);
    }
    co_return;
}

#ifdef _WIN32
// The command line as UTF-16, so profile names in any script survive.
QStringList native_arguments(int argc, char** argv) {
    QStringList arguments;
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide != nullptr) {
        for (int i = 0; i < count; ++i) {
            arguments << QString::fromWCharArray(wide[i]);
        }
        ::LocalFree(wide);
        return arguments;
    }
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    return arguments;
}
#else
QStringList native_arguments(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    return arguments;
}
#endif

}  // namespace

// ---- the start-up log ----------------------------------------------------------------------

QString debug_log_path() {
    try {
        return QDir(QString::fromStdString(platform::user_data_directory()))
            .filePath(QString::fromLatin1(DEBUG_LOG_NAME));
    } catch (const std::exception&) {
        return QString();
    }
}

void debug_log(const QString& message) {
    const QString line = QStringLiteral("[%1] %2").arg(
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), message);
    const QString path = debug_log_path();
    if (!path.isEmpty()) {
        // Unbuffered append: the whole line goes out in one write, so the lines of processes
        // that share the file never interleave. A failure leaves the console copy only.
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            file.write((line + QLatin1Char('\n')).toLocal8Bit());
        }
    }
    utils::console_line(line);
}

// ---- the command line ----------------------------------------------------------------------

CommandLine parse_command_line(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(APPLICATION_NAME));
    parser.addHelpOption();
    parser.addOption(QCommandLineOption(
        QString::fromLatin1(CHECK_PAGES_OPTION),
        QStringLiteral("Check the marketplace's pages for the elements the bot needs (signed in "
                       "with the profile's saved credentials, nothing submitted), print the "
                       "table and exit: status 1 when one is not found.")));
    parser.addOption(
        QCommandLineOption(QString::fromLatin1(PROFILE_OPTION),
                           QStringLiteral("Launch the bot directly with a specific profile name."),
                           QStringLiteral("PROFILE")));

    CommandLine result;
    const QString program = arguments.isEmpty() ? QString::fromLatin1(APPLICATION_NAME)
                                                : QFileInfo(arguments.constFirst()).fileName();
    if (!parser.parse(arguments)) {
        result.outcome = CommandLine::Outcome::UsageError;
        result.text = QStringLiteral("%1: %2\n").arg(program, parser.errorText());
        return result;
    }
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        result.outcome = CommandLine::Outcome::Help;
        // The parser names the program from the application object's arguments.
        if (QCoreApplication::instance() != nullptr) {
            result.text = parser.helpText();
        } else {
            QByteArray name = arguments.isEmpty() ? QByteArray(APPLICATION_NAME)
                                                  : arguments.constFirst().toLocal8Bit();
            int argc = 1;
            char* argv[] = {name.data(), nullptr};
            QCoreApplication core(argc, argv);
            result.text = parser.helpText();
        }
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.outcome = CommandLine::Outcome::UsageError;
        result.text = QStringLiteral("%1: Unexpected argument '%2'.\n")
                          .arg(program, parser.positionalArguments().constFirst());
        return result;
    }
    if (parser.isSet(QString::fromLatin1(PROFILE_OPTION))) {
        result.profile = parser.value(QString::fromLatin1(PROFILE_OPTION));
    }
    result.check_pages = parser.isSet(QString::fromLatin1(CHECK_PAGES_OPTION));
    return result;
}

// ---- environment -----------------------------------------------------------------------------

StartupEnvironment with_defaults(StartupEnvironment environment) {
    if (!environment.prompt) {
        environment.prompt = ui::show_message_box;
    }
    if (!environment.choose_profile) {
        environment.choose_profile = run_profile_dialog;
    }
    if (!environment.make_window) {
        environment.make_window = make_main_window;
    }
    if (!environment.probe_browser) {
        environment.probe_browser = probe_installed_browser;
    }
    return environment;
}

// ---- the steps -------------------------------------------------------------------------------

QString profile_display_name(const QString& profile) {
    return utils::profile_identifier(lock_name(profile));
}

ProfileChoice choose_profile(const std::optional<QString>& profile_option,
                             const QString& user_data_dir, const StartupEnvironment& environment) {
    debug_log(QStringLiteral("Handling profile selection..."));
    const QString profiles_path =
        QDir(user_data_dir).filePath(QString::fromLatin1(PROFILES_DIR_NAME));
    ProfileChoice choice;
    if (profile_option && !profile_option->isEmpty()) {
        const QString& name = *profile_option;
        if (!plain_folder_name(name) || !QFileInfo(QDir(profiles_path).filePath(name)).isDir()) {
            environment.prompt(
                nullptr, {QMessageBox::Critical, QStringLiteral("Profile Error"),
                          QStringLiteral("The specified profile '%1' does not exist.").arg(name)});
            choice.exit_status = 1;
            return choice;
        }
        // A folder made by hand may bear a name the profile rules refuse.
        if (const QString refusal = profile_manager::profile_name_refusal(name);
            !refusal.isEmpty()) {
            environment.prompt(nullptr,
                               {QMessageBox::Critical, QStringLiteral("Invalid Name"), refusal});
            choice.exit_status = 1;
            return choice;
        }
        choice.profile = name;
    } else if (!QFileInfo(profiles_path).isDir()) {
        // Single-user mode: the data directory is the profile directory.
    } else if (QDir(profiles_path)
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::NoSort)
                   .isEmpty()) {
        choice.profile = QString::fromLatin1(DEFAULT_PROFILE_NAME);
        QDir().mkpath(QDir(profiles_path).filePath(choice.profile));
    } else {
        const std::optional<QString> chosen = environment.choose_profile(user_data_dir);
        if (!chosen || chosen->isEmpty()) {
            debug_log(QStringLiteral("Profile manager closed by user."));
            return choice;
        }
        choice.profile = *chosen;
    }
    debug_log(QStringLiteral("Profile selected: %1").arg(profile_display_name(choice.profile)));
    choice.serve = true;
    return choice;
}

int run_application(QApplication& application, const CommandLine& command_line,
                    StartupEnvironment environment) {
    environment = with_defaults(std::move(environment));
#ifdef _WIN32
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
#endif
    QApplication::setApplicationName(QString::fromLatin1(APPLICATION_NAME));
    // The desktop entry's name ties the windows to the menu entry and its icon. Whether the icon
    // can be drawn goes to the console only: the start-up log's lines are a record of the start.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(ui::APPLICATION_ID));
    QApplication::setWindowIcon(ui::application_icon());
    utils::console_line(ui::application_icon_drawable()
                            ? QStringLiteral("Application icon: drawn from the program's own SVG.")
                            : QStringLiteral("Application icon: cannot be drawn (Qt's SVG icon "
                                             "engine is missing)."));

    // Interrupts count from here on, through every box, the profile dialog and the loop: before
    // the window exists one ends whatever loop runs (the dialog's then ends as if closed, and a
    // loop yet to come at its first turn), and the clean-up still releases what was taken.
    Session session;
    Session* session_pointer = &session;
    std::optional<ConsoleInterrupt> interrupt;
    interrupt.emplace([session_pointer] {
        debug_log(QStringLiteral("Loop interrupted."));
        session_pointer->interrupted = true;
        session_pointer->dismiss_boxes_from_now_on();
        // Ended like closing the window: the run is stopped, the profile's browsers are
        // cleared and the settings saved, and the close quits the loop.
        if (session_pointer->window) {
            session_pointer->window->close();
        } else {
            QCoreApplication::exit(0);
        }
    });

    QString user_data_dir;
    try {
        user_data_dir = QString::fromStdString(platform::user_data_directory());
    } catch (const std::exception& error) {
        // Nothing of the program can work without its data directory.
        const QString message = QStringLiteral("CRITICAL STARTUP ERROR: %1").arg(error_text(error));
        debug_log(message);
        environment.prompt(nullptr,
                           {QMessageBox::Critical, QStringLiteral("Startup Error"), message});
        return 1;
    }
    QDir().mkpath(user_data_dir);

    const ProfileChoice choice = choose_profile(command_line.profile, user_data_dir, environment);
    if (!choice.serve) {
        return choice.exit_status;
    }
    const QString& profile = choice.profile;
    const QString shown = profile_display_name(profile);

    const auto already_running = [&] {
        debug_log(QStringLiteral("LOCKED: Profile '%1' is already running.").arg(shown));
        environment.prompt(
            nullptr,
            {QMessageBox::Warning, QStringLiteral("Application Already Running"),
             QStringLiteral("An instance of profile '%1' is already running.").arg(shown)});
        return 0;
    };
    if (utils::is_profile_running(lock_name(profile))) {
        return already_running();
    }

    try {
        // A process started at the same instant may have passed the probe as well: the lock
        // itself decides which of the two serves the profile.
        if (!utils::start_instance_server(lock_name(profile))) {
            return already_running();
        }
    } catch (const utils::InstanceLockError& error) {
        // Without its lock the profile could be served twice: the start-up ends here.
        const QString message =
            QStringLiteral("Could not take the instance lock of profile '%1': %2")
                .arg(shown, error_text(error));
        debug_log(message);
        environment.prompt(nullptr,
                           {QMessageBox::Critical, QStringLiteral("Startup Error"), message});
        return 1;
    }
    debug_log(QStringLiteral("Instance server started."));
    // Another window's "Show window" (its request verified on the listening thread) brings this
    // window forward, on the window's own thread.
    utils::set_show_window_handler([&application, session_pointer](const QString&) {
        QMetaObject::invokeMethod(
            &application,
            [session_pointer] {
                ui::MainWindow* window = session_pointer->window.get();
                if (window == nullptr || session_pointer->interrupted) {
                    return;
                }
                debug_log(QStringLiteral("Bringing the window forward (Show window)."));
                window->show();
                window->setWindowState((window->windowState() & ~Qt::WindowMinimized) |
                                       Qt::WindowActive);
                window->raise();
                window->activateWindow();
            },
            Qt::QueuedConnection);
    });

    // Qt's event loop is the one loop: the window's events and every task run on it.
    session.environment = environment;
    session.profile = profile;
    session.check_pages = command_line.check_pages;
    QApplication* app_pointer = &application;
    QTimer::singleShot(0, &application, [app_pointer, session_pointer, profile] {
        session_pointer->main_task.emplace(
            async::spawn(nullptr, [app_pointer, session_pointer, profile] {
                return async_main_logic(app_pointer, session_pointer, profile);
            }));
    });
    debug_log(QStringLiteral("Starting event loop..."));
    const int status = application.exec();
    interrupt.reset();

    debug_log(QStringLiteral("Cleaning up..."));
    utils::set_show_window_handler({});
    utils::stop_instance_server(lock_name(profile));
    session.close();
    debug_log(QStringLiteral("--- Bot Terminated ---"));
    return status;
}

void skip_unused_gl_integration() {
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) {
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    }
}

void limit_malloc_arenas() {
#if defined(__GLIBC__)
    if (!qEnvironmentVariableIsSet("MALLOC_ARENA_MAX")) {
        mallopt(M_ARENA_MAX, 2);
    }
#endif
}

int run_main(int& argc, char** argv) {
    catch_console_interrupts();
    limit_malloc_arenas();
    // A start-up built on a browser-automation library first prepares its environment (where it
    // looks for its browsers, which driver it runs). The program drives the installed browser
    // with its own DevTools client, which has no driver and no download cache, so there is
    // nothing to prepare.
    debug_log(QStringLiteral("--- Bot Starting ---"));

    const CommandLine command_line = parse_command_line(native_arguments(argc, argv));
    if (command_line.outcome == CommandLine::Outcome::Help) {
        std::fputs(command_line.text.toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
        return 0;
    }
    if (command_line.outcome == CommandLine::Outcome::UsageError) {
        std::fputs(command_line.text.toLocal8Bit().constData(), stderr);
        return 1;
    }

    skip_unused_gl_integration();
    QApplication application(argc, argv);
    return run_application(application, command_line);
}

}  // namespace app
