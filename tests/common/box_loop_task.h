#pragma once

// A task started from inside a box's nested loop the way window code starts one (async::spawn
// under no token), to show that it belongs to nobody who was running when the box came up:
// cancelling the token of the task that showed the box must leave its wait alone.

#include <QCoreApplication>
#include <QMetaObject>

#include <memory>
#include <optional>

#include "async/cancellation.h"
#include "async/pending.h"
#include "async/task.h"

namespace test_common {

class BoxLoopTask {
  public:
    // Starts the task (once), then cancels `showing`. The task's wait is settled on a later loop
    // turn, after the wake-up that a cancellation reaching it would have queued.
    void start_then_cancel(const async::TokenPtr& showing) {
        if (task_) {
            return;
        }
        task_.emplace(async::spawn(nullptr, wait(gate_, outcome_)));
        showing->cancel();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [gate = gate_] { gate.resolve(); }, Qt::QueuedConnection);
    }

    bool started() const { return task_.has_value(); }
    bool ended() const { return task_ && task_->is_ready(); }
    // Its wait ended when it was settled, not by a cancellation.
    bool finished_normally() const { return *outcome_ == Outcome::Finished; }

  private:
    enum class Outcome { Waiting, Finished, Cancelled };

    static async::Task<void> wait(async::Pending<> gate, std::shared_ptr<Outcome> outcome) {
        try {
            co_await gate;
            *outcome = Outcome::Finished;
        } catch (const async::Cancelled&) {
            *outcome = Outcome::Cancelled;
        }
    }

    async::Pending<> gate_;
    std::shared_ptr<Outcome> outcome_ = std::make_shared<Outcome>(Outcome::Waiting);
    std::optional<async::Task<void>> task_;
};

}  // namespace test_common
