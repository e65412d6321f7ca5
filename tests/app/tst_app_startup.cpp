// The start-up sequence through the library: the start-up log, the command line, the choice of
// profile, and whole runs on the event loop with recorded boxes, a scripted profile chooser, a
// window with recorded fakes and a scripted browser launcher.

#include <QApplication>
#include <QListWidget>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/startup.h"
#include "async/cancellation.h"
#include "async/pacing.h"
#include "async/sleep.h"
#include "common/private_network.h"
#include "common/test_main.h"
#include "platform/process.h"
#include "profile_manager/profile_manager.h"
#include "support/loop_steps.h"
#include "support/startup_fixture.h"
#include "ui/main_window.h"
#include "ui/window_widgets.h"
#include "utils/instance_lock.h"
#include "utils/testing/console_capture.h"

using app_test::Box;
using app_test::StartupFixture;
using app_test::when;

namespace {

// The start-up's loop ends within this, or the binary aborts.
struct HangGuard : app_test::HangGuard {
    // Fixes the label and the limit, so a test only declares a guard before it calls
    // run_application, which blocks.
    HangGuard() : app_test::HangGuard("the start-up's loop", std::chrono::minutes(2)) {}
};

// A launcher that answers per channel: a version text, or "fail", or "hang" (never answers;
// notes its cancellation).
// Whether a main window has been painted yet.
class PaintSeen : public QObject {
  public:
    // A filter on the application object sees the events of the widgets in this thread, so the
    // window need not exist yet. A QApplication must exist, and Qt drops the filter when this
    // object is destroyed.
    PaintSeen() { qApp->installEventFilter(this); }
    // A paint of a child widget counts as well: window() climbs to the top-level widget, and that
    // one has to be a QMainWindow. Dialogs and message boxes therefore do not set the flag.
    bool eventFilter(QObject* target, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(target);
        if (event->type() == QEvent::Paint && widget != nullptr &&
            qobject_cast<QMainWindow*>(widget->window()) != nullptr) {
            seen = true;
        }
        // False lets the event go on to its target; true would swallow it, and nothing in the
        // application would be painted or clicked.
        return false;
    }
    bool seen = false;
};

struct Launcher {
    // With the defaults the first request, for chrome, succeeds, so tests that are not about the
    // check need no set-up.
    QString chrome = "156.0.8078.149";
    // Answers every channel other than "chrome", which includes the path of a program the tutor
    // chose.
    QString edge = "fail";
    // Requests in the order they came, failed ones included, so its size is the number of
    // attempts.
    QStringList calls;
    // Set when a waiting answer is cancelled, which is how a test tells that the clean-up reached
    // the check.
    bool cancelled = false;
    bool finished = false;
    // Set: whether the window had been painted when the first browser start was asked for.
    const PaintSeen* paint = nullptr;
    // Empty until the first request, then fixed: a paint that comes later cannot turn a false into
    // a true.
    std::optional<bool> painted_at_first_call;

    app::BrowserProbe probe() {
        // An ordinary function, not a coroutine: the notes are taken at the moment of the call,
        // and the task comes from the static function below. A coroutine lambda would reach its
        // captures through the lambda object, which may be gone when it resumes.
        return [this](QString channel, int) -> async::Task<QString> {
            if (paint != nullptr && !painted_at_first_call) {
                painted_at_first_call = paint->seen;
            }
            calls << channel;
            return answer(this, channel == QLatin1String("chrome") ? chrome : edge);
        };
    }

    // Takes the pointer and the text by value, so both are copied into the coroutine's frame and
    // stay valid across the waits.
    static async::Task<QString> answer(Launcher* self, QString what) {
        try {
            // Inside the try as well, so a cancellation that arrives at either wait is noted.
            co_await async::yield_now();
            if (what == QLatin1String("hang")) {
                // 3,600,000 ms is an hour, far beyond the two minutes of the hang guard, so within
                // a test only a cancellation ends this wait.
                co_await async::sleep_ms(3600 * 1000);
            }
        } catch (const async::Cancelled&) {
            self->cancelled = true;
            // Passed on after the note, so the code awaiting the probe sees a cancelled task and
            // not an answer.
            throw;
        }
        if (what == QLatin1String("fail")) {
            // A failed start is reported by an exception; a returned text, whatever it says,
            // counts as a browser that works.
            throw std::runtime_error("not installed");
        }
        co_return what;
    }
};

// Leaves the other fields at their defaults. No value means that --profile was not given, which
// differs from a given empty name.
app::CommandLine with_profile(const std::optional<QString>& profile) {
    app::CommandLine line;
    line.profile = profile;
    return line;
}

// Gives the whole content, so a comparison with a process id also proves that nothing else is in
// the file. A missing or unreadable file gives an empty string, which never equals an id.
QString lock_pid(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

QString own_pid() {
    // The cast settles on one overload of QString::number, whatever integer type the platform uses
    // for a process id.
    return QString::number(static_cast<qlonglong>(platform::current_process_id()));
}

// A second process holding a profile's lock, as a running instance does.
class LockHolder {
  public:
    // Blocks until the helper prints "held", so the lock is taken before the test goes on. Output
    // is gathered across reads because the word may arrive in pieces. The loop also ends when the
    // helper does not start, exits, or says nothing for 10 s.
    explicit LockHolder(const QString& name) {
        process_.start(QStringLiteral(LOCK_HOLDER), {QStringLiteral("hold"), name});
        QByteArray said;
        while (process_.waitForStarted() && !said.contains("held\n") &&
               process_.waitForReadyRead(10000)) {
            said += process_.readAllStandardOutput();
        }
        // Decided by the output and not by how the loop ended, since a timeout or a failed start
        // leaves it too.
        held_ = said.contains("held\n");
    }
    ~LockHolder() {
        // Killing alone does not wait; without the second call the next data row could start while
        // this process still has its lock.
        process_.kill();
        process_.waitForFinished();
    }
    // A test must check this before its run: if it is false, the run meets no other instance and
    // proves nothing.
    bool held() const { return held_; }
    // As text, the form in which lock_pid() returns the content of a lock file.
    QString pid() const { return QString::number(process_.processId()); }

  private:
    QProcess process_;
    bool held_ = false;
};

}  // namespace

// Each test builds its own StartupFixture and a StartupEnvironment whose functions replace the
// parts to be faked. Tests of whole runs register their steps with when() first, because
// run_application blocks until its loop ends and the steps run inside it. What can only be seen
// during the run, such as the lock file, is copied into locals there and compared afterwards,
// together with the boxes and the log.
class TestStartup : public QObject {
    Q_OBJECT

