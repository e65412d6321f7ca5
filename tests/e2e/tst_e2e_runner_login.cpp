// Whole runs of the runner on fresh browser profiles, in the browser the engine starts itself:
// the sign-in form is typed into (its fields drop keys until they first lose focus) and goes
// through; rejected credentials end the run after three attempts; three sign-ins that meet a
// general error notice lead to a new session.
#include <QtTest>

#include "common/test_main.h"

#include <optional>

#include "browser/browser_profile.h"
#include "runner_fixture.h"

using namespace e2e;

class TestE2eRunnerLogin : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void cleanupTestCase() { fixture_.reset(); }
    void fresh_profile_signs_in_through_the_form();
    void rejected_credentials_end_the_run_after_three_attempts();
    void general_sign_in_errors_lead_to_a_new_session();
    void password_appears_in_nothing_the_runs_write();

  private:
    std::unique_ptr<RunnerFixture> fixture_;
    // The two runs that wait out sign-in outcomes go on in the background from the start; each is
    // left alone until its own case has looked at it.
    EngineRun* rejected_ = nullptr;
    EngineRun* noticed_ = nullptr;
    bool rejected_checked_ = false;
    bool noticed_checked_ = false;
    QString rejected_profile_;
    QString noticed_profile_;
    QString fresh_profile_;
};

