/*
 * Checks coroutine tasks, cancellation tokens, time-outs, one-shot results and pacing against a
 * live Qt event loop. Nearly all tests follow one path: `spawn` starts a body wrapped in `record`,
 * which turns the way the body ended into flags and text in an `Outcome`, and the test lets the
 * loop run until `finished` is set. A body runs synchronously up to its first suspension, so
 * several checks stand directly after `spawn` on purpose. Coroutines write into the test's locals
 * by reference, so those locals are declared before the task that uses them.
 */
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "async/cancellation.h"
#include "async/pacing.h"
#include "async/pending.h"
#include "async/shield.h"
#include "async/sleep.h"
#include "async/task.h"
#include "async/timeout.h"
#include "common/run_task.h"

using namespace async;

namespace {

// Derives from `std::runtime_error` so that the `std::exception` handler in `record` catches it
// and keeps its text.
struct StageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A stage as the engine writes them: a catch-all for ordinary errors around its waits.
Task<void> stage_with_catch_all(bool& swallowed, qint64 ms) {
    // The tests need `Cancelled` to pass this handler, which works as long as it does not derive
    // from `std::exception`. Were it ever derived from it, a stage would absorb a Stop and its
    // caller would carry on.
    try {
        co_await sleep_ms(ms);
    } catch (const std::exception&) {
        swallowed = true;
    }
}

// How a recorded body ended. `finished` with neither `cancelled` nor an `error` text means a
// normal return; the two failure fields exclude each other, as one exception reaches one handler.
struct Outcome {
    bool finished = false;
    bool cancelled = false;
    QString error;
};

// `body` is taken by value so that the closure lives in this coroutine's frame. A lambda coroutine
// reaches its captures through the closure object, so a reference to a temporary would dangle
// after the first suspension. `outcome` stays a reference and must outlive the task.
Task<void> record(Outcome& outcome, std::function<Task<void>()> body) {
    try {
        co_await body();
    } catch (const Cancelled&) {
        // The cancellation stops here and is not rethrown, so the wrapper itself ends normally and
        // can still set `finished`.
        outcome.cancelled = true;
    } catch (const std::exception& e) {
        outcome.error = QString::fromUtf8(e.what());
    }
    // Placed after the handlers so that all three endings reach it. An exception of some other
    // type would skip it, and the test would run into its polling limit.
    outcome.finished = true;
}

// How a run starts an unrelated task, and how a signal await ends.
enum class StartedFrom { TimerInsideBox, SpawnWithoutToken, SpawnWithOwnToken };
enum class SignalEnd { Emitted, Stopped, SenderDestroyed };
// What a task awaits that ends under another task's token.
enum class Awaited { TaskOfOtherToken, PendingSettledThere };

}  // namespace

// Lets the enums serve as column types in the data tables. The macro specialises a Qt template, so
// it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(StartedFrom)
Q_DECLARE_METATYPE(SignalEnd)
Q_DECLARE_METATYPE(Awaited)

class TestAsync : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Qt Test runs each of these slots as a test, except those ending in `_data`, which fill the
    // rows for the slot of the same name without that suffix.
    void stop_during_long_sleep_ends_within_one_loop_turn();
    void catch_all_handler_does_not_swallow_cancellation();
    void cancellation_before_first_suspension_lands_there();
    void event_loop_keeps_running_during_waits_data();
    void event_loop_keeps_running_during_waits();
    void timeout_turns_over_long_await_into_timeout_error();
    void timeout_keeps_value_and_outer_cancellation();
    void pending_settles_once();
    void returning_a_member_keeps_it();
    void a_test_run_reports_the_tasks_own_error();
    void child_token_follows_parent();
    void shielded_work_finishes_after_stop();
    void awaiting_work_of_another_token_keeps_the_own_data();
    void awaiting_work_of_another_token_keeps_the_own();
    void started_task_takes_only_the_token_it_is_given_data();
    void started_task_takes_only_the_token_it_is_given();
    void stop_reaches_waits_after_a_signal_await();
    void signal_await_settles_data();
    void signal_await_settles();
    void fake_pacing_records_and_honours_cancellation();
    void real_pacing_draws_stay_in_bounds();
    void allowances_stay_whole_when_pauses_are_scaled();
};

