// The review lane and the active hours in the window, offscreen: the Review tab shows the queue
// the profile's file holds, an approval with edited amounts reaches the engine's next cycle, a
// skip is stored with its reason, a question the engine parks during a run shows up with a tray
// notice; the Filters tab's review settings and weekly schedule round-trip through settings.json
// into the bot's settings record, a bad range is refused in words, the engine's "Outside active
// hours" message becomes the status, and the dashboard's next active time.

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

#include "browser/batch.h"
#include "browser/bid_placement.h"
#include "browser/history_files.h"
#include "browser/review_queue.h"
#include "common/test_main.h"
#include "support/window_fixture.h"
#include "ui/dashboard/profile_dashboard.h"
#include "ui/window_widgets.h"

using ui_test::WindowFixture;
using Json = nlohmann::ordered_json;

namespace {

// Fills in a pending item whose id is repeated in the title, client and URL, so a test can find it
// again by any of them. The two payments add up to the price, 22.75 + 22.75 = 45.50. The decision
// is left at its default, which the refusal test expects to read as Pending. Expiry lies 45
// minutes ahead, so the item stays open during a test and the time left is shown in minutes.
browser::ReviewItem parked_item(const QString& id) {
    browser::ReviewItem item;
    item.id = id;
    item.title = "Question " + id;
    item.subject = "Calculus";
    item.client = "client_" + id;
    item.url = "http://127.0.0.1/question/" + id;
    item.deadline = "2 days";
    item.price = 45.5;
    item.pay_now = 22.75;
    item.pay_when_done = 22.75;
    item.sponsor_amount = 2.5;
    item.passed_because = "Passed every filter; $45.50 is at or above $40.00.";
    item.parked_at = QDateTime::currentDateTimeUtc();
    item.expires_at = item.parked_at.addSecs(45 * 60);
    return item;
}

// The window made from the same fixture reads this file too, which is how items parked here get
// into its Review tab.
QString queue_path(const WindowFixture& fixture) {
    return QDir(fixture.data_dir()).filePath(QString::fromLatin1(browser::REVIEW_QUEUE_FILE));
}

// A queue file as the engine leaves it, written before the window opens.
void park_in_file(const WindowFixture& fixture, const std::vector<browser::ReviewItem>& items) {
    // This runs before make_window(), so the data folder cannot be counted on to exist yet.
    QDir().mkpath(fixture.data_dir());
    // A local queue on the file, not the process-wide review_queue(): the window then has to get
    // the items from disk, as after a restart.
    browser::ReviewQueue queue(queue_path(fixture));
    for (const browser::ReviewItem& item : items) {
        // QVERIFY returns from the function it stands in, so it needs a void helper. A failure is
        // recorded, but the calling test goes on.
        QVERIFY(queue.park(item));
    }
}

// Carries no id field. The URL has the same form as in parked_item(), so the record for "q1" can
// be matched to the parked "q1" although the two are built separately.
Json question_record(const QString& id) {
    Json question = Json::object();
    question["url"] = ("http://127.0.0.1/question/" + id).toStdString();
    question["title"] = ("Question " + id).toStdString();
    return question;
}

}  // namespace

// Each test makes its own fixture and window, but the review queue and the processed question
// store belong to the whole process, so what one test leaves in them is seen by the next.
class TestWindowReview : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Runs after each test and each data row, failed ones included. An item left in the shared
    // queue could upset a later test such as the one that starts from a pending count of 0.
    void cleanup() { browser::review_queue() = browser::ReviewQueue(); }
    void approval_with_edited_amounts_reaches_the_next_cycle();
    void amounts_that_break_the_rules_are_refused_in_words();
    void skip_is_stored_with_its_reason();
    void question_parked_during_a_run_shows_with_a_notice();
    void review_settings_and_schedule_round_trip();
    void bad_range_is_refused_in_words_and_keeps_the_day();
    void outside_active_hours_is_the_status();
    void dashboard_next_active_time_data();
    void dashboard_next_active_time();
};

