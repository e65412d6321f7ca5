// The client's two waiting helpers on their own, without a browser: the wait on a page's changes
// and the retry loop with its pauses.
#include <QtTest>

#include "common/test_main.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "async/cancellation.h"
#include "async/pacing.h"
#include "async/retry.h"
#include "async/sleep.h"
#include "async/timeout.h"
#include "devtools/errors.h"
#include "devtools/waiting.h"
#include "run.h"

using async::RetryPlan;
using devtools::detail::ChangeSignal;
using devtools_test::Outcome;
using devtools_test::record;

namespace {

// Tells the pauses that must stay whole (allow) from the ones a scaled pacing shortens (sleep).
class SplitPacing : public async::FakePacing {
  public:
    async::Task<void> allow(double seconds) override {
        allowed.push_back(seconds);
        if (on_allow) {
            on_allow(allowed.size());
        }
        co_await async::yield_now();
    }
    std::vector<double> allowed;
    std::function<void(std::size_t count)> on_allow;
};

}  // namespace

class TestDevtoolsWaiting : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void wait_until_ends_on_the_change_that_makes_it_true_data();
    void wait_until_ends_on_the_change_that_makes_it_true();
    void wait_until_ends_with_a_time_out_an_error_or_a_cancellation_data();
    void wait_until_ends_with_a_time_out_an_error_or_a_cancellation();
    void retry_pauses_between_attempts_and_gives_up_after_the_limit_data();
    void retry_pauses_between_attempts_and_gives_up_after_the_limit();
    void retry_runs_the_callers_step_between_attempts();
    void retry_stops_at_a_cancellation_or_an_error_data();
    void retry_stops_at_a_cancellation_or_an_error();
};

// The condition is checked at once and after every change, and the wait ends with the first
// change that makes it true, not before.
void TestDevtoolsWaiting::wait_until_ends_on_the_change_that_makes_it_true_data() {
    QTest::addColumn<int>("ready_after");
    QTest::newRow("already true: no change needed") << 0;
    QTest::newRow("true after the first change") << 1;
    QTest::newRow("true after the fourth change") << 4;
}

void TestDevtoolsWaiting::wait_until_ends_on_the_change_that_makes_it_true() {
    QFETCH(int, ready_after);
    ChangeSignal changed;
    int changes = 0;
    int checks = 0;
    Outcome outcome;
    auto task = async::spawn(nullptr, record(outcome, [&] {
                                 return devtools::detail::wait_until(changed, [&] {
                                     ++checks;
                                     return changes >= ready_after;
                                 });
                             }));
    for (int i = 0; i < ready_after; ++i) {
        QVERIFY2(!outcome.done, qPrintable(QStringLiteral("ended after %1 changes").arg(i)));
        ++changes;
        changed.notify();
    }
    QVERIFY(outcome.ok());
    QCOMPARE(checks, ready_after + 1);
    // Once ended it no longer listens: a later change checks nothing.
    changed.notify();
    QCOMPARE(checks, ready_after + 1);
}

// A wait whose condition never comes true ends with its task's time-out or cancellation; a
// condition that throws (a failed navigation) ends it with that error. Whatever ended it, it
// leaves the signal: a later change resumes nothing.
void TestDevtoolsWaiting::wait_until_ends_with_a_time_out_an_error_or_a_cancellation_data() {
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("time-out") << "timeout"
                              << "Timeout 50ms exceeded."
                              << "TimeoutError" << false;
    QTest::newRow("cancellation") << "cancel" << QString() << QString() << true;
    QTest::newRow("the condition fails") << "throw"
                                         << "net::ERR_FAILED at http://127.0.0.1:1/"
                                         << "Error" << false;
}

void TestDevtoolsWaiting::wait_until_ends_with_a_time_out_an_error_or_a_cancellation() {
    QFETCH(QString, end);
    QFETCH(QString, error);
    QFETCH(QString, kind);
    QFETCH(bool, cancelled);
    ChangeSignal changed;
    bool fail = false;
    int checks = 0;
    auto ready = [&] {
        ++checks;
        if (fail) {
            throw devtools::Error("net::ERR_FAILED at http://127.0.0.1:1/");
        }
        return false;
    };
    Outcome outcome;
    const async::TokenPtr token = async::CancellationToken::create();
    auto task = async::spawn(token, [&] {
        return record(outcome, [&] {
            if (end == QLatin1String("timeout")) {
                return async::with_timeout<devtools::TimeoutError>(
                    50, [&] { return devtools::detail::wait_until(changed, ready); });
            }
            return devtools::detail::wait_until(changed, ready);
        });
    });
    changed.notify();  // an unrelated change: the wait goes on
    QVERIFY(!outcome.done);
    if (end == QLatin1String("cancel")) {
        token->cancel();
    } else if (end == QLatin1String("throw")) {
        fail = true;
        changed.notify();
    }
    QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 30000);
    QCOMPARE(outcome.cancelled, cancelled);
    QCOMPARE(outcome.error, error);
    QCOMPARE(outcome.kind, kind);
    const int checked = checks;
    changed.notify();
    QCOMPARE(checks, checked);
}

