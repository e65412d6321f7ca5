/*
 * Runs the whole bot loop, from login through question cycles to the closing of the session,
 * against a scripted page, and checks the status messages, log records, sleeps and session counts
 * it leaves. Harness swaps in fake pacing, a fake session opener and a temporary profile, and
 * starts run_bot() as a task that a test ends with stop() or lets end by itself. A queue of
 * navigation results decides what the bot meets, one per page load. Tests wait by polling while
 * the event loop runs, and a run that ended early also ends the wait, so the checks after it
 * report what happened.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "common/test_main.h"

#include <deque>
#include <stdexcept>

#include "async/cancellation.h"
#include "async/pacing.h"
#include "async/sleep.h"
#include "browser/errors.h"
#include "browser/history_files.h"
#include "browser/runner.h"
#include "browser/selectors.h"
#include "browser/session.h"
#include "browser/testing/log_capture.h"
#include "browser/testing/marketplace_override.h"
#include "browser/testing/recording_status.h"
#include "browser/testing/session_override.h"
#include "support/scripted_page.h"

using namespace browser;
using browser::testing::ScriptedPage;

namespace {

// A distinctive value, so that rejected_credentials_end_the_run() can search every log record for
// it.
const QString PASSWORD = QStringLiteral("s3cret-Pa55");

// Belongs to the harness and not to a session. The page state and both counters therefore carry
// over when the bot closes one session and opens the next.
struct FakeBrowser {
    ScriptedPage page;
    int opens = 0;
    int closes = 0;
};

// Owns nothing: each new session is another handle on the same scripted page, and closing it only
// raises the counter. Tests compare that counter with the number of opens to see that no session
// was left open.
class FakeSession : public BrowserSession {
  public:
    explicit FakeSession(FakeBrowser& browser) : browser_(browser) {}
    devtools::Page& page() override { return browser_.page; }
    async::Task<void> close() override {
        ++browser_.closes;
        co_return;
    }

  private:
    FakeBrowser& browser_;
};

// Long pauses really wait (so a Stop lands in one); short ones are recorded only.
class StoppablePacing : public async::FakePacing {
  public:
    // The fake sleep comes first, so the pause is recorded and the fake clock moves before the
    // real wait begins. A Stop then cancels the run inside that minute-long wait.
    async::Task<void> sleep(double seconds) override {
        co_await FakePacing::sleep(seconds);
        if (seconds >= 5.0) {
            co_await async::sleep_ms(60'000);
        }
    }
};

// A run ends cancelled, with an error, or with neither; finished is set in all three cases and is
// the flag to poll.
struct Outcome {
    bool finished = false;
    bool cancelled = false;
    QString error;
    QString error_kind;
};

// What each navigation does, in order; an empty script lets navigations succeed.
enum class Nav { Ok, Fail, Network, Verify, Other };

// Holds everything a run touches. Member order matters: the overrides and the status recorder come
// after the data their lambdas read, and the task comes last, so it is destroyed before anything
// it uses. The pacing object belongs to the test and has to be declared before the harness.
class Harness {
  public:
    // Sets up a run that succeeds by default: logged in, question list present, every navigation
    // fine. Tests change the settings, the page or the script before start().
    explicit Harness(async::FakePacing& pacing, bool logged_in = true)
        : use_pacing_(pacing),
          marketplace_("http://127.0.0.1:9"),
          opener_([this](SettingsRecord, QString, StatusCallback) -> async::Task<SessionPtr> {
              ++browser.opens;
              co_return std::make_unique<FakeSession>(browser);
          }),
          status([this] { return settings; }) {
        // Status recorder and run both draw on this record. The recorder's lambda reads it at the
        // moment of the call, so a change made while the bot is running can reach it.
        settings = runner_default_settings();
        settings[settings::KEY_USER_DATA_PATH] = dir.path().toStdString();
        // This element is how the page shows a signed-in user; without it the bot goes through its
        // login attempts.
        browser.page.set_present(SELECTORS["dashboard_username_display"], logged_in);
        browser.page.set_present(QString::fromLatin1(QUESTION_LIST_CONTAINER), true);
        browser.page.on_goto = [this](const QString& url) {
            // One result is used up per navigation, and an empty script means success. A run can
            // therefore go on past its scripted part without failing by accident.
            const Nav nav = navigations.empty() ? Nav::Ok : navigations.front();
            if (!navigations.empty()) {
                navigations.pop_front();
            }
            // The title is set on every navigation, not only for Verify, so a verification page
            // disappears with the next page load.
            browser.page.page_title =
                nav == Nav::Verify ? QStringLiteral("Just a moment...") : QString();
            switch (nav) {
                case Nav::Fail:
                    throw devtools::Error(std::string("Target page crashed"));
                // The runner tells a lost connection from other page errors by this kind of text:
                // the same exception type with another message only counts as a failed check.
                case Nav::Network:
                    throw devtools::Error("net::ERR_CONNECTION_REFUSED at " + url.toStdString());
                // Not a devtools error, to reach the branch for unexpected exceptions.
                case Nav::Other:
                    throw std::runtime_error("disk on fire");
                default:
                    break;
            }
        };
    }

    // A run left going by a failed check must not outlive the objects it works on.
    ~Harness() {
        // Cancelling only asks the run to end; the event loop has to turn for the coroutine to
        // notice. The limit of 1000 turns keeps a stuck run from hanging the test program, and a
        // harness never started has no task to wait for.
        token_->cancel();
        for (int turn = 0; turn < 1000 && task_ && !outcome.finished; ++turn) {
            QCoreApplication::processEvents();
        }
    }

    void start() {
        task_.emplace(async::spawn(token_, [this] { return run(); }));
    }

    void stop() {
        // A failed QTRY check returns from this function only, so the calling test carries on with
        // its own checks after the failure is recorded.
        token_->cancel();
        QTRY_VERIFY_WITH_TIMEOUT(outcome.finished, 5000);
    }

    // Matches by prefix, so the full text of a message or just its fixed beginning can be counted.
    int count(const QString& prefix) const {
        int n = 0;
        for (const QString& message : status.messages()) {
            n += message.startsWith(prefix);
        }
        return n;
    }

    QStringList matching(const QString& prefix) const {
        QStringList result;
        for (const QString& message : status.messages()) {
            if (message.startsWith(prefix)) {
                result << message;
            }
        }
        return result;
    }

    QTemporaryDir dir;
    FakeBrowser browser;
    std::deque<Nav> navigations;
    SettingsRecord settings;
    Outcome outcome;
    browser::testing::LogCapture log;

  private:
    // Turns every way the run can end into plain values, since an exception leaving the task would
    // not reach the test. Cancellation has its own branch so that a Stop is not recorded as an
    // error.
    async::Task<void> run() {
        try {
            co_await run_bot(QStringLiteral("tutor"), PASSWORD, 0, 0, status.callback(), settings);
        } catch (const async::Cancelled&) {
            outcome.cancelled = true;
        } catch (const std::exception& error) {
            outcome.error = QString::fromUtf8(error.what());
            outcome.error_kind = QString::fromLatin1(async::error_kind(error));
        }
        // Set last: tests poll this flag and read the other fields as soon as it is true.
        outcome.finished = true;
    }

    async::PacingOverride use_pacing_;
    browser::testing::MarketplaceOverride marketplace_;
    browser::testing::SessionOpenerOverride opener_;

  public:
    browser::testing::RecordingStatus status;

  private:
    async::TokenPtr token_ = async::CancellationToken::create();
    // Empty until start(), which is how the destructor knows whether there is a run to end.
    std::optional<async::Task<void>> task_;
};

}  // namespace

class TestRunner : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void failure_counter_follows_its_rules();
    void pauses_data();
    void pauses();
    void rejected_credentials_end_the_run();
    void failed_logins_without_error_start_a_new_session();
    void verification_at_login_restarts_the_session_at_once();
    void stop_during_a_pause_ends_the_run_cleanly();
    void hidden_question_list_gets_a_second_try_data();
    void hidden_question_list_gets_a_second_try();
    void clear_processed_on_start_applies_at_every_session_start_data();
    void clear_processed_on_start_applies_at_every_session_start();
    void unreadable_processed_file_is_kept_aside_and_named_on_the_status_channel();
    void active_hours_close_the_session_and_resume_at_the_next_range();
};

// Drives the counter through three sessions with one script and compares the numbers it announces.
// Ordinary failures add one, and a restart after a verification keeps the count, while a good
// cycle, a restored connection or a restart after five failures takes it back to zero.
void TestRunner::failure_counter_follows_its_rules() {
    async::FakePacing pacing;
    Harness h(pacing);
    using N = Nav;
    // Traced: session 1 announces 1, 2 and 3, since the unexpected exception adds nothing. Session
    // 2 goes on with 4, and its first network error is announced as 5. The second network error is
    // the failed first reconnection attempt, and the Ok after it the successful second one. Five
    // more failures then count 1 to 5 and force session 3, where the Ok between two failures makes
    // both of them 1.
    h.navigations = {// Session 1: login check and home page, then cycles.
                     N::Ok, N::Ok, N::Ok, N::Fail, N::Fail, N::Other, N::Fail, N::Verify,
                     // Session 2: the counter survived the restart; a network error resets it.
                     N::Ok, N::Ok, N::Fail, N::Network, N::Network, N::Ok, N::Fail, N::Fail,
                     N::Fail, N::Fail, N::Fail,
                     // Session 3 after the smart restart: a good cycle resets the counter.
                     N::Ok, N::Ok, N::Fail, N::Ok, N::Fail};
    h.start();
    // Twelve is the number of failures the script announces; after them navigations succeed again,
    // so the count stays there.
    QTRY_VERIFY_WITH_TIMEOUT(h.count("Check failed") == 12 || h.outcome.finished, 20000);
    h.stop();

    QStringList counts;
    for (const QString& message : h.matching("Check failed")) {
        // The third word of "Check failed (1/5): ..." is the counter with its colon.
        counts << message.section(' ', 2, 2);
    }
    QCOMPARE(counts, (QStringList{"(1/5):", "(2/5):", "(3/5):", "(4/5):", "(5/5):", "(1/5):",
                                  "(2/5):", "(3/5):", "(4/5):", "(5/5):", "(1/5):", "(1/5):"}));
    QCOMPARE(h.count("Monitoring error: disk on fire... Retrying."), 1);
    QCOMPARE(h.count("🔄 SECURITY BLOCK: Restarting browser session..."), 1);
    QCOMPARE(h.count("NETWORK_ERROR: Internet connection issue detected."), 1);
    QCOMPARE(h.matching("OFFLINE:"), (QStringList{"OFFLINE: Attempt 1. Waiting for internet...",
                                                  "OFFLINE: Attempt 2. Waiting for internet..."}));
    QCOMPARE(h.count("ONLINE: Connection restored. Resuming bidding..."), 1);
    // The counter reaches 5 twice, but the first time through a network error, which is answered
    // by waiting for the connection and not by a new session.
    QCOMPARE(h.count("SESSION: Detected 5 consecutive failures."), 1);
    QVERIFY(h.log.contains("Network restored after 2 attempts."));
    // One session at the start, one after the verification, one after the five failures. The close
    // count matches because stop() also has the last one closed.
    QCOMPARE(h.browser.opens, 3);
    QCOMPARE(h.browser.closes, 3);
    QVERIFY(h.outcome.cancelled);
}

void TestRunner::pauses_data() {
    QTest::addColumn<int>("delay_refresh");
    QTest::addColumn<int>("policy");
    QTest::addColumn<double>("pause");
    QTest::addColumn<QString>("announced");
    QTest::addColumn<int>("nap_cycle");
    QTest::addColumn<double>("nap");
    QTest::newRow("lowest jitter")
        << 10 << int(async::FakePacing::Policy::Low) << 7.0 << "7s" << 15 << 15.0;
    QTest::newRow("highest jitter")
        << 10 << int(async::FakePacing::Policy::High) << 14.0 << "14s" << 30 << 45.0;
    QTest::newRow("raised to five seconds")
        << 5 << int(async::FakePacing::Policy::Low) << 5.0 << "5s" << 15 << 15.0;
    QTest::newRow("whole seconds announced")
        << 3 << int(async::FakePacing::Policy::High) << 5.0 << "5s" << 30 << 45.0;
}

// Builds the full expected sequence of pauses and naps, then compares it with both the messages
// and the recorded sleeps, so an announced pause that is not taken would show.
void TestRunner::pauses() {
    QFETCH(int, delay_refresh);
    QFETCH(int, policy);
    QFETCH(double, pause);
    QFETCH(QString, announced);
    QFETCH(int, nap_cycle);
    QFETCH(double, nap);
    async::FakePacing pacing;
    // Has to be set before the run starts, because the nap interval is itself a draw.
    pacing.set_policy(async::FakePacing::Policy(policy));
    Harness h(pacing);
    h.settings[settings::KEY_DELAY_REFRESH] = delay_refresh;
    // Enough for two naps and one cycle after the second, which shows that the naps repeat: 31
    // cycles for an interval of 15, 61 for 30.
    const int cycles = 2 * nap_cycle + 1;
    h.start();
    QTRY_VERIFY_WITH_TIMEOUT(h.count("Cycle complete.") >= cycles || h.outcome.finished, 20000);
    h.stop();

    // Every good cycle announces and waits the same pause; naps follow every nap_cycle-th cycle.
    QStringList expected_messages;
    std::vector<double> expected_long_sleeps;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        expected_messages
            << QStringLiteral("Cycle complete. Waiting %1 (jitter applied)...").arg(announced);
        expected_long_sleeps.push_back(pause);
        // A nap comes after the normal pause of its cycle and does not replace it.
        if (cycle % nap_cycle == 0) {
            expected_messages
                << QStringLiteral("POWER NAP: Quick character break for %1s...").arg(nap);
            expected_long_sleeps.push_back(nap);
        }
    }
    QStringList seen;
    for (const QString& message : h.status.messages()) {
        if (message.startsWith("Cycle complete.") || message.startsWith("POWER NAP")) {
            seen << message;
        }
    }
    // The run may get further before the Stop lands, so only the expected length is compared.
    QCOMPARE(seen.mid(0, expected_messages.size()), expected_messages);

    std::vector<double> long_sleeps;
    for (double seconds : pacing.sleeps()) {
        // No expected pause is shorter than five seconds, so this leaves out the short waits
        // within a page.
        if (seconds >= 5.0) {
            long_sleeps.push_back(seconds);
        }
    }
    // Cuts off pauses beyond the expected ones. If there were too few, the sizes still differ and
    // the comparison fails.
    long_sleeps.resize(std::min(long_sleeps.size(), expected_long_sleeps.size()));
    QCOMPARE(long_sleeps, expected_long_sleeps);

    // The draws behind them: jitter factor 0.7 to 1.4, divisor 15 to 30, nap 15 to 45 seconds.
    for (const auto& call : pacing.calls()) {
        // Every draw of the run is checked, so a random pause with another range anywhere in these
        // cycles fails the test.
        if (call.kind == async::FakePacing::Call::Kind::Uniform) {
            QCOMPARE(std::make_pair(call.low, call.high), std::make_pair(0.7, 1.4));
        } else if (call.kind == async::FakePacing::Call::Kind::RandInt) {
            QVERIFY(std::make_pair(call.low, call.high) == std::make_pair(15.0, 30.0) ||
                    std::make_pair(call.low, call.high) == std::make_pair(15.0, 45.0));
        }
    }
}

// The form is complete and the site answers each attempt with its error, so all three attempts are
// used and the run then ends by itself with an exception. No stop() is needed, and no new session
// may follow.
void TestRunner::rejected_credentials_end_the_run() {
    async::FakePacing pacing;
    Harness h(pacing, /*logged_in=*/false);
    auto& page = h.browser.page;
    for (const char* key : {"login_username", "login_password", "login_button"}) {
        page.set_present(SELECTORS[key], true);
    }
    // The error appears only on the click, so the bot has to fill in and submit the form before it
    // can see the rejection.
    page.on_click = [&page](const QString& selector) {
        if (selector == SELECTORS["login_button"]) {
            page.set_present(SELECTORS["login_error"], true);  // the address stays on sign-in
        }
    };
    h.start();
    QTRY_VERIFY_WITH_TIMEOUT(h.outcome.finished, 20000);

    QCOMPARE(h.outcome.error_kind, QStringLiteral("InvalidCredentialsError"));
    QCOMPARE(h.outcome.error, QStringLiteral("Invalid username or password"));
    QCOMPARE(h.matching("Logging in"),
             (QStringList{"Logging in (attempt 1/3)...", "Logging in (attempt 2/3)...",
                          "Logging in (attempt 3/3)..."}));
    QCOMPARE(h.count("Login failed after 3 attempts."), 1);
    QCOMPARE(h.count("Error: Invalid username or password"), 1);
    QCOMPARE(h.count("SESSION: Starting a new"), 0);
    QCOMPARE(h.browser.closes, 1);
    QVERIFY(h.log.contains("All 3 login attempts failed."));
    // Two pauses of 3 to 5 s between the three attempts.
    int between = 0;
    for (const auto& call : pacing.calls()) {
        // The comparison adds 1 when true; the range of 3 to 5 seconds picks the pauses between
        // attempts out of all the draws.
        between += call.kind == async::FakePacing::Call::Kind::Uniform && call.low == 3.0 &&
                   call.high == 5.0;
    }
    QCOMPARE(between, 2);
    for (const QString& record : h.log.records()) {
        QVERIFY2(!record.contains(PASSWORD), qPrintable(record));
    }
}

