// The real program as a child process, on the offscreen platform, with its data directory, home
// and temporary folder in a folder of the test's own. A modal box cannot be answered from outside
// on that platform: a run that ends in a box is observed up to the box through the start-up log,
// and the box and its exit status are tested through the library.

#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "common/private_network.h"
#include "common/processes.h"
#include "common/test_main.h"
#include "platform/local_port.h"
#include "platform/process.h"
#include "utils/instance_lock.h"

namespace {

class Sandbox {
  public:
    Sandbox() {
        QDir root(dir_.path());
        for (const char* sub : {"data", "home", "config", "cache", "tmp", "run"}) {
            root.mkpath(sub);
        }
        QFile::setPermissions(root.filePath("run"), QFileDevice::ReadOwner |
                                                        QFileDevice::WriteOwner |
                                                        QFileDevice::ExeOwner);
        QFile suppressions(root.filePath("lsan.supp"));
        if (!suppressions.open(QIODevice::WriteOnly) ||
            suppressions.write("leak:libqoffscreen.so\n") < 0) {
            qFatal("cannot write the sanitizer suppressions");
        }
        previous_data_home_ = qgetenv("XDG_DATA_HOME");
        // The test's own probes look at the same data directory as the program.
        qputenv("XDG_DATA_HOME", root.filePath("data").toUtf8());
    }
    ~Sandbox() { qputenv("XDG_DATA_HOME", previous_data_home_); }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    QString path(const QString& relative) const { return QDir(dir_.path()).filePath(relative); }
    QString data_dir() const { return path("data/QuilloryBiddingBot"); }
    QString log_path() const { return data_dir() + "/main_debug.log"; }
    QString lock_file(const QString& identifier) const {
        return data_dir() + "/locks/" + identifier + ".pid";
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", path("data"));
        env.insert("HOME", path("home"));
        env.insert("XDG_CONFIG_HOME", path("config"));
        env.insert("XDG_CACHE_HOME", path("cache"));
        env.insert("XDG_RUNTIME_DIR", path("run"));
        env.insert("TMPDIR", path("tmp"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        // No session bus: the credential store fails at once instead of reaching the user's.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path("run/no-bus"));
        env.insert("LSAN_OPTIONS", "suppressions=" + path("lsan.supp") + ":print_suppressions=0");
        return env;
    }

    void start(QProcess& process, const QStringList& arguments,
               const QString& program = QStringLiteral(BOT_EXECUTABLE)) const {
        process.setProcessEnvironment(environment());
        process.start(program, arguments);
    }

    QStringList log_messages() const {
        QFile file(log_path());
        QStringList messages;
        if (!file.open(QIODevice::ReadOnly)) {
            return messages;
        }
        static const QRegularExpression stamped(
            "^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] (.*)$");
        for (const QString& line :
             QString::fromLocal8Bit(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch match = stamped.match(line);
            messages << (match.hasMatch() ? match.captured(1) : "<unstamped: " + line + ">");
        }
        return messages;
    }

    QString lock_pid(const QString& identifier) const {
        QFile file(lock_file(identifier));
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
    }

  private:
    QTemporaryDir dir_;
    QByteArray previous_data_home_;
};

// Ends a child that is still up (one blocked in a box that nothing can answer).
void end(QProcess& process) {
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(10000);
    }
}

}  // namespace

class TestExecutable : public QObject {
    Q_OBJECT

  public:
    explicit TestExecutable(bool private_network) : private_network_(private_network) {}

  private Q_SLOTS:
    void initTestCase() {
        if (!private_network_) {
            qInfo("No private network namespace: the program runs on the machine's network.");
        }
    }

    void help_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("data_dir_exists");
        QTest::newRow("--help, data directory present") << "--help" << true;
        QTest::newRow("-h, very first start") << "-h" << false;
    }

    // Usage printed, exit 0, no window, no lock; the start-up log holds only its first line.
    void help() {
        QFETCH(QString, option);
        QFETCH(bool, data_dir_exists);
        Sandbox sandbox;
        if (data_dir_exists) {
            QDir().mkpath(sandbox.data_dir());
        }
        QProcess bot;
        sandbox.start(bot, {option});
        QVERIFY(bot.waitForFinished(60000));
        const QString out = QString::fromLocal8Bit(bot.readAllStandardOutput());
        QCOMPARE(bot.exitStatus(), QProcess::NormalExit);
        QCOMPARE(bot.exitCode(), 0);
        QVERIFY2(QRegularExpression("^\\[[0-9: -]{19}\\] --- Bot Starting ---\\nUsage: \\S+ "
                                    "\\[options\\]\\nQuillory Bidding Bot\\n")
                     .match(out)
                     .hasMatch(),
                 qPrintable(out));
        QVERIFY2(out.contains(QRegularExpression(
                     "  --profile <PROFILE>\\s+Launch the bot directly with a specific profile "
                     "name\\.\\n")),
                 qPrintable(out));
        QVERIFY(!QFileInfo::exists(sandbox.data_dir() + "/locks"));
        QVERIFY(!QFileInfo::exists(sandbox.data_dir() + "/profiles"));
        if (data_dir_exists) {
            QCOMPARE(sandbox.log_messages(), QStringList{"--- Bot Starting ---"});
        } else {
            // The help ends before the data directory is made.
            QVERIFY(!QFileInfo::exists(sandbox.data_dir()));
        }
    }

