/*
 * Suspends a task until ready() holds, taking a fresh waiter from next() before each retest.
 */
#include "devtools/waiting.h"

namespace devtools::detail {

async::Task<void> wait_until(ChangeSignal& changed, std::function<bool()> ready) {
    while (!ready()) {
        co_await changed.next();
    }
}

}  // namespace devtools::detail
