// The rehearsal window with a scripted engine: what the engine is handed (the practice account,
// the tutor's preferences with the rehearsal's own folder), the marketplace address while it runs
// and after, and the starts it refuses.
#include <QtTest>

#include "common/test_main.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "async/pending.h"
#include "browser/marketplace.h"
#include "browser/runner.h"
#include "browser/settings.h"
#include "sandbox/scenario.h"
#include "support/window_fixture.h"
#include "ui/main_window.h"
#include "ui/rehearsal.h"
#include "ui/run_failures.h"
#include "ui/tabs/auto_message_tab.h"
#include "ui/window_widgets.h"

namespace {

// Typed into the main window's password field. The first test then requires the engine to receive
// the practice account's password, so this text must differ from the one in the practice scenario.
const QString TUTOR_PASSWORD = QStringLiteral("Tutor-Own-Secret-77");
// What browser::marketplace_base_url() must give whenever no rehearsal runs; it is compared after
// a stop and after a refused start.
const QString SHIPPED_ADDRESS = QStringLiteral("https://www.quillory.com");

// Reads the expected sign-in from the same JSON the window code supplies, so a changed practice
// scenario needs no edit here.
sandbox::Account practice_account() {
    const auto scenario = sandbox::Scenario::from_json(
        nlohmann::json::parse(ui::practice_scenario_json().toStdString()));
    // front() does no check of its own: the scenario must list at least one account.
    return scenario.accounts.front();
}

// An engine that reports its messages one at a time, each once the test lets it go on.
struct SteppedEngine {
    QStringList messages;
    // One gate for each message, matched by index. The test must size this before the run starts,
    // because stepped_run indexes it without a check.
    std::vector<async::Pending<>> gates;
    // How many messages have been reported so far. The test polls it to learn that the engine has
    // reached a given gate.
    int reported = 0;
};

// Both parameters are taken by value because the coroutine outlives the call that starts it: its
// frame must own the engine and the callback while it is suspended.
async::Task<void> stepped_run(std::shared_ptr<SteppedEngine> engine,
                              browser::StatusCallback status) {
    for (int i = 0; i < engine->messages.size(); ++i) {
        status.report(engine->messages[i]);
        // Raised after the report and before the wait, so a test that sees i + 1 knows message i
        // has been handed over and gate i is still to be passed.
        engine->reported = i + 1;
        co_await engine->gates[std::size_t(i)];
    }
}

}  // namespace

using ui_test::WindowFixture;

class TestRehearsal : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void engine_gets_the_practice_account_and_the_tutors_preferences();
    void refused_while_the_bot_runs_and_with_no_message();
    void engine_messages_as_steps_data();
    void engine_messages_as_steps();
    void progress_shows_from_the_first_moment();
};

