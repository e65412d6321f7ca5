#pragma once

#include <type_traits>
#include <utility>

#include "async/cancellation.h"
#include "async/task.h"

namespace async {

// Runs a task that must finish even after its caller was cancelled (closing a browser session on
// Stop): it gets a token of its own, unlinked from the caller's; the caller keeps its own token.
// Keep shielded work bounded in time.
template <typename MakeTask>
auto shielded(MakeTask make_task) -> std::invoke_result_t<MakeTask> {
    using Result = typename std::invoke_result_t<MakeTask>::value_type;
    auto task = make_task();
    if constexpr (std::is_void_v<Result>) {
        co_await std::move(task).under(CancellationToken::create());
    } else {
        co_return co_await std::move(task).under(CancellationToken::create());
    }
}

}  // namespace async
