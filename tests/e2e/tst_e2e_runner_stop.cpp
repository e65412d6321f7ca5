// Whole runs of the runner that end early, in the browser the engine starts itself: Stop at
// several moments leaves no browser process behind, and a browser that cannot be had.
#include <QtTest>

#include "common/test_main.h"

#include "browser/browser_profile.h"
#include "runner_fixture.h"

using namespace e2e;

class TestE2eRunnerStop : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void cleanupTestCase() { fixture_.reset(); }
    void stop_leaves_no_browser_behind_data();
    void stop_leaves_no_browser_behind();
    void browser_that_cannot_be_had_data();
    void browser_that_cannot_be_had();
    void password_appears_in_nothing_the_runs_write();

  private:
    std::unique_ptr<RunnerFixture> fixture_;
};

void TestE2eRunnerStop::initTestCase() {
    fixture_ = std::make_unique<RunnerFixture>();
    const QString problem = fixture_->set_up(true);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestE2eRunnerStop::cleanup() {
    QVERIFY(fixture_->stop_runs_except());
}

void TestE2eRunnerStop::stop_leaves_no_browser_behind_data() {
    QTest::addColumn<bool>("signed_in");
    QTest::addColumn<QString>("after_message");  // empty: once the browser process runs
    QTest::addColumn<int>("delay_ms");
    QTest::addColumn<QString>("last_before_stop");  // what the run reported last before it
    // Between the browser's start and the DevTools connection.
    QTest::newRow("launch") << false << QString() << 0 << LAUNCHING;
    // While the sign-in form is being typed into.
    const QString logging_in = QStringLiteral("Logging in (attempt 1/3)...");
    QTest::newRow("login") << false << logging_in << 1500 << logging_in;
    QTest::newRow("pause") << true << CYCLE_COMPLETE << 0 << CYCLE_COMPLETE;
}

void TestE2eRunnerStop::stop_leaves_no_browser_behind() {
    QFETCH(bool, signed_in);
    QFETCH(QString, after_message);
    QFETCH(int, delay_ms);
    QFETCH(QString, last_before_stop);
    RunnerFixture& f = *fixture_;
    const QString profile =
        signed_in ? f.signed_in_profile()
                  : f.env().new_profile_dir(QString::fromLatin1(QTest::currentDataTag()));
    const QString user_data = browser::browser_profile_dir(profile);
    EngineRun& run = f.new_run(RUNNER_USERNAME, RUNNER_PASSWORD, profile);
    if (!after_message.isEmpty()) {
        run.stop_after_message(after_message, delay_ms);
    }
    run.start();
    if (after_message.isEmpty()) {
        // Latched: the wrapper script that execs the browser matches too, and for a moment
        // during the exec the process table shows neither; QTRY looks at its condition twice.
        std::optional<platform::Pid> browser;
        const auto browser_seen = [&] {
            if (!browser) {
                browser = browser_main_process(user_data);
            }
            return browser.has_value();
        };
        QTRY_VERIFY_WITH_TIMEOUT(browser_seen(), 30000);
        run.stop();
    }
    QTRY_VERIFY2_WITH_TIMEOUT(run.finished(), qPrintable(f.transcript(run)), 60000);
    QVERIFY(run.outcome().cancelled);
    const QStringList messages = run.messages();
    QVERIFY2(messages.size() >= 3, qPrintable(f.transcript(run)));
    QVERIFY2(messages.at(messages.size() - 3).startsWith(last_before_stop),
             qPrintable(f.transcript(run)));
    QCOMPARE(messages.at(messages.size() - 2), CANCELLED);
    QCOMPARE(messages.last(), CLOSING);
    QCOMPARE(run.count(NEXT_SESSION), 0);
    QTRY_COMPARE_WITH_TIMEOUT(alive_mentioning(user_data), 0, 5000);
}

void TestE2eRunnerStop::browser_that_cannot_be_had_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("error_start");
    QTest::addColumn<bool>("whole");  // error_start is the whole line
    const QDir root(fixture_->env().path());
    // The browser starts and dies within its first second: no browser can be had, the run ends.
    const QString crashing = root.filePath(QStringLiteral("crashing-browser"));
    QFile script(crashing);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho 'profile is damaged' >&2\nexit 3\n");
    script.close();
    QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QTest::newRow("dies at start")
        << crashing
        << QStringLiteral("Error: Chrome failed to start. See chrome_debug.log for details.")
        << true;
    // The system cannot start it at all: no retry would find it, the run ends at once.
    const QString missing = root.filePath(QStringLiteral("no-browser"));
    QTest::newRow("cannot be started")
        << missing << QStringLiteral("Error: No browser found at '%1': Cannot start '").arg(missing)
        << false;
}

void TestE2eRunnerStop::browser_that_cannot_be_had() {
    QFETCH(QString, executable);
    QFETCH(QString, error_start);
    QFETCH(bool, whole);
    RunnerFixture& f = *fixture_;
    EngineRun& run =
        f.new_run(RUNNER_USERNAME, RUNNER_PASSWORD,
                  f.env().new_profile_dir(QString::fromLatin1(QTest::currentDataTag())));
    run.settings()[browser::settings::KEY_CHROME_CHANNEL_OR_PATH] = executable.toStdString();
    run.start();
    QTRY_VERIFY2_WITH_TIMEOUT(run.finished(), qPrintable(f.transcript(run)), 30000);
    QCOMPARE(run.outcome().kind, QStringLiteral("BrowserLaunchError"));
    const QStringList messages = run.messages();
    QCOMPARE(messages.size(), 3);
    QCOMPARE(messages.at(0), LAUNCHING);
    QVERIFY2(messages.at(1).startsWith(error_start), qPrintable(f.transcript(run)));
    if (whole) {
        QCOMPARE(messages.at(1), error_start);
    }
    QCOMPARE(messages.at(2), CLOSING);
}

void TestE2eRunnerStop::password_appears_in_nothing_the_runs_write() {
    const QStringList leaks = fixture_->password_leaks(
        {RUNNER_PASSWORD}, "PASS   : TestE2eRunnerStop::initTestCase()",
        fixture_->signed_in_profile(), QStringLiteral("First listed question"));
    QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join('\n')));
}

QBB_TEST_GUILESS_MAIN(TestE2eRunnerStop)
#include "tst_e2e_runner_stop.moc"