void TestAsync::stop_during_long_sleep_ends_within_one_loop_turn() {
    auto token = CancellationToken::create();
    Outcome outcome;
    auto task = spawn(token, [&] { return record(outcome, [] { return sleep_ms(10'000); }); });
    // Long enough for the sleep to be under way, yet far short of its 10 s, so the task must still
    // be waiting at the next check.
    QTest::qWait(30);
    QVERIFY(!outcome.finished);

    token->cancel();
    // A single pass, not a polling macro, is what makes this a bound on latency: a cancellation
    // that needed more turns would fail the next check.
    QCoreApplication::processEvents();
    QVERIFY(outcome.finished);
    QVERIFY(outcome.cancelled);
    QVERIFY(outcome.error.isEmpty());
}

void TestAsync::catch_all_handler_does_not_swallow_cancellation() {
    auto token = CancellationToken::create();
    bool swallowed = false;
    bool after_stage = false;
    Outcome outcome;
    auto task = spawn(token, [&] {
        return record(outcome, [&]() -> Task<void> {
            co_await stage_with_catch_all(swallowed, 10'000);
            after_stage = true;
        });
    });
    QTimer::singleShot(20, [token] { token->cancel(); });
    // The limit lies well below the 10 s sleep, so finishing in time can be due to the Stop alone
    // and not to the sleep running out.
    QTRY_VERIFY_WITH_TIMEOUT(outcome.finished, 2000);
    QVERIFY(outcome.cancelled);
    QVERIFY(!swallowed);
    QVERIFY(!after_stage);
}

void TestAsync::cancellation_before_first_suspension_lands_there() {
    auto token = CancellationToken::create();
    token->cancel();
    int before = 0;
    bool after = false;
    Outcome outcome;
    auto task = spawn(token, [&] {
        return record(outcome, [&]() -> Task<void> {
            // Counts to 1 although the token is already cancelled: cancellation is delivered at a
            // wait, not at the start of the body.
            ++before;
            co_await sleep_ms(10'000);
            after = true;
        });
    });
    // The body ran synchronously up to its first suspension, which threw at once.
    QVERIFY(outcome.finished);
    QVERIFY(outcome.cancelled);
    QCOMPARE(before, 1);
    QVERIFY(!after);
}

// The numbers select the branches of the switch in the test; 3 is handled by its `default`.
void TestAsync::event_loop_keeps_running_during_waits_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("sleep") << 0;
    QTest::newRow("pacing sleep") << 1;
    QTest::newRow("pending with time-out") << 2;
    QTest::newRow("repeated yields") << 3;
}

void TestAsync::event_loop_keeps_running_during_waits() {
    QFETCH(int, kind);
    int ticks = 0;
    QTimer ticker;
    // `ticks` is declared before `ticker`, so the counter outlives the timer whose handler changes
    // it.
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(5);

    Pending<> never;
    RealPacing real;
    Outcome outcome;
    auto task =
        spawn(nullptr, record(outcome, [&]() -> Task<void> {
                  switch (kind) {
                      case 0:
                          co_await sleep_ms(150);
                          break;
                      case 1:
                          // This call takes seconds, so 0.15 matches the 150 ms of the
                          // neighbouring branches.
                          co_await real.sleep(0.15);
                          break;
                      case 2:
                          // `never` is not settled, so this branch ends by the time-out's
                          // exception. `record` stores its text and still sets `finished`, which
                          // is what the test looks at.
                          co_await with_timeout(150, [&]() -> Task<void> { co_await never; });
                          break;
                      default:
                          // Bounded only so that a loop that starves the timers still ends (and
                          // fails).
                          for (int i = 0; i < 1000000 && ticks < 5; ++i) {
                              // With a tick due every 5 ms, the loop leaves after roughly 25 ms
                              // once five ticks have been counted.
                              co_await yield_now();
                          }
                  }
              }));
    // `spawn` returned while the body was still waiting, so the wait suspended the coroutine
    // instead of blocking inside the call.
    QVERIFY(!outcome.finished);
    QTRY_VERIFY_WITH_TIMEOUT(outcome.finished, 5000);
    // The ticker falls due before the wait ends, so a wait that keeps the loop running sees it at
    // least once however busy the machine is; one that blocks the loop sees none.
    QVERIFY2(ticks >= 1, qPrintable(QString("only %1 timer ticks during the wait").arg(ticks)));
}

void TestAsync::timeout_turns_over_long_await_into_timeout_error() {
    Pending<int> never;
    Outcome outcome;
    QString kind;
    auto task =
        spawn(nullptr, record(outcome, [&]() -> Task<void> {
                  try {
                      co_await with_timeout(40, [&]() -> Task<int> { co_return co_await never; });
                  } catch (const TimeoutError& e) {
                      // The kind is read here because `record` keeps just the text. The rethrow
                      // then hands the same exception on, so both can be compared below.
                      kind = error_kind(e);
                      throw;
                  }
              }));
    QTRY_VERIFY_WITH_TIMEOUT(outcome.finished, 2000);
    QVERIFY(!outcome.cancelled);
    QCOMPARE(outcome.error, QStringLiteral("Timeout 40ms exceeded."));
    QCOMPARE(kind, QStringLiteral("TimeoutError"));

    // The enclosing task carries on normally after a time-out.
    Outcome next;
    auto again = spawn(nullptr, record(next, []() -> Task<void> { co_await sleep_ms(1); }));
    QTRY_VERIFY(next.finished);
    QVERIFY(!next.cancelled);
}

void TestAsync::timeout_keeps_value_and_outer_cancellation() {
    // A result in time comes through unchanged.
    Pending<int> soon;
    int value = 0;
    Outcome ok;
    auto first = spawn(nullptr, record(ok, [&]() -> Task<void> {
                           value = co_await with_timeout(
                               5000, [&]() -> Task<int> { co_return co_await soon; });
                       }));
    // Settles after 10 ms, far inside the 5000 ms allowed, so the value 42 has to win over the
    // time-out.
    QTimer::singleShot(10, [&] { soon.resolve(42); });
    QTRY_VERIFY(ok.finished);
    QCOMPARE(value, 42);
    QVERIFY(ok.error.isEmpty());

    // A Stop inside a time-out stays a cancellation, never a time-out.
    auto token = CancellationToken::create();
    Pending<int> never;
    Outcome stopped;
    auto second = spawn(token, [&] {
        return record(stopped, [&]() -> Task<void> {
            co_await with_timeout(5000, [&]() -> Task<int> { co_return co_await never; });
        });
    });
    QTimer::singleShot(10, [token] { token->cancel(); });
    QTRY_VERIFY(stopped.finished);
    QVERIFY(stopped.cancelled);
    // A time-out would have been caught as an ordinary exception and left its text here, so an
    // empty error tells the two endings apart.
    QVERIFY(stopped.error.isEmpty());
}

void TestAsync::pending_settles_once() {
    Pending<int> early;
    early.resolve(1);
    // The first settlement wins: this value and the rejection after it are ignored, and the
    // awaiting task gets 1.
    early.resolve(2);
    early.reject_with(StageError("late"));
    int got = 0;
    Outcome outcome;
    auto task = spawn(nullptr, record(outcome, [&]() -> Task<void> { got = co_await early; }));
    QVERIFY(outcome.finished);  // already settled: no suspension
    QCOMPARE(got, 1);

    Pending<int> failing;
    Outcome failed;
    auto second = spawn(nullptr, record(failed, [&]() -> Task<void> { co_await failing; }));
    QVERIFY(!failed.finished);
    failing.reject_with(StageError("reply error"));
    QVERIFY(failed.finished);  // resumed synchronously by the settling call
    QCOMPARE(failed.error, QStringLiteral("reply error"));
}

void TestAsync::returning_a_member_keeps_it() {
    struct Holder {
        QString name_ = QStringLiteral("kept");
        Task<QString> name() { co_return name_; }
    } holder;
    QCOMPARE(test_common::run_task(holder.name()), QStringLiteral("kept"));
    // The returned text alone would not show a move out of the member; this check catches a
    // `co_return` that empties the holder.
    QCOMPARE(holder.name_, QStringLiteral("kept"));
}

void TestAsync::a_test_run_reports_the_tasks_own_error() {
    auto failing = []() -> Task<int> {
        // Suspends first, so the exception is thrown after the event loop has resumed the task and
        // not during the initial call.
        co_await sleep_ms(1);
        throw std::runtime_error("the page went away");
    };
    // Stays empty if `run_task` does not pass the exception on, which makes the comparison at the
    // end fail.
    QString error;
    try {
        (void)test_common::run_task(failing());
    } catch (const std::runtime_error& e) {
        error = QString::fromUtf8(e.what());
    }
    QCOMPARE(error, QStringLiteral("the page went away"));
}

void TestAsync::child_token_follows_parent() {
    auto parent = CancellationToken::create();
    auto child = CancellationToken::create(parent);
    auto sibling = CancellationToken::create(parent);
    // Cancelling goes down the tree, not up or sideways: parent and sibling are unaffected here,
    // while the parent's own cancel below does reach the sibling.
    child->cancel();
    QVERIFY(!parent->is_cancelled());
    QVERIFY(!sibling->is_cancelled());
    parent->cancel();
    QVERIFY(sibling->is_cancelled());
    int calls = 0;
    parent->on_cancel([&] { ++calls; });  // already cancelled: runs at once
    // A second cancel does not repeat the callback, so the count stays at the 1 from its
    // registration.
    parent->cancel();
    QCOMPARE(calls, 1);
}

void TestAsync::shielded_work_finishes_after_stop() {
    // A closing step after Stop still waits; the caller stays cancelled afterwards.
    auto token = CancellationToken::create();
    bool closed = false;
    bool later_wait_cancelled = false;
    Outcome outcome;
    auto task = spawn(token, [&] {
        return record(outcome, [&]() -> Task<void> {
            try {
                // Takes the first cancellation, which is caught below. The token remains
                // cancelled, so the steps after it run in a task already stopped.
                co_await sleep_ms(10'000);
            } catch (const Cancelled&) {
            }
            // Without the shield, the 20 ms sleep would throw at once under the cancelled token
            // and `closed` would stay false.
            co_await shielded([&]() -> Task<void> {
                co_await sleep_ms(20);
                closed = true;
            });
            try {
                // The shield has ended, so this wait throws immediately instead of lasting 10 s.
                co_await sleep_ms(10'000);
            } catch (const Cancelled&) {
                later_wait_cancelled = true;
                // Rethrown so that `record` sees the cancellation; swallowed here, the outcome
                // would look like a normal return.
                throw;
            }
        });
    });
    QTimer::singleShot(10, [token] { token->cancel(); });
    QTRY_VERIFY(outcome.finished);
    QVERIFY(closed);
    QVERIFY(later_wait_cancelled);
    QVERIFY(outcome.cancelled);
}

void TestAsync::awaiting_work_of_another_token_keeps_the_own_data() {
    QTest::addColumn<Awaited>("awaited");
    QTest::newRow("a task spawned under another token") << Awaited::TaskOfOtherToken;
    QTest::newRow("a result settled inside that task") << Awaited::PendingSettledThere;
}

void TestAsync::awaiting_work_of_another_token_keeps_the_own() {
    // Task A (token TA) awaits work that ends inside a task under TB, so A is resumed from there.
    // Afterwards A still belongs to TA: TB's Stop misses it and TA's Stop wakes its next sleep.
    QFETCH(Awaited, awaited);
    auto ta = CancellationToken::create();
    auto tb = CancellationToken::create();
    Pending<> settled_in_b;
    bool b_ended = false;
    auto b_body = [&]() -> Task<void> {
        // B cannot resume before the event loop runs again, so A is already waiting on it by the
        // time this sleep ends.
        co_await sleep_ms(1);
        // Settling resumes the waiter synchronously. In the second row A therefore runs inside B's
        // code up to its own long sleep before `b_ended` is set.
        settled_in_b.resolve();
        b_ended = true;
    };
    auto b = spawn(tb, b_body);
    bool a_resumed = false;
    Outcome a;
    auto a_task = spawn(ta, record(a, [&]() -> Task<void> {
                            if (awaited == Awaited::TaskOfOtherToken) {
                                co_await b;
                            } else {
                                co_await settled_in_b;
                            }
                            a_resumed = true;
                            co_await sleep_ms(10'000);
                        }));
    QTRY_VERIFY(a_resumed);
    QVERIFY(b_ended);
    tb->cancel();
    // Gives a wrongly delivered cancellation a chance to take effect before the check that A is
    // still waiting.
    QCoreApplication::processEvents();
    QVERIFY(!a.finished);
    ta->cancel();
    // 5 s is half of A's sleep, so A can end in time only through its own token.
    QTRY_VERIFY_WITH_TIMEOUT(a.finished, 5000);
    QVERIFY(a.cancelled);
}

void TestAsync::started_task_takes_only_the_token_it_is_given_data() {
    QTest::addColumn<StartedFrom>("from");
    QTest::newRow("timer firing in a box's nested loop") << StartedFrom::TimerInsideBox;
    QTest::newRow("spawn without a token") << StartedFrom::SpawnWithoutToken;
    QTest::newRow("spawn with a token of its own") << StartedFrom::SpawnWithOwnToken;
}

void TestAsync::started_task_takes_only_the_token_it_is_given() {
    // A run (under `run_token`) starts an unrelated task while it runs; the run's Stop must not
    // reach that task.
    QFETCH(StartedFrom, from);
    auto run_token = CancellationToken::create();
    auto unrelated_token = CancellationToken::create();
    Outcome unrelated;
    // Empty until the run starts the task from inside its body or a timer handler. Held out here,
    // the handle outlives the nested loop and the run's coroutine.
    std::optional<Task<void>> unrelated_task;
    auto start_unrelated = [&] { return record(unrelated, [] { return sleep_ms(150); }); };
    Outcome run;
    auto run_task = spawn(run_token, [&] {
        return record(run, [&]() -> Task<void> {
            co_await sleep_ms(1);  // resumed by an event, as the run's code always is
            switch (from) {
                case StartedFrom::TimerInsideBox:
                    // What a modal box does: a nested loop, in which a timer's handler starts a
                    // task while the run's task is the one that opened the box.
                    {
                        QEventLoop box;
                        // `box` is the timer's context object, so the handler, which refers to it,
                        // is not called once the box is gone.
                        QTimer::singleShot(1, &box, [&] {
                            unrelated_task.emplace(spawn(nullptr, start_unrelated));
                            box.quit();
                        });
                        // Blocks inside the coroutine without suspending it, so the handler fires
                        // while the run's task is still in the middle of a step. A token taken
                        // from the surroundings would be the run's.
                        box.exec();
                    }
                    break;
                case StartedFrom::SpawnWithoutToken:
                    unrelated_task.emplace(spawn(nullptr, start_unrelated));
                    break;
                case StartedFrom::SpawnWithOwnToken:
                    unrelated_task.emplace(spawn(unrelated_token, start_unrelated));
                    break;
            }
            // Keeps the run waiting so that its Stop has something to end.
            co_await sleep_ms(10'000);
        });
    });
    QTRY_VERIFY(unrelated_task.has_value());
    run_token->cancel();
    QTRY_VERIFY(run.finished);
    QVERIFY(run.cancelled);
    if (from == StartedFrom::SpawnWithOwnToken) {
        // Relies on the unrelated task's 150 ms sleep outlasting the run's cancellation; a much
        // shorter sleep could end first.
        QVERIFY(!unrelated.finished);
        unrelated_token->cancel();  // its own token still reaches it
        QTRY_VERIFY(unrelated.finished);
        QVERIFY(unrelated.cancelled);
    } else {
        // Here the 150 ms sleep runs out by itself, and a normal end shows that the run's Stop did
        // not reach it.
        QTRY_VERIFY(unrelated.finished);
        QVERIFY(!unrelated.cancelled);
    }
    QVERIFY(unrelated.error.isEmpty());
}

void TestAsync::stop_reaches_waits_after_a_signal_await() {
    // After a task awaited a signal, a Stop still ends its later waits.
    auto token = CancellationToken::create();
    QTimer ticker;
    ticker.setSingleShot(true);
    bool signalled = false;
    Outcome outcome;
    auto task = spawn(token, [&] {
        return record(outcome, [&]() -> Task<void> {
            co_await Pending<>::next_signal(&ticker, &QTimer::timeout);
            signalled = true;
            co_await sleep_ms(10'000);
        });
    });
    // Started after `spawn`, whose synchronous first part has by then begun listening, so the
    // single time-out signal cannot be missed.
    ticker.start(1);
    QTRY_VERIFY(signalled);
    token->cancel();
    QTRY_VERIFY_WITH_TIMEOUT(outcome.finished, 5000);
    QVERIFY(outcome.cancelled);
}

// `value`, `cancelled` and `error` are the expected results. In the two rows without an emission
// the awaited assignment does not happen, so `value` stays empty.
void TestAsync::signal_await_settles_data() {
    QTest::addColumn<SignalEnd>("end");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QString>("error");
    QTest::newRow("emitted") << SignalEnd::Emitted << "renamed" << false << "";
    QTest::newRow("stopped first") << SignalEnd::Stopped << "" << true << "";
    QTest::newRow("sender destroyed first") << SignalEnd::SenderDestroyed << "" << false
                                            << "the object whose signal was awaited was destroyed";
}

void TestAsync::signal_await_settles() {
    QFETCH(SignalEnd, end);
    auto token = CancellationToken::create();
    // Held by pointer so that one row can destroy the sender in the middle of the await.
    auto sender = std::make_unique<QObject>();
    QString value;
    Outcome outcome;
    auto task = spawn(token, [&] {
        return record(outcome, [&]() -> Task<void> {
            value =
                co_await Pending<QString>::next_signal(sender.get(), &QObject::objectNameChanged);
        });
    });
    // Confirms that the await is in place before the switch acts; an earlier emission would be
    // lost.
    QVERIFY(!outcome.finished);
    switch (end) {
        case SignalEnd::Emitted:
            sender->setObjectName(QStringLiteral("renamed"));
            break;
        case SignalEnd::Stopped:
            token->cancel();
            break;
        case SignalEnd::SenderDestroyed:
            sender.reset();
            break;
    }
    QTRY_VERIFY(outcome.finished);
    QTEST(value, "value");
    QTEST(outcome.cancelled, "cancelled");
    QTEST(outcome.error, "error");
}

void TestAsync::fake_pacing_records_and_honours_cancellation() {
    FakePacing fake;
    PacingOverride use(fake);
    // Scripted answers are used up in order across both kinds of draw: 0.9 goes to `uniform`, 17
    // to `randint`. After that the policy decides, and High gives the upper bound, 5.
    fake.script({0.9, 17});
    QCOMPARE(pacing().uniform(0.7, 1.4), 0.9);
    QCOMPARE(pacing().randint(15, 30), 17);
    fake.set_policy(FakePacing::Policy::High);
    QCOMPARE(pacing().randint(3, 5), 5);
    // Scripted draws and policy draws are both recorded. Index 1 is the `randint(15, 30)` call,
    // with its bounds kept as doubles.
    QCOMPARE(fake.calls().size(), std::size_t(3));
    QCOMPARE(fake.calls()[1].low, 15.0);
    QCOMPARE(fake.calls()[1].high, 30.0);

    // An endless loop of fake pauses ends on Stop, and the pauses are recorded in order.
    const QDateTime start = fake.now();
    auto token = CancellationToken::create();
    Outcome outcome;
    int rounds = 0;
    auto task = spawn(token, [&] {
        return record(outcome, [&]() -> Task<void> {
            for (;;) {
                // Rounds 0 to 3 ask for 2.5, 5.0, 2.5 and 5.0 seconds, so the order of the
                // recorded pauses can be checked.
                const double seconds = rounds % 2 ? 5.0 : 2.5;
                co_await pacing().sleep(seconds);
                if (++rounds == 3) {
                    // Cancelling from within the task does not throw here. The loop goes round
                    // once more and the fourth sleep throws, after it has been recorded.
                    token->cancel();
                }
            }
        });
    });
    QTRY_VERIFY(outcome.finished);
    QVERIFY(outcome.cancelled);
    QCOMPARE(fake.sleeps(), (std::vector<double>{2.5, 5.0, 2.5, 5.0}));
    // The fake clock moves by the requested lengths, the cancelled pause included: 2.5 + 5 + 2.5 +
    // 5 = 15 s.
    QCOMPARE(start.msecsTo(fake.now()), qint64(15'000));
}

void TestAsync::real_pacing_draws_stay_in_bounds() {
    RealPacing real;
    bool low_seen = false, high_seen = false;
    // With three possible integers, 2000 draws make missing a bound by chance practically
    // impossible, provided the values are about equally likely.
    for (int i = 0; i < 2000; ++i) {
        const int n = real.randint(3, 5);
        QVERIFY(n >= 3 && n <= 5);
        low_seen |= n == 3;
        high_seen |= n == 5;
        const double x = real.uniform(0.7, 1.4);
        QVERIFY(x >= 0.7 && x <= 1.4);
    }
    QVERIFY(low_seen && high_seen);  // both bounds are included
}

// A shortened pacing shortens pure pauses only: the waits that give the outside world time keep
// their length, and a recording fake sees them among the sleeps.
void TestAsync::allowances_stay_whole_when_pauses_are_scaled() {
    // A factor of 0 reduces ordinary pauses to nothing, so the time measured below comes from the
    // allowance of 0.4 s, that is 400 ms.
    ScaledPacing none(0.0);
    PacingOverride use(none);
    Outcome outcome;
    QElapsedTimer elapsed;
    elapsed.start();
    auto task =
        spawn(nullptr, record(outcome, []() -> Task<void> { co_await pacing().allow(0.4); }));
    QTRY_VERIFY_WITH_TIMEOUT(outcome.finished, 30000);
    // A lower bound only (timers may fire a little early): a scaled allowance would take ~0 ms.
    QVERIFY2(elapsed.elapsed() >= 350, qPrintable(QString::number(elapsed.elapsed())));

    FakePacing fake;
    // Placed on top of the first override while that one is still in scope, so the calls below go
    // to the fake.
    PacingOverride use_fake(fake);
    Outcome faked;
    auto recorded = spawn(nullptr, record(faked, []() -> Task<void> {
                              co_await pacing().sleep(0.5);
                              co_await pacing().allow(2.0);
                          }));
    QTRY_VERIFY(faked.finished);
    QCOMPARE(fake.sleeps(), (std::vector<double>{0.5, 2.0}));
}

// Supplies a main function with a `QCoreApplication`: the tests need an event loop but no display.
QTEST_GUILESS_MAIN(TestAsync)
#include "tst_async.moc"
