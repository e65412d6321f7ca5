#pragma once

// Runs an engine task to its end on the test's own event loop. The engine's waits go through a
// recording pacing in these tests, so a task that has not ended after a generous bound is stuck.

#include <qcoro/qcorotask.h>
#include <QCoreApplication>

#include <optional>
#include <utility>

#include "common/wait_for.h"

namespace browser::testing {

inline void drive_until(const bool& done) {
    if (!test_common::wait_for([&done] { return done; }, 60000)) {
        qFatal("the engine task did not end");
    }
}

template <typename T>
T run(QCoro::Task<T>&& task) {
    std::optional<T> result;
    bool done = false;
    auto wrapper = [](QCoro::Task<T> inner, std::optional<T>& out,
                      bool& finished) -> QCoro::Task<void> {
        out.emplace(co_await std::move(inner));
        finished = true;
    }(std::move(task), result, done);
    drive_until(done);
    return std::move(*result);
}

inline void run(QCoro::Task<void>&& task) {
    bool done = false;
    auto wrapper = [](QCoro::Task<void> inner, bool& finished) -> QCoro::Task<void> {
        co_await std::move(inner);
        finished = true;
    }(std::move(task), done);
    drive_until(done);
}

}  // namespace browser::testing
