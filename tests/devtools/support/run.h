#pragma once

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>
#include "async/task.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "async/cancellation.h"
#include "async/errors.h"
#include "common/run_task.h"

namespace devtools_test {

using test_common::run_task;

// How an operation ended.
struct Outcome {
    bool done = false;
    bool cancelled = false;
    QString error;  // what() of a std::exception
    QString kind;   // its async::error_kind
    bool ok() const { return done && !cancelled && error.isEmpty(); }
};

// Runs `task` to its end and reports how it ended instead of throwing.
template <typename T>
Outcome outcome_of(async::Task<T> task, int budget_ms = 60000) {
    Outcome outcome;
    try {
        run_task(std::move(task), budget_ms);
    } catch (const async::Cancelled&) {
        outcome.cancelled = true;
    } catch (const std::exception& e) {
        outcome.error = QString::fromUtf8(e.what());
        outcome.kind = QString::fromLatin1(async::error_kind(e));
    }
    outcome.done = true;
    return outcome;
}

}  // namespace devtools_test

namespace devtools_test {

// Runs the task that `make()` starts and records how it ended; start it with
// async::spawn to give it a cancellation token.
template <typename Make>
async::Task<void> record(Outcome& outcome, Make make) {
    try {
        co_await make();
    } catch (const async::Cancelled&) {
        outcome.cancelled = true;
    } catch (const std::exception& e) {
        outcome.error = QString::fromUtf8(e.what());
        outcome.kind = QString::fromLatin1(async::error_kind(e));
    }
    outcome.done = true;
}

}  // namespace devtools_test