  private Q_SLOTS:

    // ---- the start-up log ---------------------------------------------------------------

    void debug_log_appends_stamped_lines_and_copies_them_to_the_console() {
        StartupFixture fixture;
        // Makes the data directory itself; without it debug_log would write no file.
        fixture.make_dir(".");
        {
            // The inner block closes this file, which puts its line on disk before debug_log opens
            // the same path.
            QFile earlier(fixture.log_path());
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            // A line already there shows that the log is appended to and not started anew.
            earlier.write("[2026-01-01 10:00:00] from another process\n");
        }
        utils::testing::ConsoleCapture capture;
        app::debug_log("first");
        // The non-ASCII letter takes the line through the text encoding of both the file and the
        // console.
        app::debug_log("Profile selected: Wörk");

        // The messages come back without their stamps, so the list can be compared as it is.
        QCOMPARE(fixture.log_messages(),
                 QStringList({"from another process", "first", "Profile selected: Wörk"}));
        const QStringList console = capture.lines();
        QCOMPARE(console.size(), 2);
        const QRegularExpression stamp("^\\[(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)\\] first$");
        const QRegularExpressionMatch match = stamp.match(console.at(0));
        QVERIFY2(match.hasMatch(), qPrintable(console.at(0)));
        // Local time, to the second.
        const QDateTime stamped = QDateTime::fromString(match.captured(1), "yyyy-MM-dd HH:mm:ss");
        // The hour of slack forgives a slow run but not the wrong clock: a UTC stamp in a zone two
        // hours away would be about 7200 s off.
        QVERIFY(qAbs(stamped.secsTo(QDateTime::currentDateTime())) < 3600);
        QVERIFY(console.at(1).endsWith("] Profile selected: Wörk"));
        // The file holds exactly the console's lines, each with its line break.
        QFile file(fixture.log_path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // join() puts breaks only between the lines, so the final "\n" is added: two lines give
        // "a\nb" and then the closing break.
        QCOMPARE(QString::fromLocal8Bit(file.readAll()),
                 "[2026-01-01 10:00:00] from another process\n" + console.join("\n") + "\n");
    }

    // Before the data directory exists (the very first start) the line reaches the console only.
    void debug_log_without_data_directory_reaches_the_console_only() {
        // No make_dir here, so the data directory does not exist when the line is logged.
        StartupFixture fixture;
        utils::testing::ConsoleCapture capture;
        app::debug_log("--- Bot Starting ---");
        // Logging must not create the directory as a side effect.
        QVERIFY(!QFileInfo::exists(fixture.data_dir()));
        QCOMPARE(capture.lines().size(), 1);
        QVERIFY(capture.lines().at(0).endsWith("] --- Bot Starting ---"));
    }

    // ---- the GL stack ------------------------------------------------------------------------

    // The program skips the GL integration it never uses, but a user's own choice stands.
    void gl_integration_data() {
        QTest::addColumn<bool>("preset");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("unset") << false << QByteArray() << QByteArray("none");
        QTest::newRow("the user's choice")
            << true << QByteArray("xcb_egl") << QByteArray("xcb_egl");
        // Same empty value as in the first row, but here the variable exists. Only a test for
        // being set, not for being empty, tells the two apart.
        QTest::newRow("set empty") << true << QByteArray() << QByteArray();
    }
    void gl_integration() {
        QFETCH(bool, preset);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, after);
        const char* name = "QT_XCB_GL_INTEGRATION";
        // Kept apart from the value, because qgetenv returns an empty array both for an unset
        // variable and for an empty one.
        const bool was_set = qEnvironmentVariableIsSet(name);
        const QByteArray before = qgetenv(name);
        if (preset) {
            qputenv(name, value);
        } else {
            qunsetenv(name);
        }
        app::skip_unused_gl_integration();
        const bool set = qEnvironmentVariableIsSet(name);
        const QByteArray seen = qgetenv(name);
        // Put back before the checks: a failing QVERIFY returns from the function at once and
        // would leave the changed environment to the tests that follow.
        if (was_set) {
            qputenv(name, before);
        } else {
            qunsetenv(name);
        }
        // For the "set empty" row the comparison below would also pass if the variable had been
        // removed; this check rules that out.
        QVERIFY(set);
        QCOMPARE(seen, after);
    }

    // ---- the command line -------------------------------------------------------------------

    void command_line_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("profile");  // "<none>": not given
        QTest::addColumn<QString>("text_pattern");

