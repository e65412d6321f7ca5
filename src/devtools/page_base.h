#pragma once

#include <QString>
#include "async/task.h"

#include <memory>

#include "devtools/page.h"

namespace devtools::detail {

// Lifetime rule of the client's pages and element handles. Every public operation first holds its
// own object (`auto self = shared_from_this();`), so a caller that drops its last reference while
// the operation waits cannot free the object under it. Inside that hold, the private steps and
// the lambdas and tasks they await before returning use `this`. Whatever may outlive the call
// that made it (a connected slot, a task left running) holds `self` or locks a weak reference,
// never a bare `this`; the one exception is a callback the object owns outright (its own
// timer's slot), which dies with it.

// The time-outs of the page's waits, applied here once: each public wait bounds the untimed
// operation of the subclass with its `timeout_ms` (0 or less: no limit) and fails with
// TimeoutError.
class PageBase : public Page, public std::enable_shared_from_this<PageBase> {
  public:
    async::Task<void> goto_url(QString url, WaitUntil wait_until, int timeout_ms) final;
    async::Task<void> reload(WaitUntil wait_until, int timeout_ms) final;
    async::Task<bool> go_back(WaitUntil wait_until, int timeout_ms) final;
    async::Task<void> wait_for_load_state(WaitUntil state, int timeout_ms) final;
    async::Task<void> wait_for_url(UrlPredicate predicate, WaitUntil wait_until,
                                   int timeout_ms) final;
    // The time-out's message also names the selector and the latest reason it is not there.
    async::Task<ElementPtr> wait_for_selector(QString selector, int timeout_ms) final;

  protected:
    virtual async::Task<void> navigate(QString url, WaitUntil wait_until) = 0;
    virtual async::Task<void> reload_document(WaitUntil wait_until) = 0;
    virtual async::Task<bool> step_back(WaitUntil wait_until) = 0;
    // The wait of wait_for_load_state: network idle there also covers requests sent after the
    // document went quiet (see Page).
    virtual async::Task<void> reach_state(WaitUntil state) = 0;
    virtual async::Task<void> reach_url(UrlPredicate predicate, WaitUntil wait_until) = 0;
    // Keeps in `problem` why the latest attempt found nothing visible.
    virtual async::Task<ElementPtr> find_visible(QString selector,
                                                 std::shared_ptr<QString> problem) = 0;
};

// The same for the actions of an element handle.
class ElementBase : public ElementHandle, public std::enable_shared_from_this<ElementBase> {
  public:
    // The time-out's message also names the latest reason the action could not be done.
    async::Task<void> click(int timeout_ms) final;
    async::Task<void> click_forced(int timeout_ms) final;
    async::Task<void> fill(QString value, int timeout_ms) final;
    async::Task<void> clear(int timeout_ms) final;

  protected:
    // Keep in `problem` why the latest attempt could not act.
    virtual async::Task<void> click_when_ready(bool force, std::shared_ptr<QString> problem) = 0;
    virtual async::Task<void> fill_when_ready(QString value, std::shared_ptr<QString> problem) = 0;
};

}  // namespace devtools::detail
