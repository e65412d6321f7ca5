// Whole runs of the runner against the sandbox marketplace, in the browser the engine starts
// itself (its off-screen window on the virtual display): a signed-in browser profile skips login,
// a fresh one signs in through the form, rejected credentials end the run, verification pages
// that clear or stay, an outage, a browser killed from outside, Stop at several moments; and the
// password in nothing the runs write or print.
#include <QtTest>

#include <memory>
#include <optional>
#include <vector>

#include "async/pacing.h"
#include "browser/browser_profile.h"
#include "browser/history_files.h"
#include "browser/testing/log_capture.h"
#include "browser/testing/marketplace_override.h"
#include "engine_run.h"
#include "sandbox/server.h"

namespace {

const QString USERNAME = QStringLiteral("runner-tutor");
const QString PASSWORD = QStringLiteral("Kestrel#Orbit-7319");
// An account whose sign-ins the background run gets wrong; its passwords differ in length from
// PASSWORD so that the two runs' length-only log lines can be told apart.
const QString REJECTED_USERNAME = QStringLiteral("rejected-tutor");
const QString REJECTED_ACCOUNT_PASSWORD = QStringLiteral("Granite-Lark-5510");
const QString WRONG_PASSWORD = QStringLiteral("Marble!Heron-204");

const QString LAUNCHING = QStringLiteral("Launching new browser session...");
const QString MONITORING = QStringLiteral("Initial scan complete. Monitoring...");
const QString CYCLE_COMPLETE = QStringLiteral("Cycle complete. Waiting ");
const QString CLOSING = QStringLiteral("SESSION: Closing the current browser instance...");
const QString NEXT_SESSION =
    QStringLiteral("SESSION: Starting a new, optimized browser instance...");
const QString CANCELLED = QStringLiteral("Bot operation cancelled.");

sandbox::Question question(const std::string& id, const std::string& title) {
    sandbox::Question q;
    q.id = id;
    q.title = title;
    q.price_text = "$40";
    q.deadline_in_hours = 72;
    return q;
}

sandbox::Verification verification(double seconds, int from_visit, const std::string& style) {
    sandbox::Verification v;
    v.path = "/";
    v.seconds = seconds;
    v.from_visit = from_visit;
    v.style = style;
    return v;
}

}  // namespace

class TestE2eRunner : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void signedInProfileSkipsLoginAndAShortVerificationClears();
    void verificationThatStaysRestartsTheSession();
    void outageDuringMonitoringWaitsThenResumesBidding();
    void browserKilledMidCycleLeadsToANewSession();
    void stopLeavesNoBrowserBehind_data();
    void stopLeavesNoBrowserBehind();
    void browserThatCannotBeHad_data();
    void browserThatCannotBeHad();
    void freshProfileSignsInThroughTheForm();
    void rejectedCredentialsEndTheRunAfterThreeAttempts();
    void passwordAppearsInNothingTheRunsWrite();

  private:
    e2e::EngineRun& new_run(const QString& username, const QString& password,
                            const QString& profile_dir);
    int sign_ins_of(const QString& username) const;
    bool bid_recorded(const std::string& question_id) const;
    static QString transcript(const e2e::EngineRun& run) { return run.messages().join('\n'); }

    std::unique_ptr<e2e::OutputTap> tap_;
    std::unique_ptr<e2e::IsolatedEnvironment> env_;
    std::unique_ptr<browser::testing::LogCapture> log_;
    std::unique_ptr<sandbox::Server> server_;
    std::unique_ptr<browser::testing::MarketplaceOverride> override_;
    async::ScaledPacing fast_{0.05};
    // A member: a run that outlives its case (one that failed) may still be asleep in it.
    async::RealPacing real_;
    std::unique_ptr<async::PacingOverride> pacing_;
    QString signed_in_profile_;
    // Kept to the end: the last test reads everything every run reported.
    std::vector<std::unique_ptr<e2e::EngineRun>> runs_;
    e2e::EngineRun* rejected_ = nullptr;
    bool rejected_checked_ = false;
    QString rejected_profile_;
};

