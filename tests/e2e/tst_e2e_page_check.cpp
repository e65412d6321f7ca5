// The page check against the sandbox marketplace, in the browser the engine starts itself: a
// fresh profile signs in and finds every element the pages should show; a signed-in profile goes
// straight to the home page; a renamed bid-form field is the one row not found. Nothing is bid.
#include <QtTest>

#include "common/test_main.h"

#include "browser/page_check.h"
#include "runner_fixture.h"

using namespace e2e;
using browser::PageCheckReport;
using browser::PageCheckRow;
using Result = PageCheckRow::Result;

namespace {

// What the three pages of the check show on the sandbox (the sign-in page's only when signing
// in); every other row needs a bid or a failure and is not checked.
const QStringList HOME_AND_QUESTION_ROWS = {"dashboard_username_display",
                                            "question_list_item",
                                            "question_title_link",
                                            "question_bid_count",
                                            "question_timestamp",
                                            "question_field",
                                            "question_client_link",
                                            "detail_question_title",
                                            "detail_question_details",
                                            "detail_breadcrumbs_container",
                                            "detail_subject_link",
                                            "detail_deadline_time",
                                            "detail_deadline_icon",
                                            "detail_money_icon",
                                            "detail_client_name",
                                            "detail_place_bid_button",
                                            "bid_form",
                                            "bid_pay_now_input",
                                            "bid_pay_later_input",
                                            "bid_submit_button"};
const QStringList SIGN_IN_ROWS = {"login_username", "login_password", "login_button"};

// Sorted because QStringList comparison depends on order: the tests compare which rows have a
// result, not where they stand in the report.
QStringList rows_with(const PageCheckReport& report, Result result) {
    QStringList keys;
    for (const PageCheckRow& row : report.rows) {
        if (row.result == result) {
            keys << row.key;
        }
    }
    keys.sort();
    return keys;
}

// The strings and settings are taken by value so that the coroutine's frame owns them across its
// suspensions; the caller passes a temporary for the settings. The report is only pointed to, so
// it has to outlive the task. It stays empty until the check has returned, which is how check()
// knows the end.
async::Task<void> run_check(QString username, QString password, browser::SettingsRecord settings,
                            std::optional<PageCheckReport>* report) {
    *report = co_await browser::run_page_check(username, password, settings);
}

// Works on its own copy, so the shared row constants keep their page order.
QStringList sorted(QStringList keys) {
    keys.sort();
    return keys;
}

}  // namespace

// Both tests share one fixture and one server, so each compares sign-ins with its own starting
// count, and a rename made for one has to be undone before the next.
class TestE2ePageCheck : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    // Qt Test calls this after a failed initTestCase() too, so a partly set-up fixture is also
    // taken down.
    void cleanupTestCase() { fixture_.reset(); }
    void fresh_profile_signs_in_and_finds_every_row();
    void renamed_bid_field_is_the_one_row_not_found();

  private:
    // Runs the whole command to its end.
    PageCheckReport check(const QString& username, const QString& password,
                          const QString& profile_dir);

    std::unique_ptr<RunnerFixture> fixture_;
};

void TestE2ePageCheck::initTestCase() {
    fixture_ = std::make_unique<RunnerFixture>();
    // The signed-in profile is asked for because the renamed-field test starts from it.
    const QString problem = fixture_->set_up(true);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

PageCheckReport TestE2ePageCheck::check(const QString& username, const QString& password,
                                        const QString& profile_dir) {
    std::optional<PageCheckReport> report;
    auto task = async::spawn(async::CancellationToken::create(), [&] {
        return run_check(username, password, run_settings(profile_dir), &report);
    });
    // Waits up to four minutes while processing events, which the spawned task needs to make
    // progress. A time-out is not reported here: the caller gets a default-constructed report and
    // its own comparisons decide.
    [[maybe_unused]] const bool ended = QTest::qWaitFor([&] { return report.has_value(); }, 240000);
    return report.value_or(PageCheckReport{});
}

void TestE2ePageCheck::fresh_profile_signs_in_and_finds_every_row() {
    RunnerFixture& f = *fixture_;
    // Counted first so that sign-ins from the set-up do not matter: only the difference is checked
    // below.
    const int sign_ins = f.sign_ins_of(RUNNER_USERNAME);
    const PageCheckReport report = check(RUNNER_USERNAME, RUNNER_PASSWORD,
                                         f.env().new_profile_dir(QStringLiteral("fresh-check")));
    const QString table = browser::page_check_table(report);
    // Checked before the rows, so that a check that broke off fails with the whole table as its
    // message.
    QVERIFY2(report.stopped.isEmpty(), qPrintable(table));
    // All 23 rows: 20 from the home and question pages and 3 from the sign-in page.
    QCOMPARE(rows_with(report, Result::Found), sorted(HOME_AND_QUESTION_ROWS + SIGN_IN_ROWS));
    QCOMPARE(rows_with(report, Result::NotFound), QStringList());
    // Holds although the report also has rows that were not checked: those do not count as
    // missing.
    QVERIFY(report.all_found());
    QCOMPARE(f.sign_ins_of(RUNNER_USERNAME), sign_ins + 1);
    for (const PageCheckRow& row : report.rows) {
        // A row also carries the address it was looked up on; these two show that the check was on
        // the question page and the sign-in page at the time.
        if (row.key == QLatin1String("bid_form")) {
            QVERIFY2(row.address.contains(QLatin1String("/questions/")), qPrintable(row.address));
        } else if (row.key == QLatin1String("login_username")) {
            QVERIFY2(row.address.contains(QLatin1String("/student-auth-wizard")),
                     qPrintable(row.address));
        }
    }
    // The check gets as far as the form's submit button but must not send a bid.
    QVERIFY(f.server().record().bids.empty());
}

void TestE2ePageCheck::renamed_bid_field_is_the_one_row_not_found() {
    RunnerFixture& f = *fixture_;
    const int sign_ins = f.sign_ins_of(RUNNER_USERNAME);
    // The server now serves the pay-now field under another name, so the engine's lookup for that
    // one field fails while the rest of the form stays as it was.
    f.server().set_renamed({{"teacher.forms.bid.payNow", "teacher.forms.bid.amountNow"}});
    const PageCheckReport report = check(RUNNER_USERNAME, RUNNER_PASSWORD, f.signed_in_profile());
    // Undone before the comparisons, because a failing QCOMPARE returns at once and would leave
    // the rename in place.
    f.server().set_renamed({});
    const QString table = browser::page_check_table(report);
    QCOMPARE(rows_with(report, Result::NotFound), QStringList{QStringLiteral("bid_pay_now_input")});
    // The 20 home and question rows less the renamed one leave 19 to be found.
    QStringList others = HOME_AND_QUESTION_ROWS;
    others.removeAll(QStringLiteral("bid_pay_now_input"));
    QCOMPARE(rows_with(report, Result::Found), sorted(others));
    QVERIFY(!report.all_found());
    // The signed-in profile needed no sign-in, so the sign-in page was not checked.
    QCOMPARE(f.sign_ins_of(RUNNER_USERNAME), sign_ins);
    // The row has to read as key, result, description and then the sandbox address in brackets; "
    // +" allows for any column padding.
    QVERIFY2(table.contains(QRegularExpression(
                 "bid_pay_now_input +not found +the bid form's pay-now field \\(http://127")),
             qPrintable(table));
    QVERIFY(f.server().record().bids.empty());
}

// The class has Q_OBJECT in a .cpp file, so the .moc include below has to stay and follow this
// file's name.
QBB_TEST_GUILESS_MAIN(TestE2ePageCheck)
#include "tst_e2e_page_check.moc"
