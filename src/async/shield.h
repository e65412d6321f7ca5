#pragma once

#include <qcoro/qcorotask.h>

#include <optional>
#include <type_traits>
#include <utility>

#include "async/cancellation.h"

namespace async {

// Runs a task that must finish even after its caller was cancelled (closing a browser session on
// Stop): it gets a token of its own, unlinked from the caller's, and the caller's token is current
// again afterwards. Keep shielded work bounded in time.
template <typename MakeTask>
auto shielded(MakeTask make_task) -> std::invoke_result_t<MakeTask> {
    using Result = typename std::invoke_result_t<MakeTask>::value_type;
    TokenPtr caller = current_token();
    auto task = spawn(CancellationToken::create(), std::move(make_task));
    if constexpr (std::is_void_v<Result>) {
        try {
            co_await task;
        } catch (...) {
            set_current_token(caller);
            throw;
        }
        set_current_token(caller);
    } else {
        std::optional<Result> result;
        try {
            result.emplace(co_await task);
        } catch (...) {
            set_current_token(caller);
            throw;
        }
        set_current_token(caller);
        co_return std::move(*result);
    }
}

}  // namespace async
