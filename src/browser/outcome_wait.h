#pragma once

// The one wait for what the marketplace shows after the engine acted on a page (a submitted
// bid, a paid or confirmed sponsorship, a sent message). The page is read again and again, with
// short pauses, until the probe names an outcome or the budget runs out. The budget is the
// marketplace's time to answer: an allowance measured on the pacing's clock, never a pause that a
// faster pacing shortens, so a busy marketplace is waited for at every pace.

#include <QDateTime>
#include "async/task.h"

#include <array>
#include <exception>
#include <functional>
#include <optional>

#include "async/pacing.h"
#include "async/retry.h"
#include "async/timeout.h"
#include "devtools/errors.h"
#include "devtools/waiting.h"

namespace browser {

// How long the marketplace may take to show the outcome of an action.
inline constexpr int OUTCOME_BUDGET_MS = 10000;

namespace detail {
// Between two readings of the page; the last one repeats.
inline constexpr std::array<int, 3> OUTCOME_POLL_PAUSES_MS = {50, 100, 250};
// A reading that hangs (a document that never gets its scripts) ends the wait this much after
// the budget, as a time-out.
inline constexpr int OUTCOME_HANG_GRACE_MS = 5000;
}  // namespace detail

// Runs `probe` until it returns an outcome or `budget_ms` have passed since the call; nullopt
// when the budget ran out. A reading that fails (a document replaced under it) counts as nothing
// shown yet; when the last reading failed, its error ends the wait instead of nullopt. A Stop
// passes through.
template <typename T>
async::Task<std::optional<T>> wait_for_outcome(std::function<async::Task<std::optional<T>>()> probe,
                                               int budget_ms = OUTCOME_BUDGET_MS) {
    auto& pace = async::pacing();
    const QDateTime deadline = pace.now().addMSecs(budget_ms);
    std::optional<T> outcome;
    std::exception_ptr last_error;
    auto polling =
        async::with_timeout<devtools::TimeoutError>(budget_ms + detail::OUTCOME_HANG_GRACE_MS, [&] {
            return async::retry_with_pauses(
                {.pauses_ms = detail::OUTCOME_POLL_PAUSES_MS}, [&](int) -> async::Task<bool> {
                    last_error = nullptr;
                    try {
                        outcome = co_await probe();
                    } catch (const std::exception&) {
                        last_error = std::current_exception();
                    }
                    co_return outcome.has_value() || pace.now() >= deadline;
                });
        });
    co_await std::move(polling);
    if (!outcome && last_error) {
        std::rethrow_exception(last_error);
    }
    co_return outcome;
}

}  // namespace browser
