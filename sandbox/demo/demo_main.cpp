// The demo: the control window and the bidding engine against the local sandbox marketplace, in
// a real browser, with no account and no network. The window is filled in with the demo account
// and preferences and started by itself; --console runs the engine alone and prints what the
// tutor would see in the activity log; --check-pages runs the page check on the local marketplace
// and prints its table (exit status 1 when a row is not found).
//
//   quillory-demo [--scenario FILE] [--duration SECONDS] [--pace FACTOR] [--hidden] [--console]
//                 [--screenshot FILE.png] [--check-pages] [--marketplace URL [--user NAME]]
//
// --marketplace signs in to a local marketplace that is already running (quillory-sandbox)
// instead of starting one inside the demo, so that several demos can share one, as several
// profiles share the real one; --user picks its account (the demo's password).

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <csignal>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/startup.h"
#include "async/cancellation.h"
#include "async/pacing.h"
#include "browser/bot_run.h"
#include "browser/errors.h"
#include "browser/page_check.h"
#include "browser/runner.h"
#include "browser/settings.h"
#include "browser/testing/marketplace_override.h"
#include "platform/process.h"
#include "platform/testing/credential_store_override.h"
#include "sandbox/scenario.h"
#include "sandbox/server.h"
#include "ui/main_window.h"
#include "ui/tabs/auto_message_tab.h"
#include "ui/tabs/results_tab.h"
#include "ui/tabs/sponsor_bids_tab.h"
#include "ui/window_widgets.h"

namespace {

std::atomic<bool> g_interrupted{false};

void on_signal(int) {
    g_interrupted = true;
}

void print(const QString& line) {
    std::cout << '[' << QTime::currentTime().toString("HH:mm:ss").toStdString() << "] "
              << line.toStdString() << std::endl;
}

QString g_username = QStringLiteral("demo-tutor");
const QString DEMO_PASSWORD = QStringLiteral("demo-pass");  // the sandbox's demo account
const QStringList DEMO_MESSAGES = {
    QStringLiteral("Hello! I can help with this question and deliver on time."),
    QStringLiteral("Hi, I have tutored this subject for years. Happy to help.")};

browser::SettingsRecord demo_settings(const QString& profile_dir, bool hidden) {
    using namespace browser::settings;
    browser::SettingsRecord record = browser::runner_default_settings();
    record[KEY_USER_DATA_PATH] = profile_dir.toStdString();
    record[KEY_HEADLESS_MODE] = hidden;
    record[KEY_CLEAR_PROCESSED_ON_START] = true;
    record[KEY_MIN_BUDGET] = 10.0;
    record[KEY_DOWNPAYMENT_PERCENTAGE] = 0.6;
    record[KEY_PAY_AFTER_PERCENTAGE] = 0.4;
    record[KEY_ENABLE_SPONSOR_BIDS] = true;
    record[KEY_ENABLE_AUTO_MESSAGING] = true;
    record[KEY_CUSTOM_MESSAGES] = nlohmann::ordered_json::array();
    for (const QString& message : DEMO_MESSAGES) {
        record[KEY_CUSTOM_MESSAGES].push_back(message.toStdString());
    }
    record[KEY_ENABLE_SUBJECT_FILTERING] = false;
    record[KEY_ENABLE_KEYWORD_FILTERING] = false;
    return record;
}

async::Task<void> run(QString username, QString password, browser::SettingsRecord settings,
                      int& exit_code) {
    browser::BotRun reports;
    QObject::connect(&reports, &browser::BotRun::statusMessage,
                     [](const QString& message) { print(message); });
    QObject::connect(&reports, &browser::BotRun::questionEvent,
                     [](const nlohmann::ordered_json& event) {
                         print(QStringLiteral("  question: %1 | %2 | %3 %4")
                                   .arg(QString::fromStdString(event.value("title", "")),
                                        QString::fromStdString(event.value("amount_str", "")),
                                        QString::fromStdString(event.value("status_text", "")),
                                        QString::fromStdString(event.value("reason", ""))));
                     });
    QObject::connect(
        &reports, &browser::BotRun::clientMessaged, [](const nlohmann::ordered_json& event) {
            print(QStringLiteral("  messaged client: %1")
                      .arg(QString::fromStdString(event.value("client_name", "(unknown)"))));
        });
    QObject::connect(&reports, &browser::BotRun::settingsWanted,
                     [&reports, settings] { reports.answer_settings(settings); });
    try {
        co_await browser::run_bot(username, password, 0, 0, reports.channel(), settings);
    } catch (const async::Cancelled&) {
        print(QStringLiteral("Demo stopped."));
    } catch (const std::exception& error) {
        print(QStringLiteral("The run ended: %1").arg(QString::fromUtf8(error.what())));
        exit_code = 1;
    }
    QCoreApplication::quit();
}

// The demo's own folder, fresh and private (made by mkdtemp, so 0700 and never an existing one):
// two demos never share one, and no other local user can prepare it. Removed at the end, once
// the browser that used it has gone: a browser still shutting down writes into it again.
class DemoFolder {
  public:
    DemoFolder()
        : dir_(QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                   .filePath(QStringLiteral("quillory-demo-XXXXXX"))) {
        if (!dir_.isValid()) {
            throw std::runtime_error("cannot create the demo's folder: " +
                                     dir_.errorString().toStdString());
        }
        dir_.setAutoRemove(false);
        print(QStringLiteral("Demo folder: %1").arg(dir_.path()));
    }
    ~DemoFolder() {
        // Bounded: a browser that cannot be ended leaves the folder, and the demo says so.
        QDeadlineTimer deadline(15000);
        while (!dir_.remove()) {
            if (deadline.hasExpired()) {
                print(QStringLiteral("The demo folder %1 could not be removed.").arg(dir_.path()));
                return;
            }
            end_processes_using(dir_.path());
            QThread::msleep(100);
        }
    }
    DemoFolder(const DemoFolder&) = delete;
    DemoFolder& operator=(const DemoFolder&) = delete;