e2e::EngineRun& TestE2eRunner::new_run(const QString& username, const QString& password,
                                       const QString& profile_dir) {
    runs_.push_back(
        std::make_unique<e2e::EngineRun>(username, password, e2e::run_settings(profile_dir)));
    return *runs_.back();
}

int TestE2eRunner::sign_ins_of(const QString& username) const {
    int n = 0;
    for (const auto& entry : server_->record().sign_ins) {
        n += entry.username == username.toStdString() ? 1 : 0;
    }
    return n;
}

bool TestE2eRunner::bid_recorded(const std::string& question_id) const {
    for (const auto& bid : server_->record().bids) {
        if (bid.question_id == question_id && bid.username == USERNAME.toStdString() &&
            bid.accepted) {
            return true;
        }
    }
    return false;
}

void TestE2eRunner::initTestCase() {
    tap_ = std::make_unique<e2e::OutputTap>();
    env_ = std::make_unique<e2e::IsolatedEnvironment>();
    QVERIFY(env_->valid());
    log_ = std::make_unique<browser::testing::LogCapture>();

    sandbox::Scenario scenario;
    scenario.name = "runner";
    scenario.accounts = {
        {USERNAME.toStdString(), PASSWORD.toStdString()},
        {REJECTED_USERNAME.toStdString(), REJECTED_ACCOUNT_PASSWORD.toStdString()}};
    scenario.questions = {question("5101", "First listed question")};
    // Every sign-in form loses characters until its field first loses focus.
    scenario.faults.dropped_keys = {{"forms.user.username", 3}, {"forms.user.password", 4}};
    server_ = std::make_unique<sandbox::Server>(scenario);
    server_->start();
    override_ = std::make_unique<browser::testing::MarketplaceOverride>(
        QString::fromStdString(server_->address()));
    pacing_ = std::make_unique<async::PacingOverride>(fast_);

    signed_in_profile_ = env_->new_profile_dir(QStringLiteral("signed-in"));
    const QString prepared = e2e::prepare_signed_in_profile(
        signed_in_profile_, QString::fromStdString(server_->address()), USERNAME, PASSWORD);
    QVERIFY2(prepared.isEmpty(), qPrintable(prepared));

    // Rejected credentials take three full outcome waits of the login (30 s each, page time that
    // no pacing shortens): that run goes on in the background while the other cases run, and
    // rejectedCredentialsEndTheRunAfterThreeAttempts looks at how it ended.
    rejected_profile_ = env_->new_profile_dir(QStringLiteral("rejected"));
    rejected_ = &new_run(REJECTED_USERNAME, WRONG_PASSWORD, rejected_profile_);
    rejected_->start();
}

// A case that failed half-way leaves its run going: stop it before the next case starts a run
// on the same profile (the background run goes on until its own case has looked at it).
void TestE2eRunner::cleanup() {
    for (const auto& run : runs_) {
        if ((run.get() != rejected_ || rejected_checked_) && !run->finished()) {
            run->stop();
            QTRY_VERIFY_WITH_TIMEOUT(run->finished(), 30000);
        }
    }
}

void TestE2eRunner::cleanupTestCase() {
    runs_.clear();  // stops whatever still runs
    if (env_) {
        QTRY_COMPARE_WITH_TIMEOUT(e2e::alive_mentioning(env_->path()), 0, 10000);
    }
    pacing_.reset();
    override_.reset();
    server_.reset();
    log_.reset();
    env_.reset();
    tap_.reset();
}