// Login that fails without an error on the page is treated as a problem of the session, not of the
// credentials: after three attempts the bot opens a new browser instead of ending the run.
void TestRunner::failed_logins_without_error_start_a_new_session() {
    async::FakePacing pacing;
    Harness h(pacing, /*logged_in=*/false);
    // No sign-in form at all: every fill fails and login returns false.
    h.start();
    QTRY_VERIFY_WITH_TIMEOUT(h.browser.opens >= 2 || h.outcome.finished, 20000);
    h.stop();
    const QStringList messages = h.status.messages();
    // Everything before the first such message belongs to the first session. A missing message
    // gives -1 and fails the check below.
    const int error_at = messages.indexOf("Error: Unknown login failure.");
    QVERIFY(error_at > 0);
    QCOMPARE(messages.mid(0, error_at).filter("Logging in (attempt").size(), 3);
    QCOMPARE(messages.value(error_at - 1), QStringLiteral("Login failed after 3 attempts."));
    // At least one, not exactly one, as the second session may already have failed in the same way
    // when the Stop lands.
    QVERIFY(h.count("Error: Unknown login failure.") >= 1);
    QVERIFY(h.count("SESSION: Starting a new, optimized browser instance...") >= 1);
    QVERIFY(h.log.contains("Fatal: Could not fill username field reliably."));
    QVERIFY(h.outcome.cancelled);
}

