#pragma once

#include "async/task.h"

#include <functional>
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

}  // namespace devtools::detail
