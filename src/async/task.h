#pragma once

#include <cassert>
#include <concepts>
#include <coroutine>
#include <exception>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "async/cancellation.h"

namespace async {

template <typename T = void>
class Task;

// Awaited inside a task, gives that task's own token (null for a task started without one):
//     const TokenPtr token = co_await async::own_token;
inline constexpr struct OwnToken {
} own_token;

// An awaitable that honours cancellation: the awaiting task hands it its token.
template <typename A>
concept TokenAwaitable = requires(const A& awaitable, TokenPtr token) {
    awaitable.token_awaiter(token);
};

namespace detail {

template <typename T>
struct IsTask : std::false_type {};
template <typename T>
struct IsTask<Task<T>> : std::true_type {};

class PromiseBase {
  public:
    // Lazy: a task starts when it is awaited (under the awaiting task's token) or spawned (under
    // the token it is given), so it never runs under a token it did not get from its owner.
    std::suspend_always initial_suspend() const noexcept { return {}; }

    class FinalAwaiter {
      public:
        bool await_ready() const noexcept { return false; }
        template <typename Promise>
        void await_suspend(std::coroutine_handle<Promise> finished) noexcept {
            PromiseBase& promise = finished.promise();
            auto waiters = std::exchange(promise.waiters_, {});
            for (auto waiter : waiters) {
                waiter.resume();
            }
            // Whichever of "the task object went away" and "the body ended" comes second frees
            // the frame; a waiter resumed above may have dropped the task object.
            if (promise.release()) {
                finished.destroy();
            }
        }
        void await_resume() const noexcept {}
    };
    FinalAwaiter final_suspend() const noexcept { return {}; }

    // Awaiting another task starts it here, synchronously up to its first suspension, under our
    // token unless it was given one of its own.
    template <typename U>
    auto await_transform(const Task<U>& task) {
        task.start_under(token_);
        return typename Task<U>::Awaiter{task.handle_};
    }

    template <TokenAwaitable A>
    auto await_transform(const A& awaitable) {
        return awaitable.token_awaiter(token_);
    }

    auto await_transform(OwnToken) const noexcept {
        struct Ready {
            TokenPtr token;
            bool await_ready() const noexcept { return true; }
            void await_suspend(std::coroutine_handle<>) const noexcept {}
            TokenPtr await_resume() noexcept { return std::move(token); }
        };
        return Ready{token_};
    }

    // Nothing else is awaitable in a task: a foreign awaitable would not wake on a Stop.

    const TokenPtr& token() const { return token_; }

  private:
    template <typename>
    friend class async::Task;

    bool release() noexcept { return std::exchange(released_, true); }

    TokenPtr token_;
    bool token_given_ = false;
    bool started_ = false;
    bool released_ = false;
    std::vector<std::coroutine_handle<>> waiters_;
};

template <typename T>
class Promise final : public PromiseBase {
  public:
    Task<T> get_return_object() noexcept;
    void unhandled_exception() noexcept { result_ = std::current_exception(); }

    // An lvalue operand is copied (a `co_return member_;` keeps the member), a local is moved.
    template <typename U>
    requires std::constructible_from<T, U&&>
    void return_value(U&& value) { result_.template emplace<1>(std::forward<U>(value)); }

    T take_result() {
        if (result_.index() == 2) {
            std::rethrow_exception(std::get<2>(result_));
        }
        assert(result_.index() == 1);
        return std::move(std::get<1>(result_));
    }

  private:
    std::variant<std::monostate, T, std::exception_ptr> result_;
};

template <>
class Promise<void> final : public PromiseBase {
  public:
    Task<void> get_return_object() noexcept;
    void unhandled_exception() noexcept { error_ = std::current_exception(); }
    void return_void() noexcept {}

    void take_result() {
        if (error_) {
            std::rethrow_exception(error_);
        }
    }

  private:
    std::exception_ptr error_;
};

}  // namespace detail

// A coroutine of ours. It owns its cancellation token: every wait it makes (a Pending, a sleep,
// a task it awaits) is handed that token, so what it awaits can never leave it under another
// one. Dropping a running task does not stop it (only its token's cancel() does). A task that is
// neither awaited nor spawned never runs: [[nodiscard]] catches the bare call.
template <typename T>
class [[nodiscard]] Task {
  public:
    using promise_type = detail::Promise<T>;
    using value_type = T;

    Task() noexcept = default;
    explicit Task(std::coroutine_handle<promise_type> handle) noexcept : handle_(handle) {}
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            drop();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { drop(); }

    // Finished (or empty).
    bool is_ready() const noexcept { return !handle_ || handle_.done(); }

    // Gives a task that has not started a token of its own (a time-out's child token, a shield's
    // unlinked one) instead of its awaiter's.
    Task&& under(TokenPtr token) && {
        assert(handle_ && !handle_.promise().started_);
        handle_.promise().token_ = std::move(token);
        handle_.promise().token_given_ = true;
        return std::move(*this);
    }

    class Awaiter {
      public:
        explicit Awaiter(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
        bool await_ready() const noexcept { return !handle_ || handle_.done(); }
        void await_suspend(std::coroutine_handle<> waiter) const {
            handle_.promise().waiters_.push_back(waiter);
        }
        T await_resume() const {
            assert(handle_);
            return handle_.promise().take_result();
        }

      private:
        std::coroutine_handle<promise_type> handle_;
    };

  private:
    friend class detail::PromiseBase;
    template <typename U>
    friend Task<U> spawn(TokenPtr token_or_none, Task<U> task);

    // Runs the body up to its first suspension, once; later calls do nothing.
    void start_under(const TokenPtr& token) const {
        if (!handle_ || handle_.promise().started_) {
            return;
        }
        auto& promise = handle_.promise();
        promise.started_ = true;
        if (!promise.token_given_) {
            promise.token_ = token;
        }
        handle_.resume();
    }

    void drop() noexcept {
        if (!handle_) {
            return;
        }
        auto handle = std::exchange(handle_, {});
        // A task nobody started never runs: spawn it or await it. (Debug builds stop here.)
        assert(handle.promise().started_ && "a task was dropped before it was started");
        if (!handle.promise().started_ || handle.promise().release()) {
            handle.destroy();
        }
    }

    std::coroutine_handle<promise_type> handle_;
};

namespace detail {

template <typename T>
Task<T> Promise<T>::get_return_object() noexcept {
    return Task<T>{std::coroutine_handle<Promise<T>>::from_promise(*this)};
}

inline Task<void> Promise<void>::get_return_object() noexcept {
    return Task<void>{std::coroutine_handle<Promise<void>>::from_promise(*this)};
}

}  // namespace detail

// Starts a top-level task under `token`, or under no token when it is null: the task and
// everything it awaits belong to that token, never to whichever task happens to be running when
// it is started. Every task that no other task awaits starts here. Dropping the returned task
// does not cancel it: only its token's cancel() does.
template <typename T>
Task<T> spawn(TokenPtr token_or_none, Task<T> task) {
    task.start_under(token_or_none);
    return task;
}

template <typename Make>
requires std::invocable<Make&> && detail::IsTask<std::invoke_result_t<Make&>>::value auto spawn(
    TokenPtr token_or_none, Make&& make) {
    return spawn(std::move(token_or_none), make());
}

}  // namespace async