// A verification during login must not use up the remaining attempts: the session restarts after a
// single "Logging in" message and without a "Login failed" one.
void TestRunner::verification_at_login_restarts_the_session_at_once() {
    async::FakePacing pacing;
    Harness h(pacing, /*logged_in=*/false);
    auto& page = h.browser.page;
    // The sign-in page passes the hand-off's own test, then turns into a verification page.
    int reads = 0;
    // The counter moves only while the sign-in page is open, since the left side of the && is
    // tested first. The first read there gets an empty title, and each later one the verification
    // title.
    page.title_source = [&] {
        const bool on_sign_in = page.current_url.contains("/student-auth-wizard");
        return on_sign_in && ++reads >= 2 ? QStringLiteral("Just a moment...") : QString();
    };
    h.start();
    QTRY_VERIFY_WITH_TIMEOUT(h.browser.opens >= 2 || h.outcome.finished, 20000);
    h.stop();
    const QStringList messages = h.status.messages();
    const int first_restart = messages.indexOf("🔄 RESTARTING: Reconnecting session...");
    QVERIFY(first_restart > 0);
    QCOMPARE(messages.mid(0, first_restart).filter("Logging in").size(), 1);
    QCOMPARE(messages.mid(0, first_restart).filter("Login failed").size(), 0);
    // The close has to come before the new start, each directly after the restart message. value()
    // yields an empty string when the list is too short, so a missing message fails the comparison
    // instead of reading past the end.
    QCOMPARE(messages.value(first_restart + 1),
             QStringLiteral("SESSION: Closing the current browser instance..."));
    QCOMPARE(messages.value(first_restart + 2),
             QStringLiteral("SESSION: Starting a new, optimized browser instance..."));
}