    void usage_error() {
        Sandbox sandbox;
        QDir().mkpath(sandbox.data_dir());
        QProcess bot;
        sandbox.start(bot, {"--profile", "Work", "--verbose"});
        QVERIFY(bot.waitForFinished(60000));
        QCOMPARE(bot.exitStatus(), QProcess::NormalExit);
        QCOMPARE(bot.exitCode(), 1);
        QCOMPARE(QString::fromLocal8Bit(bot.readAllStandardError()),
                 QString("quillory-bidding-bot: Unknown option 'verbose'.\n"));
        QCOMPARE(sandbox.log_messages(), QStringList{"--- Bot Starting ---"});
        QVERIFY(!QFileInfo::exists(sandbox.data_dir() + "/locks"));
    }

    // The first start of all: the data directory is made, single-user mode is served, the lock
    // is held until SIGTERM ends the loop, and the clean-up releases it.
    void first_start_in_single_user_mode_until_sigterm() {
        Sandbox sandbox;
        QProcess bot;
        sandbox.start(bot, {});
        QVERIFY(bot.waitForStarted());
        const QString pid = QString::number(bot.processId());
        QTRY_COMPARE_WITH_TIMEOUT(sandbox.lock_pid("single_user_mode"), pid, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(sandbox.log_messages().contains("Showing MainWindow..."), 60000);
        QVERIFY(utils::is_profile_running(std::nullopt));

        ::kill(static_cast<pid_t>(bot.processId()), SIGTERM);
        QVERIFY(bot.waitForFinished(60000));
        // A crash on the way out names itself on standard error (a sanitizer's report).
        QVERIFY2(bot.exitStatus() == QProcess::NormalExit,
                 qPrintable(QString::fromLocal8Bit(bot.readAllStandardError().right(6000))));
        QCOMPARE(bot.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(sandbox.lock_file("single_user_mode")));
        QVERIFY(!utils::is_profile_running(std::nullopt));

        QStringList log = sandbox.log_messages();
        // The very first line reached the console only: the data directory did not exist yet.
        QCOMPARE(log.value(0), QString("Handling profile selection..."));
        QCOMPARE(log.mid(0, 9),
                 QStringList({"Handling profile selection...", "Profile selected: single_user_mode",
                              "Instance server started.", "Starting event loop...",
                              "Profile: single_user_mode. Initializing MainWindow...",
                              "MainWindow show signal sent.", "Starting background Chrome check...",
                              "Background chrome check task created. Entering main loop logic.",
                              "Showing MainWindow..."}));
        QCOMPARE(log.mid(log.size() - 3),
                 QStringList({"Loop interrupted.", "Cleaning up...", "--- Bot Terminated ---"}));
        // ... while the console had it.
        const QString out = QString::fromLocal8Bit(bot.readAllStandardOutput());
        QVERIFY2(
            QRegularExpression("^\\[[0-9: -]{19}\\] --- Bot Starting ---\\n").match(out).hasMatch(),
            qPrintable(out.left(200)));
        // A browser the check may have started is gone with the program.
        QTRY_COMPARE_WITH_TIMEOUT(test_common::processes_mentioning(sandbox.path("tmp")).size(),
                                  std::size_t(0), 10000);
    }

    void sigterm_during_start_up_data() {
        QTest::addColumn<QString>("moment");
        QTest::addColumn<bool>("dialog");  // two profiles: the profile dialog is shown
        QTest::newRow("first console line") << "console" << false;
        QTest::newRow("lock file written") << "lock" << false;
        QTest::newRow("event loop starting") << "loop" << false;
        QTest::newRow("profile dialog open") << "Handling profile selection..." << true;
    }

    // SIGTERM at any moment once the program runs its own code ends it like closing the window:
    // the start-up goes on to the loop, which ends at its first turn, and the clean-up releases
    // the lock; the profile dialog ends as if closed. (Before its first console line the process
    // is still being loaded: there the signal's default ends it, with nothing taken yet.)
    void sigterm_during_start_up() {
        QFETCH(QString, moment);
        QFETCH(bool, dialog);
        Sandbox sandbox;
        if (dialog) {
            QVERIFY(QDir().mkpath(sandbox.data_dir() + "/profiles/Work"));
            QVERIFY(QDir().mkpath(sandbox.data_dir() + "/profiles/Home"));
        }
        QProcess bot;
        sandbox.start(bot, {});
        QVERIFY(bot.waitForStarted());
        QByteArray out;
        const auto reached = [&] {
            out += bot.readAllStandardOutput();
            if (moment == "console") {
                return out.contains("--- Bot Starting ---");
            }
            if (moment == "lock") {
                return QFileInfo::exists(sandbox.lock_file("single_user_mode"));
            }
            if (moment == "loop") {
                return sandbox.log_messages().contains("Starting event loop...");
            }
            return sandbox.log_messages().contains(moment);
        };
        QVERIFY(QTest::qWaitFor(reached, 60000));
        ::kill(static_cast<pid_t>(bot.processId()), SIGTERM);

        QVERIFY(bot.waitForFinished(60000));
        QVERIFY2(bot.exitStatus() == QProcess::NormalExit,
                 qPrintable(QString::fromLocal8Bit(bot.readAllStandardError().right(6000))));
        QCOMPARE(bot.exitCode(), 0);
        const QStringList log = sandbox.log_messages();
        QVERIFY2(log.contains("Loop interrupted."), qPrintable(log.join('\n')));
        if (dialog) {
            QCOMPARE(log.constLast(), QString("Profile manager closed by user."));
            // The dialog looks at the profiles' locks; none is taken.
            QVERIFY(QDir(sandbox.data_dir() + "/locks").entryList(QDir::Files).isEmpty());
        } else {
            QVERIFY(!QFileInfo::exists(sandbox.lock_file("single_user_mode")));
            // Nothing is shown once the interrupt has come, not even by the clean-up's turns.
            const auto interrupted = log.indexOf("Loop interrupted.");
            QVERIFY2(!log.mid(interrupted).contains("Showing MainWindow..."),
                     qPrintable(log.join('\n')));
            QCOMPARE(log.mid(log.size() - 2),
                     QStringList({"Cleaning up...", "--- Bot Terminated ---"}));
        }
        QTRY_COMPARE_WITH_TIMEOUT(test_common::processes_mentioning(sandbox.path("tmp")).size(),
                                  std::size_t(0), 10000);
    }

    void signal_during_a_box_at_close_data() {
        QTest::addColumn<int>("signal_number");
        QTest::newRow("Ctrl+C") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("closed terminal") << SIGHUP;
    }

    // A signal's close meets a full disk: the "Settings Not Saved" box is closed as dismissed
    // and the program ends, as asked, with its lock released. The data folder is a small disk
    // in a mount namespace of the program's own, filled once the window is up.
    void signal_during_a_box_at_close() {
        QFETCH(int, signal_number);
        if (::geteuid() != 0 || QStandardPaths::findExecutable("unshare").isEmpty()) {
            QSKIP("needs root and unshare for a mount namespace of the program's own");
        }
        Sandbox sandbox;
        QProcess bot;
        bot.setProcessEnvironment(sandbox.environment());
        bot.start(QStringLiteral("unshare"),
                  QStringList{"--mount", "--propagation", "private", "sh", "-c",
                              "mount -t tmpfs -o size=1m tmpfs \"$0\" && exec \"$@\"",
                              sandbox.path("data"), QStringLiteral(BOT_EXECUTABLE)});
        QVERIFY(bot.waitForStarted());
        QByteArray out;
        const auto printed = [&](const QByteArray& text) {
            return QTest::qWaitFor(
                       [&] {
                           out += bot.readAllStandardOutput();
                           return out.contains(text) || bot.state() == QProcess::NotRunning;
                       },
                       60000) &&
                   out.contains(text);
        };
        if (!printed("Showing MainWindow...")) {
            end(bot);
            QSKIP(qPrintable("no small disk for the program: " + out.right(300) +
                             bot.readAllStandardError().right(300)));
        }
        // The program's own view of its data folder.
        const QString disk =
            QStringLiteral("/proc/%1/root%2").arg(bot.processId()).arg(sandbox.data_dir());
        {
            QFile filler(disk + "/filler");
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray block(4096, 'f');
            while (filler.write(block) == block.size()) {
            }
            while (filler.write("f", 1) == 1) {
            }
        }
        ::kill(static_cast<pid_t>(bot.processId()), signal_number);
        QVERIFY2(printed("Error saving settings"), out.right(2000).constData());
        // The box is the last thing between the signal and the end: nothing answers it here.
        QVERIFY2(bot.waitForFinished(30000), out.right(2000).constData());
        out += bot.readAllStandardOutput();
        QCOMPARE(bot.exitStatus(), QProcess::NormalExit);
        QCOMPARE(bot.exitCode(), 0);
        QVERIFY2(out.contains("--- Bot Terminated ---"), out.right(2000).constData());
        QTRY_COMPARE_WITH_TIMEOUT(test_common::processes_mentioning(sandbox.path("tmp")).size(),
                                  std::size_t(0), 10000);
    }

    // With no home folder and no usable XDG_DATA_HOME there is no data folder: the program says
    // so and ends, writing nothing anywhere (neither under "/" nor in its working folder).
    void no_home_folder_writes_nothing_data() {
        QTest::addColumn<QString>("xdg_data_home");  // empty: unset
        QTest::newRow("both unset") << QString();
        QTest::newRow("relative XDG_DATA_HOME") << QString("relative/data");
    }
    void no_home_folder_writes_nothing() {
        QFETCH(QString, xdg_data_home);
        const bool root_folder_existed = QFileInfo::exists("/.local/share/QuilloryBiddingBot");
        Sandbox sandbox;
        const QString work = sandbox.path("work");
        QVERIFY(QDir().mkpath(work));
        QProcess bot;
        QProcessEnvironment env = sandbox.environment();
        env.remove("HOME");
        env.remove("XDG_DATA_HOME");
        if (!xdg_data_home.isEmpty()) {
            env.insert("XDG_DATA_HOME", xdg_data_home);
        }
        bot.setProcessEnvironment(env);
        bot.setWorkingDirectory(work);
        bot.start(QStringLiteral(BOT_EXECUTABLE), QStringList());
        QVERIFY(bot.waitForStarted());
        QByteArray out;
        QVERIFY(QTest::qWaitFor(
            [&] {
                out += bot.readAllStandardOutput();
                return out.contains("CRITICAL STARTUP ERROR") ||
                       bot.state() == QProcess::NotRunning;
            },
            60000));
        // The "Startup Error" box waits for an answer nobody can give on this platform.
        end(bot);
        QVERIFY2(out.contains("CRITICAL STARTUP ERROR: No home folder"), out.constData());
        QCOMPARE(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
        QCOMPARE(QFileInfo::exists("/.local/share/QuilloryBiddingBot"), root_folder_existed);
        QVERIFY(!QFileInfo::exists(sandbox.data_dir()));
    }

    // The second process for a profile stops at the "already running" warning; the first keeps
    // running with its lock, and its clean-up releases the lock when it is ended.
    void same_profile_twice() {
        Sandbox sandbox;
        QDir().mkpath(sandbox.data_dir() + "/profiles/Work");
        QProcess first;
        sandbox.start(first, {"--profile", "Work"});
        QVERIFY(first.waitForStarted());
        const QString first_pid = QString::number(first.processId());
        QTRY_COMPARE_WITH_TIMEOUT(sandbox.lock_pid("Work"), first_pid, 60000);

        QProcess second;
        sandbox.start(second, {"--profile", "Work"});
        QVERIFY(second.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(
            sandbox.log_messages().contains("LOCKED: Profile 'Work' is already running."), 60000);
        end(second);
        QCOMPARE(sandbox.log_messages().count("Instance server started."), 1);
        QCOMPARE(sandbox.log_messages().count("Profile selected: Work"), 2);

        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(sandbox.lock_pid("Work"), first_pid);
        QVERIFY(utils::is_profile_running(QString("Work")));

        ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
        QVERIFY(first.waitForFinished(60000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(sandbox.lock_file("Work")));
        QCOMPARE(sandbox.log_messages().constLast(), QString("--- Bot Terminated ---"));
        QTRY_COMPARE_WITH_TIMEOUT(test_common::processes_mentioning(sandbox.path("tmp")).size(),
                                  std::size_t(0), 10000);
    }

    // Another window's "Show window" brings this program's window forward; a request on its port
    // without the token in its lock folder is turned away and shows nothing.
    void show_window_request_needs_the_token() {
        Sandbox sandbox;
        QDir().mkpath(sandbox.data_dir() + "/profiles/Work");
        QProcess bot;
        sandbox.start(bot, {"--profile", "Work"});
        QVERIFY(bot.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(sandbox.log_messages().contains("Showing MainWindow..."), 60000);
        const QString shown = "Bringing the window forward (Show window).";
        const std::uint16_t port = utils::get_profile_port(QString("Work"));
        QTRY_VERIFY_WITH_TIMEOUT(platform::loopback_port_answers(port, 200), 10000);

        QVERIFY(platform::loopback_send(port, "show-window 0123456789abcdef\n", 2000));
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT(
            (out += bot.readAllStandardOutput())
                .contains("Ignored a request on the port of profile 'Work': it does not carry "
                          "this instance's token."),
            10000);
        QVERIFY(!sandbox.log_messages().contains(shown));

        QVERIFY(utils::request_show_window(QString("Work")));
        QTRY_COMPARE_WITH_TIMEOUT(sandbox.log_messages().count(shown), 1, 10000);

        ::kill(static_cast<pid_t>(bot.processId()), SIGTERM);
        QVERIFY(bot.waitForFinished(60000));
        QCOMPARE(bot.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(sandbox.data_dir() + "/locks/Work.token"));
    }

    // `cmake --install` into a fresh prefix gives bin/ and share/quillory-bidding-bot/, and the
    // installed program reads its subject catalogue from there, not from the source tree.
    void installed_program_finds_its_catalogue() {
        Sandbox sandbox;
        const QString prefix = sandbox.path("prefix");
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(QBB_CMAKE_COMMAND),
                      {"--install", QStringLiteral(QBB_BUILD_DIR), "--prefix", prefix});
        QVERIFY(install.waitForFinished(120000));
        QVERIFY2(install.exitCode() == 0, install.readAll().constData());
        const QString program = prefix + "/bin/quillory-bidding-bot";
        const QString catalogue =
            prefix + "/share/quillory-bidding-bot/quillory_subjects_with_urls_sorted.json";
        QVERIFY(QFileInfo(program).isExecutable());
        QVERIFY(QFileInfo::exists(catalogue));

        const QString out = catalogue_report(sandbox, program);
        const QRegularExpression loaded("^RAW_LOG: SUBJECTS_LOAD: Loaded \\d+ subjects from '" +
                                            QRegularExpression::escape(catalogue) + "'\\.$",
                                        QRegularExpression::MultilineOption);
        QVERIFY2(loaded.match(out).hasMatch(), qPrintable(out));
    }

    // A copy of the program outside the build tree, with no catalogue beside it, never reads the
    // source tree's: it reports the file missing where an installed program keeps it.
    void program_outside_the_build_tree_ignores_the_source_tree() {
        Sandbox sandbox;
        QVERIFY(QDir().mkpath(sandbox.path("copy/bin")));
        const QString program = sandbox.path("copy/bin/quillory-bidding-bot");
        QVERIFY(QFile::copy(QStringLiteral(BOT_EXECUTABLE), program));

        const QString out = catalogue_report(sandbox, program);
        QVERIFY2(out.contains("Subject file '" + sandbox.path("copy/bin/resources/") +
                              "quillory_subjects_with_urls_sorted.json' not found"),
                 qPrintable(out));
        QVERIFY2(!out.contains("SUBJECTS_LOAD"), qPrintable(out));
    }

    // The update server's address is a build setting: the program carries the configured one.
    void program_carries_the_configured_update_address() {
        QFile program(QStringLiteral(BOT_EXECUTABLE));
        QVERIFY(program.open(QIODevice::ReadOnly));
        QVERIFY(program.readAll().contains(QByteArray(QBB_CONFIGURED_UPDATE_INFO_URL) + '\0'));
    }

  private:
    // Starts `program`, returns its output up to the subject catalogue's report, and ends it.
    static QString catalogue_report(const Sandbox& sandbox, const QString& program) {
        QProcess bot;
        sandbox.start(bot, {}, program);
        if (!bot.waitForStarted()) {
            return "cannot start " + program;
        }
        QString out;
        const auto reported = [&] {
            out += QString::fromLocal8Bit(bot.readAllStandardOutput());
            return out.contains("SUBJECTS_LOAD") || out.contains("Subject file '");
        };
        if (!QTest::qWaitFor(reported, 60000)) {
            out += "\n(no report of the subject catalogue)";
        }
        ::kill(static_cast<pid_t>(bot.processId()), SIGTERM);
        if (!bot.waitForFinished(60000) || bot.exitCode() != 0) {
            out += "\n(the program did not end cleanly on SIGTERM)";
        }
        return out;
    }

    bool private_network_;
};

QBB_TEST_ENTRY_MAIN(executable_main, argc, argv) {
    // Before any thread exists; the programs started here inherit the namespace.
    const bool private_network = app_test::enter_private_network();
    QCoreApplication application(argc, argv);
    TestExecutable test(private_network);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_executable.moc"
