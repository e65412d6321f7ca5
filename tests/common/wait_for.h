#pragma once

// The one way tests wait for a condition that events bring about: the event loop runs until it
// holds or a budget has passed. The budget is a ceiling against a fault that would hang the
// binary, never a pace: on a slow, busy machine the wait only lasts longer.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

namespace test_common {

// True once `done()` holds; false when `budget_ms` ran out first.
template <typename Done>
bool wait_for(Done&& done, int budget_ms) {
    QDeadlineTimer deadline(budget_ms);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace test_common