// With fully faked sleeps the run would never stand still long enough to be stopped in a pause.
// Here it hangs in the first long one, so the place where the Stop lands is known.
void TestRunner::stop_during_a_pause_ends_the_run_cleanly() {
    StoppablePacing pacing;
    Harness h(pacing);
    h.start();
    QTRY_VERIFY_WITH_TIMEOUT(h.count("Cycle complete.") == 1 || h.outcome.finished, 20000);
    // Gives the run time to move on if it wrongly skipped the pause; it must still be waiting
    // afterwards.
    QTest::qWait(20);
    QVERIFY(!h.outcome.finished);
    h.stop();

    QVERIFY(h.outcome.cancelled);
    const QStringList messages = h.status.messages();
    // The last three messages show the order of the shutdown: the pause, the cancellation, then
    // the closing of the session. Nothing may be reported after that.
    QCOMPARE(
        messages.mid(messages.size() - 3),
        (QStringList{"Cycle complete. Waiting 7s (jitter applied)...", "Bot operation cancelled.",
                     "SESSION: Closing the current browser instance..."}));
    QCOMPARE(h.count("SESSION: Starting a new"), 0);
    QCOMPARE(h.browser.closes, 1);
    QVERIFY(h.log.contains("Bot operation cancelled during main refresh delay."));
    QVERIFY(h.log.contains("Browser session closed."));
}

