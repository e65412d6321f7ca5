// Whole runs of the runner that recover by themselves, in the browser the engine starts itself:
// an outage of the marketplace during monitoring, the browser killed from outside mid-cycle, and
// a question page that refuses the connection for one cycle.
#include <QtTest>

#include "common/test_main.h"

#include "browser/batch.h"
#include "browser/browser_profile.h"
#include "browser/history_files.h"
#include "runner_fixture.h"

using namespace e2e;

// Drives whole engine runs against the sandbox server and judges them by three traces: the
// messages a run reports, its events, and what the server recorded. One fixture, made in
// initTestCase, serves the whole class, and the cases start their runs on the same signed-in
// profile, so a run must be over before the next begins. Each recovery case waits for the run to
// reach monitoring, causes its trouble, then adds a question or waits for a bid to show that the
// run works again. The password check is declared last because Qt Test calls slots in declaration
// order and it inspects what the earlier runs wrote.
class TestE2eRunnerRecovery : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void cleanupTestCase() { fixture_.reset(); }
    void outage_during_monitoring_waits_then_resumes_bidding();
    void browser_killed_mid_cycle_leads_to_a_new_session();
    void refused_question_page_is_bid_on_a_later_cycle_once_data();
    void refused_question_page_is_bid_on_a_later_cycle_once();
    void password_appears_in_nothing_the_runs_write();

  private:
    std::unique_ptr<RunnerFixture> fixture_;
};