// The one run at full pacing: a signed-in browser profile skips login, and a verification page
// that clears within the hand-off's window (about 12.5 s) lets the same session go on.
void TestE2eRunner::signedInProfileSkipsLoginAndAShortVerificationClears() {
    async::PacingOverride full_pacing(real_);
    const int sign_ins_before = sign_ins_of(USERNAME);
    e2e::EngineRun& run = new_run(USERNAME, PASSWORD, signed_in_profile_);
    browser::testing::LogCapture log;
    run.start();
    QTRY_VERIFY2_WITH_TIMEOUT(run.count(MONITORING) == 1, qPrintable(transcript(run)), 90000);
    QVERIFY(log.contains(QStringLiteral("Skipping login process as user is already logged in.")));
    QCOMPARE(run.count_starting(QStringLiteral("Logging in")), 0);
    QVERIFY(run.has_event_for(QStringLiteral("5101")));
    QVERIFY(bid_recorded("5101"));

    // Shows at the next cycle's home page and clears 3 s after it was first served.
    server_->add_verification(verification(3, 1, "title"));
    QTRY_VERIFY2_WITH_TIMEOUT(run.count(QStringLiteral("✅ Turnstile cleared — Resuming...")) == 1,
                              qPrintable(transcript(run)), 60000);
    const int cleared_at =
        run.messages().indexOf(QStringLiteral("✅ Turnstile cleared — Resuming..."));
    QVERIFY(run.find_starting(QStringLiteral("SESSION: Quillory is showing"), 0) >= 0);
    QTRY_VERIFY_WITH_TIMEOUT(run.find_starting(CYCLE_COMPLETE, cleared_at) > cleared_at, 60000);
    QVERIFY(run.find_starting(QStringLiteral("Refresh: Found 1 questions."), cleared_at) >
            cleared_at);
    run.stop();
    QTRY_VERIFY_WITH_TIMEOUT(run.finished(), 30000);
    QVERIFY(run.outcome().cancelled);

    QCOMPARE(run.count(LAUNCHING), 1);
    QCOMPARE(run.count_starting(QStringLiteral("🔄")), 0);
    QCOMPARE(sign_ins_of(USERNAME), sign_ins_before);
    QVERIFY(server_->record().verifications_served >= 1);
}

// A verification that never clears: in a cycle it restarts the session ("SECURITY BLOCK"); at the
// new session's home page it ends the pass ("RESTARTING"); once it is gone the run goes on.
void TestE2eRunner::verificationThatStaysRestartsTheSession() {
    e2e::EngineRun& run = new_run(USERNAME, PASSWORD, signed_in_profile_);
    run.start();
    QTRY_VERIFY2_WITH_TIMEOUT(run.count(MONITORING) == 1, qPrintable(transcript(run)), 60000);
    server_->add_verification(verification(-1, 1, "body"));
    QTRY_VERIFY2_WITH_TIMEOUT(run.count(LAUNCHING) == 2, qPrintable(transcript(run)), 60000);
    const QStringList first = run.messages();
    QVERIFY(first.contains(QStringLiteral("🔄 SECURITY BLOCK: Restarting browser session...")));
    QVERIFY(first.indexOf(QStringLiteral("🔄 SECURITY BLOCK: Restarting browser session...")) <
            first.lastIndexOf(CLOSING));

    // The first browser is gone now. In the new session the login check's visit of the home page
    // passes; the pass's own visit meets a verification that stays.
    server_->clear_verifications();
    server_->add_verification(verification(-1, 2, "title"));
    QTRY_VERIFY2_WITH_TIMEOUT(run.count(LAUNCHING) == 3, qPrintable(transcript(run)), 60000);
    server_->clear_verifications();
    QVERIFY(run.messages().contains(QStringLiteral("🔄 RESTARTING: Reconnecting session...")));
    QCOMPARE(run.count(NEXT_SESSION), 2);

    QTRY_VERIFY2_WITH_TIMEOUT(run.count(MONITORING) == 2, qPrintable(transcript(run)), 60000);
    server_->add_question(question("5201", "Asked after the verification"));
    QTRY_VERIFY2_WITH_TIMEOUT(bid_recorded("5201"), qPrintable(transcript(run)), 60000);
    run.stop();
    QTRY_VERIFY_WITH_TIMEOUT(run.finished(), 30000);
    QVERIFY(run.outcome().cancelled);
    QCOMPARE(run.count_starting(QStringLiteral("Logging in")), 0);
}