        // The outcomes travel as int because a data column needs a type known to Qt's meta-type
        // system.
        const int run = int(app::CommandLine::Outcome::Run);
        const int help = int(app::CommandLine::Outcome::Help);
        const int usage = int(app::CommandLine::Outcome::UsageError);
        // A dot does not match a line break, so (.|\n)* is used to skip over whole lines of the
        // option list. The closing $ makes --profile the last option listed.
        const QString help_text =
            "^Usage: \\S+ \\[options\\]\\nQuillory Bidding Bot\\n\\nOptions:\\n(.|\\n)*"
            "  --check-pages\\s+Check the marketplace's pages(.|\\n)*"
            "  --profile <PROFILE>\\s+Launch the bot directly with a specific profile name\\.\\n$";
        QTest::newRow("nothing") << QStringList{"bot"} << run << "<none>"
                                 << "^$";
        QTest::newRow("--profile NAME") << QStringList{"bot", "--profile", "Work"} << run << "Work"
                                        << "^$";
        QTest::newRow("--profile=NAME")
            << QStringList{"bot", "--profile=My-Account_2"} << run << "My-Account_2"
            << "^$";
        QTest::newRow("--profile with an empty name")
            << QStringList{"bot", "--profile", ""} << run << ""
            << "^$";
        QTest::newRow("--check-pages")
            << QStringList{"bot", "--check-pages", "--profile", "Work"} << run << "Work"
            << "^$";
        QTest::newRow("--help") << QStringList{"bot", "--help"} << help << "<none>" << help_text;
        // Help wins over the rest of the line, and the profile given beside it is not reported.
        QTest::newRow("-h") << QStringList{"bot", "-h", "--profile", "Work"} << help << "<none>"
                            << help_text;
        // The message starts with the last part of the program's path:
        // "/opt/bot/quillory-bidding-bot" becomes "quillory-bidding-bot".
        QTest::newRow("unknown option")
            << QStringList{"/opt/bot/quillory-bidding-bot", "--headless"} << usage << "<none>"
            << "^quillory-bidding-bot: Unknown option 'headless'\\.\\n$";
        QTest::newRow("--profile without its name")
            << QStringList{"bot", "--profile"} << usage << "<none>"
            << "^bot: Missing value after '--profile'\\.\\n$";
        QTest::newRow("a positional argument") << QStringList{"bot", "Work"} << usage << "<none>"
                                               << "^bot: Unexpected argument 'Work'\\.\\n$";
    }

    // Parsing neither prints nor exits; the text meant for the user comes back in the result and
    // is matched there.
    void command_line() {
        QFETCH(QStringList, arguments);
        QFETCH(int, outcome);
        QFETCH(QString, profile);
        QFETCH(QString, text_pattern);
        const app::CommandLine line = app::parse_command_line(arguments);
        QCOMPARE(int(line.outcome), outcome);
        QCOMPARE(line.profile.value_or("<none>"), profile);
        // Taken from the arguments instead of a column. This also holds for the help and usage
        // rows, none of which contains the option.
        QCOMPARE(line.check_pages, arguments.contains(QStringLiteral("--check-pages")));
        // match() finds a pattern anywhere in the text, so the rows bring their own anchors; "^$"
        // demands no text at all.
        QVERIFY2(QRegularExpression(text_pattern).match(line.text).hasMatch(),
                 qPrintable(line.text));
    }

    // ---- the choice of profile
    // -------------------------------------------------------------------

    void profile_choice_data() {
        QTest::addColumn<QStringList>("folders");  // under the data directory; "f:" makes a file
        QTest::addColumn<QString>("option");       // "<none>": no --profile
        QTest::addColumn<QString>("dialog");       // the chooser's answer; "<closed>"
        QTest::addColumn<bool>("serve");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("dialog_shown");
        QTest::addColumn<QStringList>("boxes");  // "title|text"
        QTest::addColumn<QStringList>("log");

        // Written as title, bar and text, the form in which the test joins the recorded boxes;
        // each row fills in its own name.
        const QString missing_box = "Profile Error|The specified profile '%1' does not exist.";
        // The chooser would answer "Work" here, so a dialog shown by mistake changes the profile
        // as well as the dialog count. An empty profile with serve true means single-user mode.
        QTest::newRow("no profiles folder: single-user mode")
            << QStringList() << "<none>"
            << "Work" << true << "" << 0 << false << QStringList()
            << QStringList{"Handling profile selection...", "Profile selected: single_user_mode"};
        // A file in the profiles folder is not a profile. Default is chosen instead, and its
        // folder is created on the way.
        QTest::newRow("profiles folder with files only: Default, no dialog")
            << QStringList{"f:profiles/notes.txt"} << "<none>"
            << "Work" << true << "Default" << 0 << false << QStringList()
            << QStringList{"Handling profile selection...", "Profile selected: Default"};
        QTest::newRow("exactly one profile: the dialog is still shown")
            << QStringList{"profiles/Work"} << "<none>"
            << "Work" << true << "Work" << 0 << true << QStringList()
            << QStringList{"Handling profile selection...", "Profile selected: Work"};
        // Also an empty profile, but serve is false, which is what tells this from single-user
        // mode. Closing the dialog is no error, so the status stays 0.
        QTest::newRow("dialog closed without a choice")
            << QStringList{"profiles/Work", "profiles/Home"} << "<none>"
            << "<closed>" << false << "" << 0 << true << QStringList()
            << QStringList{"Handling profile selection...", "Profile manager closed by user."};
        QTest::newRow("--profile of an existing profile: no dialog")
            << QStringList{"profiles/Work", "profiles/Home"} << "Home"
            << "Work" << true << "Home" << 0 << false << QStringList()
            << QStringList{"Handling profile selection...", "Profile selected: Home"};
        // An error of the command line ends with a box and status 1; the chooser is not offered as
        // a way out.
        QTest::newRow("--profile of a missing profile")
            << QStringList{"profiles/Work"} << "Nope"
            << "Work" << false << "" << 1 << false << QStringList{missing_box.arg("Nope")}
            << QStringList{"Handling profile selection..."};
        QTest::newRow("--profile naming a file, not a folder")
            << QStringList{"f:profiles/Loose"} << "Loose"
            << "Work" << false << "" << 1 << false << QStringList{missing_box.arg("Loose")}
            << QStringList{"Handling profile selection..."};
        // The name must stay inside the profiles folder.
        QTest::newRow("--profile .. (the data directory itself)")
            << QStringList{"profiles/Work"} << ".."
            << "Work" << false << "" << 1 << false << QStringList{missing_box.arg("..")}
            << QStringList{"Handling profile selection..."};
        // profiles/../elsewhere/Work does exist, so a mere check for the folder would accept it;
        // the name itself has to be refused.
        QTest::newRow("--profile reaching into another folder")
            << QStringList{"profiles/Work", "elsewhere/Work"} << "../elsewhere/Work"
            << "Work" << false << "" << 1 << false
            << QStringList{missing_box.arg("../elsewhere/Work")}
            << QStringList{"Handling profile selection..."};
        // A folder made by hand with a name the profile rules refuse.
        const QString invalid_box =
            "Invalid Name|Profile name can only contain letters, "
            "numbers, hyphens, and underscores.";
        // The folder exists, so the box is about the invalid name and not about a missing profile.
        QTest::newRow("--profile naming a folder with a line break")
            << QStringList{"profiles/Line\nBreak"} << "Line\nBreak"
            << "Work" << false << "" << 1 << false << QStringList{invalid_box}
            << QStringList{"Handling profile selection..."};
        // 252 characters still fit the usual limit of 255 bytes for a folder name, but leave only
        // three for whatever a lock file's name adds.
        QTest::newRow("--profile naming a folder too long for its lock file")
            << QStringList{"profiles/" + QString(252, 'L')} << QString(252, 'L') << "Work" << false
            << "" << 1 << false
            << QStringList{"Invalid Name|Profile name is too long. Please choose a shorter name."}
            << QStringList{"Handling profile selection..."};
        // Unlike the other rows with an option, this one reaches the chooser, whose answer "Home"
        // is taken.
        QTest::newRow("--profile with an empty name: as if not given")
            << QStringList{"profiles/Work", "profiles/Home"} << ""
            << "Home" << true << "Home" << 0 << true << QStringList()
            << QStringList{"Handling profile selection...", "Profile selected: Home"};
    }

