// A console signal during a real run (the local marketplace, the installed Chromium): the run ends
// as closing the window ends it, so no browser of the profile is left and what the tutor typed
// is in settings.json.

#include <signal.h>

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QtTest>

#include <csignal>
#include <nlohmann/json.hpp>

#include "app/startup.h"
#include "browser/browser_profile.h"
#include "browser/testing/marketplace_override.h"
#include "common/processes.h"
#include "common/test_main.h"
#include "sandbox/scenario.h"
#include "sandbox/server.h"
#include "support/loop_steps.h"
#include "support/startup_fixture.h"
#include "ui/window_widgets.h"

namespace {

// A missing file gives JSON null and text that does not parse gives a discarded value, since the
// last argument turns parse exceptions off. Neither is an object, so the caller has to check
// is_object() before value(), which throws on other types.
nlohmann::json read_json(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return nullptr;
    }
    return nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
}

// Stands in for the start-up's browser probe and starts nothing, so the only browser processes of
// the profile come from the run itself.
async::Task<QString> installed_chrome(QString, int) {
    co_return QStringLiteral("test");
}

}  // namespace

class TestInterruptedRun : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void signal_ends_the_run_like_closing_the_window_data() {
        QTest::addColumn<int>("signal_number");
        QTest::newRow("Ctrl+C") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("closed terminal") << SIGHUP;
    }

    void signal_ends_the_run_like_closing_the_window() {
        QFETCH(int, signal_number);
        sandbox::Server server(sandbox::Scenario::from_file(QBB_DEMO_SCENARIO));
        server.start();
        browser::testing::MarketplaceOverride marketplace(QString::fromStdString(server.address()));

        app_test::StartupFixture fixture;
        app::StartupEnvironment env;
        env.prompt = fixture.prompt();
        env.probe_browser = installed_chrome;
        // Only observes the window: the unique_ptr made below goes to the caller of make_window,
        // so this pointer must not be used once run_application has returned.
        ui::MainWindow* window = nullptr;
        env.make_window = [&fixture, &window](const QString& channel, const QString& profile) {
            ui::WindowEnvironment window_env = fixture.window_environment();
            window_env.cleanup_browsers = nullptr;  // the real clean-up of the profile's browsers
            auto made = std::make_unique<ui::MainWindow>(channel, profile, window_env);
            window = made.get();
            return made;
        };
        // Browsers are found by this path in their command lines, so other browsers on the machine
        // do not count.
        const QString browser_profile = browser::browser_profile_dir(fixture.data_dir());
        // Shows that the second step was reached; without it a run that ended early for another
        // reason could still return 0.
        bool signalled = false;
        // The second condition reads the process table: every 20 ms is soon enough.
        const std::chrono::milliseconds every(20);
        // Both steps are registered first because run_application blocks until its loop ends; they
        // run from inside that loop.
        app_test::when(
            [&] { return window != nullptr && window->isVisible(); },
            [&] {
                ui::find_window_widgets(*window).username_edit->setText("demo-tutor");
                ui::find_window_widgets(*window).password_edit->setText("demo-pass");
                ui::find_window_widgets(*window).run_in_background_check->setChecked(true);
                window->on_start_clicked();
            },
            every);
        // The signal comes while the run's browser works on the marketplace, after an edit that
        // the start of the run did not save.
        app_test::when(
            [&] {
                // The page views are tested first, so the process table is not read until the
                // marketplace has been visited.
                return !server.record().page_views.empty() &&
                       !test_common::processes_mentioning(browser_profile).empty();
            },
            [&] {
                ui::find_window_widgets(*window).min_budget_spin->setValue(17.0);
                signalled = true;
                // raise() delivers to this process, so the run's own handling must be in place by
                // now; the default action of these signals would kill the test binary.
                std::raise(signal_number);
            },
            every);
        const app_test::HangGuard guard("the run", std::chrono::minutes(3));

        const int status = app::run_application(*qApp, app::CommandLine{}, env);

        QVERIFY(signalled);
        QCOMPARE(status, 0);
        // Polled for up to 15 s, as a process being ended can stay in the table for a moment.
        QTRY_COMPARE_WITH_TIMEOUT(test_common::processes_mentioning(browser_profile).size(),
                                  std::size_t(0), 15000);
        const nlohmann::json settings = read_json(fixture.data_dir() + "/settings.json");
        QVERIFY2(settings.is_object(), "settings.json was not written");
        // The fallbacks, an empty string and 0.0, differ from the expected values, so a missing
        // key fails too.
        QCOMPARE(settings.value("username", std::string()), std::string("demo-tutor"));
        QCOMPARE(settings.value("min_budget", 0.0), 17.0);
        const QStringList log = fixture.log_messages();
        QCOMPARE(log.mid(log.size() - 3),
                 QStringList({"Loop interrupted.", "Cleaning up...", "--- Bot Terminated ---"}));
    }
};

QBB_TEST_ENTRY_MAIN(interrupted_run_main, argc, argv) {
    QApplication application(argc, argv);
    TestInterruptedRun test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_interrupted_run.moc"