void TestE2eRunnerRecovery::initTestCase() {
    fixture_ = std::make_unique<RunnerFixture>();
    const QString problem = fixture_->set_up(true);
    // An empty text means success. A failure here makes Qt Test skip the cases, so they can use
    // fixture_ without a null check.
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// Qt Test calls this after each case, including one that a failed check left before its own
// run.stop().
void TestE2eRunnerRecovery::cleanup() {
    QVERIFY(fixture_->stop_runs_except());
}

void TestE2eRunnerRecovery::outage_during_monitoring_waits_then_resumes_bidding() {
    RunnerFixture& f = *fixture_;
    EngineRun& run = f.new_run(RUNNER_USERNAME, RUNNER_PASSWORD, f.signed_in_profile());
    run.start();
    // One finished cycle proves the run is past launch and login, so the outage falls into
    // monitoring. The QTRY macros keep the event loop turning while they poll.
    QTRY_VERIFY2_WITH_TIMEOUT(run.count_starting(CYCLE_COMPLETE) >= 1,
                              qPrintable(f.transcript(run)), 60000);
    f.server().outage(std::chrono::seconds(4));
    QTRY_VERIFY2_WITH_TIMEOUT(
        run.count(QStringLiteral("ONLINE: Connection restored. Resuming bidding...")) == 1,
        qPrintable(f.transcript(run)), 60000);
    const QStringList messages = run.messages();
    const int detected = messages.indexOf(
        QStringLiteral("NETWORK_ERROR: Internet connection issue detected. Waiting for "
                       "restoration..."));
    // Has to be above 0, not just found: the next checks read the message before it.
    QVERIFY2(detected > 0, qPrintable(f.transcript(run)));
    // The home page's navigation fails with the browser's network error text.
    QVERIFY(messages.at(detected - 1).startsWith(QStringLiteral("Check failed (")));
    QVERIFY(messages.at(detected - 1).contains(QStringLiteral("net::ERR_")));
    // The wait has to follow the detection directly, with no other message in between.
    QCOMPARE(messages.at(detected + 1),
             QStringLiteral("OFFLINE: Attempt 1. Waiting for internet..."));
    // A second attempt shows that the run kept waiting through the 4 s outage instead of giving up
    // after one probe.
    QVERIFY(messages.contains(QStringLiteral("OFFLINE: Attempt 2. Waiting for internet...")));

    // Added only after the restored message, so a bid on it must come from the resumed run.
    f.server().add_question(runner_question("5301", "Asked after the outage"));
    QTRY_VERIFY2_WITH_TIMEOUT(f.bid_recorded("5301") && run.has_event_for(QStringLiteral("5301")),
                              qPrintable(f.transcript(run)), 60000);
    run.stop();
    QTRY_VERIFY_WITH_TIMEOUT(run.finished(), 30000);
    // A single launch for the whole run: the outage was waited out in the same browser session,
    // without a restart.
    QCOMPARE(run.count(LAUNCHING), 1);
    QCOMPARE(f.server().record().outages, 1);
}

void TestE2eRunnerRecovery::browser_killed_mid_cycle_leads_to_a_new_session() {
    RunnerFixture& f = *fixture_;
    EngineRun& run = f.new_run(RUNNER_USERNAME, RUNNER_PASSWORD, f.signed_in_profile());
    run.start();
    const QString user_data = browser::browser_profile_dir(f.signed_in_profile());
    QTRY_VERIFY2_WITH_TIMEOUT(run.count_starting(CYCLE_COMPLETE) >= 1,
                              qPrintable(f.transcript(run)), 60000);
    const int cycles = run.count_starting(CYCLE_COMPLETE);
    // More navigation messages than finished cycles means that a cycle is under way. With 1 cycle
    // complete, this waits for the 2nd navigation message, and the kill below then lands inside
    // that cycle.
    QTRY_VERIFY_WITH_TIMEOUT(
        run.count(QStringLiteral("Navigating to homepage for latest questions...")) > cycles,
        30000);
    // The process is found by its user data directory, which tells this run's browser from others
    // on the machine. The result is optional and must be checked before it is dereferenced for the
    // kill.
    const auto browser = browser_main_process(user_data);
    QVERIFY(browser.has_value());
    platform::kill_process(*browser);

    // The first session reported monitoring once; the second report means that a new session got
    // through launch and its opening steps.
    QTRY_VERIFY2_WITH_TIMEOUT(run.count(MONITORING) == 2, qPrintable(f.transcript(run)), 90000);
    QCOMPARE(run.count(LAUNCHING), 2);
    // Every cycle on the dead connection fails at once; the fifth brings the smart restart.
    const QStringList messages = run.messages();
    const int restart = messages.indexOf(
        QStringLiteral("SESSION: Detected 5 consecutive failures. Performing a smart browser "
                       "refresh to recover..."));
    // The two messages before the restart are read next, so its index must be at least 2.
    QVERIFY2(restart > 1, qPrintable(f.transcript(run)));
    QVERIFY(messages.at(restart - 2).startsWith(QStringLiteral("Check failed (5/5): ")));
    QVERIFY(messages.at(restart - 1).startsWith(QStringLiteral("A browser error occurred: ")));
    // With two launches counted, the last one is the new session's, and the recovery message must
    // precede it.
    QVERIFY(restart < messages.lastIndexOf(LAUNCHING));
    // The profile directory is the same as before, so only the process id can tell the new browser
    // from the killed one.
    QVERIFY(browser_main_process(user_data) != browser);
    f.server().add_question(runner_question("5401", "Asked after the crash"));
    QTRY_VERIFY2_WITH_TIMEOUT(f.bid_recorded("5401"), qPrintable(f.transcript(run)), 60000);
    run.stop();
    QTRY_VERIFY_WITH_TIMEOUT(run.finished(), 30000);
}

void TestE2eRunnerRecovery::refused_question_page_is_bid_on_a_later_cycle_once_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<double>("seconds");  // how long the page refuses; 0: its first visit only
    QTest::addColumn<int>("least_failures");
    QTest::newRow("one visit") << "5601" << 0.0 << 1;
    // At the fixture's pace cycles come every few seconds: more failures than cycles the rule
    // asks for, all within far less than its two minutes.
    QTest::newRow("15 seconds") << "5602" << 15.0 << browser::NETWORK_RETRY_CYCLES + 1;
}