void TestRehearsal::engine_gets_the_practice_account_and_the_tutors_preferences() {
    WindowFixture fixture;
    auto window = fixture.make_window(QStringLiteral("Work"));
    ui::find_window_widgets(*window).username_edit->setText(QStringLiteral("real-tutor"));
    ui::find_window_widgets(*window).password_edit->setText(TUTOR_PASSWORD);
    ui::find_window_widgets(*window).min_budget_spin->setValue(12.0);

    QTest::mouseClick(ui::find_window_widgets(*window).rehearse_button, Qt::LeftButton);
    QVERIFY(ui::find_window_widgets(*window).rehearsal_window);
    // The window stays in the main window's widgets; the reference is taken after the check above,
    // since dereferencing an empty pointer would crash the test instead of failing it.
    ui::RehearsalWindow& r = *ui::find_window_widgets(*window).rehearsal_window;
    QVERIFY(r.isVisible());
    QVERIFY(!r.active());  // opening the window does not start it
    QCOMPARE(fixture.runner->calls, 0);

    QTest::mouseClick(r.start_button, Qt::LeftButton);
    QVERIFY2(r.active(), qPrintable(r.status_label->text()));
    // The settings arrive through the event loop, so this waits for them; the reads of
    // initial_settings and latest_settings below rely on it.
    QTRY_VERIFY(fixture.runner->latest_settings.has_value());
    const sandbox::Account practice = practice_account();
    QCOMPARE(fixture.runner->username.toStdString(), practice.username);
    QCOMPARE(fixture.runner->password.toStdString(), practice.password);
    // Compares the prefix up to the colon because the port that follows is not fixed by the test.
    QVERIFY(browser::marketplace_base_url().startsWith(QLatin1String("http://127.0.0.1:")));
    QVERIFY(!ui::find_window_widgets(*window).start_button->isEnabled());

    namespace s = browser::settings;
    const browser::SettingsRecord initial = *fixture.runner->initial_settings;
    QCOMPARE(QString::fromStdString(initial.value(s::KEY_USER_DATA_PATH, "")), r.data_path());
    // Sharing the main window's folder would mix the practice run's files with the tutor's own.
    QVERIFY(r.data_path() != window->data_path());
    // Its browser profile will hold the practice sign-in: the folder stays the owner's alone.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // Masking with the group and other bits leaves nothing for a mode such as 0700, while 0750
    // would leave two group bits and fail.
    QCOMPARE(QFileInfo(r.data_path()).permissions() & others, QFile::Permissions());
    QCOMPARE(initial.value(s::KEY_MIN_BUDGET, 0.0), 12.0);
    // An edit in the main window reaches the running rehearsal at its next settings request.
    ui::find_window_widgets(*window).min_budget_spin->setValue(30.0);
    QTRY_COMPARE(fixture.runner->latest_settings->value(s::KEY_MIN_BUDGET, 0.0), 30.0);
    // The later settings must carry the rehearsal's folder again: a refresh that passed on the
    // main window's record unchanged would bring back the tutor's own path.
    QCOMPARE(
        QString::fromStdString(fixture.runner->latest_settings->value(s::KEY_USER_DATA_PATH, "")),
        r.data_path());

    QTest::mouseClick(r.stop_button, Qt::LeftButton);
    // Stopping takes effect through the event loop, so the address and the buttons are checked
    // once the run has ended.
    QTRY_VERIFY(!r.active());
    QVERIFY(fixture.runner->finished);
    QCOMPARE(browser::marketplace_base_url(), SHIPPED_ADDRESS);
    QVERIFY(ui::find_window_widgets(*window).start_button->isEnabled());
    QVERIFY(r.start_button->isEnabled());
    QVERIFY(fixture.prompts.empty());
}

// Covers two refusals in turn on the same window. The bot has to be stopped in between, or the
// first reason would still apply and hide the second.
void TestRehearsal::refused_while_the_bot_runs_and_with_no_message() {
    WindowFixture fixture;
    auto window = fixture.make_window(QStringLiteral("Work"));
    ui::find_window_widgets(*window).username_edit->setText(QStringLiteral("real-tutor"));
    ui::find_window_widgets(*window).password_edit->setText(TUTOR_PASSWORD);
    window->on_start_clicked();
    QVERIFY(window->bot_task_active());

    QTest::mouseClick(ui::find_window_widgets(*window).rehearse_button, Qt::LeftButton);
    ui::RehearsalWindow& r = *ui::find_window_widgets(*window).rehearsal_window;
    // Calls start() directly to get its result; opening the window is allowed while the bot runs,
    // starting is not.
    QVERIFY(!r.start());
    QVERIFY(!r.active());
    QCOMPARE(r.status_label->text(), QStringLiteral("Stop the bot before starting a rehearsal."));
    QCOMPARE(browser::marketplace_base_url(), SHIPPED_ADDRESS);
    QCOMPARE(fixture.runner->calls, 1);  // the bot's own run only

    window->on_stop_clicked();
    QTRY_VERIFY(!window->bot_task_active());
    ui::find_window_widgets(*window).auto_message_tab->enable_auto_messaging_check->setChecked(
        true);
    // Messaging is switched on with nothing to send, which is the combination that must be
    // refused.
    ui::find_window_widgets(*window).auto_message_tab->set_custom_messages({});
    QVERIFY(!r.start());
    QVERIFY(r.status_label->text().contains(QStringLiteral("message list is empty")));
    QCOMPARE(fixture.runner->calls, 1);
}

