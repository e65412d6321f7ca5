// The background browser check: the order of candidates, attempts, waits and console lines with a
// scripted launcher and a recording pacing, and the real launcher against scripts that misbehave
// and against the installed Chromium.

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <stdexcept>
#include <vector>

#include "app/browser_check.h"
#include "async/errors.h"
#include "async/pacing.h"
#include "async/sleep.h"
#include "browser/browser_profile.h"
#include "common/private_network.h"
#include "common/processes.h"
#include "common/run_task.h"
#include "common/test_main.h"
#include "platform/process.h"
#include "utils/testing/console_capture.h"

using test_common::run_task;

namespace {

// What the scripted launcher answers, attempt by attempt: a version text starts the browser,
// "fail" does not. Attempts beyond the script fail.
struct ScriptedLauncher {
    // Answers for the channel "chrome". The `edge` list serves whatever other channel name is
    // asked for, which in these tests is "msedge".
    QStringList chrome;
    QStringList edge;
    // Channels in the order they were launched. The list is compared with the expected order and
    // also counts the attempts made so far on each channel.
    QStringList calls;
    QList<int> timeouts;

    // The returned callable keeps a pointer to this launcher, so the launcher must outlive the
    // check that uses it. The lambda is a plain function, not a coroutine: it records the call at
    // once and hands the answering to `answer_later`.
    app::BrowserProbe probe() {
        return [this](QString channel, int timeout_ms) -> async::Task<QString> {
            calls << channel;
            timeouts << timeout_ms;
            const QStringList& script = channel == QLatin1String("chrome") ? chrome : edge;
            // This call is already in `calls`, hence the minus 1. With the script {"fail", "fail",
            // "156.0.8078.149"} the third chrome call counts 3, takes index 2 and gets the
            // version. A fourth would find index 3 outside the script and fail.
            const int attempt = calls.count(channel) - 1;
            const QString answer = attempt < script.size() ? script.at(attempt) : "fail";
            return answer_later(channel, answer);
        };
    }

    // Static, with its texts taken by value: the coroutine's frame owns copies of them and needs
    // neither the launcher nor the lambda's locals once it is suspended.
    static async::Task<QString> answer_later(QString channel, QString answer) {
        co_await async::yield_now();
        if (answer == QLatin1String("fail")) {
            // This text comes back in the console lines: for "chrome" it gives the "no chrome
            // here" that the expected lines carry after "failed: ".
            throw std::runtime_error(QStringLiteral("no %1 here").arg(channel).toStdString());
        }
        co_return answer;
    }
};

// Writes a shell script that can be started in place of a browser and returns its full path. A
// write error ends the binary through qFatal, because a helper that returns a value cannot use
// QVERIFY.
QString write_script(const QString& dir, const QString& name, const QByteArray& body) {
    const QString path = QDir(dir).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\n" + body) < 0) {
        qFatal("cannot write the test's script");
    }
    // Closing flushes the buffered text, and Linux can refuse to execute a file that is still open
    // for writing.
    file.close();
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// What one real launch gave: either `version` is filled, or `error` and `kind` are. The launcher's
// exceptions become plain values here, so a test can compare them.
struct ProbeOutcome {
    QString version;
    QString error;
    QString kind;
};

ProbeOutcome run_probe(const QString& channel, int timeout_ms) {
    ProbeOutcome outcome;
    try {
        outcome.version = run_task(app::probe_installed_browser(channel, timeout_ms));
    } catch (const std::exception& error) {
        outcome.error = QString::fromUtf8(error.what());
        outcome.kind = QString::fromLatin1(async::error_kind(error));
    }
    return outcome;
}

// The bare name "chrome" is taken as the finder's answer when it found no executable; any other
// answer counts as an installed browser.
bool chromium_installed() {
    return browser::find_chrome_executable() != QLatin1String("chrome");
}

}  // namespace

class TestBrowserCheck : public QObject {
    Q_OBJECT

  public:
    explicit TestBrowserCheck(bool private_network) : private_network_(private_network) {}

