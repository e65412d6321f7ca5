#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace async {

// Thrown at a suspension whose task was cancelled. Deliberately not a std::exception, so the
// engine's `catch (const std::exception&)` handlers let a Stop pass through to the top.
struct Cancelled {
    const char* what() const noexcept { return "Operation cancelled"; }
};

class CancellationToken;
using TokenPtr = std::shared_ptr<CancellationToken>;

// Cancellation belongs to a task: a run owns one token (its async::Task holds it) and every
// suspension that task makes wakes with `Cancelled` when the token fires. Child tokens (time-outs,
// sub-runs) fire with their parent.
class CancellationToken : public std::enable_shared_from_this<CancellationToken> {
  public:
    using CallbackId = std::uint64_t;

    static TokenPtr create(const TokenPtr& parent = {});
    ~CancellationToken();
    CancellationToken(const CancellationToken&) = delete;
    CancellationToken& operator=(const CancellationToken&) = delete;

    // Idempotent. Callbacks run synchronously, each once, in registration order.
    void cancel();
    bool is_cancelled() const { return cancelled_; }

    // Runs `callback` on cancellation; at once when already cancelled (then returns 0).
    CallbackId on_cancel(std::function<void()> callback);
    void remove_callback(CallbackId id);

  private:
    CancellationToken() = default;

    bool cancelled_ = false;
    CallbackId next_id_ = 1;
    std::map<CallbackId, std::function<void()>> callbacks_;
    std::weak_ptr<CancellationToken> parent_;
    CallbackId parent_callback_ = 0;
};

}  // namespace async
