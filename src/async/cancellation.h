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

// Cancellation belongs to a task: a run owns one token and every suspension made while that
// task runs wakes with `Cancelled` when the token fires. Child tokens (time-outs, sub-runs)
// fire with their parent.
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

// The token of the task that runs right now on this thread (null outside cancellable tasks).
// Our awaitables capture it when they suspend and restore it when they resume the task.
TokenPtr current_token();
void set_current_token(TokenPtr token);

// Makes `token` current for a scope that does not suspend (e.g. the synchronous start of an
// eagerly started task), restoring the previous token afterwards.
class TokenScope {
  public:
    explicit TokenScope(TokenPtr token);
    ~TokenScope();
    TokenScope(const TokenScope&) = delete;
    TokenScope& operator=(const TokenScope&) = delete;

  private:
    TokenPtr previous_;
};

}  // namespace async

namespace async {

// Starts a top-level task (a coroutine returned by `make`, which runs eagerly) under `token`, or
// under no token when it is null: the task and everything it awaits belong to that token from its
// first line on, never to whichever task happens to be running when it is started (a timer firing
// inside a modal box's nested event loop, say). Every top-level task starts here. Dropping the
// returned task does not cancel it: only its token's cancel() does.
template <typename Make>
auto spawn(TokenPtr token_or_none, Make&& make) {
    TokenScope scope(std::move(token_or_none));
    return std::forward<Make>(make)();
}

// Runs `body` (a modal box, a nested event loop) with no current token, so that tasks started
// from inside it do not take the token of the task that opened it.
template <typename Body>
decltype(auto) outside_tasks(Body&& body) {
    TokenScope scope(nullptr);
    return std::forward<Body>(body)();
}

}  // namespace async