void TestE2eRunner::outageDuringMonitoringWaitsThenResumesBidding() {
    e2e::EngineRun& run = new_run(USERNAME, PASSWORD, signed_in_profile_);
    run.start();
    QTRY_VERIFY2_WITH_TIMEOUT(run.count_starting(CYCLE_COMPLETE) >= 1, qPrintable(transcript(run)),
                              60000);
    server_->outage(std::chrono::seconds(4));
    QTRY_VERIFY2_WITH_TIMEOUT(
        run.count(QStringLiteral("ONLINE: Connection restored. Resuming bidding...")) == 1,
        qPrintable(transcript(run)), 60000);
    const QStringList messages = run.messages();
    const int detected = messages.indexOf(
        QStringLiteral("NETWORK_ERROR: Internet connection issue detected. Waiting for "
                       "restoration..."));
    QVERIFY2(detected > 0, qPrintable(transcript(run)));
    // The home page's navigation fails with the browser's network error text.
    QVERIFY(messages.at(detected - 1).startsWith(QStringLiteral("Check failed (")));
    QVERIFY(messages.at(detected - 1).contains(QStringLiteral("net::ERR_")));
    QCOMPARE(messages.at(detected + 1),
             QStringLiteral("OFFLINE: Attempt 1. Waiting for internet..."));
    QVERIFY(messages.contains(QStringLiteral("OFFLINE: Attempt 2. Waiting for internet...")));

    server_->add_question(question("5301", "Asked after the outage"));
    QTRY_VERIFY2_WITH_TIMEOUT(bid_recorded("5301") && run.has_event_for(QStringLiteral("5301")),
                              qPrintable(transcript(run)), 60000);
    run.stop();
    QTRY_VERIFY_WITH_TIMEOUT(run.finished(), 30000);
    QCOMPARE(run.count(LAUNCHING), 1);
    QCOMPARE(server_->record().outages, 1);
}

void TestE2eRunner::browserKilledMidCycleLeadsToANewSession() {
    e2e::EngineRun& run = new_run(USERNAME, PASSWORD, signed_in_profile_);
    run.start();
    const QString user_data = browser::browser_profile_dir(signed_in_profile_);
    QTRY_VERIFY2_WITH_TIMEOUT(run.count_starting(CYCLE_COMPLETE) >= 1, qPrintable(transcript(run)),
                              60000);
    const int cycles = run.count_starting(CYCLE_COMPLETE);
    QTRY_VERIFY_WITH_TIMEOUT(
        run.count(QStringLiteral("Navigating to homepage for latest questions...")) > cycles,
        30000);
    const auto browser = e2e::browser_main_process(user_data);
    QVERIFY(browser.has_value());
    platform::kill_process(*browser);

    QTRY_VERIFY2_WITH_TIMEOUT(run.count(MONITORING) == 2, qPrintable(transcript(run)), 90000);
    QCOMPARE(run.count(LAUNCHING), 2);
    // Every cycle on the dead connection fails at once; the fifth brings the smart restart.
    const QStringList messages = run.messages();
    const int restart = messages.indexOf(
        QStringLiteral("SESSION: Detected 5 consecutive failures. Performing a smart browser "
                       "refresh to recover..."));
    QVERIFY2(restart > 1, qPrintable(transcript(run)));
    QVERIFY(messages.at(restart - 2).startsWith(QStringLiteral("Check failed (5/5): ")));
    QVERIFY(messages.at(restart - 1).startsWith(QStringLiteral("A browser error occurred: ")));
    QVERIFY(restart < messages.lastIndexOf(LAUNCHING));
    QVERIFY(e2e::browser_main_process(user_data) != browser);
    server_->add_question(question("5401", "Asked after the crash"));
    QTRY_VERIFY2_WITH_TIMEOUT(bid_recorded("5401"), qPrintable(transcript(run)), 60000);
    run.stop();
    QTRY_VERIFY_WITH_TIMEOUT(run.finished(), 30000);
}

void TestE2eRunner::stopLeavesNoBrowserBehind_data() {
    QTest::addColumn<bool>("signed_in");
    QTest::addColumn<QString>("after_message");  // empty: once the browser process runs
    QTest::addColumn<int>("delay_ms");
    QTest::addColumn<QString>("last_before_stop");  // what the run reported last before it
    // Between the browser's start and the DevTools connection.
    QTest::newRow("launch") << false << QString() << 0 << LAUNCHING;
    // While the sign-in form is being typed into.
    const QString logging_in = QStringLiteral("Logging in (attempt 1/3)...");
    QTest::newRow("login") << false << logging_in << 1500 << logging_in;
    QTest::newRow("pause") << true << CYCLE_COMPLETE << 0 << CYCLE_COMPLETE;
}

