// Run control of the main window against a scripted runner: refusals, what reaches the runner,
// the controls across a run, Stop and close, the ends of a run, and the settings record.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QtTest>

#include "common/test_main.h"

#include "browser/bid_stats.h"
#include "browser/browser_profile.h"
#include "common/box_loop_task.h"
#include "support/window_fixture.h"
#include "ui/tabs/auto_message_tab.h"
#include "ui/tabs/results_tab.h"
#include "ui/tabs/subjects_tab.h"
#include "ui/window_widgets.h"

using ui_test::RunScript;
using ui_test::StdoutCapture;
using ui_test::WindowFixture;

namespace {

// Printed when the controls are reset, so the tests count it to tell how many resets took place:
// one after a run however it ends, none for a Stop pressed while idle or for a report that merely
// reads like a reset request.
const QString RESET_LINE =
    QStringLiteral("Bot operation completed or stopped. UI controls re-enabled.");

// The fields are filled by position in states(). Since all six are bool, a changed order here
// would still compile and quietly swap two controls, so both places must change together.
struct InputStates {
    bool start, stop, username, password, save_credentials, run_in_background;
};

// isEnabled() gives the effective state: a control also reads as disabled when a parent widget is
// disabled, not only when it was locked itself.
InputStates states(const ui::MainWindow& w) {
    return {ui::find_window_widgets(w).start_button->isEnabled(),
            ui::find_window_widgets(w).stop_button->isEnabled(),
            ui::find_window_widgets(w).username_edit->isEnabled(),
            ui::find_window_widgets(w).password_edit->isEnabled(),
            ui::find_window_widgets(w).save_credentials_check->isEnabled(),
            ui::find_window_widgets(w).run_in_background_check->isEnabled()};
}

// QVERIFY returns from the function it stands in. A failure here is recorded against the running
// test, but the test itself carries on after the call, so nothing after it should rely on the
// window being idle.
void verify_idle(const ui::MainWindow& w) {
    const InputStates s = states(w);
    QVERIFY(s.start);
    QVERIFY(!s.stop);
    QVERIFY(s.username && s.password && s.save_credentials && s.run_in_background);
    QVERIFY(!w.is_running());
}

// Collects the keys in the order the record yields them, so that comparing with a list checks
// their order as well as their presence.
QStringList record_keys(const browser::SettingsRecord& record) {
    QStringList keys;
    for (const auto& item : record.items()) {
        keys << QString::fromStdString(item.key());
    }
    return keys;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name. Each test builds its own WindowFixture, so
// windows, prompts and captured calls do not carry over from one test to the next.
class TestMainWindowRun : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void start_refusals_data();
    void start_refusals();
    void unknown_subject_warning_comes_before_a_refusal();
    void run_gets_trimmed_credentials_and_stop_resets();
    void edits_during_a_run_reach_the_settings_requests();
    void stop_twice_while_winding_down_ends_the_run_once();
    void stop_while_idle_only_cleans_up();
    void run_end_reports_data();
    void run_end_reports();
    void close_during_a_run_cancels_cleans_up_and_saves();
    void window_destroyed_during_a_run();
    void run_reports_reach_the_window();
    void settings_record_deadline_data();
    void settings_record_deadline();
    void settings_record_sources();
    void results_tab_follows_the_engines_counts();
    void desktop_notices_follow_the_run();
    void tray_menu_follows_the_run();
    void small_screen_shows_the_tabs_and_start();
    void browser_program_from_the_log_banner();
    void notifications_box_without_a_tray();
};

// The column names and types must match the QFETCH calls in start_refusals(), and each row streams
// its values in column order. A plain string literal is stored as a QString, which is why the
// literals fit the QString columns.
void TestMainWindowRun::start_refusals_data() {
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("auto_messaging");
    QTest::addColumn<QString>("expected_text");

    const QString both = QStringLiteral("Please enter both username and password.");
    const QString messages = QStringLiteral(
        "Auto-messaging is enabled, but your message list is empty.\n\nPlease add at least one "
        "message or disable the feature before starting the bot.");
    QTest::newRow("empty user name") << ""
                                     << "pw" << false << both;
    // Blanks alone must be refused with the same text as an empty field, so the check has to work
    // on the trimmed value.
    QTest::newRow("user name of spaces") << "    "
                                         << "pw" << false << both;
    // The tab character among the spaces makes sure that trimming covers other white space too.
    QTest::newRow("password of spaces") << "alice"
                                        << " \t " << false << both;
    QTest::newRow("both empty") << ""
                                << "" << false << both;
    // The credentials are good here, so the empty message list is the only thing left that can
    // refuse the start. It relies on a new window having no messages.
    QTest::newRow("auto-messaging without messages") << "alice"
                                                     << "pw" << true << messages;
}

// A refused start must leave no trace: one warning box, no call to the runner, idle controls, and
// neither a settings file nor a stored password. That also means the checks have to come before
// the saving that an accepted start does.
void TestMainWindowRun::start_refusals() {
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(bool, auto_messaging);
    QFETCH(QString, expected_text);

    WindowFixture fixture;
    auto window = fixture.make_window();
    ui::find_window_widgets(*window).username_edit->setText(username);
    ui::find_window_widgets(*window).password_edit->setText(password);
    ui::find_window_widgets(*window).auto_message_tab->enable_auto_messaging_check->setChecked(
        auto_messaging);

    QTest::mouseClick(ui::find_window_widgets(*window).start_button, Qt::LeftButton);

    // The count is compared first because a failed QCOMPARE leaves the test, which keeps
    // prompts[0] from being read out of an empty list.
    QCOMPARE(int(fixture.prompts.size()), 1);
    QCOMPARE(fixture.prompts[0].icon, QMessageBox::Warning);
    QCOMPARE(fixture.prompts[0].title, QStringLiteral("Input Error"));
    QCOMPARE(fixture.prompts[0].text, expected_text);
    QCOMPARE(fixture.runner->calls, 0);
    verify_idle(*window);
    // Nothing saved: no file and no stored password.
    QVERIFY(!QFile::exists(fixture.settings_path()));
    QVERIFY(fixture.store.empty());
}

// Start is pressed without credentials, so the run is refused, yet the subject list must already
// have been checked by then. If the refusal came first, the warning would be missing.
void TestMainWindowRun::unknown_subject_warning_comes_before_a_refusal() {
    WindowFixture fixture;
    StdoutCapture out;
    auto window = fixture.make_window();
    // Filtering has to be on for the list to be checked. The list mixes a known subject with an
    // unknown one, to show that only the unknown one is named.
    ui::find_window_widgets(*window).subjects_tab->enable_subject_filtering_check->setChecked(true);
    ui::find_window_widgets(*window).subjects_tab->set_ignored_subjects(
        {QStringLiteral("Physics"), QStringLiteral("Underwater Basketry")});

    window->on_start_clicked();  // no credentials: refused

    const QString warning = QStringLiteral(
        "Warning: Could not find URL fragment for ignored subject 'Underwater Basketry'. It might "
        "not be filtered correctly.");
    QCOMPARE(out.count(warning), 1);
    QVERIFY(ui::find_window_widgets(*window).log_text->toPlainText().contains(warning));
    // The warning puts the subject's name in single quotes, so searching for the quoted form finds
    // a warning about Physics without tripping over the bare word elsewhere in the output.
    QVERIFY(!out.read_all().contains("'Physics'"));
    QCOMPARE(int(fixture.prompts.size()), 1);
    QCOMPARE(fixture.runner->calls, 0);

    // With filtering off the same list is not checked.
    ui::find_window_widgets(*window).subjects_tab->enable_subject_filtering_check->setChecked(
        false);
    window->on_start_clicked();
    // The capture keeps all output since it was created, so a count that is still 1 after the
    // second start means that start added no warning.
    QCOMPARE(out.count(warning), 1);
}

// Follows one run from the click on Start to the reset after Stop, checking three forms of the
// credentials on the way: trimmed for the runner, as typed in the saved settings and the password
// store, and never the password on the console.
void TestMainWindowRun::run_gets_trimmed_credentials_and_stop_resets() {
    WindowFixture fixture;
    StdoutCapture out;
    auto window = fixture.make_window(QStringLiteral("Work"));
    // The outer spaces tell the two uses apart: the runner must get "s3cret-Pw!", while the store
    // must keep the text with its spaces.
    const QString typed_password = QStringLiteral("  s3cret-Pw!  ");
    ui::find_window_widgets(*window).username_edit->setText(QStringLiteral("  alice  "));
    ui::find_window_widgets(*window).password_edit->setText(typed_password);

    QTest::mouseClick(ui::find_window_widgets(*window).start_button, Qt::LeftButton);

    QVERIFY(fixture.prompts.empty());
    QCOMPARE(fixture.runner->calls, 1);
    QCOMPARE(fixture.runner->username, QStringLiteral("alice"));
    QCOMPARE(fixture.runner->password, QStringLiteral("s3cret-Pw!"));
    // These two arguments are 0.0 even though the pay_after_percentage in a new window's record is
    // 0.5, so the runner has to take the percentages from the settings record and not from here.
    QCOMPARE(fixture.runner->down, 0.0);
    QCOMPARE(fixture.runner->pay_after, 0.0);
    // Must hold before the record is read through the optional below, since reading an empty
    // optional is undefined.
    QVERIFY(fixture.runner->initial_settings.has_value());
    QVERIFY(!fixture.runner->initial_settings->contains("password"));
    // The named profile "Work" must reach the runner as its own data folder, so that the run does
    // not use the default profile.
    QCOMPARE(QString::fromStdString((*fixture.runner->initial_settings)["user_data_path"]),
             fixture.profile_dir(QStringLiteral("Work")));

    // Running: Start and the four inputs locked, everything else editable.
    const InputStates running = states(*window);
    QVERIFY(!running.start);
    QVERIFY(running.stop);
    QVERIFY(!running.username && !running.password && !running.save_credentials &&
            !running.run_in_background);
    // One control from the filters and one from the notifications stand for the rest: a run may be
    // adjusted while it is going, which edits_during_a_run_reach_the_settings_requests() builds
    // on.
    QVERIFY(ui::find_window_widgets(*window).min_budget_spin->isEnabled());
    QVERIFY(ui::find_window_widgets(*window).notify_after_bid_check->isEnabled());
    QVERIFY(window->is_running());
    QCOMPARE(ui::find_window_widgets(*window).login_status_label->text(),
             QStringLiteral("Status: Running..."));
    QCOMPARE(ui::find_window_widgets(*window).login_status_label->styleSheet(),
             QStringLiteral("font-style: italic; color: green;"));

    // Start saved first: the user name as typed, the password as typed in the store only.
    const QByteArray saved = fixture.read_settings(QStringLiteral("Work"));
    QVERIFY(saved.contains("\"username\": \"  alice  \""));
    // Only the core of the password is searched for, so both the typed and the trimmed form would
    // be caught.
    QVERIFY(!saved.contains("s3cret"));
    // The profile's name is part of the service name, which keeps the passwords of different
    // profiles apart. Comparing optionals makes a missing entry fail as a missing entry and not
    // pass for an empty password.
    QCOMPARE(
        fixture.store.stored(QStringLiteral("QuilloryBot_Work"), QStringLiteral("site_password")),
        std::optional<QString>(typed_password));

    QCOMPARE(out.count(QStringLiteral("Starting Quillory bidding bot...")), 1);
    QCOMPARE(out.count(QStringLiteral("DEBUG: Username: alice")), 1);
    // The whole dumped record is compared with the one the runner received, so the console shows
    // exactly what the run started with. The earlier contains() check rules out a password in that
    // dump.
    QVERIFY(out.count(QStringLiteral("BOT_SETTINGS_DUMP (Initial): ") +
                      QString::fromStdString(fixture.runner->initial_settings->dump())) == 1);
    QVERIFY(ui::find_window_widgets(*window).log_text->toPlainText().contains(
        QStringLiteral("Starting Quillory bidding bot...")));
    // Debug lines belong on the console only. The user name line counted above must therefore not
    // turn up in the Log tab.
    QVERIFY(!ui::find_window_widgets(*window).log_text->toPlainText().contains(
        QStringLiteral("DEBUG:")));

    QTest::mouseClick(ui::find_window_widgets(*window).stop_button, Qt::LeftButton);
    // Stop only asks: the controls stay as they are until the task has ended.
    QVERIFY(window->is_running());
    // The clean-up happens within the click, while the run is still active, and it targets the
    // browser's profile directory derived from the data folder, not the data folder itself.
    QCOMPARE(
        fixture.cleaned_profiles,
        QStringList{browser::browser_profile_dir(fixture.profile_dir(QStringLiteral("Work")))});
    QCOMPARE(out.count(QStringLiteral("Stopping bot task...")), 1);
    QCOMPARE(out.count(QStringLiteral("Cleaned up orphaned Chrome processes.")), 1);

    // The cancelled task needs the event loop to unwind. QTRY_VERIFY keeps processing events until
    // the condition holds or its time limit, five seconds by default, runs out; a plain QVERIFY
    // would fail here.
    QTRY_VERIFY(!window->is_running());
    QVERIFY(fixture.runner->finished);
    verify_idle(*window);
    QCOMPARE(out.count(QStringLiteral("Bot task was cancelled.")), 1);
    // One run, one reset, in the Log tab as on the console.
    QCOMPARE(out.count(RESET_LINE), 1);
    QCOMPARE(ui::find_window_widgets(*window).log_text->toPlainText().count(RESET_LINE), 1);
    QVERIFY(fixture.prompts.empty());
    // The status line keeps what it last said.
    QCOMPARE(ui::find_window_widgets(*window).login_status_label->text(),
             QStringLiteral("Status: Running..."));
    // Checked last so that it covers the console output of the whole run, from the settings dump
    // to the messages at its end.
    QVERIFY(!out.read_all().contains("s3cret"));
}

// The runner asks for settings again while it runs, and the window must answer from its controls
// as they are then, without a restart.
void TestMainWindowRun::edits_during_a_run_reach_the_settings_requests() {
    WindowFixture fixture;
    auto window = fixture.make_window();
    ui::find_window_widgets(*window).username_edit->setText(QStringLiteral("alice"));
    ui::find_window_widgets(*window).password_edit->setText(QStringLiteral("pw"));
    window->on_start_clicked();
    // The first request is made by the running task, so the event loop must turn before there is
    // an answer to look at.
    QTRY_VERIFY(fixture.runner->latest_settings.has_value());
    QVERIFY(fixture.runner->answered_settings);
    // 10.0 is the window's starting minimum budget; it is the baseline that the later 42.5 has to
    // replace.
    QCOMPARE((*fixture.runner->latest_settings)["min_budget"].get<double>(), 10.0);

    ui::find_window_widgets(*window).min_budget_spin->setValue(42.5);
    ui::find_window_widgets(*window).pay_after_percentage_spin->setValue(30);
    window->set_chrome_channel_or_path(QStringLiteral("msedge"));
    // The three edits are made with no wait between them, so once a record shows 42.5 it must
    // carry the other two as well. Waiting on one value is therefore enough.
    QTRY_COMPARE((*fixture.runner->latest_settings)["min_budget"].get<double>(), 42.5);
    // Works on a copy, because the runner may replace its latest record whenever it asks again.
    const browser::SettingsRecord latest = *fixture.runner->latest_settings;
    // The box holds a whole percentage and the record holds shares: 30 becomes 30 / 100 = 0.3 paid
    // after, which leaves 1 - 0.3 = 0.7 as the downpayment. QCOMPARE allows for rounding between
    // doubles, so 0.7 need not match bit for bit.
    QCOMPARE(latest["pay_after_percentage"].get<double>(), 0.3);
    QCOMPARE(latest["downpayment_percentage"].get<double>(), 0.7);
    QCOMPARE(latest["chrome_channel_or_path"].get<std::string>(), std::string("msedge"));
    // The record the run started with is untouched by later edits.
    QCOMPARE((*fixture.runner->initial_settings)["min_budget"].get<double>(), 10.0);

    window->on_stop_clicked();
    QTRY_VERIFY(!window->is_running());
}

// A second Stop that arrives while the first is still taking effect may ask and clean up again,
// but the run must still end only once.
void TestMainWindowRun::stop_twice_while_winding_down_ends_the_run_once() {
    WindowFixture fixture;
    // The script is chosen before Start, because the runner follows it from the moment it is
    // called.
    fixture.runner->script = RunScript::SlowStop;
    StdoutCapture out;
    auto window = fixture.make_window();
    ui::find_window_widgets(*window).username_edit->setText(QStringLiteral("alice"));
    ui::find_window_widgets(*window).password_edit->setText(QStringLiteral("pw"));
    window->on_start_clicked();

    window->on_stop_clicked();
    // Waiting for this flag places the second Stop inside the wind-down. Without it both calls
    // could land before the task had noticed the first one, and the case under test would not
    // occur.
    QTRY_VERIFY(fixture.runner->winding_down);
    QVERIFY(window->is_running());
    window->on_stop_clicked();

    // The request line and the clean-up count twice, once per Stop, while the cancel and reset
    // lines further down count once, because they belong to the end of the run and not to the
    // press.
    QCOMPARE(out.count(QStringLiteral("Stopping bot task...")), 2);
    QCOMPARE(fixture.cleaned_profiles.size(), 2);
    QTRY_VERIFY(!window->is_running());
    QVERIFY(fixture.runner->finished);
    QCOMPARE(out.count(QStringLiteral("Bot task was cancelled.")), 1);
    QCOMPARE(out.count(RESET_LINE), 1);
    verify_idle(*window);
}

// With no run to cancel, Stop still cleans the profile of leftover browser processes. It must not
// claim to stop a task, and it must not print the reset line, since nothing was locked.
void TestMainWindowRun::stop_while_idle_only_cleans_up() {
    WindowFixture fixture;
    StdoutCapture out;
    auto window = fixture.make_window();
    window->on_stop_clicked();
    QCOMPARE(fixture.cleaned_profiles.size(), 1);
    QCOMPARE(out.count(QStringLiteral("Stopping bot task...")), 0);
    QCOMPARE(out.count(RESET_LINE), 0);
    verify_idle(*window);
}

// The script and the icon travel as int, which Qt Test can store without registering the enums;
// run_end_reports() casts the script back and compares the icon as a number. A null error_text
// means the runner keeps its own text.
void TestMainWindowRun::run_end_reports_data() {
    QTest::addColumn<int>("script");
    QTest::addColumn<QString>("error_text");
    QTest::addColumn<QString>("log_line");
    QTest::addColumn<QString>("status_text");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("box_text");

    // Rejected credentials are a warning and not an error: the log line has its own prefix, and
    // neither the log nor the box uses the "Error:" and "An error occurred:" wording of the other
    // rows.
    QTest::newRow("rejected credentials")
        << int(RunScript::InvalidCredentials) << QString()
        << "LOGIN_FAILED: Invalid username or password"
        << "Status: Invalid username or password" << int(QMessageBox::Warning) << "Login Failed"
        << "Invalid username or password";
    // A launch error says in the status line what stopped the run and in the box what to do.
    const QString no_browser = QStringLiteral(
        "No Chrome, Edge or Chromium found: Cannot start 'chrome': No such file or "
        "directory");
    // Here the browser was looked up by the plain name 'chrome', so the advice is to install one
    // or choose a program.
    QTest::newRow("no browser installed")
        << int(RunScript::OtherError) << no_browser << "Error: " + no_browser
        << "Stopped: no Chrome, Edge or Chromium found" << int(QMessageBox::Critical)
        << "Browser Not Found"
        << "An error occurred: " + no_browser +
               "\n\nInstall Google Chrome, Microsoft Edge or Chromium, or choose the browser's "
               "program under Login > Browser program, then press Start Bot again.";
    const QString at_path = QStringLiteral(
        "No browser found at '/opt/b/chrome': Cannot start '/opt/b/chrome': No such file or "
        "directory");
    // The same kind of failure with a full path: the status line takes the path out of the message
    // and drops its quotes, and the advice is to choose again or clear the field, since installing
    // a browser would not mend a wrong path.
    QTest::newRow("no browser at the chosen path")
        << int(RunScript::OtherError) << at_path << "Error: " + at_path
        << "Stopped: no browser found at /opt/b/chrome" << int(QMessageBox::Critical)
        << "Browser Not Found"
        << "An error occurred: " + at_path +
               "\n\nChoose the browser's program again under Login > Browser program (or clear "
               "the field to use the installed browser), then press Start Bot again.";
    const QString crashed =
        QStringLiteral("Chrome failed to start. See chrome_debug.log for details.");
    // The program was found but would not stay up, so the title is the general "Bot Error" and the
    // advice turns to other copies using the profile and to the debug log.
    QTest::newRow("browser exits at once")
        << int(RunScript::OtherError) << crashed << "Error: " + crashed
        << "Stopped: the browser could not be started" << int(QMessageBox::Critical) << "Bot Error"
        << "An error occurred: " + crashed +
               "\n\nClose other copies of the browser that use this profile and press Start Bot "
               "again. If it fails again, \"chrome_debug.log\" in the profile's folder holds the "
               "browser's own messages; reinstalling the browser may help.";
}

// Checks a run that ends by itself: the log, the status line and one box each tell of it, the
// controls are reset once, and the window is fit for another run. The box spins its own event
// loop, so other work can start before the ended run has been fully dealt with.
void TestMainWindowRun::run_end_reports() {
    QFETCH(int, script);
    QFETCH(QString, error_text);
    QFETCH(QString, log_line);
    QFETCH(QString, status_text);
    QFETCH(int, icon);
    QFETCH(QString, title);
    QFETCH(QString, box_text);

    // Whatever the box's nested loop starts must not belong to the run that just ended.
    test_common::BoxLoopTask started_in_box;
    // Declared after started_in_box and therefore destroyed before it. The callback stored in the
    // fixture refers to that object, so the order must stay.
    WindowFixture fixture;
    fixture.runner->script = static_cast<RunScript>(script);
    if (!error_text.isEmpty()) {
        fixture.runner->error_text = error_text;
    }
    // Called while the message box is up. It hands the ended run's token to a task started there,
    // and the checks below demand that this task finish normally; a window that was still tied to
    // the old run at that point would take the new task down with it.
    fixture.boxes.while_shown = [&] { started_in_box.start_then_cancel(fixture.runner->token); };
    StdoutCapture out;
    auto window = fixture.make_window();
    ui::find_window_widgets(*window).username_edit->setText(QStringLiteral("alice"));
    ui::find_window_widgets(*window).password_edit->setText(QStringLiteral("pw"));
    window->on_start_clicked();

    QTRY_VERIFY(!window->is_running());
    QCOMPARE(out.count(log_line), 1);
    QVERIFY(ui::find_window_widgets(*window).log_text->toPlainText().contains(log_line));
    QCOMPARE(ui::find_window_widgets(*window).login_status_label->text(), status_text);
    QCOMPARE(ui::find_window_widgets(*window).login_status_label->styleSheet(),
             QStringLiteral("font-style: italic; color: red;"));
    // Exactly one box per failed run: a second one would mean the same end had been reported
    // twice.
    QCOMPARE(int(fixture.prompts.size()), 1);
    QCOMPARE(int(fixture.prompts[0].icon), icon);
    QCOMPARE(fixture.prompts[0].title, title);
    QCOMPARE(fixture.prompts[0].text, box_text);
    QVERIFY(started_in_box.started());
    // The task started in the box may outlive the box, so its end is waited for and not just
    // checked.
    QTRY_VERIFY(started_in_box.ended());
    QVERIFY(started_in_box.finished_normally());
    // A run that failed was not cancelled, so the cancel message must stay away even though the
    // controls are reset in the same way.
    QCOMPARE(out.count(QStringLiteral("Bot task was cancelled.")), 0);
    QCOMPARE(out.count(RESET_LINE), 1);
    verify_idle(*window);

    // The window can start again after a failed run.
    fixture.runner->script = RunScript::WaitForStop;
    window->on_start_clicked();
    // The runner's count runs on from the first start, so 2 means that this press really began a
    // second run.
    QCOMPARE(fixture.runner->calls, 2);
    QVERIFY(window->is_running());
    // The scripted run would otherwise wait for ever; it is stopped so that the test ends with an
    // idle window.
    window->on_stop_clicked();
    QTRY_VERIFY(!window->is_running());
}

// Closing must work without a Stop first: it cancels the run, cleans the profile once, saves the
// settings and asks the program to quit, all before close() returns.
void TestMainWindowRun::close_during_a_run_cancels_cleans_up_and_saves() {
    WindowFixture fixture;
    StdoutCapture out;
    auto window = fixture.make_window();
    ui::find_window_widgets(*window).username_edit->setText(QStringLiteral("alice"));
    ui::find_window_widgets(*window).password_edit->setText(QStringLiteral("pw"));
    window->on_start_clicked();
    // Start has already saved the settings. Removing that file means whatever is read later can
    // only have been written by the close.
    QFile::remove(fixture.settings_path());
    // Differs from the starting value of 10, so finding 77.0 in the file proves that the edit made
    // during the run was saved.
    ui::find_window_widgets(*window).min_budget_spin->setValue(77);

    // close() returns true only if the window accepts the close event, so an active run must not
    // hold the window open.
    QVERIFY(window->close());

    QCOMPARE(
        out.count(QStringLiteral("Bot task is active, attempting to cancel before closing...")), 1);
    QCOMPARE(fixture.cleaned_profiles.size(), 1);
    QCOMPARE(fixture.quits, 1);
    QVERIFY(fixture.read_settings().contains("\"min_budget\": 77.0"));
    // The close does not wait; the cancelled run ends on its own.
    QTRY_VERIFY(fixture.runner->finished);
    QTRY_VERIFY(!window->is_running());
}

// Here the window goes away without close(). The run outlives it for a while, and whatever the run
// still sends must not reach the destroyed window.
void TestMainWindowRun::window_destroyed_during_a_run() {
    WindowFixture fixture;
    // The slow stop keeps the run going past the window's destruction; a run that ended at once
    // would not put the channel to the test.
    fixture.runner->script = RunScript::SlowStop;
    auto window = fixture.make_window();
    ui::find_window_widgets(*window).username_edit->setText(QStringLiteral("alice"));
    ui::find_window_widgets(*window).password_edit->setText(QStringLiteral("pw"));
    window->on_start_clicked();
    // The channel is taken while the window is alive and held by value beyond it, as a running
    // task would do. The check that it answers settings now gives meaning to its silence
    // afterwards.
    browser::StatusCallback channel = window->run().channel();
    QVERIFY(channel.answers_settings());
    window.reset();

    // The run winds down on its own; a channel of the gone window answers nothing.
    QTRY_VERIFY(fixture.runner->finished);
    QVERIFY(fixture.runner->winding_down);
    QVERIFY(!channel);
    // Reporting through a dead channel must simply do nothing; reaching for the log widget here
    // would be a use after free.
    channel.report(QStringLiteral("Error: after the window"));
    QVERIFY(!channel.request_settings().has_value());
}

// The run's reports reach the window: each settings request is answered with a record built
// from the controls at that moment; messages go to the log, and no report resets the controls.
void TestMainWindowRun::run_reports_reach_the_window() {
    WindowFixture fixture;
    StdoutCapture out;
    auto window = fixture.make_window();
    ui::find_window_widgets(*window).min_budget_spin->setValue(12);

    // No run has been started, so the channel works for an idle window too, and the reports can be
    // sent directly without a scripted task.
    const browser::StatusCallback channel = window->run().channel();
    QVERIFY(channel.answers_settings());
    const auto first = channel.request_settings();
    QVERIFY(first.has_value());
    QCOMPARE((*first)["min_budget"].get<double>(), 12.0);
    ui::find_window_widgets(*window).min_budget_spin->setValue(13);
    const auto second = channel.request_settings();
    QCOMPARE((*second)["min_budget"].get<double>(), 13.0);
    // The first record must still say 12 after the second request said 13: a record is a snapshot
    // and does not follow the controls.
    QCOMPARE((*first)["min_budget"].get<double>(), 12.0);

    // Old request words are text like any other: logged, never acted on.
    channel.report(QStringLiteral("reset_ui_state"));
    QCOMPARE(out.count(RESET_LINE), 0);
    QVERIFY(!window->is_running());

    channel.report(QStringLiteral("SESSION: restarting"));
    // The log puts the newest message on top, which is why both messages are expected at the very
    // start of the text, the later one having pushed the earlier one down.
    QVERIFY(ui::find_window_widgets(*window).log_text->toPlainText().startsWith(
        QStringLiteral("SESSION: restarting")));
    channel.report(QStringLiteral("Login successful!"));
    QVERIFY(ui::find_window_widgets(*window).log_text->toPlainText().startsWith(
        QStringLiteral("Login successful!")));
}

// The hours are the choice worked out: "1 day" is 24, "3 days" is 3 * 24 = 72 and "1 week" is 7 *
// 24 = 168. "Any Deadline" is 0, meaning no minimum.
void TestMainWindowRun::settings_record_deadline_data() {
    QTest::addColumn<QString>("choice");
    QTest::addColumn<int>("hours");
    QTest::newRow("any") << "Any Deadline" << 0;
    QTest::newRow("1 hour") << "1 hour" << 1;
    QTest::newRow("2 hours") << "2 hours" << 2;
    QTest::newRow("3 hours") << "3 hours" << 3;
    QTest::newRow("6 hours") << "6 hours" << 6;
    QTest::newRow("12 hours") << "12 hours" << 12;
    QTest::newRow("1 day") << "1 day" << 24;
    QTest::newRow("2 days") << "2 days" << 48;
    QTest::newRow("3 days") << "3 days" << 72;
    QTest::newRow("1 week") << "1 week" << 168;
}

void TestMainWindowRun::settings_record_deadline() {
    QFETCH(QString, choice);
    QFETCH(int, hours);
    WindowFixture fixture;
    auto window = fixture.make_window();
    const int index = ui::find_window_widgets(*window).min_deadline_combo->findText(choice);
    // findText() gives -1 when the text is not in the list. Checking it here makes a renamed
    // choice fail on the spot, since setting index -1 would just clear the selection.
    QVERIFY(index >= 0);
    ui::find_window_widgets(*window).min_deadline_combo->setCurrentIndex(index);
    const browser::SettingsRecord record = window->get_current_settings();
    QCOMPARE(record["min_deadline_text"].get<std::string>(), choice.toStdString());
    QCOMPARE(record["min_deadline_hours_for_bot"].get<int>(), hours);
    // Only "Any Deadline" turns the filter off, and it does so by this flag as well as by the 0
    // hours.
    QCOMPARE(record["ignore_deadline_filter"].get<bool>(), choice == QLatin1String("Any Deadline"));
}

void TestMainWindowRun::settings_record_sources() {
    WindowFixture fixture;
    auto window = fixture.make_window();

    browser::SettingsRecord record = window->get_current_settings();
    // All 30 keys, in the order the window fills them, then the daily sponsoring budget's two.
    const QStringList expected_keys = {"min_deadline_text",
                                       "min_budget",
                                       "delay_refresh",
                                       "pay_after_percentage",
                                       "downpayment_percentage",
                                       "notify_after_bid",
                                       "debug_mode",
                                       "clear_processed_on_start",
                                       "enable_avoid_clients",
                                       "avoid_clients_list",
                                       "enable_subject_filtering",
                                       "ignored_subject_url_fragments",
                                       "enable_keyword_filtering",
                                       "ignored_keywords_list",
                                       "ignore_deadline_filter",
                                       "min_deadline_hours_for_bot",
                                       "ignore_min_budget_filter",
                                       "enable_sponsor_bids",
                                       "sponsor_bid_mode",
                                       "sponsor_bid_percentage",
                                       "fixed_sponsor_amount",
                                       "enable_min_question_price_for_sponsor",
                                       "min_question_price_for_sponsor",
                                       "enable_max_sponsor_cap",
                                       "headless_mode",
                                       "user_data_path",
                                       "max_sponsor_cap_amount",
                                       "chrome_channel_or_path",
                                       "enable_auto_messaging",
                                       "custom_messages",
                                       "enable_daily_sponsor_budget",
                                       "daily_sponsor_budget_amount",
                                       "active_hours",
                                       "enable_review_lane",
                                       "review_min_price",
                                       "review_timeout_minutes",
                                       "review_timeout_action",
                                       "open_debugging_port"};
    // Compares names and order together, so a key added to the record, removed or moved has to be
    // changed at the same place in this list.
    QCOMPARE(record_keys(record), expected_keys);
    // The private DevTools pipe unless the tutor asked for a debugging port.
    QCOMPARE(record["open_debugging_port"].get<bool>(), false);
    // The window's starting values where they differ from the engine's defaults.
    QCOMPARE(record["delay_refresh"].get<int>(), 10);
    QCOMPARE(record["headless_mode"].get<bool>(), true);
    QCOMPARE(record["clear_processed_on_start"].get<bool>(), true);
    QCOMPARE(record["pay_after_percentage"].get<double>(), 0.5);
    QCOMPARE(record["user_data_path"].get<std::string>(), fixture.data_dir().toStdString());
    QCOMPARE(record["chrome_channel_or_path"].get<std::string>(), std::string("chrome"));

    // "Bid on any amount" sends 0 and keeps the box's own value.
    ui::find_window_widgets(*window).min_budget_spin->setValue(25);
    // The box is set to 25 before the tick, so the 0 that follows can only come from the check box
    // and not from an empty amount.
    ui::find_window_widgets(*window).ignore_min_budget_check->setChecked(true);
    record = window->get_current_settings();
    QCOMPARE(record["min_budget"].get<double>(), 0.0);
    QCOMPARE(record["ignore_min_budget_filter"].get<bool>(), true);
    QCOMPARE(ui::find_window_widgets(*window).min_budget_spin->value(), 25.0);

    // Ignored subjects become fragments, in list order; unknown names are left out.
    ui::find_window_widgets(*window).subjects_tab->set_ignored_subjects(
        {QStringLiteral("History"), QStringLiteral("Nope"), QStringLiteral("Algebra")});
    // With filtering off the fragments are still sent; the separate flag alone tells the engine
    // whether to use them. The list therefore survives switching the filter off and on during a
    // run.
    ui::find_window_widgets(*window).subjects_tab->enable_subject_filtering_check->setChecked(
        false);
    record = window->get_current_settings();
    // "History" becomes "history", "Nope" has no fragment and drops out, and "Algebra" becomes
    // "math/algebra", which keeps the order of the two that remain.
    QCOMPARE(record["ignored_subject_url_fragments"],
             nlohmann::ordered_json::array({"history", "math/algebra"}));
    QCOMPARE(record["enable_subject_filtering"].get<bool>(), false);
    // The record carries the fragments only; the subject names stay with the window.
    QVERIFY(!record.contains("ignored_subjects_list"));
}

// What the engine writes into this profile's bid_stats.json shows on the Results tab at once, as
// today's and as the run's; another profile's file does not.
void TestMainWindowRun::results_tab_follows_the_engines_counts() {
    WindowFixture fixture;
    auto window = fixture.make_window();
    QCOMPARE(ui::find_window_widgets(*window).tab_widget->tabText(
                 ui::find_window_widgets(*window).tab_widget->count() - 1),
             QStringLiteral("&Results"));
    browser::BidCounts bid;
    bid.opened = 1;
    bid.bid = 1;
    // One moment serves both calls to record_stats(), and it must be the present one for the bid
    // to count as today's.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The counts go through the window's own run and into the file in its own data folder. An
    // empty string returned by record_stats() means it had no error to tell.
    QVERIFY(
        window->run()
            .channel()
            .record_stats(
                QDir(window->data_path()).filePath(QString::fromLatin1(browser::BID_STATS_FILE)),
                bid, now)
            .isEmpty());
    QCOMPARE(ui::find_window_widgets(*window).results_tab->run_counts().bid, qint64(1));
    QCOMPARE(ui::find_window_widgets(*window).results_tab->today_counts().bid, qint64(1));

    // Another run's counts (another profile's file) do not reach this window.
    QTemporaryDir other;
    QVERIFY(other.isValid());
    // Both the run and the folder differ from the window's, so this bid has no way in. The
    // window's count below must stay at 1 and not become 2.
    browser::BotRun other_run;
    QVERIFY(
        other_run.channel()
            .record_stats(QDir(other.path()).filePath(QString::fromLatin1(browser::BID_STATS_FILE)),
                          bid, now)
            .isEmpty());
    QCOMPARE(ui::find_window_widgets(*window).results_tab->run_counts().bid, qint64(1));
}

// The window hands the engine's events and its run's state to the desktop notices, honours the
// Login tab's switch, and tells of rejected credentials.
void TestMainWindowRun::desktop_notices_follow_the_run() {
    WindowFixture fixture;
    fixture.runner->script = RunScript::InvalidCredentials;
    auto window = fixture.make_window();
    QVERIFY(ui::find_window_widgets(*window).desktop_notifications_check->isChecked());
    QCOMPARE(ui::find_window_widgets(*window).desktop_notifications_check->text(),
             QStringLiteral("Desktop notifications"));
    // The tray's tooltip is set once while the window is built; the list is checked now so that
    // the later changes can be compared from the second entry on.
    QCOMPARE(fixture.tooltips, QStringList{"Quillory Bidding Bot: Stopped"});

    const nlohmann::ordered_json placed = {{"type", "question_event"},
                                           {"title", "Chain rule drill"},
                                           {"url", "u"},
                                           {"subject", "Math"},
                                           {"amount_str", "$40.00"},
                                           {"client", "Ann"},
                                           {"reason", ""},
                                           {"status_text", "Bid Successful"}};
    const browser::StatusCallback status = window->run().channel();
    const QString cycle_end = QStringLiteral("Cycle complete. Waiting 9s (jitter applied)...");
    status.send_event(placed);
    status.report(cycle_end);
    // Each notice is recorded as its title and text joined by a bar. The event and the cycle-end
    // report together must give one notice, whose text is built from the event's title and amount.
    QCOMPARE(fixture.notices, QStringList{"Bid placed | Bid placed: Chain rule drill — $40.00"});
    ui::find_window_widgets(*window).desktop_notifications_check->setChecked(false);
    status.send_event(placed);
    status.report(cycle_end);
    // The same event and report with the switch off must add nothing, so the count stays at 1.
    QCOMPARE(fixture.notices.size(), 1);
    // Switched on again before the run, because the login failure further down must come through
    // as a notice.
    ui::find_window_widgets(*window).desktop_notifications_check->setChecked(true);

    ui::find_window_widgets(*window).username_edit->setText(QStringLiteral("alice"));
    ui::find_window_widgets(*window).password_edit->setText(QStringLiteral("pw"));
    window->on_start_clicked();
    QTRY_VERIFY(!window->is_running());
    QCOMPARE(fixture.notices.back(), QStringLiteral("Login Failed | Invalid username or password"));
    // mid(1) skips the tooltip from construction that was compared above, which leaves the pair
    // for this run: running, then stopped.
    QCOMPARE(fixture.tooltips.mid(1),
             (QStringList{"Quillory Bidding Bot: Running", "Quillory Bidding Bot: Stopped"}));
}

// The tray's menu follows the run: Start greyed while it runs, Stop greyed while idle; Quit
// closes the window (saving, as closing does).
void TestMainWindowRun::tray_menu_follows_the_run() {
    WindowFixture fixture;
    fixture.runner->script = RunScript::WaitForStop;
    auto window = fixture.make_window();
    // The program's own icon, drawn from its SVG (a missing resource gives no picture).
    QVERIFY(!window->windowIcon().pixmap(32, 32).isNull());
    QVERIFY(ui::find_window_widgets(*window).tray_start_action->isEnabled());
    QVERIFY(!ui::find_window_widgets(*window).tray_stop_action->isEnabled());
    ui::find_window_widgets(*window).username_edit->setText(QStringLiteral("alice"));
    ui::find_window_widgets(*window).password_edit->setText(QStringLiteral("pw"));
    // trigger() does nothing on a disabled action, so the checks on the enabled state around these
    // calls also explain a run that fails to start or stop.
    ui::find_window_widgets(*window).tray_start_action->trigger();
    QVERIFY(window->is_running());
    QVERIFY(!ui::find_window_widgets(*window).tray_start_action->isEnabled());
    QVERIFY(ui::find_window_widgets(*window).tray_stop_action->isEnabled());
    ui::find_window_widgets(*window).tray_stop_action->trigger();
    QTRY_VERIFY(!window->is_running());
    QVERIFY(ui::find_window_widgets(*window).tray_start_action->isEnabled());
    QVERIFY(!ui::find_window_widgets(*window).tray_stop_action->isEnabled());
    // The window was never shown until now. Without this, finding it hidden after Quit would prove
    // nothing.
    window->show();
    ui::find_window_widgets(*window).tray_quit_action->trigger();
    QVERIFY(!window->isVisible());
    QCOMPARE(fixture.quits, 1);
}

// Where the desktop has no tray the box cannot do anything: greyed out, with a line saying why.
void TestMainWindowRun::notifications_box_without_a_tray() {
    WindowFixture fixture;
    ui::WindowEnvironment env = fixture.environment();
    // A default-constructed backend stands for a desktop without a tray. The window is then built
    // directly from this changed environment, because make_window() would not take it.
    env.notifications = ui::NotificationBackend{};
    ui::MainWindow window(QStringLiteral("chrome"), QString(), env);
    // isVisible() is false for a child of a window that is not shown, so both windows in this test
    // are shown before the label is looked at.
    window.show();
    QVERIFY(!ui::find_window_widgets(window).desktop_notifications_check->isEnabled());
    QVERIFY(ui::find_window_widgets(window).notifications_unavailable_label->isVisible());
    QVERIFY(ui::find_window_widgets(window).notifications_unavailable_label->text().contains(
        QStringLiteral("no system tray")));
    // With a tray, no such line.
    auto with_tray = fixture.make_window();
    with_tray->show();
    QVERIFY(ui::find_window_widgets(*with_tray).desktop_notifications_check->isEnabled());
    QVERIFY(!ui::find_window_widgets(*with_tray).notifications_unavailable_label->isVisible());
}

// A 1024x600 screen (a small laptop): the first size fits it, with the tab bar and Start/Stop on
// the screen.
void TestMainWindowRun::small_screen_shows_the_tabs_and_start() {
    WindowFixture fixture;
    // Set before the window is made, because the window picks its first size from the screen it is
    // given.
    fixture.screen = QRect(0, 0, 1024, 600);
    auto window = fixture.make_window();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // frameGeometry() includes the title bar and borders, so the whole window has to fit and not
    // only its contents.
    QVERIFY2(fixture.screen.contains(window->frameGeometry()),
             qPrintable(QStringLiteral("%1x%2 at %3,%4")
                            .arg(window->frameGeometry().width())
                            .arg(window->frameGeometry().height())
                            .arg(window->frameGeometry().x())
                            .arg(window->frameGeometry().y())));
    for (QWidget* part :
         std::initializer_list<QWidget*>{ui::find_window_widgets(*window).tab_widget->tabBar(),
                                         ui::find_window_widgets(*window).start_button,
                                         ui::find_window_widgets(*window).stop_button}) {
        // A widget counts as visible to Qt even when it lies beyond the screen's edge, so its
        // rectangle is mapped to screen coordinates and tested as well.
        const QRect on_screen(part->mapToGlobal(QPoint(0, 0)), part->size());
        QVERIFY2(part->isVisible() && fixture.screen.contains(on_screen),
                 qPrintable(part->metaObject()->className()));
    }
}

// No browser found: the Log tab says so with how to install one, and its chooser sets the
// program the bot starts, kept in settings.json and read back by the next window.
void TestMainWindowRun::browser_program_from_the_log_banner() {
    WindowFixture fixture;
    ui::WindowEnvironment env = fixture.environment();
    int asked = 0;
    // Replaces the file dialog with a fixed answer and counts the calls, so the test can run
    // unattended and still tell that the button asked exactly once.
    env.choose_browser_program = [&asked](QWidget*) {
        ++asked;
        return QStringLiteral("/opt/browsers/chromium");
    };
    auto window = std::make_unique<ui::MainWindow>(QStringLiteral("chrome"), QString(), env);
    // The window is not shown in this test, so isVisible() would be false in any case. isHidden()
    // tells whether the banner itself has been hidden.
    QVERIFY(ui::find_window_widgets(*window).browser_banner->isHidden());
    window->show_browser_check_result(std::nullopt, QStringLiteral("Cannot start 'chrome'"));
    QVERIFY(!ui::find_window_widgets(*window).browser_banner->isHidden());
    QVERIFY(ui::find_window_widgets(*window).browser_banner_label->text().startsWith(
        QStringLiteral("No Chrome, Edge or Chromium was found")));
    QVERIFY(ui::find_window_widgets(*window).browser_banner_label->text().contains(
        QStringLiteral("How to install")));
    QVERIFY(ui::find_window_widgets(*window).log_text->toPlainText().contains(
        QStringLiteral("Browser: No Chrome, Edge or Chromium was found")));

    // The spy only records signals sent after it is connected, so it must exist before the click.
    QSignalSpy changed(window.get(), &ui::MainWindow::browser_path_changed);
    QTest::mouseClick(ui::find_window_widgets(*window).banner_choose_button, Qt::LeftButton);
    QCOMPARE(asked, 1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(ui::find_window_widgets(*window).browser_path_edit->text(),
             QStringLiteral("/opt/browsers/chromium"));
    QCOMPARE(window->get_current_settings().value("chrome_channel_or_path", ""),
             std::string("/opt/browsers/chromium"));
    // The check found it: the banner goes.
    window->show_browser_check_result(QStringLiteral("/opt/browsers/chromium"));
    QVERIFY(ui::find_window_widgets(*window).browser_banner->isHidden());
    QVERIFY(window->save_settings());
    // Destroying the first window after the save leaves the settings file as the only way for the
    // path to reach the next one.
    window.reset();

    auto again = fixture.make_window();
    QCOMPARE(ui::find_window_widgets(*again).browser_path_edit->text(),
             QStringLiteral("/opt/browsers/chromium"));
    QCOMPARE(again->browser_channel(), QStringLiteral("/opt/browsers/chromium"));
    // Cleared, the installed browser is used again.
    ui::find_window_widgets(*again).browser_path_edit->clear();
    // An empty field does not give an empty channel: it falls back to "chrome", so the engine
    // still has a program name to look up.
    QCOMPARE(again->browser_channel(), QStringLiteral("chrome"));
}

// Supplies the program's main function. The class is declared in a .cpp file, so its moc output
// has to be included after it for the slots to be found.
QBB_TEST_MAIN(TestMainWindowRun)
#include "tst_main_window_run.moc"
