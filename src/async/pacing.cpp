#include "async/pacing.h"

#include <cmath>

#include "async/sleep.h"

namespace async {

namespace {
RealPacing& real_pacing() {
    static RealPacing instance;
    return instance;
}
Pacing* g_pacing = nullptr;

// Zero and negative waits become 0; others round to the nearest millisecond, so 0.0014 s gives 1.
qint64 to_ms(double seconds) {
    return seconds <= 0 ? 0 : std::llround(seconds * 1000.0);
}
}  // namespace

Pacing& pacing() {
    return g_pacing ? *g_pacing : real_pacing();
}

PacingOverride::PacingOverride(Pacing& replacement) : previous_(g_pacing) {
    g_pacing = &replacement;
}

// Overrides nest, so they must end in reverse order, or a pointer to an ended replacement could
// come back.
PacingOverride::~PacingOverride() {
    g_pacing = previous_;
}

async::Task<void> Pacing::allow(double seconds) {
    co_await sleep(seconds);
}

RealPacing::RealPacing() : engine_(std::random_device{}()) {}

async::Task<void> RealPacing::sleep(double seconds) {
    co_await sleep_ms(to_ms(seconds));
}

async::Task<void> RealPacing::allow(double seconds) {
    co_await sleep_ms(to_ms(seconds));
}

double RealPacing::uniform(double low, double high) {
    if (high <= low) {
        return low;
    }
    return std::uniform_real_distribution<double>(low, high)(engine_);
}

int RealPacing::randint(int low, int high) {
    // The distribution requires low <= high, so reversed bounds yield low without a draw.
    if (high <= low) {
        return low;
    }
    return std::uniform_int_distribution<int>(low, high)(engine_);
}

QDateTime RealPacing::now() {
    return QDateTime::currentDateTimeUtc();
}

std::chrono::sys_time<std::chrono::microseconds> RealPacing::now_microseconds() {
    return std::chrono::time_point_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now());
}

async::Task<void> ScaledPacing::sleep(double seconds) {
    co_await sleep_ms(to_ms(seconds * factor_));
}

FakePacing::FakePacing(QDateTime start) : clock_(std::move(start)) {}

async::Task<void> FakePacing::sleep(double seconds) {
    calls_.push_back({Call::Kind::Sleep, seconds, 0, 0});
    advance(seconds);
    co_await yield_now();
}

double FakePacing::pick(double low, double high) {
    // Scripted values win over the policy and are not clamped to the bounds.
    if (!scripted_.empty()) {
        const double value = scripted_.front();
        scripted_.pop_front();
        return value;
    }
    switch (policy_) {
        case Policy::Low:
            return low;
        case Policy::Middle:
            return (low + high) / 2.0;
        case Policy::High:
            return high;
    }
    return low;
}

double FakePacing::uniform(double low, double high) {
    const double result = pick(low, high);
    calls_.push_back({Call::Kind::Uniform, low, high, result});
    return result;
}

int FakePacing::randint(int low, int high) {
    // Halves round away from zero: Middle on 1 and 4 picks 2.5 and returns 3.
    const int result = static_cast<int>(std::lround(pick(low, high)));
    calls_.push_back({Call::Kind::RandInt, double(low), double(high), double(result)});
    return result;
}

void FakePacing::script(std::initializer_list<double> values) {
    scripted_.insert(scripted_.end(), values.begin(), values.end());
}

void FakePacing::advance(double seconds) {
    // A negative step becomes 0, so the clock cannot be moved back this way.
    clock_ = clock_.addMSecs(to_ms(seconds));
}

std::vector<double> FakePacing::sleeps() const {
    std::vector<double> result;
    for (const auto& call : calls_) {
        if (call.kind == Call::Kind::Sleep) {
            result.push_back(call.low);
        }
    }
    return result;
}

}  // namespace async
