#pragma once

#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <QString>
#include <QtGlobal>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "async/cancellation.h"
#include "async/errors.h"
#include "common/wait_for.h"

namespace devtools_test {

// How an operation ended.
struct Outcome {
    bool done = false;
    bool cancelled = false;
    QString error;  // what() of a std::exception
    QString kind;   // its async::error_kind
    bool ok() const { return done && !cancelled && error.isEmpty(); }
};

// Drives the event loop until `task` has finished (a hung operation is a fault of the code under
// test: it aborts the binary after `budget_ms`) and returns its value; errors are rethrown.
template <typename T>
T await(QCoro::Task<T>&& task, int budget_ms = 60000) {
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    bool done = false;
    std::optional<Stored> value;
    std::exception_ptr error;
    auto wrapper = [](QCoro::Task<T> inner, bool& finished, std::optional<Stored>& result,
                      std::exception_ptr& failure) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                result.emplace(true);
            } else {
                result.emplace(co_await std::move(inner));
            }
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
    }(std::move(task), done, value, error);
    if (!test_common::wait_for([&done] { return done; }, budget_ms)) {
        qFatal("operation still running after %d ms", budget_ms);
    }
    if (error) {
        std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*value);
    }
}

// Runs `task` to its end and reports how it ended instead of throwing.
template <typename T>
Outcome outcome_of(QCoro::Task<T>&& task, int budget_ms = 60000) {
    Outcome outcome;
    try {
        await(std::move(task), budget_ms);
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
QCoro::Task<void> record(Outcome& outcome, Make make) {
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