void TestE2eRunner::stopLeavesNoBrowserBehind() {
    QFETCH(bool, signed_in);
    QFETCH(QString, after_message);
    QFETCH(int, delay_ms);
    QFETCH(QString, last_before_stop);
    const QString profile =
        signed_in ? signed_in_profile_
                  : env_->new_profile_dir(QString::fromLatin1(QTest::currentDataTag()));
    const QString user_data = browser::browser_profile_dir(profile);
    e2e::EngineRun& run = new_run(USERNAME, PASSWORD, profile);
    if (!after_message.isEmpty()) {
        run.stop_after_message(after_message, delay_ms);
    }
    run.start();
    if (after_message.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(e2e::browser_main_process(user_data).has_value(), 30000);
        run.stop();
    }
    QTRY_VERIFY2_WITH_TIMEOUT(run.finished(), qPrintable(transcript(run)), 60000);
    QVERIFY(run.outcome().cancelled);
    const QStringList messages = run.messages();
    QVERIFY2(messages.size() >= 3, qPrintable(transcript(run)));
    QVERIFY2(messages.at(messages.size() - 3).startsWith(last_before_stop),
             qPrintable(transcript(run)));
    QCOMPARE(messages.at(messages.size() - 2), CANCELLED);
    QCOMPARE(messages.last(), CLOSING);
    QCOMPARE(run.count(NEXT_SESSION), 0);
    QTRY_COMPARE_WITH_TIMEOUT(e2e::alive_mentioning(user_data), 0, 5000);
}

void TestE2eRunner::browserThatCannotBeHad_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<bool>("ends_run");
    QTest::addColumn<QString>("error_start");
    // The browser starts and dies within its first second: no browser can be had, the run ends.
    const QString crashing = QDir(env_->path()).filePath(QStringLiteral("crashing-browser"));
    QFile script(crashing);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho 'profile is damaged' >&2\nexit 3\n");
    script.close();
    QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QTest::newRow("dies at start")
        << crashing << true
        << QStringLiteral("Error: Chrome failed to start. See chrome_debug.log for details.");
    // The system cannot start it at all: an ordinary error of the pass, retried in a new session.
    QTest::newRow("cannot be started") << QDir(env_->path()).filePath(QStringLiteral("no-browser"))
                                       << false << QStringLiteral("Error: Cannot start '");
}

void TestE2eRunner::browserThatCannotBeHad() {
    QFETCH(QString, executable);
    QFETCH(bool, ends_run);
    QFETCH(QString, error_start);
    e2e::EngineRun& run = new_run(
        USERNAME, PASSWORD, env_->new_profile_dir(QString::fromLatin1(QTest::currentDataTag())));
    run.settings()[browser::settings::KEY_CHROME_CHANNEL_OR_PATH] = executable.toStdString();
    run.start();
    if (ends_run) {
        QTRY_VERIFY2_WITH_TIMEOUT(run.finished(), qPrintable(transcript(run)), 30000);
        QCOMPARE(run.outcome().kind, QStringLiteral("BrowserLaunchError"));
        QCOMPARE(run.messages(), QStringList({LAUNCHING, error_start, CLOSING}));
        return;
    }
    QTRY_VERIFY2_WITH_TIMEOUT(run.count(LAUNCHING) == 3, qPrintable(transcript(run)), 30000);
    run.stop();
    QTRY_VERIFY_WITH_TIMEOUT(run.finished(), 30000);
    QVERIFY(run.outcome().cancelled);
    const QStringList messages = run.messages();
    QVERIFY2(messages.at(1).startsWith(error_start), qPrintable(transcript(run)));
    QCOMPARE(messages.mid(2, 3), QStringList({CLOSING, NEXT_SESSION, LAUNCHING}));
}

