#pragma once

#include <QDateTime>
#include "async/task.h"

#include <chrono>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace async {

// The one seam for every pause, random draw and clock reading the engine makes, so tests can
// assert the exact waits without waiting and end-to-end runs can shorten them.
class Pacing {
  public:
    virtual ~Pacing() = default;
    virtual async::Task<void> sleep(double seconds) = 0;
    // A wait that gives something outside the process time to happen (a starting browser
    // opening its debugging port, a killed one letting go of its profile). Pacings that shorten
    // pure pauses keep it whole, since a loaded machine needs all of it; by default it is an
    // ordinary sleep, so a recording fake sees it among the sleeps.
    virtual async::Task<void> allow(double seconds);
    // Uniform draw from [low, high].
    virtual double uniform(double low, double high) = 0;
    // Uniform whole-number draw with both bounds included.
    virtual int randint(int low, int high) = 0;
    // Wall clock, UTC.
    virtual QDateTime now() = 0;
    // The same with microseconds, for time stamps (a QDateTime keeps milliseconds only). By
    // default now() to the millisecond, so a fake clock stays the one source of time.
    virtual std::chrono::sys_time<std::chrono::microseconds> now_microseconds() {
        return std::chrono::sys_time<std::chrono::microseconds>(
            std::chrono::milliseconds(now().toMSecsSinceEpoch()));
    }
};

// The process-wide pacing: real unless a test or the demo installs another.
Pacing& pacing();

// Installs `replacement` for the life of the scope.
class PacingOverride {
  public:
    explicit PacingOverride(Pacing& replacement);
    ~PacingOverride();
    PacingOverride(const PacingOverride&) = delete;
    PacingOverride& operator=(const PacingOverride&) = delete;

  private:
    Pacing* previous_;
};

class RealPacing : public Pacing {
  public:
    RealPacing();
    async::Task<void> sleep(double seconds) override;
    // Always real, whatever a subclass does to sleep().
    async::Task<void> allow(double seconds) override;
    double uniform(double low, double high) override;
    int randint(int low, int high) override;
    QDateTime now() override;
    std::chrono::sys_time<std::chrono::microseconds> now_microseconds() override;

  private:
    std::mt19937_64 engine_;
};

// Pure pauses multiplied by `factor` (e.g. 0.1); allowances, draws and clock stay real.
class ScaledPacing : public RealPacing {
  public:
    explicit ScaledPacing(double factor) : factor_(factor) {}
    async::Task<void> sleep(double seconds) override;

  private:
    double factor_;
};

// Records every call. A sleep only yields one event-loop turn (so cancellation still lands) and
// moves the fake clock on; draws answer from a script, else by the chosen policy.
class FakePacing : public Pacing {
  public:
    enum class Policy { Low, Middle, High };
    struct Call {
        enum class Kind { Sleep, Uniform, RandInt };
        Kind kind;
        double low = 0;   // sleep: the seconds
        double high = 0;  // sleep: unused
        double result = 0;
    };

    explicit FakePacing(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));

    async::Task<void> sleep(double seconds) override;
    double uniform(double low, double high) override;
    int randint(int low, int high) override;
    QDateTime now() override { return clock_; }

    void set_policy(Policy policy) { policy_ = policy; }
    // Next draws return these values, first in first out (uniform and randint share the queue).
    void script(std::initializer_list<double> values);
    void advance(double seconds);

    const std::vector<Call>& calls() const { return calls_; }
    std::vector<double> sleeps() const;
    void clear() { calls_.clear(); }

  private:
    double pick(double low, double high);

    std::vector<Call> calls_;
    std::deque<double> scripted_;
    Policy policy_ = Policy::Low;
    QDateTime clock_;
};

}  // namespace async