void TestRunner::hidden_question_list_gets_a_second_try_data() {
    QTest::addColumn<bool>("shows_after_reload");
    QTest::newRow("shows after the reload") << true;
    QTest::newRow("stays hidden") << false;
}

// The list wait of a session start: a hidden list gets one reload; hidden again, the pass ends
// with a session restart, and the next session goes on when the list shows.
void TestRunner::hidden_question_list_gets_a_second_try() {
    QFETCH(bool, shows_after_reload);
    async::FakePacing pacing;
    Harness h(pacing);
    auto& page = h.browser.page;
    const auto list = page.element(QString::fromLatin1(QUESTION_LIST_CONTAINER));
    // Present but not visible, which is a different state from an element that is missing.
    list->visible = false;
    // The hand-off after the reload reads the title: the moment the reloaded page has settled.
    page.title_source = [&] {
        // Only the state after the first reload makes the list visible, so the bot must have
        // reloaded to get further in this row.
        if (shows_after_reload && page.reload_count == 1) {
            list->visible = true;
        }
        return QString();
    };
    // The harness handler is copied first and captured by value, because the assignment replaces
    // the original. The new handler adds its step and passes the navigation on.
    const auto on_goto = page.on_goto;
    page.on_goto = [&, on_goto](const QString& url) {
        // In the row that stays hidden, the list appears with the first navigation of the second
        // session, so the run can reach monitoring.
        if (h.browser.opens == 2) {
            list->visible = true;
        }
        on_goto(url);
    };
    h.start();
    QTRY_VERIFY_WITH_TIMEOUT(
        h.count("Initial scan complete. Monitoring...") == 1 || h.outcome.finished, 20000);
    h.stop();

    const QStringList messages = h.status.messages();
    const int monitoring = messages.indexOf("Initial scan complete. Monitoring...");
    const QStringList before = messages.mid(0, monitoring);
    QCOMPARE(before.filter("Page content hidden. Retrying load...").size(), 1);
    QCOMPARE(before.filter("🔄 RESTARTING: Reconnecting session...").size(),
             shows_after_reload ? 0 : 1);
    // This message is written once per session start, so it counts the sessions as well: a second
    // one only where the reload did not help.
    QCOMPARE(before.filter("Loaded ").size(), shows_after_reload ? 1 : 2);
    // One in both rows: the second session finds the list at once and needs no reload.
    QCOMPARE(page.reload_count, 1);
    QCOMPARE(h.browser.opens, shows_after_reload ? 1 : 2);
    QVERIFY(h.log.contains("Question list hidden or timed out. Retrying with page reload..."));
    QCOMPARE(h.log.contains("Failed to load visible questions after retries: Timeout 20000ms"),
             !shows_after_reload);
    QCOMPARE(h.log.contains("Site content remains hidden. Forcing manual warmup..."),
             !shows_after_reload);
}

