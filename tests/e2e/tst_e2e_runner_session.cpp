// Whole runs of the runner on a browser profile that is signed in already, in the browser the
// engine starts itself (its off-screen window on the virtual display): login is skipped, a
// verification page that clears lets the session go on, one that stays restarts it, and a
// question whose words carry verification phrases is no verification page.
#include <QtTest>

#include "common/test_main.h"

#include "browser/testing/log_capture.h"
#include "runner_fixture.h"

using namespace e2e;

class TestE2eRunnerSession : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void cleanupTestCase() { fixture_.reset(); }
    void signed_in_profile_skips_login_and_a_short_verification_clears();
    void verification_that_stays_restarts_the_session();
    void question_whose_words_carry_verification_phrases_is_bid_without_hand_off();
    void password_appears_in_nothing_the_runs_write();

  private:
    std::unique_ptr<RunnerFixture> fixture_;
};

void TestE2eRunnerSession::initTestCase() {
    fixture_ = std::make_unique<RunnerFixture>();
    const QString problem = fixture_->set_up(true);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// A case that failed half-way leaves its run going: stop it before the next case starts a run on
// the same profile.
void TestE2eRunnerSession::cleanup() {
    QVERIFY(fixture_->stop_runs_except());
}

// The one run at full pacing: a signed-in browser profile skips login, and a verification page
// that clears within the hand-off's window (about 12.5 s) lets the same session go on.
void TestE2eRunnerSession::signed_in_profile_skips_login_and_a_short_verification_clears() {
    RunnerFixture& f = *fixture_;
    async::PacingOverride full_pacing(f.real_pacing());
    const int sign_ins_before = f.sign_ins_of(RUNNER_USERNAME);
    EngineRun& run = f.new_run(RUNNER_USERNAME, RUNNER_PASSWORD, f.signed_in_profile());
    browser::testing::LogCapture log;
    run.start();
    QTRY_VERIFY2_WITH_TIMEOUT(run.count(MONITORING) == 1, qPrintable(f.transcript(run)), 90000);
    QVERIFY(log.contains(QStringLiteral("Skipping login process as user is already logged in.")));
    QCOMPARE(run.count_starting(QStringLiteral("Logging in")), 0);
    QVERIFY(run.has_event_for(QStringLiteral("5101")));
    QVERIFY(f.bid_recorded("5101"));

    // Shows at the next cycle's home page and clears 3 s after it was first served.
    f.server().add_verification(home_verification(3, 1, "title"));
    const QString cleared = QStringLiteral("✅ Turnstile cleared — Resuming...");
    QTRY_VERIFY2_WITH_TIMEOUT(run.count(cleared) == 1, qPrintable(f.transcript(run)), 60000);
    const int cleared_at = run.messages().indexOf(cleared);
    QVERIFY(run.find_starting(QStringLiteral("SESSION: Quillory is showing"), 0) >= 0);
    QTRY_VERIFY_WITH_TIMEOUT(run.find_starting(CYCLE_COMPLETE, cleared_at) > cleared_at, 60000);
    QVERIFY(run.find_starting(QStringLiteral("Refresh: Found 1 questions."), cleared_at) >
            cleared_at);
    run.stop();
    QTRY_VERIFY_WITH_TIMEOUT(run.finished(), 30000);
    QVERIFY(run.outcome().cancelled);

    QCOMPARE(run.count(LAUNCHING), 1);
    QCOMPARE(run.count_starting(QStringLiteral("🔄")), 0);
    QCOMPARE(f.sign_ins_of(RUNNER_USERNAME), sign_ins_before);
    QVERIFY(f.server().record().verifications_served >= 1);
}

// A verification that never clears: in a cycle it restarts the session ("SECURITY BLOCK"); at the
// new session's home page it ends the pass ("RESTARTING"); once it is gone the run goes on.
// This run's browsers serve DevTools on a debugging port (the setting), every other run's over
// the private pipe.
void TestE2eRunnerSession::verification_that_stays_restarts_the_session() {
    RunnerFixture& f = *fixture_;
    EngineRun& run = f.new_run(RUNNER_USERNAME, RUNNER_PASSWORD, f.signed_in_profile());
    run.settings()[browser::settings::KEY_OPEN_DEBUGGING_PORT] = true;
    browser::testing::LogCapture log;
    run.start();
    QTRY_VERIFY2_WITH_TIMEOUT(run.count(MONITORING) == 1, qPrintable(f.transcript(run)), 60000);
    f.server().add_verification(home_verification(-1, 1, "body"));
    QTRY_VERIFY2_WITH_TIMEOUT(run.count(LAUNCHING) == 2, qPrintable(f.transcript(run)), 60000);
    const QStringList first = run.messages();
    const QString security_block =
        QStringLiteral("🔄 SECURITY BLOCK: Restarting browser session...");
    QVERIFY(first.contains(security_block));
    QVERIFY(first.indexOf(security_block) < first.lastIndexOf(CLOSING));

    // The first browser is gone now. In the new session the login check's visit of the home page
    // passes; the pass's own visit meets a verification that stays.
    f.server().clear_verifications();
    f.server().add_verification(home_verification(-1, 2, "title"));
    QTRY_VERIFY2_WITH_TIMEOUT(run.count(LAUNCHING) == 3, qPrintable(f.transcript(run)), 60000);
    f.server().clear_verifications();
    QVERIFY(run.messages().contains(QStringLiteral("🔄 RESTARTING: Reconnecting session...")));
    QCOMPARE(run.count(NEXT_SESSION), 2);

    QTRY_VERIFY2_WITH_TIMEOUT(run.count(MONITORING) == 2, qPrintable(f.transcript(run)), 60000);
    f.server().add_question(runner_question("5201", "Asked after the verification"));
    QTRY_VERIFY2_WITH_TIMEOUT(f.bid_recorded("5201"), qPrintable(f.transcript(run)), 60000);
    run.stop();
    QTRY_VERIFY_WITH_TIMEOUT(run.finished(), 30000);
    QVERIFY(run.outcome().cancelled);
    QCOMPARE(run.count_starting(QStringLiteral("Logging in")), 0);
    QVERIFY(log.contains(QStringLiteral("Starting independent Chrome instance on CDP port ")));
    QVERIFY(!log.contains(QStringLiteral("over a private DevTools pipe")));
}

// A question whose own words carry verification phrases (its title, its text, its client's name)
// is listed from the session's start: the home page, the login check and the question's own page
// are ordinary marketplace pages, so it is bid on, and no hand-off or restart follows.
void TestE2eRunnerSession::
    question_whose_words_carry_verification_phrases_is_bid_without_hand_off() {
    RunnerFixture& f = *fixture_;
    sandbox::Question question = runner_question("5501", "Access denied when uploading my file");
    question.description = "The portal says Error 403 Forbidden whenever I upload my report.";
    question.client = "Just A Moment Studio";
    f.server().add_question(question);
    const int served_before = f.server().record().verifications_served;
    EngineRun& run = f.new_run(RUNNER_USERNAME, RUNNER_PASSWORD, f.signed_in_profile());
    run.start();
    QTRY_VERIFY2_WITH_TIMEOUT(f.bid_recorded("5501") && run.has_event_for(QStringLiteral("5501")),
                              qPrintable(f.transcript(run)), 90000);
    // Two more cycles with the question still listed.
    const int cycles = run.count_starting(CYCLE_COMPLETE);
    QTRY_VERIFY2_WITH_TIMEOUT(run.count_starting(CYCLE_COMPLETE) >= cycles + 2,
                              qPrintable(f.transcript(run)), 60000);
    run.stop();
    QTRY_VERIFY_WITH_TIMEOUT(run.finished(), 30000);

    QCOMPARE(run.count_starting(QStringLiteral("SESSION: Quillory is showing")), 0);
    QCOMPARE(run.count_starting(QStringLiteral("🔄")), 0);
    QCOMPARE(run.count(LAUNCHING), 1);
    QCOMPARE(run.count_starting(QStringLiteral("Logging in")), 0);
    for (const auto& event : run.status().events()) {
        if (event.value("type", "") == "question_event" &&
            QString::fromStdString(event.value("url", "")).endsWith(QStringLiteral("-5501"))) {
            QCOMPARE(QString::fromStdString(event.value("status_text", "")),
                     QStringLiteral("Bid Successful"));
            QCOMPARE(QString::fromStdString(event.value("client", "")),
                     QStringLiteral("Just A Moment Studio"));
        }
    }
    QCOMPARE(f.server().record().verifications_served, served_before);
}

void TestE2eRunnerSession::password_appears_in_nothing_the_runs_write() {
    const QStringList leaks = fixture_->password_leaks(
        {RUNNER_PASSWORD}, "PASS   : TestE2eRunnerSession::initTestCase()",
        fixture_->signed_in_profile(), QStringLiteral("First listed question"));
    QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join('\n')));
}

QBB_TEST_GUILESS_MAIN(TestE2eRunnerSession)
#include "tst_e2e_runner_session.moc"