void TestRehearsal::engine_messages_as_steps_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("step");
    // The expected pause and offline texts are built from this time, so it must equal the one
    // engine_messages_as_steps passes in.
    const QTime at(14, 2, 0);
    QTest::newRow("browser start") << "Launching new browser session..."
                                   << "Starting the browser...";
    QTest::newRow("new session") << "SESSION: Starting a new, optimized browser instance..."
                                 << "Starting the browser...";
    QTest::newRow("sign-in attempt") << "Logging in (attempt 2/3)..."
                                     << "Signing in to the practice marketplace (attempt 2/3)...";
    QTest::newRow("signed in") << "Login successful!"
                               << "Signed in — looking at the open questions...";
    QTest::newRow("list") << "Navigating to homepage for latest questions..."
                          << "Looking at the open questions...";
    QTest::newRow("batch") << "Processing batch of 4 new questions from Homepage..."
                           << "Going through 4 new question(s)...";
    QTest::newRow("pause") << "Cycle complete. Waiting 45s (jitter applied)..."
                           << ui::next_check_status(at, 45);
    // The message names no delay, so the expected text takes it from the engine's own retry
    // constant.
    QTest::newRow("offline") << "OFFLINE: Attempt 1. Waiting for internet..."
                             << ui::offline_status(at, browser::OFFLINE_RETRY_SECONDS);
    // An empty step means the message gives no progress text; here there is no number of seconds
    // to work from.
    QTest::newRow("pause without a number") << "Cycle complete. Waiting soon" << QString();
    // The DEBUG prefix must win, although the rest of the line has the form of a sign-in message.
    QTest::newRow("developer line") << "DEBUG: Logging in (attempt 1/3)..." << QString();
    QTest::newRow("other") << "Loaded 0 previously processed question IDs." << QString();
}

void TestRehearsal::engine_messages_as_steps() {
    QFETCH(QString, message);
    QFETCH(QString, step);
    QCOMPARE(ui::rehearsal_progress(message, QTime(14, 2, 0)), step);
}

// The window says what the engine is doing from the moment Start is pressed, through the
// browser start and the sign-in, before any question has come; the steps go to the Log tab too.
void TestRehearsal::progress_shows_from_the_first_moment() {
    auto engine = std::make_shared<SteppedEngine>();
    engine->messages =
        QStringList{"Starting Quillory bidding bot...", "Launching new browser session...",
                    "Loaded 0 previously processed question IDs.", "Logging in (attempt 1/3)...",
                    "Login successful!"};
    engine->gates.resize(std::size_t(engine->messages.size()));
    // The lambda ignores the account, the numbers and the settings, and shares ownership of the
    // engine, so the test can open the gates while the run is suspended.
    ui::RehearsalWindow r({},
                          [engine](QString, QString, double, double, browser::StatusCallback status,
                                   std::optional<browser::SettingsRecord>) {
                              return stepped_run(engine, std::move(status));
                          });
    r.show();
    QVERIFY(QTest::qWaitForWindowExposed(&r));
    QVERIFY(r.progress_label->text().isEmpty());

    QTest::mouseClick(r.start_button, Qt::LeftButton);
    QVERIFY2(r.active(), qPrintable(r.status_label->text()));
    // Read without waiting: the first step must be there as soon as the click returns, not after
    // the engine's first message.
    QCOMPARE(r.progress_label->text(), QStringLiteral("Starting the browser..."));
    QVERIFY(r.progress_label->isVisible());

    // One entry for each engine message. "Loaded 0 previously processed question IDs." gives no
    // step, so the label must keep the previous text instead of going blank.
    const QStringList expected = {"Starting the browser...", "Starting the browser...",
                                  "Starting the browser...",
                                  "Signing in to the practice marketplace (attempt 1/3)...",
                                  "Signed in — looking at the open questions..."};
    for (int i = 0; i < expected.size(); ++i) {
        // Waiting for the count comes first: the first three label texts are equal, so the label
        // alone could not show that message i has arrived.
        QTRY_COMPARE(engine->reported, i + 1);
        QTRY_COMPARE(r.progress_label->text(), expected[i]);
        QCOMPARE(r.questions_table->rowCount(), 0);
        // Lets the engine go on to the next message; after the last gate the run returns, which
        // ends the rehearsal.
        engine->gates[std::size_t(i)].resolve();
    }
    QTRY_VERIFY(!r.active());
    QVERIFY(r.progress_label->text().isEmpty());
    // Each step once in the Log, with its time.
    const QString log = r.log_view->toPlainText();
    // The bracket closes the time stamp. Three messages left the label on this text, yet the log
    // must hold it once, so repeats of the current step are not logged.
    QCOMPARE(log.count(QStringLiteral("] Starting the browser...")), 1);
    QCOMPARE(log.count(QStringLiteral("] Signing in to the practice marketplace (attempt 1/3)...")),
             1);
    QVERIFY2(log.contains(QStringLiteral("] Signed in — looking at the open questions...")),
             qPrintable(log));
}

QBB_TEST_MAIN(TestRehearsal)
#include "tst_rehearsal.moc"
