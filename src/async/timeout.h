#pragma once

#include <QTimer>

#include <memory>
#include <type_traits>
#include <utility>

#include "async/cancellation.h"
#include "async/errors.h"
#include "async/task.h"

namespace async {

// Runs the task that `make_task` makes under a child of the caller's token and fails it with
// `Error(timeout_message(ms))` when it has not finished after `ms` milliseconds. The child's
// suspensions wake as on a cancellation; a cancellation of the enclosing task stays `Cancelled`.
// `Error` lets each layer raise its own time-out kind (e.g. the DevTools client's).
template <typename Error = TimeoutError, typename MakeTask>
auto with_timeout(qint64 ms, MakeTask make_task) -> std::invoke_result_t<MakeTask> {
    using Result = typename std::invoke_result_t<MakeTask>::value_type;

    const TokenPtr parent = co_await own_token;
    TokenPtr child = CancellationToken::create(parent);
    auto timed_out = std::make_shared<bool>(false);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [child, timed_out] {
        *timed_out = true;
        child->cancel();
    });
    timer.start(static_cast<int>(ms));

    auto task = make_task();
    try {
        if constexpr (std::is_void_v<Result>) {
            co_await std::move(task).under(child);
            timer.stop();
        } else {
            Result result = co_await std::move(task).under(child);
            timer.stop();
            co_return result;
        }
    } catch (const Cancelled&) {
        timer.stop();
        if (*timed_out && !(parent && parent->is_cancelled())) {
            throw Error(timeout_message(ms));
        }
        throw;
    }
}

}  // namespace async
