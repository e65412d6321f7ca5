#pragma once

#include <qcoro/qcorotask.h>
#include <QtGlobal>

namespace async {

// Suspends the current task for `ms` milliseconds on the event loop; honours cancellation.
QCoro::Task<void> sleep_ms(qint64 ms);

// Lets the event loop run once (posted events included); a pending cancellation lands here.
QCoro::Task<void> yield_now();

}  // namespace async
