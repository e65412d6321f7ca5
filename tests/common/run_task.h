#pragma once

// The one way a test runs a task to its end on its own event loop: the task's value comes back
// and its error is rethrown as it was raised. A task still running after the budget is a fault of
// the code under test (a hang): the binary stops with a message instead of hanging.

#include <QtGlobal>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "async/cancellation.h"
#include "async/task.h"
#include "common/wait_for.h"

namespace test_common {

namespace detail {

template <typename T>
using Kept = std::conditional_t<std::is_void_v<T>, bool, T>;

template <typename T>
async::Task<void> keep_end(async::Task<T> task, std::optional<Kept<T>>& value,
                           std::exception_ptr& error) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            value.emplace(true);
        } else {
            value.emplace(co_await std::move(task));
        }
    } catch (...) {
        error = std::current_exception();
    }
}

}  // namespace detail

template <typename T>
T run_task(async::Task<T> task, int budget_ms = 120000, async::TokenPtr token = {}) {
    std::optional<detail::Kept<T>> value;
    std::exception_ptr error;
    auto running = async::spawn(std::move(token), detail::keep_end(std::move(task), value, error));
    if (!wait_for([&running] { return running.is_ready(); }, budget_ms)) {
        qFatal("the task did not end within %d ms", budget_ms);
    }
    if (error) {
        std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*value);
    }
}

}  // namespace test_common
