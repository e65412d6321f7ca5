/*
 * Opens and closes real browser sessions, and puts small shell scripts in the browser's place to
 * provoke launch and connection failures. A case spawns a coroutine that writes its outcome into
 * local variables, while a QTRY macro turns the event loop until the outcome is there. The case
 * then checks the recorded error, the captured log and the processes still running, which it finds
 * by a profile path or port on their command lines. Cases that open a session themselves increment
 * the profile counter first, so that no two share a profile folder. The last case instead starts a
 * whole second program and kills it.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "common/test_main.h"

#include <chrono>
#include <optional>
#include <system_error>
#include <thread>

#include "async/cancellation.h"
#include "async/pacing.h"
#include "browser/browser_profile.h"
#include "browser/errors.h"
#include "browser/log.h"
#include "browser/session.h"
#include "browser/settings.h"
#include "browser/testing/log_capture.h"
#include "browser/testing/recording_status.h"
#include "common/listening_sockets.h"
#include "common/processes.h"
#include "platform/child_process.h"
#include "platform/process.h"

using namespace browser;

namespace {

// Outcome of one opening, read after finished turns true. On success session is set; after a stop
// cancelled is set; after a failure error and error_kind are filled.
struct Opened {
    bool finished = false;
    bool cancelled = false;
    SessionPtr session;
    QString error;
    QString error_kind;
};

// Settings, folder and callback come by value because the coroutine frame must own them across
// suspensions. The result comes by reference, so the caller's Opened has to outlive the task.
async::Task<void> open_into(Opened& out, SettingsRecord settings, QString profile_dir,
                            StatusCallback status) {
    try {
        out.session = co_await session_opener()(settings, profile_dir, status);
    } catch (const async::Cancelled&) {
        // This handler stands ahead of the general one, so a stop is recorded by the flag alone
        // and leaves error and error_kind empty.
        out.cancelled = true;
    } catch (const std::exception& error) {
        out.error = QString::fromUtf8(error.what());
        // The kind is kept beside the text, so a case can check the class of failure, such as
        // BrowserLaunchError, apart from its wording.
        out.error_kind = QString::fromLatin1(async::error_kind(error));
    }
    // Set last: the cases wait for this flag and then read the other fields.
    out.finished = true;
}

// The flag turns true after the close has run to its end. If the close throws, the flag stays
// false and the waiting case times out.
async::Task<void> close_into(bool& done, SessionPtr& session) {
    co_await close_browser_session(session, {});
    done = true;
}

// The script holds a sum and not its result, so reading 42 shows that the page really evaluated
// it. The number is stored as text, so an empty string means no answer yet.
async::Task<void> evaluate_into(QString& out, devtools::Page& page) {
    const auto value = co_await page.evaluate(QStringLiteral("6 * 7"));
    out = QString::number(value.get<int>());
}

// Puts a shell header before the body and returns the full path. An existing script of the same
// name is overwritten, which lets the rows of a data-driven case reuse one name.
QString write_script(const QString& dir, const QString& name, const QByteArray& body) {
    const QString path = QDir(dir).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n" + body);
    // Closing writes out the buffered text. It also has to come before the launch, since Linux can
    // refuse to execute a file that is still open for writing.
    file.close();
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// Returns true at the first look that finds no live process mentioning the needle. With wait_ms
// 3000 it looks up to 61 times, at 0, 50, and so on to 3000; with 0 it looks once. It sleeps on
// the calling thread, so the event loop stands still meanwhile.
bool none_alive(const QString& needle, int wait_ms) {
    for (int waited = 0; waited <= wait_ms; waited += 50) {
        bool alive = false;
        for (const auto& process : test_common::processes_mentioning(needle)) {
            // A listed process may have ended already, so each one is asked again. The |= keeps a
            // live process from being masked by a dead one later in the list.
            alive |= platform::is_process_alive(process.pid);
        }
        if (!alive) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The allowances for the browser stay whole for a real browser, which may start slowly on a
// loaded machine; the cases about the connection budget itself, whose browsers never answer,
// shorten its 2 s waits (clean-up, connection retries) to a twentieth.
class SessionPacing : public async::RealPacing {
  public:
    // With short_retries on, a wait of 2.0 s becomes 0.1 s and one of 20 s becomes 1 s, while 1.5
    // s stays as it is. With it off, the time is passed on unchanged.
    async::Task<void> allow(double seconds) override {
        const double kept = short_retries && seconds >= 2.0 ? seconds / 20 : seconds;
        co_await RealPacing::allow(kept);
    }
    // The pacing object is shared by the cases, so a case that sets this must clear it again;
    // ShortRetries does both.
    bool short_retries = false;
};

// Shortens the retries for the life of a case.
struct ShortRetries {
    explicit ShortRetries(SessionPacing& pacing) : pacing_(pacing) { pacing_.short_retries = true; }
    // A failed QVERIFY normally returns from the slot at once, so the reset sits in a destructor.
    // It sets false and does not restore an earlier value, so these guards must not be nested.
    ~ShortRetries() { pacing_.short_retries = false; }
    SessionPacing& pacing_;
};

}  // namespace

// Qt Test runs the private slots in the order of declaration on one object, and a slot ending in
// _data supplies the rows for the slot it is named after. The members therefore carry over from
// case to case.
class TestSession : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void opens_the_installed_browser_with_its_exact_command_line_data();
    void opens_the_installed_browser_with_its_exact_command_line();
    void pipe_failures_data();
    void pipe_failures();
    void kills_a_browser_left_on_the_profile();
    void browser_that_exits_at_once();
    void browser_without_debugging_endpoint();
    void stop_during_connection_attempts_kills_the_browser();
    void launch_failures_before_the_browser_runs_data();
    void launch_failures_before_the_browser_runs();
    void the_browser_dies_with_a_killed_program();

  private:
    SettingsRecord settings_for(const QString& channel, bool headless = true,
                                bool over_port = false) const;
    // Gives the same path until profile_seq_ changes, for example "profile 3" under the root. The
    // space in the name also shows whether the path reaches the browser as a single argument.
    QString profile_dir() const {
        return root_.filePath(QStringLiteral("profile %1").arg(profile_seq_));
    }

    // Removed with its contents when the object goes. Its path also serves as the search text for
    // leftover browsers at the end.
    QTemporaryDir root_;
    int profile_seq_ = 0;
    SessionPacing fast_;
    // Filled in initTestCase. It is declared after fast_, so it is destroyed before the pacing
    // object it was given.
    std::optional<async::PacingOverride> use_fast_;
};

void TestSession::initTestCase() {
    // The browser writes to HOME, XDG folders and TMPDIR: keep all of it inside the test's folder.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR"}) {
        const QString dir = root_.filePath(QString::fromLatin1(name));
        QDir().mkpath(dir);
        // Set in this process's own environment, which programs started later inherit by default.
        qputenv(name, dir.toUtf8());
    }
    set_logging_level(true);  // the connection attempts are logged at debug level
    // Held in a member and not in a local, so the override outlasts this slot and covers the cases
    // that follow.
    use_fast_.emplace(fast_);
}

void TestSession::cleanupTestCase() {
    // A last sweep over all cases: profiles and scripts lie under the root, so a browser left by
    // an earlier case would show the root's path on its command line.
    QVERIFY(none_alive(root_.path(), 3000));
}

// The channel may be a name such as chrome or a path to an executable.
SettingsRecord TestSession::settings_for(const QString& channel, bool headless,
                                         bool over_port) const {
    SettingsRecord settings = runner_default_settings();
    settings[settings::KEY_CHROME_CHANNEL_OR_PATH] = channel.toStdString();
    settings[settings::KEY_HEADLESS_MODE] = headless;
    if (over_port) {
        // Written only on request, so the other cases run with whatever the runner's defaults say
        // about the port.
        settings[settings::KEY_OPEN_DEBUGGING_PORT] = true;
    }
    return settings;
}

namespace {

// As user nobody, the way another local account would look for the tutor's browser: asks every
// TCP port listening in this network for the DevTools version, and tries to open the browser
// processes' descriptors 3 and 4 (the pipe). What was reached: the answering ports that belong to
// `browser_pids`, and "pipe of PID" for a descriptor opened.
QStringList reached_by_another_user(const std::vector<platform::Pid>& browser_pids) {
    QSet<int> listening;  // a port may stand in both tables
    for (const int port : test_common::listening_tcp_sockets()) {
        listening.insert(port);
    }
    QStringList ports;
    for (const int port : listening) {
        ports << QString::number(port);
    }
    QStringList pids;
    for (const platform::Pid pid : browser_pids) {
        pids << QString::number(pid);
    }
    // The placeholders take space-separated ports and process ids. Each attempt runs in its own
    // subshell, so a refused connection or descriptor does not end the loops, and the timeout cuts
    // off a port that accepts but never finishes. The closing true makes the exit code 0 even if
    // nothing was reached, so another code means the probe itself failed.
    const QString probe =
        QStringLiteral(
            "for p in %1; do "
            "  (exec 3<>/dev/tcp/127.0.0.1/$p && printf 'GET /json/version HTTP/1.1\\r\\n"
            "Host: 127.0.0.1\\r\\nConnection: close\\r\\n\\r\\n' >&3 "
            "   && timeout 3 cat <&3 | grep -q webSocketDebuggerUrl && echo $p) 2>/dev/null; "
            "done; "
            "for q in %2; do for d in 3 4; do "
            "  (exec 5</proc/$q/fd/$d && echo \"pipe of $q\") 2>/dev/null; "
            "done; done; true")
            .arg(ports.join(' '), pids.join(' '));
    QProcess nobody;
    // Switching the user needs root, which the caller checks first. Clearing the supplementary
    // groups keeps root's memberships from granting access. Bash is named explicitly because
    // /dev/tcp is a feature of that shell.
    nobody.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "--", "/bin/bash",
                             "-c", probe});
    // The failure is returned as an entry of the list, so the caller's comparison fails and prints
    // the reason.
    if (!nobody.waitForFinished(120000) || nobody.exitCode() != 0) {
        return {"the probe as nobody failed: " +
                QString::fromLocal8Bit(nobody.readAllStandardError())};
    }
    // The probe asks all listening ports, including those of unrelated programs, so the answers
    // are narrowed to ports held by the given processes.
    const QSet<int> ours = test_common::listening_tcp_ports(browser_pids);
    QStringList reached;
    for (const QString& line :
         QString::fromLatin1(nobody.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith("pipe of ") || ours.contains(line.toInt())) {
            reached << line;
        }
    }
    return reached;
}

}  // namespace

void TestSession::opens_the_installed_browser_with_its_exact_command_line_data() {
    QTest::addColumn<bool>("over_port");
    QTest::newRow("private pipe (default)") << false;
    QTest::newRow("debugging port (setting)") << true;
}

// Runs once per transport and follows a session through its whole life: launch, a script in the
// page, the command line, the listening ports and the close.
void TestSession::opens_the_installed_browser_with_its_exact_command_line() {
    QFETCH(bool, over_port);
    ++profile_seq_;
    const QString profile = profile_dir();
    testing::RecordingStatus status;
    testing::LogCapture log;
    Opened opened;
    auto task = async::spawn(nullptr, open_into(opened, settings_for("chrome", true, over_port),
                                                profile, status.callback()));
    QTRY_VERIFY_WITH_TIMEOUT(opened.finished, 60000);
    QVERIFY2(opened.session, qPrintable(opened.error));
    QCOMPARE(status.messages(), QStringList{"Launching new browser session..."});
    QVERIFY(log.contains("Launching browser in headless mode using: chrome"));
    // Exactly one of the two launch messages may appear, depending on the transport, so a silent
    // switch to the other one would fail here.
    QCOMPARE(log.contains("Starting independent Chrome instance over a private DevTools pipe..."),
             !over_port);
    QCOMPARE(log.contains("Starting independent Chrome instance on CDP port "), over_port);

    // The page works over our client.
    QString answer;
    auto eval = async::spawn(nullptr, evaluate_into(answer, opened.session->page()));
    QTRY_COMPARE_WITH_TIMEOUT(answer, QStringLiteral("42"), 10000);

    // The browser process runs with our arguments, in order, at the end of its command line
    // (the system's launcher may put flags of its own before them).
    const QString user_data = browser_profile_dir(profile);
    QStringList expected;
    std::optional<QStringList> seen;
    std::vector<platform::Pid> browser_pids;
    for (const auto& process : test_common::processes_mentioning("--user-data-dir=" + user_data)) {
        // All processes on the profile are collected, not just the main one, because the port
        // checks below must cover the helpers too.
        browser_pids.push_back(process.pid);
        QStringList arguments;
        for (const auto& argument : process.arguments) {
            arguments << QString::fromStdString(argument);
        }
        // Looks for the process that carries the launch flags, as helpers may also mention the
        // profile. A command line reported as one single string is passed over, since it cannot be
        // compared argument by argument.
        if (arguments.size() > 1 && arguments.contains("--no-first-run")) {
            seen = arguments;
        }
    }
    QVERIFY(seen.has_value());
    std::optional<quint16> port;
    if (over_port) {
        // The port is not known beforehand, so it is read back from the command line:
        // "--remote-debugging-port=9333" gives 9333. Without such an argument the result is 0.
        port = seen->filter("--remote-debugging-port=").value(0).section('=', 1).toUShort();
    }
    expected = browser_launch_arguments(port, user_data, true, platform::running_as_root());
    // Compares the tail only: with 20 arguments seen and 15 expected, the comparison starts at
    // index 5.
    QCOMPARE(seen->mid(seen->size() - expected.size()), expected);
    QVERIFY(QFileInfo(QDir(profile).filePath("chrome_debug.log")).isFile());

    // Over the pipe no process of the browser listens on any TCP port; over the port it does,
    // and any other local user reaches it there.
    const QSet<int> listening = test_common::listening_tcp_ports(browser_pids);
    if (over_port) {
        QVERIFY2(listening.contains(*port), qPrintable(seen->join(' ')));
    } else {
        QVERIFY2(listening.isEmpty(), qPrintable(QString::number(*listening.begin())));
    }
    // The probe has to change its user id, so it is skipped without root.
    if (platform::running_as_root()) {
        const QStringList found = reached_by_another_user(browser_pids);
        QCOMPARE(found, over_port ? QStringList{QString::number(*port)} : QStringList{});
    }

    bool closed = false;
    auto closing = async::spawn(nullptr, close_into(closed, opened.session));
    QTRY_VERIFY_WITH_TIMEOUT(closed, 10000);
    QVERIFY(log.contains("Killing independent Chrome process to release profile lock..."));
    QVERIFY(log.contains("Browser session closed."));
    QVERIFY(none_alive(user_data, 3000));
}

void TestSession::pipe_failures_data() {
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("error");  // empty: the session opens over the port
    QTest::addColumn<QString>("logged");
    // An old build that ignores --remote-debugging-pipe: silent on the pipe, fine on the port.
    QTest::newRow("no answer on the pipe: the port instead")
        << QByteArray(
               "case \" $* \" in *' --remote-debugging-pipe '*) "
               "while :; do sleep 1; done;; esac\nexec chromium \"$@\"\n")
        << QString()
        << "The browser gave no answer over its DevTools pipe within 20 s (it may not support "
           "--remote-debugging-pipe); connecting over a debugging port on 127.0.0.1 instead";
    // The browser lets go of the pipe (closes descriptors 3 and 4) but stays up.
    QTest::newRow("pipe closed") << QByteArray("exec 3<&- 4>&-\nwhile :; do sleep 1; done\n")
                                 << "Failed to connect to the browser over its DevTools pipe"
                                 << "Failed to connect to Chrome over its DevTools pipe: " +
                                        QString("Target page, context or browser has been closed");
}

// The error column picks the branch: empty expects a working session over the port, and a text
// expects a failure with exactly that message.
void TestSession::pipe_failures() {
    QFETCH(QByteArray, script);
    QFETCH(QString, error);
    QFETCH(QString, logged);
    ++profile_seq_;
    const QString profile = profile_dir();
    const QString executable = write_script(root_.path(), "pipe-browser", script);
    testing::LogCapture log;
    Opened opened;
    auto task = async::spawn(nullptr, open_into(opened, settings_for(executable), profile, {}));
    // Leaves room for the 20 s of silence on the pipe and a second launch after it.
    QTRY_VERIFY_WITH_TIMEOUT(opened.finished, 90000);
    QVERIFY2(log.contains(logged), qPrintable(log.records().join('\n')));
    if (error.isEmpty()) {
        QVERIFY2(opened.session, qPrintable(opened.error));
        QVERIFY(log.contains("Starting independent Chrome instance on CDP port "));
        // Counted and not merely searched for, so that giving up on the pipe is reported a single
        // time.
        QCOMPARE(log.records().filter("gave no answer over its DevTools pipe").size(), 1);
        QString answer;
        auto eval = async::spawn(nullptr, evaluate_into(answer, opened.session->page()));
        QTRY_COMPARE_WITH_TIMEOUT(answer, QStringLiteral("42"), 10000);
        bool closed = false;
        auto closing = async::spawn(nullptr, close_into(closed, opened.session));
        QTRY_VERIFY_WITH_TIMEOUT(closed, 10000);
    } else {
        QCOMPARE(opened.error_kind, QStringLiteral("BrowserLaunchError"));
        QCOMPARE(opened.error, error);
        // A pipe that was closed must end the launch, not lead to an attempt over a port.
        QVERIFY(!log.contains("CDP port"));
    }
    // Holds for both rows. In the first, the silent script started for the pipe must be gone as
    // well as the browser that replaced it.
    QVERIFY(none_alive(browser_profile_dir(profile), 3000));
}

void TestSession::kills_a_browser_left_on_the_profile() {
    ++profile_seq_;
    const QString profile = profile_dir();
    const QString user_data = browser_profile_dir(profile);
    QDir().mkpath(user_data);
    // A browser of an earlier run still holds the profile; a second one on it would exit at once.
    std::vector<std::string> arguments{"--user-data-dir=" + user_data.toStdString(),
                                       "--no-first-run", "--window-position=-32000,-32000"};
    // Chromium refuses to start as root while its sandbox is on.
    if (platform::running_as_root()) {
        arguments.push_back("--no-sandbox");
    }
    auto left_over = platform::ChildProcess::start("chromium", arguments,
                                                   root_.filePath("left_over.log").toStdString());
    // The lock is a symbolic link to a name that is no file.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(user_data + "/SingletonLock").isSymLink(), 15000);

    Opened opened;
    auto task = async::spawn(nullptr, open_into(opened, settings_for("chrome"), profile, {}));
    QTRY_VERIFY_WITH_TIMEOUT(opened.finished, 60000);
    QVERIFY2(opened.session, qPrintable(opened.error));
    // A working session is not enough: the earlier process must have ended, which shows that the
    // opener cleared the profile.
    QVERIFY(left_over.has_exited());

    bool closed = false;
    auto closing = async::spawn(nullptr, close_into(closed, opened.session));
    QTRY_VERIFY_WITH_TIMEOUT(closed, 10000);
}

// The script writes one line to its error output and exits with code 3. That line must turn up
// both in our log and in the profile's chrome_debug.log, while the error for the user only points
// to the file.
void TestSession::browser_that_exits_at_once() {
    ++profile_seq_;
    const QString profile = profile_dir();
    QDir().mkpath(profile);
    // The log keeps only the latest launch.
    QFile stale(QDir(profile).filePath("chrome_debug.log"));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("output of an earlier launch\n");
    stale.close();
    const QString executable =
        write_script(root_.path(), "crashing-browser", "echo 'profile is damaged' >&2\nexit 3\n");
    testing::LogCapture log;
    Opened opened;
    auto task = async::spawn(nullptr, open_into(opened, settings_for(executable), profile, {}));
    QTRY_VERIFY_WITH_TIMEOUT(opened.finished, 20000);
    QCOMPARE(opened.error_kind, QStringLiteral("BrowserLaunchError"));
    QCOMPARE(opened.error,
             QStringLiteral("Chrome failed to start. See chrome_debug.log for details."));
    QVERIFY(log.contains("Chrome crashed immediately on startup. Log content: profile is damaged"));
    QFile written(QDir(profile).filePath("chrome_debug.log"));
    QVERIFY(written.open(QIODevice::ReadOnly));
    // An exact match proves two things: the browser's error output reaches the file, and the line
    // written before the launch is gone.
    QCOMPARE(written.readAll(), QByteArray("profile is damaged\n"));
}

void TestSession::browser_without_debugging_endpoint() {
    ++profile_seq_;
    const QString profile = profile_dir();
    // Stays up but never opens its debugging port.
    const QString executable =
        write_script(root_.path(), "silent-browser", "while :; do sleep 1; done\n");
    // Created before the task, so it is destroyed after it and the shortened waits hold for the
    // whole opening.
    ShortRetries short_retries(fast_);
    testing::LogCapture log;
    Opened opened;
    auto task =
        async::spawn(nullptr, open_into(opened, settings_for(executable, true, true), profile, {}));
    QTRY_VERIFY_WITH_TIMEOUT(opened.finished, 60000);
    QCOMPARE(opened.error_kind, QStringLiteral("BrowserLaunchError"));
    QVERIFY2(opened.error.startsWith("Failed to connect to browser on port "),
             qPrintable(opened.error));
    // The port is the last word of the message: "on port 9333" gives "9333".
    const QString port = opened.error.section(' ', -1);
    QVERIFY(log.contains("CDP connection attempt 14 failed ("));
    // The fifteenth failure is the last and gets no line of its own; the summary checked next
    // reports it.
    QVERIFY(!log.contains("CDP connection attempt 15 failed"));
    QVERIFY(log.contains("Failed to connect to Chrome over CDP after 15 attempts: "));
    // Searches by port, since the script was started with that argument and keeps it on its
    // command line.
    QVERIFY(none_alive("--remote-debugging-port=" + port, 3000));
}

void TestSession::stop_during_connection_attempts_kills_the_browser() {
    ++profile_seq_;
    const QString profile = profile_dir();
    const QString executable =
        write_script(root_.path(), "slow-browser", "while :; do sleep 1; done\n");
    ShortRetries short_retries(fast_);
    testing::LogCapture log;
    auto token = async::CancellationToken::create();
    Opened opened;
    // Spawned with a token, unlike the other cases, so that the opening can be stopped from
    // outside.
    auto task = async::spawn(token, [&] {
        return open_into(opened, settings_for(executable, true, true), profile, {});
    });
    // The second failed attempt shows that the browser is up and the retries are under way, so the
    // stop falls in the middle of them.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("CDP connection attempt 2 failed"), 30000);
    // Without this check, the search for leftovers at the end could pass because no browser had
    // ever run.
    QVERIFY(!test_common::processes_mentioning(browser_profile_dir(profile)).empty());
    token->cancel();
    QTRY_VERIFY_WITH_TIMEOUT(opened.finished, 5000);
    // The stop must surface as a cancellation and not as a launch error.
    QVERIFY(opened.cancelled);
    QVERIFY(none_alive(browser_profile_dir(profile), 3000));
}

void TestSession::launch_failures_before_the_browser_runs_data() {
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message_start");
    QTest::newRow("no channel") << ""
                                << "BrowserLaunchError"
                                << "Browser channel or path was not provided to the bot runner.";
    // An executable the system cannot start ends the run like any other launch failure; the text
    // says which case it is, and keeps the system's own words.
    QTest::newRow("chosen path missing")
        << "/nonexistent/browser"
        << "BrowserLaunchError"
        << "No browser found at '/nonexistent/browser': Cannot start '/nonexistent/browser': No "
           "such file or directory";
    // The expected text ends after the name, because the case compares only the start of the
    // message.
    QTest::newRow("name not on the search path")
        << "qbb-no-such-browser"
        << "BrowserLaunchError"
        << "No Chrome, Edge or Chromium found: Cannot start 'qbb-no-such-browser'";
    // Created while the rows are built. It lies in the test's root folder, so it still exists when
    // the row runs.
    const QString not_runnable = root_.filePath(QStringLiteral("not-a-program"));
    QFile file(not_runnable);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Root is refused as well, since Linux requires at least one execute bit on a file even for
    // root.
    file.write("plain text, no execute bit\n");
    file.close();
    QTest::newRow("file that may not be run")
        << not_runnable << "BrowserLaunchError"
        << QStringLiteral("Cannot run the browser '%1': Cannot start '%1': Permission denied")
               .arg(not_runnable);
}

void TestSession::launch_failures_before_the_browser_runs() {
    QFETCH(QString, channel);
    QFETCH(QString, kind);
    QFETCH(QString, message_start);
    ++profile_seq_;
    Opened opened;
    auto task = async::spawn(nullptr, open_into(opened, settings_for(channel), profile_dir(), {}));
    QTRY_VERIFY_WITH_TIMEOUT(opened.finished, 20000);
    QCOMPARE(opened.error_kind, kind);
    QVERIFY2(opened.error.startsWith(message_start), qPrintable(opened.error));
}

// A second program runs the engine against the local marketplace (the demo, in console mode) and
// is killed with SIGKILL in the middle of a batch: its browser, and every process the browser
// started on that profile, must go with it.
void TestSession::the_browser_dies_with_a_killed_program() {
    const QString demo_root = root_.filePath(QStringLiteral("demo run"));
    const QString home = QDir(demo_root).filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The demo is expected to make its private folder under this directory; a check further down
    // confirms it before the path is used.
    environment.insert(QStringLiteral("TMPDIR"), demo_root);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home).filePath(".config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), QDir(home).filePath(".cache"));
    QProcess demo;
    demo.setProcessEnvironment(environment);
    demo.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray output;
    // Output is gathered while the event loop turns, so the wait below can search the text
    // received so far.
    connect(&demo, &QProcess::readyRead, this, [&] { output += demo.readAll(); });
    // Pauses shortened, the browser's start-up budget kept.
    demo.start(QStringLiteral(QBB_DEMO_BINARY),
               {QStringLiteral("--console"), QStringLiteral("--hidden"), QStringLiteral("--pace"),
                QStringLiteral("0.25")});
    QVERIFY2(demo.waitForStarted(10000), qPrintable(demo.errorString()));

    // In the middle of a run: signed in and bidding. The demo names its own private folder.
    QTRY_VERIFY2_WITH_TIMEOUT(output.contains("Processing batch of"), output.constData(), 180000);
    // The multiline option lets $ match at the end of any line, so the folder is found in the
    // middle of the output. The dot does not cross a line break, which keeps the capture to one
    // line.
    const QRegularExpressionMatch folder = QRegularExpression(QStringLiteral("Demo folder: (.+)$"),
                                                              QRegularExpression::MultilineOption)
                                               .match(QString::fromLocal8Bit(output));
    QVERIFY2(folder.hasMatch(), output.constData());
    const QString profile = browser_profile_dir(folder.captured(1).trimmed());
    // The slash keeps a sibling such as "demo run 2" from matching. The check matters because
    // processes that mention this path may be killed at the end.
    QVERIFY2(profile.startsWith(demo_root + QLatin1Char('/')), qPrintable(profile));
    QVERIFY2(!test_common::processes_mentioning(profile).empty(), "no browser on the profile");

    demo.kill();  // SIGKILL: no clean-up of its own runs
    QVERIFY(demo.waitForFinished(10000));
    // Confirms that the program died from the signal and had not already ended by itself.
    QCOMPARE(demo.exitStatus(), QProcess::CrashExit);

    QElapsedTimer since_kill;
    since_kill.start();
    // Generous for a loaded machine; a browser left behind stays for good.
    const bool gone = none_alive(profile, 30000);
    qInfo("Browser processes of the killed program gone after %lld ms", since_kill.elapsed());
    // Leftover processes are killed before the failing check returns from the slot. Otherwise they
    // would run on and make the final sweep fail too.
    if (!gone) {
        for (const auto& process : test_common::processes_mentioning(profile)) {
            platform::kill_process(process.pid);
        }
    }
    QVERIFY2(gone, "browser processes outlived the killed program");
}

QBB_TEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