// Two lines are expected because two sessions start. With clearing on, both find nothing; without
// it the second start finds the entry added in between.
void TestRunner::clear_processed_on_start_applies_at_every_session_start_data() {
    QTest::addColumn<bool>("clear");
    QTest::addColumn<QStringList>("loaded");
    QTest::addColumn<bool>("file_kept");
    QTest::newRow("cleared") << true
                             << QStringList{"Loaded 0 previously processed question IDs.",
                                            "Loaded 0 previously processed question IDs."}
                             << false;
    QTest::newRow("kept") << false
                          << QStringList{"Loaded 1 previously processed question IDs.",
                                         "Loaded 2 previously processed question IDs."}
                          << true;
}

// A processed-question file is there at the first session start, and another entry joins it
// before the second one (after a verification restarts the session in a cycle).
void TestRunner::clear_processed_on_start_applies_at_every_session_start() {
    QFETCH(bool, clear);
    QFETCH(QStringList, loaded);
    QFETCH(bool, file_kept);
    async::FakePacing pacing;
    Harness h(pacing);
    h.settings[settings::KEY_CLEAR_PROCESSED_ON_START] = clear;
    const QString file = QDir(h.dir.path()).filePath(PROCESSED_QUESTIONS_FILE);
    // Reads the file, adds one entry and writes the whole set back, so entries already there are
    // kept.
    auto add_entry = [&file](const char* id) {
        auto data = load_processed_question_data(file).entries;
        data[id] = make_listing_rejection_entry(
            "Old question", QStringLiteral("https://www.quillory.com/questions/old-%1").arg(id),
            "budget_too_low_listing ($5.00 < $10.00)", "2026-01-01T00:00:00+00:00");
        QVERIFY(save_processed_question_data(data, file));
    };
    // Before start(), so the first session start finds it.
    add_entry("777");
    auto& page = h.browser.page;
    const auto on_goto = page.on_goto;
    bool added = false;
    page.on_goto = [&, on_goto](const QString& url) {
        // The flag limits this to the first navigation of the second session. That is early enough
        // for the session's own load, as the expected "Loaded 2" shows.
        if (h.browser.opens == 2 && !added) {
            added = true;
            add_entry("778");
        }
        on_goto(url);
    };
    // Login check, home page, then the first cycle meets a verification that stays.
    h.navigations = {Nav::Ok, Nav::Ok, Nav::Verify};
    h.start();
    QTRY_VERIFY_WITH_TIMEOUT(
        h.count("Initial scan complete. Monitoring...") == 2 || h.outcome.finished, 20000);
    h.stop();

    QCOMPARE(h.count("🔄 SECURITY BLOCK: Restarting browser session..."), 1);
    QCOMPARE(h.matching("Loaded "), loaded);
    // With clearing on, the file is gone although 778 was written after the first clearing, which
    // proves the second session start cleared it again.
    QCOMPARE(QFile::exists(file), file_kept);
    // The store is shared by the whole process and holds what the last session start loaded: 777
    // and 778, or nothing.
    QCOMPARE(processed_question_store().seen_ids.size(), file_kept ? 2 : 0);
}

