/*
 * Puts the time limit around the public waits and actions: a method takes a shared hold on its
 * object, wraps the subclass's untimed step in a lambda and awaits it through timed(). The
 * navigation and load-state waits let a TimeoutError pass unchanged, while wait_for_selector and
 * the element actions catch it and throw a new one that adds what was awaited. The latest reason
 * for not being done travels in a shared string, which the subclass's step receives and the catch
 * block reads.
 */
#include "devtools/page_base.h"

#include <string>
#include <type_traits>
#include <utility>

#include "async/timeout.h"
#include "devtools/errors.h"

namespace devtools::detail {

namespace {

// Runs `make()` under a time-out; 0 or less means none. Callers keep the returned task in a
// variable before awaiting it: g++ 12 destroys a lambda temporary inside a co_await expression
// twice when it captures the coroutine's parameters.
template <typename MakeTask>
auto timed(int timeout_ms, MakeTask make) -> std::invoke_result_t<MakeTask> {
    // Without a limit the task of make() is handed back unwrapped, so this layer adds no
    // TimeoutError of its own.
    if (timeout_ms <= 0) {
        return make();
    }
    return async::with_timeout<TimeoutError>(timeout_ms, std::move(make));
}

// With the action "click" and the problem "hidden" the old text gains " Waiting to click:
// hidden."; an empty problem leaves out the colon and ends " Waiting to click."
TimeoutError waiting_to(const TimeoutError& timeout, const char* action, const QString& problem) {
    std::string text = std::string(timeout.what()) + " Waiting to " + action;
    if (!problem.isEmpty()) {
        text += ": " + problem.toStdString();
    }
    return TimeoutError(text + ".");
}

// An action under a time-out whose message names the latest reason `start(problem)` gave for
// not acting yet.
template <typename Start>
async::Task<void> act(int timeout_ms, const char* action, Start start) {
    // Starts empty, so a time-out before the step has noted a reason reports the action alone. The
    // step and this frame share ownership, which keeps the text readable after the timed task has
    // failed.
    auto problem = std::make_shared<QString>();
    try {
        // `start` can be captured by reference because it lives in this coroutine's frame, which
        // stays suspended until the task ends.
        auto task = timed(timeout_ms, [&start, problem] { return start(problem); });
        co_await std::move(task);
    } catch (const TimeoutError& timeout) {
        throw waiting_to(timeout, action, *problem);
    }
}

}  // namespace

async::Task<void> PageBase::goto_url(QString url, WaitUntil wait_until, int timeout_ms) {
    auto self = shared_from_this();
    auto task =
        timed(timeout_ms, [self, url, wait_until] { return self->navigate(url, wait_until); });
    co_await std::move(task);
}

async::Task<void> PageBase::reload(WaitUntil wait_until, int timeout_ms) {
    auto self = shared_from_this();
    auto task = timed(timeout_ms, [self, wait_until] { return self->reload_document(wait_until); });
    co_await std::move(task);
}

async::Task<bool> PageBase::go_back(WaitUntil wait_until, int timeout_ms) {
    auto self = shared_from_this();
    auto task = timed(timeout_ms, [self, wait_until] { return self->step_back(wait_until); });
    co_return co_await std::move(task);
}

async::Task<void> PageBase::wait_for_load_state(WaitUntil state, int timeout_ms) {
    auto self = shared_from_this();
    auto task = timed(timeout_ms, [self, state] { return self->reach_state(state); });
    co_await std::move(task);
}

async::Task<void> PageBase::wait_for_url(UrlPredicate predicate, WaitUntil wait_until,
                                         int timeout_ms) {
    auto self = shared_from_this();
    auto task = timed(timeout_ms, [self, predicate, wait_until] {
        return self->reach_url(predicate, wait_until);
    });
    co_await std::move(task);
}

async::Task<ElementPtr> PageBase::wait_for_selector(QString selector, int timeout_ms) {
    auto self = shared_from_this();
    auto problem = std::make_shared<QString>();
    try {
        auto task = timed(timeout_ms, [self, selector, problem] {
            return self->find_visible(selector, problem);
        });
        co_return co_await std::move(task);
    } catch (const TimeoutError& timeout) {
        // For the selector "#a" and the problem "hidden" the added text is: Waiting for "#a" to be
        // visible (hidden).
        std::string text = std::string(timeout.what()) + " Waiting for \"" +
                           selector.toStdString() + "\" to be visible";
        if (!problem->isEmpty()) {
            text += " (" + problem->toStdString() + ")";
        }
        throw TimeoutError(text + ".");
    }
}

async::Task<void> ElementBase::click(int timeout_ms) {
    auto self = shared_from_this();
    auto task = act(timeout_ms, "click", [self](std::shared_ptr<QString> problem) {
        return self->click_when_ready(false, std::move(problem));
    });
    co_await std::move(task);
}

async::Task<void> ElementBase::click_forced(int timeout_ms) {
    auto self = shared_from_this();
    // Forcing changes only the flag passed on: the time limit still applies, and the time-out
    // names the action "click" as well.
    auto task = act(timeout_ms, "click", [self](std::shared_ptr<QString> problem) {
        return self->click_when_ready(true, std::move(problem));
    });
    co_await std::move(task);
}

async::Task<void> ElementBase::fill(QString value, int timeout_ms) {
    auto self = shared_from_this();
    auto task = act(timeout_ms, "fill", [self, value](std::shared_ptr<QString> problem) {
        return self->fill_when_ready(value, std::move(problem));
    });
    co_await std::move(task);
}

async::Task<void> ElementBase::clear(int timeout_ms) {
    auto self = shared_from_this();
    // Runs the whole of fill(), so a time-out here says "Waiting to fill".
    co_await fill(QString(), timeout_ms);
}

}  // namespace devtools::detail