// A fresh browser profile: the login check finds no session, the form is typed into (its fields
// lose characters until they first lose focus, so the verified fill types again) and the
// sign-in goes through on the first attempt.
void TestE2eRunner::freshProfileSignsInThroughTheForm() {
    const QString profile = env_->new_profile_dir(QStringLiteral("fresh"));
    const int sign_ins_before = sign_ins_of(USERNAME);
    e2e::EngineRun& run = new_run(USERNAME, PASSWORD, profile);
    // The background run writes to the engine log meanwhile: the lines looked at name this
    // run's user name or this password's length.
    browser::testing::LogCapture log;
    run.start();
    QTRY_VERIFY2_WITH_TIMEOUT(run.count(MONITORING) == 1 || run.finished(),
                              qPrintable(transcript(run)), 60000);
    run.stop();
    QTRY_VERIFY_WITH_TIMEOUT(run.finished(), 30000);
    const QStringList messages = run.messages();
    QCOMPARE(run.count_starting(QStringLiteral("Logging in")), 1);
    QCOMPARE(messages.at(messages.indexOf(QStringLiteral("Logging in (attempt 1/3)...")) + 1),
             QStringLiteral("Login successful!"));
    QVERIFY(
        log.contains(QStringLiteral("Verification 1/3 failed for Username. Expected '%1', got '")
                         .arg(USERNAME)));
    QVERIFY(log.contains(QStringLiteral("Verification 1/3 failed for Password. Expected %1 "
                                        "characters, got ")
                             .arg(PASSWORD.size())));
    // The marketplace got the whole credentials, once.
    QCOMPARE(sign_ins_of(USERNAME), sign_ins_before + 1);
    std::optional<sandbox::SignInRecord> last;
    for (const auto& entry : server_->record().sign_ins) {
        if (entry.username == USERNAME.toStdString()) {
            last = entry;
        }
    }
    QVERIFY(last && last->password_correct);
    QCOMPARE(last->outcome, std::string("accepted"));
}

void TestE2eRunner::rejectedCredentialsEndTheRunAfterThreeAttempts() {
    e2e::EngineRun& run = *rejected_;
    rejected_checked_ = true;
    QTRY_VERIFY2_WITH_TIMEOUT(run.finished(), qPrintable(transcript(run)), 180000);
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
    for (const auto& entry : server_->record().sign_ins) {
        if (entry.username == REJECTED_USERNAME.toStdString()) {
            QCOMPARE(entry.outcome, std::string("rejected"));
            QCOMPARE(entry.password_length, std::size_t(WRONG_PASSWORD.size()));
            ++rejected;
        }
    }
    QCOMPARE(rejected, 3);
    QTRY_COMPARE_WITH_TIMEOUT(
        e2e::alive_mentioning(browser::browser_profile_dir(rejected_profile_)), 0, 5000);
}

// Whatever the runs reported, logged, printed or wrote: no password they used, in any encoding
// the files might hold it.
void TestE2eRunner::passwordAppearsInNothingTheRunsWrite() {
    for (const auto& run : runs_) {
        QTRY_VERIFY_WITH_TIMEOUT(run->finished(), 180000);
    }
    for (const QString& password : {PASSWORD, WRONG_PASSWORD}) {
        for (const QString& record : log_->records()) {
            QVERIFY2(!record.contains(password),
                     qPrintable(QString(record).replace(password, QStringLiteral("<password>"))));
        }
        for (const auto& run : runs_) {
            for (const auto& entry : run->status().entries()) {
                QVERIFY(!entry.message.contains(password));
                QVERIFY(!QString::fromStdString(entry.event.dump()).contains(password));
            }
        }
        QVERIFY(!tap_->seen().contains(password.toUtf8()));
        const QStringList files = e2e::files_containing(env_->path(), password);
        QVERIFY2(files.isEmpty(), qPrintable(files.join(QStringLiteral(", "))));
    }
    // The searches find what is there: this file's own results reached the copy of standard
    // output, and the processed-question file is among the files read.
    QVERIFY(tap_->seen().contains("PASS   : TestE2eRunner::initTestCase()"));
    QVERIFY(e2e::files_containing(signed_in_profile_, QStringLiteral("First listed question"))
                .contains(QDir(signed_in_profile_)
                              .filePath(QString::fromLatin1(browser::PROCESSED_QUESTIONS_FILE))));
}

QTEST_GUILESS_MAIN(TestE2eRunner)
#include "tst_e2e_runner.moc"