void TestE2eRunnerLogin::initTestCase() {
    fixture_ = std::make_unique<RunnerFixture>();
    const QString problem = fixture_->set_up(false);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Rejected credentials take three full outcome waits of the login (30 s each, page time that
    // no pacing shortens): that run goes on in the background while the fresh profile signs in,
    // and rejected_credentials_end_the_run_after_three_attempts looks at how it ended.
    rejected_profile_ = fixture_->env().new_profile_dir(QStringLiteral("rejected"));
    rejected_ = &fixture_->new_run(REJECTED_USERNAME, WRONG_PASSWORD, rejected_profile_);
    rejected_->start();
    noticed_profile_ = fixture_->env().new_profile_dir(QStringLiteral("noticed"));
    noticed_ = &fixture_->new_run(NOTICED_USERNAME, NOTICED_PASSWORD, noticed_profile_);
    noticed_->start();
}

// A case that failed half-way leaves its run going; the background runs go on until their own
// cases have looked at them.
void TestE2eRunnerLogin::cleanup() {
    for (auto& run : fixture_->runs()) {
        const bool background = (run.get() == rejected_ && !rejected_checked_) ||
                                (run.get() == noticed_ && !noticed_checked_);
        if (!background && !run->finished()) {
            run->stop();
            QTRY_VERIFY_WITH_TIMEOUT(run->finished(), 30000);
        }
    }
}

// A fresh browser profile: the login check finds no session, the form is typed into (its fields
// lose characters until they first lose focus, so the verified fill types again) and the
// sign-in goes through on the first attempt.
void TestE2eRunnerLogin::fresh_profile_signs_in_through_the_form() {
    RunnerFixture& f = *fixture_;
    fresh_profile_ = f.env().new_profile_dir(QStringLiteral("fresh"));
    const int sign_ins_before = f.sign_ins_of(RUNNER_USERNAME);
    EngineRun& run = f.new_run(RUNNER_USERNAME, RUNNER_PASSWORD, fresh_profile_);
    // The background run writes to the engine log meanwhile: the lines looked at name this
    // run's user name or this password's length.
    browser::testing::LogCapture log;
    run.start();
    QTRY_VERIFY2_WITH_TIMEOUT(run.count(MONITORING) == 1 || run.finished(),
                              qPrintable(f.transcript(run)), 60000);
    run.stop();
    QTRY_VERIFY_WITH_TIMEOUT(run.finished(), 30000);
    const QStringList messages = run.messages();
    QCOMPARE(run.count_starting(QStringLiteral("Logging in")), 1);
    QCOMPARE(messages.at(messages.indexOf(QStringLiteral("Logging in (attempt 1/3)...")) + 1),
             QStringLiteral("Login successful!"));
    QVERIFY(
        log.contains(QStringLiteral("Verification 1/3 failed for Username. Expected '%1', got '")
                         .arg(RUNNER_USERNAME)));
    QVERIFY(log.contains(QStringLiteral("Verification 1/3 failed for Password. Expected %1 "
                                        "characters, got ")
                             .arg(RUNNER_PASSWORD.size())));
    // The marketplace got the whole credentials, once.
    QCOMPARE(f.sign_ins_of(RUNNER_USERNAME), sign_ins_before + 1);
    std::optional<sandbox::SignInRecord> last;
    for (const auto& entry : f.server().record().sign_ins) {
        if (entry.username == RUNNER_USERNAME.toStdString()) {
            last = entry;
        }
    }
    QVERIFY(last && last->password_correct);
    QCOMPARE(last->outcome, std::string("accepted"));
    QVERIFY(f.bid_recorded("5101"));
}

void TestE2eRunnerLogin::rejected_credentials_end_the_run_after_three_attempts() {
    RunnerFixture& f = *fixture_;
    EngineRun& run = *rejected_;
    rejected_checked_ = true;
    QTRY_VERIFY2_WITH_TIMEOUT(run.finished(), qPrintable(f.transcript(run)), 180000);
    QCOMPARE(run.outcome().kind, QStringLiteral("InvalidCredentialsError"));
    QCOMPARE(run.outcome().error, QStringLiteral("Invalid username or password"));
    const QStringList expected = {
        LAUNCHING,
        QStringLiteral("Logging in (attempt 1/3)..."),
        QStringLiteral("Logging in (attempt 2/3)..."),
        QStringLiteral("Logging in (attempt 3/3)..."),
        QStringLiteral("Login failed after 3 attempts."),
        QStringLiteral("Error: Invalid username or password"),
        CLOSING,
    };
    QCOMPARE(run.messages(), expected);
    int rejected = 0;
    for (const auto& entry : f.server().record().sign_ins) {
        if (entry.username == REJECTED_USERNAME.toStdString()) {
            QCOMPARE(entry.outcome, std::string("rejected"));
            QCOMPARE(entry.password_length, std::size_t(WRONG_PASSWORD.size()));
            ++rejected;
        }
    }
    QCOMPARE(rejected, 3);
    QTRY_COMPARE_WITH_TIMEOUT(alive_mentioning(browser::browser_profile_dir(rejected_profile_)), 0,
                              5000);
}

// Every sign-in of the account meets a general error notice: login ends in false three times,
// the pass reports "Unknown login failure." and a new session starts (and would sign in again).
void TestE2eRunnerLogin::general_sign_in_errors_lead_to_a_new_session() {
    RunnerFixture& f = *fixture_;
    EngineRun& run = *noticed_;
    noticed_checked_ = true;
    QTRY_VERIFY2_WITH_TIMEOUT(run.count(LAUNCHING) == 2 || run.finished(),
                              qPrintable(f.transcript(run)), 180000);
    run.stop();
    QTRY_VERIFY_WITH_TIMEOUT(run.finished(), 30000);
    QVERIFY(run.outcome().cancelled);
    const QStringList expected = {
        LAUNCHING,
        QStringLiteral("Logging in (attempt 1/3)..."),
        QStringLiteral("Logging in (attempt 2/3)..."),
        QStringLiteral("Logging in (attempt 3/3)..."),
        QStringLiteral("Login failed after 3 attempts."),
        QStringLiteral("Error: Unknown login failure."),
        CLOSING,
        NEXT_SESSION,
        LAUNCHING,
    };
    QCOMPARE(run.messages().mid(0, expected.size()), expected);
    QVERIFY(f.log().contains(
        QStringLiteral("Login failed: Generic error found on login page after timeout: '%1'")
            .arg(SIGN_IN_NOTICE)));
    int errors = 0;
    for (const auto& entry : f.server().record().sign_ins) {
        if (entry.username == NOTICED_USERNAME.toStdString()) {
            QCOMPARE(entry.outcome, std::string("error"));
            QVERIFY(entry.password_correct);
            ++errors;
        }
    }
    QVERIFY2(errors >= 3, qPrintable(QString::number(errors)));
    QTRY_COMPARE_WITH_TIMEOUT(alive_mentioning(browser::browser_profile_dir(noticed_profile_)), 0,
                              5000);
}

void TestE2eRunnerLogin::password_appears_in_nothing_the_runs_write() {
    QVERIFY(fixture_->stop_runs_except());
    const QStringList leaks =
        fixture_->password_leaks({RUNNER_PASSWORD, WRONG_PASSWORD, NOTICED_PASSWORD},
                                 "PASS   : TestE2eRunnerLogin::initTestCase()", fresh_profile_,
                                 QStringLiteral("First listed question"));
    QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join('\n')));
}

QBB_TEST_GUILESS_MAIN(TestE2eRunnerLogin)
#include "tst_e2e_runner_login.moc"