    // Calls choose_profile directly, so neither a loop nor a lock is involved, and compares the
    // returned choice, the calls of the chooser, the boxes and the log.
    void profile_choice() {
        QFETCH(QStringList, folders);
        QFETCH(QString, option);
        QFETCH(QString, dialog);
        QFETCH(bool, serve);
        QFETCH(QString, profile);
        QFETCH(int, status);
        QFETCH(bool, dialog_shown);
        QFETCH(QStringList, boxes);
        QFETCH(QStringList, log);

        StartupFixture fixture;
        fixture.make_dir(".");
        for (const QString& entry : folders) {
            if (entry.startsWith("f:")) {
                // Drops the two-character mark: "f:profiles/Loose" makes the file profiles/Loose.
                fixture.make_file(entry.mid(2));
            } else {
                fixture.make_dir(entry);
            }
        }
        // One entry per call of the chooser, so a single comparison checks both how often it was
        // asked and with which directory.
        QStringList dialog_dirs;
        app::StartupEnvironment env;
        env.prompt = fixture.prompt();
        // The return type is spelled out because the two returns, nullopt and a QString, would not
        // deduce to one type.
        env.choose_profile = [&](const QString& dir) -> std::optional<QString> {
            dialog_dirs << dir;
            if (dialog == "<closed>") {
                return std::nullopt;
            }
            return dialog;
        };
        const std::optional<QString> given =
            option == "<none>" ? std::nullopt : std::optional<QString>(option);

        const app::ProfileChoice choice = app::choose_profile(given, fixture.data_dir(), env);

        QCOMPARE(choice.serve, serve);
        QCOMPARE(choice.profile, profile);
        QCOMPARE(choice.exit_status, status);
        QCOMPARE(dialog_dirs, dialog_shown ? QStringList{fixture.data_dir()} : QStringList());
        QStringList shown;
        for (const Box& box : fixture.boxes) {
            // A refused --profile shows an error box, not a warning; for the rows without boxes
            // this loop does nothing.
            QCOMPARE(box.icon, QMessageBox::Critical);
            shown << box.title + "|" + box.text;
        }
        QCOMPARE(shown, boxes);
        QCOMPARE(fixture.log_messages(), log);
        if (profile == "Default") {
            // The rows start without this folder, so the choice itself must have made it.
            QVERIFY(QFileInfo(fixture.profiles_dir() + "/Default").isDir());
        }
        // Choosing takes no lock; that is left to the run that follows a successful choice.
        QVERIFY(!QFileInfo::exists(fixture.data_dir() + "/locks"));
    }

    // The production chooser is the profile dialog, run modally on the data directory.
    void profile_dialog_choice_data() {
        QTest::addColumn<bool>("launch");
        QTest::addColumn<QString>("result");
        QTest::newRow("Launch on the second row") << true << "Work";
        QTest::newRow("closed") << false << "<none>";
    }