// Follows one approval through each place that holds it: the row's widgets, the queue in memory,
// the queue file, and the record handed to the bid form.
void TestWindowReview::approval_with_edited_amounts_reaches_the_next_cycle() {
    WindowFixture fixture;
    // q1 gets a decision and q2 does not, so the checks below can tell a change to one item from a
    // change to the whole queue.
    park_in_file(fixture, {parked_item("q1"), parked_item("q2")});
    auto window = fixture.make_window();
    const ui::WindowWidgets widgets = ui::find_window_widgets(*window);
    window->show();

    // The file's queue shows before any run, and the tab's title counts it.
    ui::ReviewTab* tab = widgets.review_tab;
    QCOMPARE(tab->pending_count(), 2);
    // The Review tab is the last but one, so a tab added after it breaks this index. The ampersand
    // marks the shortcut letter, and tabText() returns it with the title.
    QCOMPARE(widgets.tab_widget->tabText(widgets.tab_widget->count() - 2),
             QStringLiteral("Re&view (2)"));
    // The tab drops this row once the question is approved, so the pointer is used only up to the
    // click.
    ui::ReviewRow* row = tab->row("q1");
    QVERIFY(row != nullptr);
    QVERIFY(row->title_label->text().contains("Question q1"));
    QVERIFY(row->details_label->text().contains("client_q1"));
    QVERIFY(row->details_label->text().contains("$45.50"));
    // Only the ending is compared, because the number of minutes depends on how long the test has
    // taken so far.
    QVERIFY(row->time_left_label->text().endsWith("min left"));
    QCOMPARE(row->pay_now_spin->value(), 22.75);

    // The new split still adds up to the price, 30.00 + 15.50 = 45.50, and each amount differs
    // from the parked one, so an old value cannot pass for the edited one.
    row->pay_now_spin->setValue(30.0);
    row->pay_when_done_spin->setValue(15.5);
    row->sponsor_spin->setValue(4.25);
    row->approve_button->click();

    // Approval does not remove the item from the queue. It stays there with its decision until the
    // engine's next cycle, while the tab, which lists pending items, lets it go.
    const browser::ReviewItem* approved = browser::review_queue().find("q1");
    QVERIFY(approved != nullptr);
    QCOMPARE(approved->decision, browser::ReviewDecision::Approved);
    QCOMPARE(approved->pay_now, 30.0);
    QCOMPARE(approved->pay_when_done, 15.5);
    // Comparing two optionals uses plain equality, without the tolerance QCOMPARE gives to
    // doubles. 4.25 has an exact binary form, so this holds.
    QCOMPARE(approved->sponsor_amount, std::optional<double>(4.25));
    QCOMPARE(tab->pending_count(), 1);
    QCOMPARE(tab->row("q1"), nullptr);
    // Kept in the profile's file, so a restart before the next cycle loses nothing.
    const browser::ReviewQueue reread = browser::ReviewQueue::load(queue_path(fixture));
    QCOMPARE(reread.find("q1")->pay_now, 30.0);
    QCOMPARE(reread.find("q1")->decision, browser::ReviewDecision::Approved);

    // The engine's next cycle takes it to the bid form with exactly these amounts.
    browser::SettingsRecord settings = window->get_current_settings();
    // Two questions go in and one comes out: q1 is approved and goes on to be bid, while q2 is
    // still pending and is held back.
    const std::vector<browser::QuestionRecord> to_bid = browser::settle_review_decisions(
        {question_record("q1"), question_record("q2")}, settings, {});
    QCOMPARE(to_bid.size(), std::size_t(1));
    // The amounts travel inside the question's own record under this key, so they apply to that
    // question and leave the general settings as they are.
    const Json& amounts = to_bid.front().at(browser::REVIEW_APPROVED_KEY);
    QCOMPARE(amounts.at("pay_now").get<double>(), 30.0);
    QCOMPARE(amounts.at("pay_when_done").get<double>(), 15.5);
    QCOMPARE(amounts.at("sponsor").get<double>(), 4.25);
    // Settling the decisions must not drop a question that still waits for one.
    QVERIFY(browser::review_queue().find("q2") != nullptr);
}

