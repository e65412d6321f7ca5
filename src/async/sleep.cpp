#include "async/sleep.h"

#include <QTimer>

#include <limits>
#include <memory>

#include "async/pending.h"

namespace async {

namespace {
struct TimerDeleter {
    // The timer may be the sender whose signal resumed us: never delete it synchronously.
    void operator()(QTimer* timer) const {
        timer->stop();
        timer->deleteLater();
    }
};
}  // namespace

async::Task<void> sleep_ms(qint64 ms) {
    Pending<> done;
    std::unique_ptr<QTimer, TimerDeleter> timer(new QTimer());
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, [done] { done.resolve(); });
    timer->start(static_cast<int>(qBound<qint64>(0, ms, std::numeric_limits<int>::max())));
    co_await done;
}

async::Task<void> yield_now() {
    Pending<> done;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [done] { done.resolve(); }, Qt::QueuedConnection);
    co_await done;
}

}  // namespace async