    void profile_dialog_choice() {
        QFETCH(bool, launch);
        QFETCH(QString, result);
        StartupFixture fixture;
        fixture.make_dir("profiles/Home");
        fixture.make_dir("profiles/Work");
        // Nothing is set here, so the functions used below are the production ones that
        // with_defaults fills in.
        const app::StartupEnvironment env = app::with_defaults({});
        bool seen = false;
        // Registered before choose_profile, which blocks in the dialog's own event loop; the step
        // runs inside that loop and ends it.
        when(
            [] {
                return qobject_cast<profile_manager::ProfileManager*>(
                           QApplication::activeModalWidget()) != nullptr;
            },
            [&] {
                auto* dialog = qobject_cast<profile_manager::ProfileManager*>(
                    QApplication::activeModalWidget());
                // Stays false if the step never ran, so the check after the dialog covers that
                // case too.
                seen = dialog->profiles_dir() == fixture.profiles_dir() &&
                       dialog->parentWidget() == nullptr;
                if (launch) {
                    // Rows count from 0: Home is row 0 and Work is row 1, hence the expected
                    // "Work".
                    dialog->profile_list_widget->setCurrentRow(1);
                    dialog->launch_selected_profile();
                } else {
                    dialog->reject();
                }
            });
        const std::optional<QString> chosen = env.choose_profile(fixture.data_dir());
        QVERIFY(seen);
        QCOMPARE(chosen.value_or("<none>"), result);
    }