  private Q_SLOTS:
    // Qt Test runs this once before the other tests. A missing namespace is only reported, since
    // the tests can run without one.
    void initTestCase() {
        if (!private_network_) {
            qInfo("No private network namespace: the real browser runs on the machine's network.");
        }
    }

    // `chrome` and `edge` are the launcher's scripts, `retries` and `delay` go to the check, and
    // the other columns are what must come out. An empty `result` stands for no channel; `delay`
    // and `sleeps` are in seconds.
    void candidates_attempts_and_waits_data() {
        QTest::addColumn<QStringList>("chrome");
        QTest::addColumn<QStringList>("edge");
        QTest::addColumn<int>("retries");
        QTest::addColumn<double>("delay");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QList<double>>("sleeps");
        QTest::addColumn<QStringList>("console");

        const QStringList chrome_fails_four = {
            "Checking for Google Chrome installation...",
            "Attempt 1 to launch Google Chrome failed: no chrome here",
            "Attempt 2 to launch Google Chrome failed: no chrome here",
            "Attempt 3 to launch Google Chrome failed: no chrome here",
            "Attempt 4 to launch Google Chrome failed: no chrome here",
            "Could not find or launch Google Chrome after 4 attempts.",
        };
        const QStringList four_chrome = {"chrome", "chrome", "chrome", "chrome"};

        // Eight attempts give six waits, not eight: a wait stands only between two attempts on the
        // same browser, three for each. There is none after a browser's last attempt, so the
        // change to Edge comes at once.
        QTest::newRow("neither can be started: 8 attempts, no channel")
            << QStringList() << QStringList() << 4 << 3.0 << QString()
            << four_chrome + QStringList{"msedge", "msedge", "msedge", "msedge"}
            << QList<double>{3, 3, 3, 3, 3, 3}
            << chrome_fails_four + QStringList{
                                       "Checking for Microsoft Edge installation...",
                                       "Attempt 1 to launch Microsoft Edge failed: no msedge here",
                                       "Attempt 2 to launch Microsoft Edge failed: no msedge here",
                                       "Attempt 3 to launch Microsoft Edge failed: no msedge here",
                                       "Attempt 4 to launch Microsoft Edge failed: no msedge here",
                                       "Could not find or launch Microsoft Edge after 4 attempts.",
                                   };
        QTest::newRow("chrome fails, edge works: msedge after 4 failed attempts")
            << QStringList() << QStringList{"120.0.2210.91"} << 4 << 3.0 << QString("msedge")
            << four_chrome + QStringList{"msedge"} << QList<double>{3, 3, 3}
            << chrome_fails_four + QStringList{
                                       "Checking for Microsoft Edge installation...",
                                       "Successfully launched Microsoft Edge: 120.0.2210.91",
                                   };
        // Edge is given a working answer on purpose: if the check went on to it after Chrome's
        // success, the extra call and console lines would show.
        QTest::newRow("chrome at once: edge never tried")
            << QStringList{"156.0.8078.149"} << QStringList{"120.0.2210.91"} << 4 << 3.0
            << QString("chrome") << QStringList{"chrome"} << QList<double>{}
            << QStringList{"Checking for Google Chrome installation...",
                           "Successfully launched Google Chrome: 156.0.8078.149"};
        QTest::newRow("chrome at the third attempt")
            << QStringList{"fail", "fail", "156.0.8078.149"} << QStringList() << 4 << 3.0
            << QString("chrome") << QStringList{"chrome", "chrome", "chrome"} << QList<double>{3, 3}
            << QStringList{"Checking for Google Chrome installation...",
                           "Attempt 1 to launch Google Chrome failed: no chrome here",
                           "Attempt 2 to launch Google Chrome failed: no chrome here",
                           "Successfully launched Google Chrome: 156.0.8078.149"};
        // Both numbers differ from the other rows, so a check that ignored its arguments would
        // fail here. Two attempts on each browser leave one wait each, hence two waits of 0.5.
        QTest::newRow("two retries half a second apart")
            << QStringList() << QStringList() << 2 << 0.5 << QString()
            << QStringList{"chrome", "chrome", "msedge", "msedge"} << QList<double>{0.5, 0.5}
            << QStringList{"Checking for Google Chrome installation...",
                           "Attempt 1 to launch Google Chrome failed: no chrome here",
                           "Attempt 2 to launch Google Chrome failed: no chrome here",
                           "Could not find or launch Google Chrome after 2 attempts.",
                           "Checking for Microsoft Edge installation...",
                           "Attempt 1 to launch Microsoft Edge failed: no msedge here",
                           "Attempt 2 to launch Microsoft Edge failed: no msedge here",
                           "Could not find or launch Microsoft Edge after 2 attempts."};
    }

