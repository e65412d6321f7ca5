#pragma once

#include <qcoro/qcorotask.h>
#include <QTimer>

#include <concepts>
#include <memory>
#include <type_traits>
#include <utility>

#include "async/cancellation.h"
#include "async/errors.h"

namespace async {

// Runs the task that `make_task` starts under a child token and fails it with
// `Error(timeout_message(ms))` when it has not finished after `ms` milliseconds. The child's
// suspensions wake as on a cancellation; a cancellation of the enclosing task stays `Cancelled`.
// `Error` lets each layer raise its own time-out kind (e.g. the DevTools client's).
template <typename Error = TimeoutError, typename MakeTask>
auto with_timeout(qint64 ms, MakeTask make_task) -> std::invoke_result_t<MakeTask> {
    using TaskType = std::invoke_result_t<MakeTask>;
    using Result = typename TaskType::value_type;

    TokenPtr parent = current_token();
    TokenPtr child = CancellationToken::create(parent);
    auto timed_out = std::make_shared<bool>(false);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [child, timed_out] {
        *timed_out = true;
        child->cancel();
    });
    timer.start(static_cast<int>(ms));

    TaskType task = [&] {
        TokenScope scope(child);
        return make_task();
    }();

    auto finish = [&] {
        timer.stop();
        set_current_token(parent);
    };
    try {
        if constexpr (std::is_void_v<Result>) {
            co_await task;
            finish();
            co_return;
        } else {
            Result result = co_await task;
            finish();
            co_return result;
        }
    } catch (const Cancelled&) {
        finish();
        if (*timed_out && !(parent && parent->is_cancelled())) {
            throw Error(timeout_message(ms));
        }
        throw;
    } catch (...) {
        finish();
        throw;
    }
}

}  // namespace async