    QString path() const { return dir_.path(); }

  private:
    // Every process of this user that names the folder is one of the demo's own browsers.
    static void end_processes_using(const QString& folder) {
        const std::string needle = folder.toStdString();
        try {
            for (const auto& process : platform::list_processes()) {
                if (!process.same_user || process.pid == platform::current_process_id()) {
                    continue;
                }
                for (const std::string& argument : process.arguments) {
                    if (argument.find(needle) != std::string::npos) {
                        platform::kill_process(process.pid);
                        break;
                    }
                }
            }
        } catch (const std::exception&) {
            // A process that ended meanwhile: the next attempt sees the list again.
        }
    }

    QTemporaryDir dir_;
};

async::Task<void> check(browser::SettingsRecord settings, int& exit_code) {
    browser::BotRun reports;
    QObject::connect(&reports, &browser::BotRun::statusMessage,
                     [](const QString& message) { print(message); });
    try {
        const browser::PageCheckReport report = co_await browser::run_page_check(
            g_username, DEMO_PASSWORD, settings, reports.channel());
        std::cout << browser::page_check_table(report).toStdString() << std::flush;
        exit_code = report.all_found() ? 0 : 1;
    } catch (const async::Cancelled&) {
        print(QStringLiteral("Check stopped."));
        exit_code = 1;
    }
    QCoreApplication::quit();
}

// The engine alone, printing what it reports, until `duration` seconds pass or Ctrl+C; or, with
// `check_pages`, the page check alone on a fresh profile that signs in.
int run_console(QCoreApplication& app, double duration, bool hidden, bool check_pages) {
    const DemoFolder folder;
    const QString profile_dir = folder.path();

    auto token = async::CancellationToken::create();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (g_interrupted) {
            token->cancel();
        }
    });
    watch.start(100);
    if (duration > 0) {
        QTimer::singleShot(int(duration * 1000), [&] { token->cancel(); });
    }

    int exit_code = 0;
    auto task = async::spawn(token, [&] {
        const browser::SettingsRecord settings = demo_settings(profile_dir, hidden);
        return check_pages ? check(settings, exit_code)
                           : run(g_username, DEMO_PASSWORD, settings, exit_code);
    });
    app.exec();

    return exit_code;
}