    void candidates_attempts_and_waits() {
        QFETCH(QStringList, chrome);
        QFETCH(QStringList, edge);
        QFETCH(int, retries);
        QFETCH(double, delay);
        QFETCH(QString, result);
        QFETCH(QStringList, calls);
        QFETCH(QList<double>, sleeps);
        QFETCH(QStringList, console);

        // The pacing is declared before the override that refers to it, so it is destroyed after
        // it. Both stay in place until the check has finished, and the waits are read from the
        // pacing afterwards.
        async::FakePacing pacing;
        async::PacingOverride pacing_scope(pacing);
        utils::testing::ConsoleCapture capture;
        ScriptedLauncher launcher{chrome, edge, {}, {}};

        const std::optional<QString> channel =
            run_task(app::check_system_chrome_available(retries, delay, launcher.probe()));

        QCOMPARE(channel.value_or(QString()), result);
        // `value_or` turns "no channel" into an empty text, so the line above cannot tell it from
        // a channel with an empty name. This one can.
        QCOMPARE(channel.has_value(), !result.isEmpty());
        QCOMPARE(launcher.calls, calls);
        // Each attempt gets the same 10 s limit, whatever the retries and the delay. The launcher
        // notes one time-out per call, and the calls were compared above, so the loop cannot pass
        // for want of entries.
        for (const int timeout : launcher.timeouts) {
            QCOMPARE(timeout, 10000);
        }
        const std::vector<double> waited = pacing.sleeps();
        QCOMPARE(QList<double>(waited.begin(), waited.end()), sleeps);
        QCOMPARE(capture.lines(), console);
    }

    void launcher_failures_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<int>("timeout_ms");
        QTest::addColumn<QString>("error_pattern");
        QTest::addColumn<QString>("kind");