// The session start's load reports the kept copy of an unreadable file to the window, not only
// to the engine log, before it reports the (empty) store it starts with.
void TestRunner::unreadable_processed_file_is_kept_aside_and_named_on_the_status_channel() {
    async::FakePacing pacing;
    Harness h(pacing);
    // With clearing on, the file would be removed at the session start and there would be nothing
    // unreadable to keep.
    h.settings[settings::KEY_CLEAR_PROCESSED_ON_START] = false;
    const QDir dir(h.dir.path());
    const QByteArray corrupt = "{not json";
    {
        // The block closes the file, and so flushes it, before the run reads it.
        QFile file(dir.filePath(PROCESSED_QUESTIONS_FILE));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(corrupt), qint64(corrupt.size()));
    }
    h.start();
    QTRY_VERIFY_WITH_TIMEOUT(h.count("Loaded ") == 1 || h.outcome.finished, 20000);
    h.stop();

    const QStringList kept =
        dir.entryList({QStringLiteral("processed_questions.json.unreadable-*")});
    QCOMPARE(kept.size(), 1);
    QFile copy(dir.filePath(kept.front()));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    // The kept copy must hold the original bytes, so whatever can be recovered from it is still
    // there.
    QCOMPARE(copy.readAll(), corrupt);
    const QStringList messages = h.status.messages();
    const qsizetype named = messages.indexOf(
        QStringLiteral("Could not read processed_questions.json: it was kept as %1 and a new file "
                       "was started.")
            .arg(dir.filePath(kept.front())));
    QVERIFY2(named >= 0, qPrintable(messages.join(QLatin1Char('\n'))));
    // Directly after the report and with a count of 0: the run goes on with an empty store.
    QCOMPARE(messages.indexOf(QStringLiteral("Loaded 0 previously processed question IDs.")),
             named + 1);
}