// Attempt n waits pauses[n - 1] first (the last pause repeating) through the pacing's allowance,
// which a scaled pacing keeps whole; the loop answers whether an attempt succeeded.
void TestDevtoolsWaiting::retry_pauses_between_attempts_and_gives_up_after_the_limit_data() {
    QTest::addColumn<QList<int>>("pauses");
    QTest::addColumn<int>("max_attempts");
    QTest::addColumn<int>("succeeds_at");  // -1: never
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<QList<double>>("waits");
    QTest::newRow("first attempt succeeds: no pause")
        << QList<int>{20, 50} << 0 << 0 << true << 1 << QList<double>{};
    QTest::newRow("third attempt succeeds")
        << QList<int>{0, 20, 100} << 0 << 2 << true << 3 << QList<double>{0, 0.02};
    QTest::newRow("last pause repeats until success")
        << QList<int>{20, 50} << 0 << 4 << true << 5 << QList<double>{0.02, 0.05, 0.05, 0.05};
    QTest::newRow("gives up after the limit")
        << QList<int>{20, 50} << 4 << -1 << false << 4 << QList<double>{0.02, 0.05, 0.05};
    QTest::newRow("success on the last allowed attempt")
        << QList<int>{20} << 3 << 2 << true << 3 << QList<double>{0.02, 0.02};
    QTest::newRow("no pauses: back to back")
        << QList<int>{} << 3 << -1 << false << 3 << QList<double>{};
}

void TestDevtoolsWaiting::retry_pauses_between_attempts_and_gives_up_after_the_limit() {
    QFETCH(QList<int>, pauses);
    QFETCH(int, max_attempts);
    QFETCH(int, succeeds_at);
    QFETCH(bool, succeeded);
    QFETCH(int, attempts);
    QFETCH(QList<double>, waits);
    SplitPacing pacing;
    async::PacingOverride installed(pacing);
    const std::vector<int> schedule(pauses.begin(), pauses.end());
    std::vector<int> tried;
    const bool result = test_common::run_task(async::retry_with_pauses(
        RetryPlan{schedule, max_attempts}, [&](int n) -> async::Task<bool> {
            tried.push_back(n);
            co_return n == succeeds_at;
        }));
    QCOMPARE(result, succeeded);
    std::vector<int> expected_tries(static_cast<std::size_t>(attempts));
    for (std::size_t i = 0; i < expected_tries.size(); ++i) {
        expected_tries[i] = static_cast<int>(i);
    }
    QCOMPARE(tried, expected_tries);
    QCOMPARE(pacing.allowed, std::vector<double>(waits.begin(), waits.end()));
    QVERIFY(pacing.sleeps().empty());
}

// The caller's own step between attempts (a drawn pause, a reload) takes the place of the
// allowances, before every attempt but the first; its waits go through the pacing seam.
void TestDevtoolsWaiting::retry_runs_the_callers_step_between_attempts() {
    SplitPacing pacing;
    async::PacingOverride installed(pacing);
    static constexpr int kPauses[] = {20};
    QStringList steps;
    const bool result = test_common::run_task(
        async::retry_with_pauses({.pauses_ms = kPauses,
                                  .max_attempts = 3,
                                  .between = [&](int n) -> async::Task<void> {
                                      steps << QStringLiteral("between %1").arg(n);
                                      co_await async::pacing().sleep(0.5 * n);
                                  }},
                                 [&](int n) -> async::Task<bool> {
                                     steps << QStringLiteral("attempt %1").arg(n);
                                     co_return false;
                                 }));
    QVERIFY(!result);
    QCOMPARE(steps, (QStringList{"attempt 0", "between 1", "attempt 1", "between 2", "attempt 2"}));
    QCOMPARE(pacing.sleeps(), (std::vector<double>{0.5, 1.0}));
    QVERIFY(pacing.allowed.empty());
}

// A cancellation during an attempt or a pause ends the loop with Cancelled and no attempt after
// it; an attempt that throws ends it with that error, however many attempts were left. Each
// ends it at attempt 2 (after two pauses) or in the pause before it.
void TestDevtoolsWaiting::retry_stops_at_a_cancellation_or_an_error_data() {
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("max_attempts");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("attempts");
    QTest::newRow("cancelled in an attempt, no limit") << "cancel" << 0 << true << QString() << 3;
    QTest::newRow("cancelled in an attempt, limit left")
        << "cancel" << 10 << true << QString() << 3;
    QTest::newRow("cancelled in a pause") << "pause" << 10 << true << QString() << 2;
    QTest::newRow("an attempt fails") << "throw" << 10 << false << "Element is not attached" << 3;
}

void TestDevtoolsWaiting::retry_stops_at_a_cancellation_or_an_error() {
    QFETCH(QString, end);
    QFETCH(int, max_attempts);
    QFETCH(bool, cancelled);
    QFETCH(QString, error);
    QFETCH(int, attempts);
    SplitPacing pacing;
    async::PacingOverride installed(pacing);
    static constexpr int kPauses[] = {20};
    constexpr int kLast = 2;  // the attempt that cancels or fails
    const async::TokenPtr token = async::CancellationToken::create();
    if (end == QLatin1String("pause")) {
        pacing.on_allow = [&](std::size_t count) {
            if (count == kLast) {
                token->cancel();
            }
        };
    }
    int tried = 0;
    Outcome outcome;
    auto task = async::spawn(token, [&] {
        return record(outcome, [&]() -> async::Task<void> {
            auto retrying = async::retry_with_pauses(
                RetryPlan{kPauses, max_attempts}, [&](int n) -> async::Task<bool> {
                    ++tried;
                    if (n == kLast) {
                        if (end == QLatin1String("throw")) {
                            throw devtools::Error("Element is not attached");
                        }
                        if (end == QLatin1String("cancel")) {
                            token->cancel();
                        }
                    }
                    co_await async::yield_now();
                    co_return false;
                });
            co_await std::move(retrying);
        });
    });
    QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 30000);
    QCOMPARE(outcome.cancelled, cancelled);
    QCOMPARE(outcome.error, error);
    QCOMPARE(tried, attempts);
    QCOMPARE(pacing.allowed, (std::vector<double>{0.02, 0.02}));
}

QBB_TEST_GUILESS_MAIN(TestDevtoolsWaiting)
#include "tst_devtools_waiting.moc"
