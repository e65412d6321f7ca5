#pragma once

// What the tests of whole runs on the event loop share: a step taken once a condition holds, and
// a guard that ends the binary when the run under test never ends.

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace app_test {

// Runs `action` once `condition` holds, checking every `interval` while the loop runs.
inline void when(std::function<bool()> condition, std::function<void()> action,
                 std::chrono::milliseconds interval = std::chrono::milliseconds(5)) {
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(interval);
    QObject::connect(timer, &QTimer::timeout, [timer, condition, action] {
        if (condition()) {
            timer->stop();
            timer->deleteLater();
            action();
        }
    });
    timer->start();
}

// A run that never ends is a fault of the code under test: abort after `limit` instead of
// hanging, saying `what` did not end.
class HangGuard {
  public:
    explicit HangGuard(const char* what, std::chrono::milliseconds limit) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [what] {
            std::fprintf(stderr, "%s did not end\n", what);
            std::abort();
        });
        timer_.start(limit);
    }

  private:
    QTimer timer_;
};

}  // namespace app_test