// Started two hours before a one-hour range: no browser until the range, cycles within it, the
// session closed at its end; then a schedule changed to "always" during the wait counts at once.
void TestRunner::active_hours_close_the_session_and_resume_at_the_next_range() {
    // The schedule is built from the fake clock, and sleeping moves that clock, so hours of
    // waiting pass without real time.
    async::FakePacing pacing;
    Harness h(pacing);
    // A schedule is kept in local weekdays and minutes, so the start has to be taken from local
    // time.
    const QDateTime from = pacing.now().toLocalTime().addSecs(2 * 3600);
    const int start = from.time().hour() * 60 + from.time().minute();
    ActiveHours hours;
    hours.always = false;
    // Qt numbers the weekdays from 1 for Monday, the array from 0. The end wraps at midnight: a
    // start at 23:30 is minute 1410, and 1470 % 1440 gives 30, half past midnight.
    hours.days[from.date().dayOfWeek() - 1].push_back({start, (start + 60) % 1440});
    h.settings[settings::KEY_ACTIVE_HOURS] = active_hours_to_json(hours);
    const QString resumes =
        QStringLiteral("Outside active hours — resumes %1 %2")
            .arg(QLocale::c().dayName(from.date().dayOfWeek()), from.time().toString("HH:mm"));

    h.start();
    // The first message comes before the range and the second when it is over, so by then a full
    // range has passed.
    QTRY_VERIFY_WITH_TIMEOUT(h.count("Outside active hours") == 2 || h.outcome.finished, 20000);
    QVERIFY(!h.outcome.finished);
    const QStringList messages = h.status.messages();
    QCOMPARE(messages.value(0), resumes);
    QCOMPARE(messages.value(1), QString("ACTIVE HOURS: Starting a browser session..."));
    // The same weekday a week later.
    QCOMPARE(h.matching("Outside active hours"), (QStringList{resumes, resumes}));
    QVERIFY(h.count("Cycle complete.") > 0);
    // All cycles of the hour ran in one session, which is closed while the bot waits and not kept
    // open.
    QCOMPARE(h.browser.opens, 1);
    QCOMPARE(h.browser.closes, 1);
    QVERIFY(h.log.contains("Active hours ended: closing the browser session."));
    // Nothing ran before the range: the first session opened no earlier than its start.
    double waited = 0;
    for (const double seconds : pacing.sleeps()) {
        waited += seconds;
    }
    // Two hours before the range and one within it. The minute of tolerance is for the seconds
    // dropped from the start: at 11:00:45 the range counts from 11:00:00, so the wait is 45
    // seconds shorter.
    QVERIFY(waited >= 3 * 3600 - 60);

    // Changed while the run is waiting for next week's range. A second session proves that the
    // wait looks at the current settings, not at those it began with.
    h.settings[settings::KEY_ACTIVE_HOURS] = active_hours_to_json(ActiveHours{});
    QTRY_VERIFY_WITH_TIMEOUT(h.browser.opens == 2 || h.outcome.finished, 20000);
    h.stop();
    QVERIFY(h.outcome.cancelled);
    // Still the two from before: with the schedule lifted, the bot does not report a wait again.
    QCOMPARE(h.count("Outside active hours"), 2);
}

QBB_TEST_GUILESS_MAIN(TestRunner)
#include "tst_runner.moc"
