#pragma once

// The one way tests wait for a condition that events bring about: the event loop runs until it
// holds or a budget has passed. The budget is a ceiling against a fault that would hang the
// binary, never a pace: on a slow, busy machine the wait only lasts longer.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace test_common {

// How often a wait looks at its condition when no event comes: for conditions that no event of
// this thread announces (a file written by a child, a flag set by another thread).
inline constexpr int WAIT_TICK_MS = 10;

// True once `done()` holds; false when `budget_ms` ran out first. The loop sleeps until an event
// or the next tick: a wait that polled without sleeping kept a whole core busy for as long as
// the browser took, which a 2-core machine running a build beside the tests cannot spare.
template <typename Done>
bool wait_for(Done&& done, int budget_ms) {
    QDeadlineTimer deadline(budget_ms);
    QTimer tick;
    tick.start(WAIT_TICK_MS);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace test_common
