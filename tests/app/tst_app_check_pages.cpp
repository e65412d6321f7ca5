// --check-pages through the start-up sequence, with the window's own loading of the profile and
// the installed Chromium against the local marketplace: the table on the console, the exit
// status 0 on plain pages and 1 with the bid form's pay-now field renamed; the window never shows
// and nothing is bid.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QtTest>

#include "app/startup.h"
#include "browser/testing/marketplace_override.h"
#include "common/test_main.h"
#include "sandbox/scenario.h"
#include "sandbox/server.h"
#include "support/loop_steps.h"
#include "support/startup_fixture.h"
#include "ui/window_widgets.h"
#include "utils/testing/console_capture.h"

namespace {

// Stands in for the launcher: it reports a version for whatever channel it is asked, so the
// start-up's browser check succeeds without starting a browser.
async::Task<QString> installed_chrome(QString, int) {
    co_return QStringLiteral("test");
}

// The console's table row of `key`, or an empty text.
QString row_of(const QStringList& lines, const QString& key) {
    // The space after the key keeps a longer key with the same beginning from matching. The first
    // matching line wins; with none, the empty text makes the caller's `contains` fail.
    for (const QString& line : lines) {
        if (line.startsWith(key + QLatin1Char(' '))) {
            return line;
        }
    }
    return {};
}

// Counts the times the window it watches is shown.
class ShowCounter : public QObject {
  public:
    int shows = 0;

  protected:
    // Sees the events of the objects it is installed on, and only counts: the base class returns
    // false, so the window still gets each event. A window shown, hidden and shown again counts
    // twice.
    bool eventFilter(QObject* watched, QEvent* event) override {
        shows += event->type() == QEvent::Show ? 1 : 0;
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

class TestCheckPages : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void table_on_the_console_and_exit_status_data() {
        QTest::addColumn<bool>("renamed");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("pay_now");
        QTest::newRow("plain pages") << false << 0 << "found";
        QTest::newRow("renamed pay-now field") << true << 1 << "not found";
    }

    // Runs the whole start-up against a fresh server and window for each row. The lambda below
    // holds references to `fixture` and `shows`, which is sound because `run_application` returns
    // within this scope.
    void table_on_the_console_and_exit_status() {
        QFETCH(bool, renamed);
        QFETCH(int, status);
        QFETCH(QString, pay_now);
        sandbox::Server server(sandbox::Scenario::from_file(QBB_DEMO_SCENARIO));
        if (renamed) {
            // Set before the server starts: the form then carries the second name where the
            // program looks for the first.
            server.set_renamed({{"teacher.forms.bid.payNow", "teacher.forms.bid.amountNow"}});
        }
        server.start();
        browser::testing::MarketplaceOverride marketplace(QString::fromStdString(server.address()));
        app_test::StartupFixture fixture;
        app::StartupEnvironment env;
        env.prompt = fixture.prompt();
        env.probe_browser = installed_chrome;
        ShowCounter shows;
        // The window is built here, so the test can fill in the login and attach the counter
        // before the start-up receives it. A show at any later moment is therefore counted.
        env.make_window = [&fixture, &shows](const QString& channel, const QString& profile) {
            ui::WindowEnvironment window_env = fixture.window_environment();
            window_env.cleanup_browsers = nullptr;
            auto made = std::make_unique<ui::MainWindow>(channel, profile, window_env);
            // What the tutor saved on the Login tab.
            ui::find_window_widgets(*made).username_edit->setText(QStringLiteral("demo-tutor"));
            ui::find_window_widgets(*made).password_edit->setText(QStringLiteral("demo-pass"));
            ui::find_window_widgets(*made).run_in_background_check->setChecked(true);
            made->installEventFilter(&shows);
            return made;
        };
        utils::testing::ConsoleCapture console;
        app::CommandLine command_line;
        // Set directly, so the parsing of the command line is not part of this test.
        command_line.check_pages = true;
        // Needs a name: a temporary would be destroyed at once and its timer with it. The timer
        // fires only while an event loop turns.
        const app_test::HangGuard guard("the check", std::chrono::minutes(3));
        QCOMPARE(app::run_application(*qApp, command_line, env), status);
        const QStringList lines = console.lines();
        const QString row = row_of(lines, QStringLiteral("bid_pay_now_input"));
        // Only spaces may stand between the key and the result, so the pattern for "found" does
        // not accept a row that says "not found".
        QVERIFY2(row.contains(QRegularExpression(QStringLiteral("^bid_pay_now_input +") + pay_now +
                                                 QStringLiteral(" +the bid form's pay-now field"))),
                 qPrintable(lines.join('\n')));
        QVERIFY(row_of(lines, QStringLiteral("bid_form")).contains(QStringLiteral(" found ")));
        // A third result beside "found" and "not found". It is expected in both rows, so it does
        // not by itself turn the exit status into 1.
        QVERIFY(row_of(lines, QStringLiteral("sponsor_button"))
                    .contains(QStringLiteral("not checked")));
        QCOMPARE(shows.shows, 0);
        // Asks the server's own record, which would show a bid even if the console said nothing of
        // it.
        QVERIFY(server.record().bids.empty());
    }
};

QBB_TEST_ENTRY_MAIN(check_pages_main, argc, argv) {
    // A QApplication rather than a QCoreApplication, because the start-up under test builds a real
    // window with widgets.
    QApplication application(argc, argv);
    TestCheckPages test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_check_pages.moc"
