#pragma once

#include <QtGlobal>
#include "async/task.h"

namespace async {

// Suspends the current task for `ms` milliseconds on the event loop; honours cancellation.
async::Task<void> sleep_ms(qint64 ms);

// Lets the event loop run once (posted events included); a pending cancellation lands here.
async::Task<void> yield_now();

}  // namespace async