        // The pattern is open at the front but closed by "$": other text may come first, yet the
        // script's own complaint from standard error must end the message.
        QTest::newRow("exits at once with a complaint")
            << QByteArray("echo 'cannot open display' >&2\nexit 3\n") << 10000
            << QString("exited at once with status 3: cannot open display$") << "Exception";
        // `exec` replaces the shell by `sleep` under the same process id, so the number written to
        // "browser.pid" is that of the process still running when the 1.5 s limit strikes. Its 60
        // s are far longer than the limit.
        QTest::newRow("runs but never answers: the launch limit")
            << QByteArray("echo $$ > \"$0.pid\"\nexec sleep 60\n") << 1500
            << QString("^Timeout 1500ms exceeded\\.$") << "TimeoutError";
    }

    void launcher_failures() {
        QFETCH(QByteArray, script);
        QFETCH(int, timeout_ms);
        QFETCH(QString, error_pattern);
        QFETCH(QString, kind);
        QTemporaryDir dir;
        // The script's full path is passed where a channel name would stand, so the real launcher
        // starts the script.
        const QString path = write_script(dir.path(), "browser", script);

        const ProbeOutcome outcome = run_probe(path, timeout_ms);

        QVERIFY2(outcome.version.isEmpty(), qPrintable(outcome.version));
        QVERIFY2(QRegularExpression(error_pattern).match(outcome.error).hasMatch(),
                 qPrintable(outcome.error));
        QCOMPARE(outcome.kind, kind);
        // A browser that was started is ended again with the attempt.
        QFile pid_file(path + ".pid");
        // Only the row that runs into the limit writes this file; for the script that exits at
        // once the block is skipped.
        if (pid_file.open(QIODevice::ReadOnly)) {
            const platform::Pid pid = pid_file.readAll().trimmed().toLongLong();
            // An empty or garbled file converts to 0, which would name no process of ours, so it
            // must fail before the look-up.
            QVERIFY(pid > 0);
            QVERIFY(!platform::is_process_alive(pid));
        }
        QCOMPARE(test_common::processes_mentioning(dir.path()).size(), std::size_t(0));
    }

    // The error must name the path that was tried as well as the system's reason, so that a user
    // can tell which executable is missing.
    void launcher_without_executable() {
        const ProbeOutcome outcome = run_probe("/nonexistent/folder/msedge", 10000);
        QVERIFY(outcome.version.isEmpty());
        QVERIFY2(outcome.error.contains("/nonexistent/folder/msedge") &&
                     outcome.error.contains("No such file or directory"),
                 qPrintable(outcome.error));
    }

    // "chrome" resolves as the browser session resolves it: Chromium on this system.
    void installed_chromium_reports_its_version() {
        if (!chromium_installed()) {
            QSKIP("No Chrome or Chromium installed");
        }
        const QString throwaway_folders =
            QDir::tempPath() + "/" + QCoreApplication::applicationName() + "-";
        // Only the probe's own folder counts: one left by a run that was killed, or made by
        // another run of this test at the same time, says nothing about this probe.
        const auto throwaway_dirs = [] {
            return QDir(QDir::tempPath())
                .entryList({QCoreApplication::applicationName() + "-*"},
                           QDir::Dirs | QDir::NoDotAndDotDot);
        };
        // Must be taken before the probe starts: only names missing from this list are blamed on
        // it below.
        const QStringList before = throwaway_dirs();
        const ProbeOutcome outcome = run_probe("chrome", 10000);
        QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
        // At least two number groups joined by dots and nothing around them: "156.0.8078.149"
        // matches, while "156" or a text with the product's name in front does not.
        QVERIFY2(QRegularExpression("^\\d+(\\.\\d+)+$").match(outcome.version).hasMatch(),
                 qPrintable(outcome.version));
        // Its browser and its throw-away profile are gone.
        QTRY_COMPARE(test_common::processes_mentioning(throwaway_folders).size(), std::size_t(0));
        QStringList left;
        for (const QString& name : throwaway_dirs()) {
            if (!before.contains(name)) {
                left << name;
            }
        }
        QVERIFY2(left.isEmpty(), qPrintable(left.join(", ")));
    }

    void check_finds_installed_chromium_as_chrome() {
        if (!chromium_installed()) {
            QSKIP("No Chrome or Chromium installed");
        }
        async::FakePacing pacing;
        async::PacingOverride pacing_scope(pacing);
        utils::testing::ConsoleCapture capture;
        // Run with the default arguments, thus with the real launcher; only the pacing is
        // replaced.
        const std::optional<QString> channel = run_task(app::check_system_chrome_available());
        QCOMPARE(channel.value_or("none"), QString("chrome"));
        const QStringList lines = capture.lines();
        // `value()` gives an empty text for an index outside the list, so a missing line fails the
        // comparison instead of ending the binary.
        QCOMPARE(lines.value(0), QString("Checking for Google Chrome installation..."));
        QVERIFY2(QRegularExpression("^Successfully launched Google Chrome: \\d+(\\.\\d+)+$")
                     .match(lines.value(1))
                     .hasMatch(),
                 qPrintable(lines.join("\n")));
        // Two lines mean success at the first attempt: a failed one would have added its own
        // "Attempt 1" line.
        QCOMPARE(lines.size(), 2);
    }

  private:
    bool private_network_;
};

QBB_TEST_ENTRY_MAIN(browser_check_main, argc, argv) {
    // Before any thread exists.
    const bool private_network = app_test::enter_private_network();
    // Must exist before the tests run: the tasks need its event loop, and the throw-away folders
    // are looked up by its application name.
    QCoreApplication application(argc, argv);
    TestBrowserCheck test(private_network);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_browser_check.moc"
