// The page-health watch in whole runs against the sandbox marketplace: a renamed bid-form field
// and a renamed list entry class are reported once, by their plain names, after three questions
// or three cycles, with the selector in the engine log, and cleared once the pages match again.
#include <QtTest>

#include "common/test_main.h"

#include "browser/page_health.h"
#include "runner_fixture.h"

using namespace e2e;

namespace {

// The cases wait for these texts in the run's messages, so a change to the engine's wording must
// be repeated here, or the waits run to their time limit.
const QString PAY_NOW_CHANGED = QStringLiteral(
    "The marketplace page seems to have changed: the bid form's pay-now field was not found on "
    "the last 3 questions");
const QString PAY_NOW_BACK =
    QStringLiteral("The marketplace page shows the bid form's pay-now field again.");
// Counted in cycles, not questions: the list is read again on every cycle, while a bid form is met
// once per question.
const QString LIST_CHANGED = QStringLiteral(
    "The marketplace page seems to have changed: the question list's entries was not found on "
    "the last 3 cycles");
const QString LIST_BACK =
    QStringLiteral("The marketplace page shows the question list's entries again.");

// The page-health events of a run, as "state selector".
QStringList health_events(const EngineRun& run) {
    // Keeps the order of the run's events, so a case can compare the whole list: state "missing"
    // with selector "bid_pay_now_input" becomes "missing bid_pay_now_input", and a repeated report
    // would show as an extra entry.
    QStringList result;
    for (const auto& event : run.status().events()) {
        if (event.value("type", "") == browser::PAGE_HEALTH_EVENT_TYPE) {
            result << QString::fromStdString(event.value("state", "") + " " +
                                             event.value("selector", ""));
        }
    }
    return result;
}

}  // namespace

// Both cases share one fixture and its server, but each starts its own run, renames something in
// the served pages, waits for the notice, then restores the pages and waits for the all-clear.
class TestE2eRunnerPageHealth : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void cleanupTestCase() { fixture_.reset(); }
    void renamed_bid_field_is_reported_after_three_questions_and_cleared();
    void renamed_list_entries_are_reported_after_three_cycles_and_cleared();

  private:
    std::unique_ptr<RunnerFixture> fixture_;
};

void TestE2eRunnerPageHealth::initTestCase() {
    fixture_ = std::make_unique<RunnerFixture>();
    const QString problem = fixture_->set_up(true);
    // A failure here makes QtTest skip the cases, which would have no working fixture.
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestE2eRunnerPageHealth::cleanup() {
    // QtTest calls this after a failed case too, so a rename left behind by a case that ended
    // half-way cannot reach the next one.
    fixture_->server().set_renamed({});
    QVERIFY(fixture_->stop_runs_except());
}

void TestE2eRunnerPageHealth::renamed_bid_field_is_reported_after_three_questions_and_cleared() {
    RunnerFixture& f = *fixture_;
    f.server().set_renamed({{"teacher.forms.bid.payNow", "teacher.forms.bid.amountNow"}});
    // With the listed 5101: three questions whose bid form lacks the field, then a fourth.
    f.server().add_question(runner_question("5702", "Second question with a changed form"));
    f.server().add_question(runner_question("5703", "Third question with a changed form"));
    EngineRun& run = f.new_run(RUNNER_USERNAME, RUNNER_PASSWORD, f.signed_in_profile());
    run.start();
    QTRY_VERIFY2_WITH_TIMEOUT(run.count(PAY_NOW_CHANGED) == 1, qPrintable(f.transcript(run)),
                              120000);
    // Only the third question tips it over.
    QVERIFY(run.has_event_for(QStringLiteral("5101")) && run.has_event_for(QStringLiteral("5702")));
    QVERIFY2(f.log().contains(QStringLiteral("input[name=\"teacher.forms.bid.payNow\"]")),
             qPrintable(f.log().records().join('\n')));

    // Waiting for this question's own event proves that a fourth miss was handled before the count
    // is compared; without the wait, a count of 1 would prove nothing.
    f.server().add_question(runner_question("5704", "Fourth question with a changed form"));
    QTRY_VERIFY2_WITH_TIMEOUT(run.has_event_for(QStringLiteral("5704")),
                              qPrintable(f.transcript(run)), 120000);
    QCOMPARE(run.count(PAY_NOW_CHANGED), 1);
    // With the field still renamed, no bid may go through.
    QVERIFY(!f.bid_recorded("5704"));

    f.server().set_renamed({});
    // One question with the usual form is enough to clear the report, however many misses came
    // before.
    f.server().add_question(runner_question("5705", "A question with the usual form"));
    QTRY_VERIFY2_WITH_TIMEOUT(f.bid_recorded("5705") && run.count(PAY_NOW_BACK) == 1,
                              qPrintable(f.transcript(run)), 120000);
    run.stop();
    QTRY_VERIFY_WITH_TIMEOUT(run.finished(), 30000);
    // Read once the run has finished, so the list is final: three misses give one "missing", the
    // fourth adds none, and 5705 gives the "found".
    QCOMPARE(health_events(run), (QStringList{QStringLiteral("missing bid_pay_now_input"),
                                              QStringLiteral("found bid_pay_now_input")}));
}

void TestE2eRunnerPageHealth::renamed_list_entries_are_reported_after_three_cycles_and_cleared() {
    RunnerFixture& f = *fixture_;
    EngineRun& run = f.new_run(RUNNER_USERNAME, RUNNER_PASSWORD, f.signed_in_profile());
    run.start();
    // The rename waits until the run is monitoring, so that the list changes under a watch already
    // at work.
    QTRY_VERIFY2_WITH_TIMEOUT(run.count(MONITORING) == 1, qPrintable(f.transcript(run)), 60000);
    f.server().set_renamed({{"css-1akjli9", "css-9zz9zz"}});
    // A baseline for the check below: with 4 cycles complete here, the notice may not come before
    // 6 are.
    const int cycles = run.count_starting(CYCLE_COMPLETE);
    QTRY_VERIFY2_WITH_TIMEOUT(run.count(LIST_CHANGED) == 1, qPrintable(f.transcript(run)), 120000);
    // The cycle that reads the renamed list first counts as the first of the three.
    QVERIFY2(run.count_starting(CYCLE_COMPLETE) >= cycles + 2, qPrintable(f.transcript(run)));
    QVERIFY(f.log().contains(QStringLiteral("section ul > li.css-1akjli9")));

    f.server().set_renamed({});
    QTRY_VERIFY2_WITH_TIMEOUT(run.count(LIST_BACK) == 1, qPrintable(f.transcript(run)), 60000);
    run.stop();
    QTRY_VERIFY_WITH_TIMEOUT(run.finished(), 30000);
    // Looked at again after the end, as the wait above only showed that the count had reached 1,
    // not that it stayed there.
    QCOMPARE(run.count(LIST_CHANGED), 1);
    QCOMPARE(health_events(run), (QStringList{QStringLiteral("missing question_list_item"),
                                              QStringLiteral("found question_list_item")}));
}

QBB_TEST_GUILESS_MAIN(TestE2eRunnerPageHealth)
#include "tst_e2e_runner_page_health.moc"