    // The production boxes are real modal message boxes without a parent window.
    void startup_box_is_a_modal_box_without_parent() {
        StartupFixture fixture;
        fixture.make_dir("profiles/Work");
        const app::StartupEnvironment env = app::with_defaults({});
        // Starts with values the real box does not have, so a step that never ran fails the
        // comparisons below.
        Box seen{QMessageBox::NoIcon, {}, {}};
        bool orphan = false;
        when(
            [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
            [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                // Copied before the click, because the box may be destroyed as soon as it is
                // answered.
                seen = {box->icon(), box->windowTitle(), box->text()};
                orphan = box->parentWidget() == nullptr;
                // Ends the modal loop, which lets choose_profile return.
                box->button(QMessageBox::Ok)->click();
            });
        const app::ProfileChoice choice =
            app::choose_profile(QString("Gone"), fixture.data_dir(), env);
        QCOMPARE(choice.exit_status, 1);
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QCOMPARE(seen.title, QString("Profile Error"));
        QCOMPARE(seen.text, QString("The specified profile 'Gone' does not exist."));
        QVERIFY(orphan);
    }

    // ---- whole runs ----------------------------------------------------------------------------

    // Single-user mode, closed from the window: every start-up line, the lock held while the loop
    // runs and released after it, the window made with "chrome" and shown before the check ends.
    void run_in_single_user_mode_until_the_window_closes() {
        StartupFixture fixture;
        PaintSeen paint;
        Launcher launcher;
        // Lets the launcher note, at its first call, whether the window had been painted by then.
        launcher.paint = &paint;
        app::StartupEnvironment env;
        env.prompt = fixture.prompt();
        env.make_window = fixture.window_factory();
        env.probe_browser = launcher.probe();
        QString lock_during_run;
        bool running_during_run = false;
        bool shown_while_checking = false;
        QString channel_after_check;
        // Waits until the window is visible and a browser start has been asked for. If the window
        // stayed hidden, the flag would remain false.
        when(
            [&] {
                return fixture.window() && fixture.window()->isVisible() &&
                       launcher.calls.isEmpty() == false;
            },
            [&] { shown_while_checking = true; });
        when([&] { return fixture.log_messages().contains("Chrome check success: chrome"); },
             [&] {
                 // Read inside the run, since the lock file is gone by the time run_application
                 // returns. Closing the window comes last because it ends the loop.
                 lock_during_run = lock_pid(fixture.lock_file("single_user_mode"));
                 running_during_run = utils::is_profile_running(std::nullopt);
                 channel_after_check = fixture.window()->chrome_channel_or_path();
                 fixture.window()->close();
             });
        HangGuard guard;

        const int status = app::run_application(*qApp, with_profile(std::nullopt), env);

        QCOMPARE(status, 0);
        // Channel, bar, profile: the empty part after the bar is single-user mode.
        QCOMPARE(fixture.window_requests, QStringList{"chrome|"});
        QVERIFY(shown_while_checking);
        // The browser's start waited for the window to be drawn.
        QCOMPARE(launcher.painted_at_first_call, std::optional<bool>(true));
        // The lock file names the process that holds it, here the test binary itself.
        QCOMPARE(lock_during_run, own_pid());
        QVERIFY(running_during_run);
        // Both views must agree after the run: the file is removed and the profile is reported as
        // not running.
        QVERIFY(!QFileInfo::exists(fixture.lock_file("single_user_mode")));
        QVERIFY(!utils::is_profile_running(std::nullopt));
        QCOMPARE(channel_after_check, QString("chrome"));
        // One entry only: chrome answered at the first attempt, so neither a retry nor msedge was
        // needed.
        QCOMPARE(launcher.calls, QStringList{"chrome"});
        QVERIFY(fixture.boxes.empty());

        QStringList log = fixture.log_messages();
        // The check's result line comes whenever the launcher answers; the rest is fixed.
        QCOMPARE(log.removeAll("Chrome check success: chrome"), 1);
        QCOMPARE(log, QStringList({
                          "Handling profile selection...",
                          "Profile selected: single_user_mode",
                          "Instance server started.",
                          "Starting event loop...",
                          "Profile: single_user_mode. Initializing MainWindow...",
                          "MainWindow show signal sent.",
                          "Starting background Chrome check...",
                          "Background chrome check task created. Entering main loop logic.",
                          "Showing MainWindow...",
                          "Cleaning up...",
                          "--- Bot Terminated ---",
                      }));
        // Read again, because the result line has been removed from the list above.
        const QStringList full = fixture.log_messages();
        // indexOf gives -1 for a missing line, but both lines are known to be present from the
        // checks before, so this compares real positions.
        QVERIFY(full.indexOf("Chrome check success: chrome") >
                full.indexOf("Background chrome check task created. Entering main loop logic."));
    }

    void browser_channel_after_the_check_data() {
        QTest::addColumn<QString>("chrome");
        QTest::addColumn<QString>("edge");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<QString>("result_line");
        QTest::addColumn<QString>("chosen");  // the browser program in settings.json
        QTest::addColumn<bool>("banner");     // the Log tab's "no browser" banner shows
        // The 5 attempts fit four failed starts of chrome and one of msedge that answers at once.
        QTest::newRow("chrome fails, edge works: msedge")
            << "fail"
            << "120.0.2210.91"
            << "msedge" << 5 << "Chrome check success: msedge" << QString() << false;
        // With msedge failing as well the count becomes 4 + 4 = 8. The channel falls back to
        // chrome and the banner is shown.
        QTest::newRow("neither: stays chrome, the window says so")
            << "fail"
            << "fail"
            << "chrome" << 8 << "Chrome check failed (no system Chrome found)." << QString()
            << true;
        // A program the tutor chose is the one tried, once, and the one the bot starts.
        QTest::newRow("chosen program starts")
            << "fail"
            << "121.0.6167.85"
            << "/opt/b/browser" << 1 << "Chrome check success: /opt/b/browser"
            << "/opt/b/browser" << false;
        // The scripted chrome would answer here, yet it is not asked: the count is 1 and the
        // channel stays the chosen path.
        QTest::newRow("chosen program does not start")
            << "156.0.8078.149"
            << "fail"
            << "/opt/b/browser" << 1 << "Chrome check failed (no system Chrome found)."
            << "/opt/b/browser" << true;
    }

    void browser_channel_after_the_check() {
        QFETCH(QString, chrome);
        QFETCH(QString, edge);
        QFETCH(QString, channel);
        QFETCH(int, attempts);
        QFETCH(QString, result_line);
        QFETCH(QString, chosen);
        QFETCH(bool, banner);
        StartupFixture fixture;
        fixture.make_dir("profiles/Work");
        // The settings must be on disk before the run starts, and leaving this block closes the
        // file. Rows without a chosen program get no settings file.
        if (!chosen.isEmpty()) {
            QFile settings(QDir(fixture.profiles_dir()).filePath("Work/settings.json"));
            QVERIFY(settings.open(QIODevice::WriteOnly));
            settings.write(QStringLiteral(R"({"browser_path": "%1"})").arg(chosen).toUtf8());
        }
        // Replaces the real waits between attempts, so eight of them do not slow the test. The
        // override is declared second and so ends before the pacing object it refers to.
        async::FakePacing pacing;
        async::PacingOverride pacing_scope(pacing);
        Launcher launcher;
        launcher.chrome = chrome;
        launcher.edge = edge;
        app::StartupEnvironment env;
        env.prompt = fixture.prompt();
        env.make_window = fixture.window_factory();
        env.probe_browser = launcher.probe();
        QString lock_during_run;
        QString channel_seen;
        bool banner_seen = false;
        QString banner_text;
        bool usable = false;
        // Taken as soon as the window is visible, without waiting for the check's result: the
        // tutor can start the bot meanwhile.
        when(
            [&] { return fixture.window() && fixture.window()->isVisible(); },
            [&] { usable = ui::find_window_widgets(*fixture.window()).start_button->isEnabled(); });
        // The result line marks the end of the check for success and failure alike, so the channel
        // and the banner are settled when they are read.
        when([&] { return fixture.log_messages().contains(result_line); },
             [&] {
                 lock_during_run = lock_pid(fixture.lock_file("Work"));
                 channel_seen = fixture.window()->browser_channel();
                 // isHidden looks at the banner's own state. isVisible would also be false while
                 // its tab is not the current one.
                 banner_seen =
                     !ui::find_window_widgets(*fixture.window()).browser_banner->isHidden();
                 banner_text =
                     ui::find_window_widgets(*fixture.window()).browser_banner_label->text();
                 fixture.window()->close();
             });
        HangGuard guard;

        const int status = app::run_application(*qApp, with_profile(QString("Work")), env);

        QCOMPARE(status, 0);
        // The window is made with "chrome" even when another program was chosen; the final channel
        // is the one read after the check.
        QCOMPARE(fixture.window_requests, QStringList{"chrome|Work"});
        QVERIFY(usable);
        QCOMPARE(channel_seen, channel);
        QCOMPARE(banner_seen, banner);
        if (banner) {
            // The text is compared only where the banner shows, as its content says nothing while
            // it is hidden.
            QVERIFY2(banner_text.contains(QStringLiteral("How to install")),
                     qPrintable(banner_text));
        }
        // Counts every start that was asked for, retries included.
        QCOMPARE(launcher.calls.size(), attempts);
        QCOMPARE(lock_during_run, own_pid());
        QVERIFY(!QFileInfo::exists(fixture.lock_file("Work")));
        QVERIFY(fixture.log_messages().contains("Profile: Work. Initializing MainWindow..."));
    }

    // A failure of the check itself (not of a launch) is logged and leaves the channel alone.
    void check_error_is_logged() {
        struct BrokenPacing : async::FakePacing {
            // The co_return makes this function a coroutine, so the exception does not leave the
            // call itself but is thrown where the task is awaited, in the middle of the check.
            async::Task<void> sleep(double) override {
                throw std::runtime_error("the clock is gone");
                co_return;
            }
        };
        StartupFixture fixture;
        BrokenPacing pacing;
        async::PacingOverride pacing_scope(pacing);
        Launcher launcher;
        // The first start has to fail: only then does the check wait before a retry and meet the
        // broken pacing.
        launcher.chrome = "fail";
        app::StartupEnvironment env;
        env.prompt = fixture.prompt();
        env.make_window = fixture.window_factory();
        env.probe_browser = launcher.probe();
        const QString line = "Background chrome check error: the clock is gone";
        QString channel_seen;
        when([&] { return fixture.log_messages().contains(line); },
             [&] {
                 channel_seen = fixture.window()->chrome_channel_or_path();
                 fixture.window()->close();
             });
        HangGuard guard;

        QCOMPARE(app::run_application(*qApp, with_profile(std::nullopt), env), 0);
        // Still the channel the window was made with.
        QCOMPARE(channel_seen, QString("chrome"));
        // The error ended the check after one attempt; it neither tried chrome again nor went on
        // to msedge.
        QCOMPARE(launcher.calls, QStringList{"chrome"});
        // The failure goes to the log only, as the bot can be used without the check's result.
        QVERIFY(fixture.boxes.empty());
    }

    // Quitting while the check still waits for a browser: the clean-up cancels it.
    void clean_up_ends_a_check_still_running() {
        StartupFixture fixture;
        Launcher launcher;
        // The answer never comes by itself, so the check is still open when the window closes.
        launcher.chrome = "hang";
        app::StartupEnvironment env;
        env.prompt = fixture.prompt();
        env.make_window = fixture.window_factory();
        env.probe_browser = launcher.probe();
        // Waits for the first request as well as for the window; closing earlier would leave no
        // running probe to cancel.
        when(
            [&] {
                return fixture.window() && fixture.window()->isVisible() &&
                       !launcher.calls.isEmpty();
            },
            [&] { fixture.window()->close(); });
        HangGuard guard;

        const int status = app::run_application(*qApp, with_profile(std::nullopt), env);

        QCOMPARE(status, 0);
        // Set in the launcher's catch block, so the cancellation really reached the innermost
        // wait.
        QVERIFY(launcher.cancelled);
        const QStringList log = fixture.log_messages();
        // A cancelled check is neither a success, a failure nor an error, so no line of these
        // kinds may appear.
        for (const QString& line : log) {
            QVERIFY2(!line.startsWith("Chrome check") &&
                         !line.startsWith("Background chrome check error"),
                     qPrintable(line));
        }
        // The clean-up still runs to its end after it has cancelled the check.
        QCOMPARE(log.mid(log.size() - 2),
                 QStringList({"Cleaning up...", "--- Bot Terminated ---"}));
        QVERIFY(!QFileInfo::exists(fixture.lock_file("single_user_mode")));
    }

    void console_interrupt_ends_the_loop_data() {
        QTest::addColumn<int>("signal_number");
        QTest::newRow("Ctrl+C") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
    }

    void console_interrupt_ends_the_loop() {
        QFETCH(int, signal_number);
        StartupFixture fixture;
        Launcher launcher;
        app::StartupEnvironment env;
        env.prompt = fixture.prompt();
        env.make_window = fixture.window_factory();
        env.probe_browser = launcher.probe();
        // The signal is raised from a step inside the loop, when the run's handling is in place;
        // before that the default action would kill the binary.
        when([&] { return fixture.log_messages().contains("Chrome check success: chrome"); },
             [&] { std::raise(signal_number); });
        HangGuard guard;
        // The word struct is needed because a function has the same name. With a null second
        // argument sigaction changes nothing and only reports the current handling.
        struct sigaction before {};
        sigaction(signal_number, nullptr, &before);

        const int status = app::run_application(*qApp, with_profile(std::nullopt), env);

        QCOMPARE(status, 0);
        const QStringList log = fixture.log_messages();
        // The signal leads into the ordinary clean-up, with one line before it that tells it from
        // a closed window.
        QCOMPARE(log.mid(log.size() - 3),
                 QStringList({"Loop interrupted.", "Cleaning up...", "--- Bot Terminated ---"}));
        QVERIFY(!QFileInfo::exists(fixture.lock_file("single_user_mode")));
        // Outside the loop the signal has its earlier handling again.
        struct sigaction after {};
        sigaction(signal_number, nullptr, &after);
        // The handler is compared with the one noted before the run, so nothing is assumed about
        // what the test framework had installed.
        QVERIFY(after.sa_handler == before.sa_handler);
    }

    void window_creation_fails() {
        StartupFixture fixture;
        Launcher launcher;
        app::StartupEnvironment env;
        env.prompt = fixture.prompt();
        // The return type must be written out: a lambda that only throws would be deduced to
        // return void.
        env.make_window = [](const QString&, const QString&) -> std::unique_ptr<ui::MainWindow> {
            throw std::runtime_error("Could not create the profile directory /x/profiles/Work");
        };
        env.probe_browser = launcher.probe();
        HangGuard guard;

        const int status = app::run_application(*qApp, with_profile(std::nullopt), env);

        QCOMPARE(status, 1);
        // The first line carries the error's text; the trace names the step that failed and then
        // the exception's type with the same text.
        const QString message =
            "CRITICAL STARTUP ERROR: Could not create the profile directory /x/profiles/Work\n"
            "Trace:\n"
            "  in async_main_logic while creating the main window\n"
            "  std::runtime_error: Could not create the profile directory /x/profiles/Work";
        QCOMPARE(fixture.boxes.size(), std::size_t(1));
        QCOMPARE(fixture.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(fixture.boxes[0].title, QString("Startup Error"));
        // The box and the log get the same message, so the user's report and the file can be
        // matched.
        QCOMPARE(fixture.boxes[0].text, message);
        QStringList log = fixture.log_messages();
        // Skips the four lines before the window is made: the choice of profile (two), the
        // instance server and the start of the loop. The clean-up lines follow although no window
        // ever existed.
        QCOMPARE(log.mid(4), QStringList({"Profile: single_user_mode. Initializing MainWindow...",
                                          message, "Cleaning up...", "--- Bot Terminated ---"}));
        // The browser check starts after the window, so a failure here leaves it unstarted.
        QVERIFY(launcher.calls.isEmpty());
        QVERIFY(!QFileInfo::exists(fixture.lock_file("single_user_mode")));
    }

    // ---- early ends
    // ------------------------------------------------------------------------------

    void profile_already_running_data() {
        QTest::addColumn<QString>("holder_name");  // "-": single-user mode
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("identifier");
        QTest::newRow("a profile") << "Work"
                                   << "Work"
                                   << "Work";
        QTest::newRow("single-user mode") << "-"
                                          << "<none>"
                                          << "single_user_mode";
    }

    // The lock is held by another process, as with a real second start. The run has to stop at the
    // lock, before any window is made, and must leave the other instance's lock as it was.
    void profile_already_running() {
        QFETCH(QString, holder_name);
        QFETCH(QString, option);
        QFETCH(QString, identifier);
        StartupFixture fixture;
        if (option != "<none>") {
            // The folder has to exist, or --profile would be refused before the lock is tried.
            fixture.make_dir("profiles/" + option);
        }
        // Declared after the fixture, so the helper is ended before the fixture is destroyed.
        LockHolder holder(holder_name);
        QVERIFY(holder.held());
        app::StartupEnvironment env;
        env.prompt = fixture.prompt();
        env.make_window = fixture.window_factory();
        const std::optional<QString> given =
            option == "<none>" ? std::nullopt : std::optional<QString>(option);

        const int status = app::run_application(*qApp, with_profile(given), env);

        // Meeting a running instance is no error: the user gets a warning and the status is 0.
        QCOMPARE(status, 0);
        QVERIFY(fixture.window_requests.isEmpty());
        QCOMPARE(fixture.boxes.size(), std::size_t(1));
        QCOMPARE(fixture.boxes[0].icon, QMessageBox::Warning);
        QCOMPARE(fixture.boxes[0].title, QString("Application Already Running"));
        QCOMPARE(fixture.boxes[0].text,
                 QString("An instance of profile '%1' is already running.").arg(identifier));
        // The whole log is compared: after the LOCKED line there is no clean-up, as the loop never
        // started.
        QCOMPARE(fixture.log_messages(),
                 QStringList({"Handling profile selection...", "Profile selected: " + identifier,
                              "LOCKED: Profile '" + identifier + "' is already running."}));
        // The running instance keeps its lock.
        QCOMPARE(lock_pid(fixture.lock_file(identifier)), holder.pid());
        // A default-made name stands for single-user mode, as the missing option does.
        const utils::ProfileName name =
            option == "<none>" ? utils::ProfileName() : utils::ProfileName(option);
        QVERIFY(utils::is_profile_running(name));
    }

    void early_ends_leave_no_lock_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<int>("status");
        // The chooser's "Work" would be a valid answer, so a run that fell back to the dialog
        // would not end with status 1.
        QTest::newRow("--profile of a missing profile") << "Nope"
                                                        << "Work" << 1;
        QTest::newRow("dialog closed") << "<none>"
                                       << "<closed>" << 0;
    }

    // The same early ends as in the tests of choose_profile, now through run_application, to show
    // that its status is passed on and that nothing is locked or opened.
    void early_ends_leave_no_lock() {
        QFETCH(QString, option);
        QFETCH(QString, dialog);
        QFETCH(int, status);
        StartupFixture fixture;
        fixture.make_dir("profiles/Work");
        app::StartupEnvironment env;
        env.prompt = fixture.prompt();
        env.make_window = fixture.window_factory();
        env.choose_profile = [&](const QString&) -> std::optional<QString> {
            return dialog == "<closed>" ? std::nullopt : std::optional<QString>(dialog);
        };
        const std::optional<QString> given =
            option == "<none>" ? std::nullopt : std::optional<QString>(option);

        QCOMPARE(app::run_application(*qApp, with_profile(given), env), status);
        QVERIFY(fixture.window_requests.isEmpty());
        // Passes when the folder is empty and also when it was never made, since QDir finds no
        // entries in either case.
        QVERIFY(QDir(fixture.data_dir() + "/locks").isEmpty());
        QVERIFY(!fixture.log_messages().contains("Instance server started."));
    }

    // The lock folder cannot be made: the start-up does not go on without its lock.
    void lock_cannot_be_taken() {
        StartupFixture fixture;
        // A plain file with the folder's name makes the creation fail whatever rights the user
        // has.
        fixture.make_file("locks");
        app::StartupEnvironment env;
        env.prompt = fixture.prompt();
        env.make_window = fixture.window_factory();

        const int status = app::run_application(*qApp, with_profile(std::nullopt), env);

        QCOMPARE(status, 1);
        QVERIFY(fixture.window_requests.isEmpty());
        QCOMPARE(fixture.boxes.size(), std::size_t(1));
        QCOMPARE(fixture.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(fixture.boxes[0].title, QString("Startup Error"));
        const QString expected =
            QString(
                "Could not take the instance lock of profile 'single_user_mode': Cannot "
                "create the lock folder '%1/locks'")
                .arg(fixture.data_dir());
        QCOMPARE(fixture.boxes[0].text, expected);
        // The last line of the log: the run stops right there, without the clean-up lines of a run
        // that reached its loop.
        QCOMPARE(fixture.log_messages().constLast(), expected);
        // A failed attempt must not make the profile look as if it were running.
        QVERIFY(!utils::is_profile_running(std::nullopt));
    }
};

QBB_TEST_ENTRY_MAIN(startup_main, argc, argv) {
    // Before any thread exists. The lock ports of the profile names used here are the same for
    // every test binary; a loopback of its own keeps other binaries' locks out of these runs.
    app_test::enter_private_network();
    // Comes after the network call because QApplication may start threads, and before the test
    // object because the tests use qApp and widgets.
    QApplication application(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_startup.moc"
