#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <cassert>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "async/cancellation.h"

namespace async {

// A one-shot result that event handlers settle and one coroutine awaits: the building block of
// every suspension (sleeps, protocol replies, waits). Awaiting it in a task honours that task's
// cancellation: when the token fires, the waiter resumes on the next event-loop turn with
// `Cancelled`, whether or not the result ever arrives.
template <typename T = void>
class Pending {
  public:
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

  private:
    struct State {
        std::optional<Stored> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
        TokenPtr token;
        CancellationToken::CallbackId cancel_id = 0;
        bool woken_by_cancel = false;
        bool settled() const { return value.has_value() || error != nullptr; }
    };
    using StatePtr = std::shared_ptr<State>;

  public:
    Pending() : state_(std::make_shared<State>()) {}

    // Settling twice keeps the first outcome. A waiting coroutine resumes synchronously inside
    // this call, so callers must not hold iterators or locks across it.
    void resolve(Stored value = Stored{}) const {
        if (state_->settled()) {
            return;
        }
        state_->value.emplace(std::move(value));
        wake(state_);
    }

    void reject(std::exception_ptr error) const {
        if (state_->settled()) {
            return;
        }
        state_->error = std::move(error);
        wake(state_);
    }

    template <typename E>
    void reject_with(E error) const {
        reject(std::make_exception_ptr(std::move(error)));
    }

    bool is_settled() const { return state_->settled(); }

    class Awaiter {
      public:
        Awaiter(StatePtr state, TokenPtr token)
            : state_(std::move(state)), token_(std::move(token)) {}

        bool await_ready() {
            if (token_ && token_->is_cancelled()) {
                cancelled_ = true;
                return true;
            }
            return state_->settled();
        }

        void await_suspend(std::coroutine_handle<> handle) {
            assert(!state_->waiter && "a Pending has at most one waiter");
            state_->waiter = handle;
            state_->token = token_;
            state_->woken_by_cancel = false;
            if (token_) {
                std::weak_ptr<State> weak = state_;
                state_->cancel_id = token_->on_cancel([weak] {
                    // Resume on the next loop turn, not inside whoever called cancel().
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(),
                        [weak] {
                            auto state = weak.lock();
                            if (!state || !state->waiter) {
                                return;
                            }
                            state->woken_by_cancel = true;
                            state->cancel_id = 0;
                            resume_waiter(state);
                        },
                        Qt::QueuedConnection);
                });
            }
        }

        T await_resume() {
            if (cancelled_ || state_->woken_by_cancel) {
                state_->woken_by_cancel = false;
                throw Cancelled{};
            }
            if (state_->error) {
                std::rethrow_exception(state_->error);
            }
            if constexpr (!std::is_void_v<T>) {
                return std::move(*state_->value);
            }
        }

      private:
        StatePtr state_;
        TokenPtr token_;
        bool cancelled_ = false;
    };

    // What an async::Task awaits: the wait under the task's token.
    Awaiter token_awaiter(TokenPtr token) const { return Awaiter{state_, std::move(token)}; }

    // The next emission of a Qt signal, as a Pending: a Stop wakes the wait (a foreign awaitable
    // such as `qCoro(signal)` would not). The connection ends with this object.
    class SignalWait {
      public:
        SignalWait(Pending pending, QMetaObject::Connection emitted,
                   QMetaObject::Connection destroyed)
            : pending_(std::move(pending)),
              emitted_(std::move(emitted)),
              destroyed_(std::move(destroyed)) {}
        ~SignalWait() {
            QObject::disconnect(emitted_);
            QObject::disconnect(destroyed_);
        }
        SignalWait(const SignalWait&) = delete;
        SignalWait& operator=(const SignalWait&) = delete;

        Awaiter token_awaiter(TokenPtr token) const {
            return pending_.token_awaiter(std::move(token));
        }
        const Pending& pending() const { return pending_; }

      private:
        Pending pending_;
        QMetaObject::Connection emitted_;
        QMetaObject::Connection destroyed_;
    };

    // Settles with the next emission of `signal` by `sender`: with nothing for Pending<void>, else
    // with the signal's first argument. Fails when the sender is destroyed first.
    template <typename Sender, typename Owner, typename... Args>
    static SignalWait next_signal(const Sender* sender, void (Owner::*signal)(Args...)) {
        Pending pending;
        QMetaObject::Connection emitted;
        if constexpr (std::is_void_v<T>) {
            emitted = QObject::connect(sender, signal, [pending] { pending.resolve(); });
        } else {
            static_assert(sizeof...(Args) >= 1, "a signal without arguments settles a Pending<>");
            using First = std::tuple_element_t<0, std::tuple<Args...>>;
            static_assert(std::is_constructible_v<Stored, First>,
                          "the signal's first argument must make the Pending's value");
            emitted = QObject::connect(sender, signal,
                                       [pending](First value) { pending.resolve(Stored(value)); });
        }
        QMetaObject::Connection destroyed =
            QObject::connect(sender, &QObject::destroyed, [pending] {
                pending.reject_with(
                    std::runtime_error("the object whose signal was awaited was destroyed"));
            });
        return SignalWait(std::move(pending), std::move(emitted), std::move(destroyed));
    }

  private:
    static void wake(const StatePtr& state) {
        if (!state->waiter) {
            return;
        }
        if (state->token && state->cancel_id != 0) {
            state->token->remove_callback(state->cancel_id);
            state->cancel_id = 0;
        }
        resume_waiter(state);
    }

    static void resume_waiter(StatePtr state) {
        auto handle = std::exchange(state->waiter, {});
        state->token.reset();
        handle.resume();
    }

    StatePtr state_;
};

}  // namespace async
