#pragma once

#include <functional>
#include <span>

#include "async/task.h"

namespace async {

// The one loop for work that may have to be tried again (an element still moving, a browser not
// listening yet, a sign-in that did not take). `attempt(n)` (n from 0) answers true when done.
// Before attempt n > 0 the loop runs `between(n)` when it is given (the caller's own step: a
// drawn pause, a reload), else it pauses pauses_ms[n - 1] ms, repeating the last pause once the
// list is used up (no pause when the list is empty). Those pauses go through pacing().allow():
// the page needs the real time to change, however much a scaled pacing shortens the engine's
// own pauses; `between` goes through the pacing seam too, with whichever wait it chooses.
struct RetryPlan {
    std::span<const int> pauses_ms = {};
    int max_attempts = 0;  // 0 or less: until an attempt succeeds, fails or is cancelled
    std::function<Task<void>(int)> between = nullptr;
};

// True when an attempt succeeded, false when `max_attempts` of them did not. An attempt (or a
// step between attempts) that throws ends the loop with its error; a cancellation lands in the
// attempt or the pause.
Task<bool> retry_with_pauses(RetryPlan plan, std::function<Task<bool>(int)> attempt);

}  // namespace async