// A question page that refuses the connection for a while: the question is not recorded, a
// later cycle opens it again and bids, once; the home page stayed reachable, so the runner itself
// sees no outage.
void TestE2eRunnerRecovery::refused_question_page_is_bid_on_a_later_cycle_once() {
    QFETCH(QString, id);
    QFETCH(double, seconds);
    QFETCH(int, least_failures);
    RunnerFixture& f = *fixture_;
    EngineRun& run = f.new_run(RUNNER_USERNAME, RUNNER_PASSWORD, f.signed_in_profile());
    run.start();
    QTRY_VERIFY2_WITH_TIMEOUT(run.count(MONITORING) == 1, qPrintable(f.transcript(run)), 60000);
    // Has to match the address the server gives the question: the title as a slug, then the id.
    // The refusal and the page view count are both keyed by it, so a changed title below needs a
    // changed path here.
    const std::string path =
        "/questions/proof-by-induction-on-a-sum-of-squares-" + id.toStdString();
    // Set before the question is listed, so that the very first visit already meets the refusal.
    f.server().refuse({path, 1, seconds});
    f.server().add_question(
        runner_question(id.toStdString(), "Proof by induction on a sum of squares"));
    QTRY_VERIFY2_WITH_TIMEOUT(f.bid_recorded(id.toStdString()) && run.has_event_for(id),
                              qPrintable(f.transcript(run)), 90000);
    // One more cycle, in which a second bid would show.
    const int cycles = run.count_starting(CYCLE_COMPLETE);
    QTRY_VERIFY2_WITH_TIMEOUT(run.count_starting(CYCLE_COMPLETE) > cycles,
                              qPrintable(f.transcript(run)), 60000);
    run.stop();
    QTRY_VERIFY_WITH_TIMEOUT(run.finished(), 30000);

    const QString retry =
        QStringLiteral("Warning: Network trouble on 'Proof by induction on a sum of squares' ");
    const int failures = run.count_starting(retry);
    // A lower bound, since the number of cycles that fit into the refusal depends on timing. The
    // row that refuses a single visit has no such freedom and must show exactly one failure.
    QVERIFY2(failures >= least_failures, qPrintable(f.transcript(run)));
    if (seconds == 0) {
        QCOMPARE(failures, 1);
    }
    // Exactly one line may carry attempt 1 at 0 s. A second would mean that the count of attempts
    // had started over between cycles.
    QCOMPARE(run.count(retry + QStringLiteral("(attempt 1, for 0 s): it will be tried again in a "
                                              "later cycle.")),
             1);
    // In order: the refused attempt, a later cycle's refresh, the one event of the question.
    using Kind = browser::testing::RecordingStatus::Kind;
    int refused_at = -1;
    int refresh_after = -1;
    int events = 0;
    int event_at = -1;
    const auto entries = run.status().entries();
    // Each refusal discards the refresh found so far, so the pair left at the end belongs to the
    // last refusal. With refusals at 3 and 9, refreshes at 7 and 12 and the event at 15, the
    // result is refused_at 9, refresh_after 12, event_at 15.
    for (int i = 0; i < int(entries.size()); ++i) {
        const auto& entry = entries[std::size_t(i)];
        if (entry.kind == Kind::Message && entry.message.startsWith(retry)) {
            refused_at = i;  // the last refused attempt, and the refresh after it
            refresh_after = -1;
        } else if (entry.kind == Kind::Message && refused_at >= 0 && refresh_after < 0 &&
                   entry.message.startsWith(QStringLiteral("Refresh: Found "))) {
            refresh_after = i;
        } else if (entry.kind == Kind::Event && entry.event.value("type", "") == "question_event" &&
                   QString::fromStdString(entry.event.value("url", ""))
                       .endsWith(QLatin1Char('-') + id)) {
            ++events;
            event_at = i;
            QCOMPARE(QString::fromStdString(entry.event.value("status_text", "")),
                     QStringLiteral("Bid Successful"));
        }
    }
    QCOMPARE(events, 1);
    // The chain also rules out the -1 starting values: refused_at is at least 0 and the other two
    // must be greater.
    QVERIFY2(refused_at >= 0 && refused_at < refresh_after && refresh_after < event_at,
             qPrintable(f.transcript(run)));
    const sandbox::Record record = f.server().record();
    int bids = 0;
    for (const auto& bid : record.bids) {
        bids += bid.question_id == id.toStdString() ? 1 : 0;
    }
    // Counted on the server's side as well, since a repeated bid need not show up as a second
    // event.
    QCOMPARE(bids, 1);
    QVERIFY(record.page_views.at(path) >= 2);
    const auto entry = browser::processed_question_store().entries.value(id.toStdString(),
                                                                         nlohmann::ordered_json());
    // The stored entry must hold the final outcome; a refusal recorded as the result would show
    // here as another reason.
    QCOMPARE(QString::fromStdString(entry.value("status_reason", "")),
             QStringLiteral("bid_successful"));
    // The trouble stayed with the one page: no outage handling and no second browser launch.
    QCOMPARE(run.count_starting(QStringLiteral("NETWORK_ERROR")), 0);
    QCOMPARE(run.count(LAUNCHING), 1);
}

// Leaks come back as a list, empty when the password was found nowhere, and are printed one per
// line on failure.
void TestE2eRunnerRecovery::password_appears_in_nothing_the_runs_write() {
    const QStringList leaks = fixture_->password_leaks(
        {RUNNER_PASSWORD}, "PASS   : TestE2eRunnerRecovery::initTestCase()",
        fixture_->signed_in_profile(), QStringLiteral("First listed question"));
    QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join('\n')));
}

QBB_TEST_GUILESS_MAIN(TestE2eRunnerRecovery)
#include "tst_e2e_runner_recovery.moc"