void TestWindowReview::amounts_that_break_the_rules_are_refused_in_words() {
    WindowFixture fixture;
    park_in_file(fixture, {parked_item("q1")});
    auto window = fixture.make_window();
    window->show();
    ui::ReviewRow* row = ui::find_window_widgets(*window).review_tab->row("q1");
    QVERIFY(row != nullptr);

    // Both payments at zero and the sponsor box cleared give the arguments (0.0, 0.0, nullopt)
    // used for the expected text below.
    row->pay_now_spin->setValue(0.0);
    row->pay_when_done_spin->setValue(0.0);
    row->sponsor_check->setChecked(false);
    row->approve_button->click();

    // The expected words come from the rule itself, so they can be reworded without touching this
    // test. The check for empty text matters: without it, a rule that found no problem would go
    // unnoticed here.
    const QString expected = browser::review_amounts_problem(0.0, 0.0, std::nullopt);
    QVERIFY(!expected.isEmpty());
    // isHidden() asks about the label itself. isVisible() would also be false whenever another tab
    // is in front.
    QVERIFY(!row->problem_label->isHidden());
    QCOMPARE(row->problem_label->text(), expected);
    // A refused approval leaves the decision untouched, so the question can still be approved or
    // skipped.
    QCOMPARE(browser::review_queue().find("q1")->decision, browser::ReviewDecision::Pending);
}

void TestWindowReview::skip_is_stored_with_its_reason() {
    WindowFixture fixture;
    park_in_file(fixture, {parked_item("q7")});
    auto window = fixture.make_window();
    window->show();
    ui::ReviewRow* row = ui::find_window_widgets(*window).review_tab->row("q7");
    QVERIFY(row != nullptr);
    row->skip_button->click();
    QCOMPARE(browser::review_queue().find("q7")->decision, browser::ReviewDecision::Skipped);
    // The skipped question was the only one, so the tab falls back to its text for an empty queue.
    QVERIFY(!ui::find_window_widgets(*window).review_tab->empty_label->isHidden());

    // cleanup() resets only the review queue, so this test empties the processed store itself.
    // Doing it before the call proves that the entry for q7 comes from this call; doing it at the
    // end keeps q7 out of later tests.
    browser::processed_question_store() = browser::ProcessedQuestionStore{};
    const auto to_bid = browser::settle_review_decisions({question_record("q7")},
                                                         window->get_current_settings(), {});
    QVERIFY(to_bid.empty());
    const auto& store = browser::processed_question_store();
    QVERIFY(store.contains("q7"));
    // Entries are keyed by the question's id, and the reason lies inside the entry as text.
    QCOMPARE(store.entries.at("q7").at("status_reason").get<std::string>(),
             std::string(browser::REVIEW_SKIPPED_REASON));
    browser::processed_question_store() = browser::ProcessedQuestionStore{};
}

void TestWindowReview::question_parked_during_a_run_shows_with_a_notice() {
    WindowFixture fixture;
    auto window = fixture.make_window();
    window->show();
    ui::ReviewTab* tab = ui::find_window_widgets(*window).review_tab;
    QCOMPARE(tab->pending_count(), 0);

    // What the engine does when it parks: the queue, then the event on its channel.
    QVERIFY(browser::review_queue().park(parked_item("q9")));
    Json event = Json::object();
    event["type"] = browser::REVIEW_QUEUE_EVENT_TYPE;
    event["parked"] = "q9";
    // The checks follow without a wait, so the tab and the notice have to be up to date by the
    // time this call returns.
    window->run().send_event(event);

    QCOMPARE(tab->pending_count(), 1);
    QVERIFY(tab->row("q9") != nullptr);
    QCOMPARE(fixture.notices.size(), 1);
    QVERIFY(fixture.notices.front().startsWith("Question waits for your review | Question q9"));
    // A redraw that finds nothing new gives no second notice, and keeps what was typed.
    tab->row("q9")->pay_now_spin->setValue(11.0);
    // The very same event again: a notice belongs to a newly parked question, not to each event.
    window->run().send_event(event);
    QCOMPARE(fixture.notices.size(), 1);
    QCOMPARE(tab->row("q9")->pay_now_spin->value(), 11.0);
}

