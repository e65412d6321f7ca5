#pragma once

#include <qcoro/qcorotask.h>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <utility>

#include "common/wait_for.h"

namespace app_test {

// Drives the event loop until `task` has finished and returns its value; its error is rethrown.
// A task that never finishes is a fault of the code under test: the binary aborts after
// `budget_ms` instead of hanging.
template <typename T>
T await_task(QCoro::Task<T> task, int budget_ms = 120000) {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    auto wrapper = [](QCoro::Task<T> inner, bool& finished, std::optional<T>& result,
                      std::exception_ptr& failure) -> QCoro::Task<void> {
        try {
            result.emplace(co_await std::move(inner));
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
    };
    auto running = wrapper(std::move(task), done, value, error);
    if (!test_common::wait_for([&done] { return done; }, budget_ms)) {
        std::fprintf(stderr, "task did not finish within %d ms\n", budget_ms);
        std::abort();
    }
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*value);
}

}  // namespace app_test