// The tutor's part, played by the demo: the preferences typed into the window, then Start.
void fill_in(ui::MainWindow& window, bool hidden) {
    ui::find_window_widgets(window).username_edit->setText(g_username);
    ui::find_window_widgets(window).password_edit->setText(DEMO_PASSWORD);
    ui::find_window_widgets(window).min_deadline_combo->setCurrentText(
        QString::fromLatin1(ui::ANY_DEADLINE));
    ui::find_window_widgets(window).min_budget_spin->setValue(10.0);
    ui::find_window_widgets(window).ignore_min_budget_check->setChecked(false);
    ui::find_window_widgets(window).downpayment_percentage_spin->setValue(60);
    ui::find_window_widgets(window).run_in_background_check->setChecked(hidden);
    ui::find_window_widgets(window).sponsor_bids_tab->enable_sponsor_bids_check->setChecked(true);
    ui::find_window_widgets(window).auto_message_tab->set_custom_messages(DEMO_MESSAGES);
    ui::find_window_widgets(window).auto_message_tab->enable_auto_messaging_check->setChecked(true);
}

// Runs the control window until it is closed: Start a moment after it shows, and after
// `duration` seconds (or Ctrl+C) Stop and, once the run has ended, close.
// `screenshot`: when not empty, the Results tab is shown and the window saved there as PNG just
// before the demo stops it.
int run_window(QApplication& app, double duration, bool hidden, const QString& screenshot) {
    // The demo's data directory and credentials stay out of the tutor's own.
    const DemoFolder folder;
    const QString data_home = folder.path();
    qputenv("XDG_DATA_HOME", data_home.toUtf8());
    platform::MemoryCredentialStore store;
    platform::testing::CredentialStoreOverride use_store(store);

    ui::WindowEnvironment environment;
    environment.start_update_check = false;  // the demo needs no network
    ui::MainWindow window(QStringLiteral("chrome"), QString(), environment);
    fill_in(window, hidden);
    window.show();
    QTimer::singleShot(1500, &window, [&window] { window.on_start_clicked(); });

    bool stopping = false;
    const auto stop_and_close = [&] {
        if (stopping) {
            return;
        }
        stopping = true;
        if (!screenshot.isEmpty()) {
            ui::find_window_widgets(window).tab_widget->setCurrentWidget(
                ui::find_window_widgets(window).results_tab);
            ui::find_window_widgets(window).results_tab->refresh();
            if (!window.grab().save(screenshot)) {
                std::cerr << "quillory-demo: could not save " << screenshot.toStdString() << "\n";
            }
        }
        window.on_stop_clicked();
        auto* closer = new QTimer(&window);
        QObject::connect(closer, &QTimer::timeout, &window, [&window, closer] {
            if (!window.bot_task_active()) {
                closer->stop();
                window.close();
            }
        });
        closer->start(200);
    };
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (g_interrupted) {
            stop_and_close();
        }
    });
    watch.start(100);
    if (duration > 0) {
        QTimer::singleShot(int(duration * 1000), &window, stop_and_close);
    }
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    // The console mode needs no display; decide before the application object exists.
    bool console = false;
    for (int i = 1; i < argc; ++i) {
        console = console || std::string(argv[i]) == "--console" ||
                  std::string(argv[i]) == "--check-pages";
    }
    // The program's own memory and start-up settings, so the demo's figures are the program's.
    app::limit_malloc_arenas();
    std::unique_ptr<QCoreApplication> app_holder;
    if (console) {
        app_holder = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        app::skip_unused_gl_integration();
        app_holder = std::make_unique<QApplication>(argc, argv);
    }
    QCoreApplication& app = *app_holder;
    QCoreApplication::setApplicationName(QStringLiteral("quillory-demo"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Watch the bidding engine bid on a local replica of the marketplace."));
    parser.addHelpOption();
    const QCommandLineOption scenario_option("scenario", "Scenario file of the local marketplace.",
                                             "file", QStringLiteral(QBB_DEMO_SCENARIO));
    const QCommandLineOption duration_option(
        "duration", "Stop after this many seconds (0: run until Ctrl+C).", "seconds", "0");
    const QCommandLineOption pace_option(
        "pace", "Multiply every pause of the engine by this factor.", "factor", "1");
    const QCommandLineOption hidden_option("hidden", "Keep the browser window off-screen.");
    const QCommandLineOption console_option(
        "console", "No control window: run the engine alone and print its messages.");
    const QCommandLineOption screenshot_option(
        "screenshot", "Save the window with its Results tab as PNG before the demo stops.", "file");
    const QCommandLineOption check_option(
        "check-pages",
        "No control window: check the local marketplace's pages for the engine's elements and "
        "print the table.");
    const QCommandLineOption marketplace_option(
        "marketplace",
        "Use the local marketplace already running at this address (http://127.0.0.1:PORT) "
        "instead of starting one.",
        "url");
    const QCommandLineOption user_option(
        "user", "The marketplace account to sign in with (the demo's password).", "name");
    parser.addOptions({scenario_option, duration_option, pace_option, hidden_option, console_option,
                       screenshot_option, check_option, marketplace_option, user_option});
    parser.process(app);

    bool number_ok = false;
    const double duration = parser.value(duration_option).toDouble(&number_ok);
    if (!number_ok || duration < 0) {
        std::cerr << "quillory-demo: --duration needs a number of seconds\n";
        return 1;
    }
    const double pace = parser.value(pace_option).toDouble(&number_ok);
    if (!number_ok || pace <= 0) {
        std::cerr << "quillory-demo: --pace needs a positive factor\n";
        return 1;
    }

    if (parser.isSet(user_option)) {
        g_username = parser.value(user_option);
        if (g_username.trimmed().isEmpty()) {
            std::cerr << "quillory-demo: --user needs an account name\n";
            return 1;
        }
    }
    std::optional<sandbox::Server> server;
    QString address;
    if (parser.isSet(marketplace_option)) {
        // Only a replica on this machine: the demo never signs in anywhere else.
        address = parser.value(marketplace_option);
        const QUrl url(address, QUrl::StrictMode);
        if (!url.isValid() || url.scheme() != QLatin1String("http") ||
            (url.host() != QLatin1String("127.0.0.1") &&
             url.host() != QLatin1String("localhost"))) {
            std::cerr << "quillory-demo: --marketplace needs http://127.0.0.1:PORT\n";
            return 1;
        }
    } else {
        try {
            server.emplace(
                sandbox::Scenario::from_file(parser.value(scenario_option).toStdString()));
            server->start();
        } catch (const std::exception& error) {
            std::cerr << "quillory-demo: " << error.what() << "\n";
            return 1;
        }
        address = QString::fromStdString(server->address());
    }
    print(QStringLiteral("Local marketplace on %1").arg(address));
    std::optional<browser::testing::MarketplaceOverride> marketplace;
    try {
        marketplace.emplace(address);
    } catch (const std::invalid_argument& error) {
        std::cerr << "quillory-demo: " << error.what() << "\n";
        return 1;
    }

    async::ScaledPacing scaled(pace);
    std::optional<async::PacingOverride> use_scaled;
    if (pace != 1.0) {
        use_scaled.emplace(scaled);
    }

    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    int exit_code = 0;
    try {
        if (console) {
            exit_code =
                run_console(app, duration, parser.isSet(hidden_option), parser.isSet(check_option));
        } else {
            exit_code = run_window(static_cast<QApplication&>(app), duration,
                                   parser.isSet(hidden_option), parser.value(screenshot_option));
        }
    } catch (const std::exception& error) {
        std::cerr << "quillory-demo: " << error.what() << "\n";
        if (server) {
            server->stop();
        }
        return 1;
    }
    if (!server) {
        return exit_code;  // the shared marketplace keeps its own record
    }

    const auto record = server->record();
    print(QStringLiteral("The local marketplace recorded %1 bids, %2 sponsorships and %3 messages.")
              .arg(record.bids.size())
              .arg(record.sponsorships.size())
              .arg(record.messages.size()));
    for (const auto& bid : record.bids) {
        print(QStringLiteral("  bid on question %1: pay now $%2, when done $%3")
                  .arg(QString::fromStdString(bid.question_id), QString::fromStdString(bid.pay_now),
                       QString::fromStdString(bid.pay_when_done)));
    }
    server->stop();
    return exit_code;
}