void TestWindowReview::review_settings_and_schedule_round_trip() {
    namespace s = browser::settings;
    WindowFixture fixture;
    {
        // The inner scope destroys the first window before the file is read, so the second window
        // below can know the values only from disk.
        auto window = fixture.make_window();
        const ui::WindowWidgets widgets = ui::find_window_widgets(*window);
        // Off and "always" until the tutor changes them.
        QVERIFY(!widgets.review_lane_box->enable_check->isChecked());
        QVERIFY(widgets.active_hours_editor->always_check->isChecked());
        // While "always" is checked the day fields are disabled. Index 0 is Monday, and index 5,
        // used below, is Saturday.
        QVERIFY(!widgets.active_hours_editor->day_edits[0]->isEnabled());

        widgets.review_lane_box->enable_check->setChecked(true);
        widgets.review_lane_box->min_price_spin->setValue(40.0);
        widgets.review_lane_box->timeout_minutes_spin->setValue(15);
        QVERIFY(widgets.review_lane_box->set_timeout_action("bid"));
        widgets.active_hours_editor->always_check->setChecked(false);
        widgets.active_hours_editor->day_edits[0]->setText("09:00-12:00, 13:00-17:30");
        // A range may run past midnight. It is entered on the day it starts and is not split
        // between Saturday and Sunday.
        widgets.active_hours_editor->day_edits[5]->setText("22:00-02:00");
        QVERIFY(window->save_settings());
    }
    const Json saved = Json::parse(fixture.read_settings().toStdString());
    QCOMPARE(saved.at(s::KEY_ENABLE_REVIEW_LANE).get<bool>(), true);
    QCOMPARE(saved.at(s::KEY_REVIEW_MIN_PRICE).get<double>(), 40.0);
    QCOMPARE(saved.at(s::KEY_REVIEW_TIMEOUT_MINUTES).get<int>(), 15);
    QCOMPARE(saved.at(s::KEY_REVIEW_TIMEOUT_ACTION).get<std::string>(), std::string("bid"));
    const Json& hours = saved.at(s::KEY_ACTIVE_HOURS);
    QCOMPARE(hours.at("always").get<bool>(), false);
    // The text of one day field is split at the comma, so "09:00-12:00, 13:00-17:30" is stored as
    // an array of two strings.
    QCOMPARE(hours.at("days").at("monday"), Json({"09:00-12:00", "13:00-17:30"}));
    QCOMPARE(hours.at("days").at("saturday"), Json({"22:00-02:00"}));

    auto window = fixture.make_window();
    const ui::WindowWidgets widgets = ui::find_window_widgets(*window);
    QCOMPARE(widgets.active_hours_editor->day_edits[0]->text(),
             QStringLiteral("09:00-12:00, 13:00-17:30"));
    QVERIFY(!widgets.active_hours_editor->always_check->isChecked());
    QCOMPARE(widgets.review_lane_box->timeout_action(), QStringLiteral("bid"));
    // The bot's settings record reads as the engine's readers expect.
    const browser::SettingsRecord record = window->get_current_settings();
    QVERIFY(s::enable_review_lane(record));
    QCOMPARE(s::review_min_price(record), 40.0);
    QCOMPARE(s::review_timeout_minutes(record), 15);
    QVERIFY(s::review_timeout_bids(record));
    const browser::ActiveHours engine_hours = s::active_hours(record);
    QVERIFY(!engine_hours.always);
    // Times are minutes from midnight, so 22:00-02:00 becomes 1320 to 120. An end below the start
    // is how a range over midnight looks here, and readers must not take it for an error.
    QCOMPARE(engine_hours.days[5], (std::vector<browser::TimeRange>{{22 * 60, 2 * 60}}));
    QCOMPARE(engine_hours.days[0].size(), std::size_t(2));
}

