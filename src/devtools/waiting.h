#pragma once

#include "async/task.h"

#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "async/pending.h"

namespace devtools::detail {

// Wakes every task waiting for a change of a page's state. Waiters re-check their condition.
class ChangeSignal {
  public:
    async::Pending<> next() {
        waiters_.emplace_back();
        return waiters_.back();
    }
    void notify() {
        // Resolving resumes waiters at once; they may register again.
        auto waiters = std::move(waiters_);
        waiters_.clear();
        for (const auto& waiter : waiters) {
            waiter.resolve();
        }
    }

  private:
    std::vector<async::Pending<>> waiters_;
};

// The one wait for a state the page's events bring about: returns as soon as `ready()` holds,
// checked at once and again after every notify() of `changed`. `ready` ends the wait with an
// error by throwing (a failed navigation, a closed page); the calling task's cancellation or
// time-out ends it with theirs.
async::Task<void> wait_until(ChangeSignal& changed, std::function<bool()> ready);

// The one loop for operations the page may not allow yet (an element still moving, a document
// being replaced). `attempt(n)` (n from 0) answers true when done; before attempt n > 0 the loop
// pauses pauses_ms[n - 1] ms, repeating the last pause once the list is used up (no pause when
// the list is empty). Pauses go through async::pacing().allow(): the page needs the real time
// to change, however much a scaled pacing shortens the engine's own pauses.
struct RetryPlan {
    std::span<const int> pauses_ms;
    int max_attempts = 0;  // 0 or less: until an attempt succeeds, fails or is cancelled
};

// True when an attempt succeeded, false when `max_attempts` of them did not. An attempt that
// throws ends the loop with its error; a cancellation lands in the attempt or the pause.
async::Task<bool> retry_with_pauses(RetryPlan plan, std::function<async::Task<bool>(int)> attempt);

}  // namespace devtools::detail
