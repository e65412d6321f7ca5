/*
 * Runs an attempt until it answers true or the plan's limit is reached, pausing before each
 * attempt after the first.
 */
#include "async/retry.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "async/pacing.h"

namespace async {

Task<bool> retry_with_pauses(RetryPlan plan, std::function<Task<bool>(int)> attempt) {
    for (int n = 0; plan.max_attempts <= 0 || n < plan.max_attempts; ++n) {
        if (n > 0 && plan.between) {
            co_await plan.between(n);
        } else if (n > 0 && !plan.pauses_ms.empty()) {
            // With pauses {100, 500}, attempt 1 takes index 0 (100 ms), and attempt 2 and later
            // stay at index 1 (500 ms).
            const std::size_t index =
                std::min(static_cast<std::size_t>(n - 1), plan.pauses_ms.size() - 1);
            co_await pacing().allow(plan.pauses_ms[index] / 1000.0);
        }
        const bool done = co_await attempt(n);
        if (done) {
            co_return true;
        }
    }
    co_return false;
}

}  // namespace async