void TestWindowReview::bad_range_is_refused_in_words_and_keeps_the_day() {
    namespace s = browser::settings;
    WindowFixture fixture;
    auto window = fixture.make_window();
    window->show();
    ui::ActiveHoursEditor* editor = ui::find_window_widgets(*window).active_hours_editor;
    editor->always_check->setChecked(false);
    // These are the good hours of Tuesday, index 1, that each refused text below must leave in
    // force.
    editor->day_edits[1]->setText("08:00-10:00");
    QVERIFY(editor->problem_label->isHidden());

    // Each case breaks one rule: the form HH:MM, the hour's range, and the limit of three. In the
    // second case the first range is good, yet the whole field is refused rather than half of it
    // taken.
    const struct {
        const char* text;
        const char* refusal;
    } cases[] = {
        {"9-17", "Tuesday: '9-17' is not a range like 09:00-17:00."},
        {"08:00-10:00, 25:00-26:00", "Tuesday: '25:00-26:00' is not a range like 09:00-17:00."},
        {"01:00-02:00, 03:00-04:00, 05:00-06:00, 07:00-08:00", "Tuesday: at most 3 ranges a day."},
    };
    for (const auto& bad : cases) {
        editor->day_edits[1]->setText(QString::fromLatin1(bad.text));
        // The cases run in a loop instead of data rows, so the message has to name the text that
        // failed.
        QVERIFY2(!editor->problem_label->isHidden(), bad.text);
        QVERIFY2(editor->problem_label->text().startsWith(QString::fromUtf8(bad.refusal)),
                 qPrintable(editor->problem_label->text()));
        // The day keeps its last good hours, in the window and in what is saved.
        QCOMPARE(editor->hours().days[1], (std::vector<browser::TimeRange>{{8 * 60, 10 * 60}}));
    }
    // The field still shows the refused four ranges at this point. Saving succeeds and writes the
    // last good hours instead of the text on screen.
    QVERIFY(window->save_settings());
    const Json saved = Json::parse(fixture.read_settings().toStdString());
    QCOMPARE(saved.at(s::KEY_ACTIVE_HOURS).at("days").at("tuesday"), Json({"08:00-10:00"}));

    // A good text after a refused one clears the message and replaces the kept hours.
    editor->day_edits[1]->setText("08:00-10:00, 14:00-16:00");
    QVERIFY(editor->problem_label->isHidden());
    QCOMPARE(editor->hours().days[1].size(), std::size_t(2));
}

void TestWindowReview::outside_active_hours_is_the_status() {
    WindowFixture fixture;
    auto window = fixture.make_window();
    window->show();
    ui::find_window_widgets(*window).username_edit->setText("tutor");
    ui::find_window_widgets(*window).password_edit->setText("secret");
    window->on_start_clicked();
    QLabel* status = ui::find_window_widgets(*window).login_status_label;
    QCOMPARE(status->text(), QStringLiteral("Status: Running..."));
    const QString text = QStringLiteral("Outside active hours — resumes Monday 09:00");
    // The message goes in through the run, not straight into the label, so the path from a run's
    // report to the status is what is tested.
    browser::StatusCallback(&window->run()).report(text);
    QCOMPARE(status->text(), text);
    window->on_stop_clicked();
    // Stopping only asks the task to end. Waiting for it here keeps the window and the fixture
    // from being destroyed while the task is still active.
    QTRY_VERIFY(!window->bot_task_active());
}

void TestWindowReview::dashboard_next_active_time_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("shown");
    // Sunday 3 January 2027 and Monday 4 January, local time.
    const QDateTime sunday(QDate(2027, 1, 3), QTime(12, 0));
    const QDateTime monday(QDate(2027, 1, 4), QTime(10, 0));
    const QByteArray office =
        R"({"active_hours": {"always": false, "days": {"monday": ["09:00-17:00"]}}})";
    // An empty byte array stands for a settings file that does not exist; the test then writes
    // none.
    QTest::newRow("no file") << QByteArray() << sunday << "always";
    QTest::newRow("no schedule") << QByteArray(R"({"min_budget": 5})") << sunday << "always";
    QTest::newRow("always") << QByteArray(R"({"active_hours": {"always": true}})") << sunday
                            << "always";
    QTest::newRow("before the range") << office << sunday << "Monday 09:00";
    QTest::newRow("within the range") << office << monday << "active now";
    // With "always" off and no ranges there is no next start to find, and the text has to say so
    // instead of naming a time.
    QTest::newRow("no hours") << QByteArray(R"({"active_hours": {"always": false, "days": {}}})")
                              << sunday << "never (no hours set)";
}

void TestWindowReview::dashboard_next_active_time() {
    QFETCH(QByteArray, settings);
    QFETCH(QDateTime, now);
    QFETCH(QString, shown);
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    if (!settings.isEmpty()) {
        // The block closes the file, and so flushes it, before next_active_text() reads it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(settings);
    }
    // The time is passed in, so the answer depends on the row's date and not on the clock.
    QCOMPARE(ui::next_active_text(path, now), shown);
}

// The .moc include after this line brings in the meta-object code that Q_OBJECT needs when a class
// is declared in a .cpp file; without it the test does not link.
QBB_TEST_MAIN(TestWindowReview)
#include "tst_window_review.moc"
