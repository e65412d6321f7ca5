#pragma once

#include <QString>
#include "async/task.h"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace devtools {

using Json = nlohmann::ordered_json;

// The default time-out of every wait and action, in milliseconds. A time-out of 0 or less means
// "no limit" (the wait then ends only with its condition, an error or a cancellation).
inline constexpr int kDefaultTimeoutMs = 30000;

// Load states of the page's current document. NetworkIdle is computed by the client: no request
// of the page in flight for 500 ms. A navigation waits for its new document's first such quiet;
// wait_for_load_state on a document that was quiet before waits for 500 ms without a request in
// flight counted from the call, so a request a click has just sent is waited for.
enum class WaitUntil { DomContentLoaded, Load, NetworkIdle };

class ElementHandle;
using ElementPtr = std::shared_ptr<ElementHandle>;
using UrlPredicate = std::function<bool(const QString& url)>;

// An element of the page's current document. Handles die with their document: after a
// navigation every operation fails with devtools::Error.
//
// Every operation is a suspension of the calling task: it honours the task's cancellation
// (async::Cancelled) and fails with devtools::Error; waits fail with devtools::TimeoutError.
class ElementHandle {
  public:
    virtual ~ElementHandle() = default;

    // Reads; no time-out of their own.
    virtual async::Task<QString> inner_text() = 0;
    // textContent: all descendant text, hidden parts included.
    virtual async::Task<std::optional<QString>> text_content() = 0;
    // Null when the attribute is absent.
    virtual async::Task<std::optional<QString>> get_attribute(QString name) = 0;
    // The value of an input, textarea or select; other elements fail.
    virtual async::Task<QString> input_value() = 0;
    // Visibility and enabled state right now, without waiting.
    virtual async::Task<bool> is_visible() = 0;
    virtual async::Task<bool> is_enabled() = 0;

    // First / all matches inside this element (same selector syntax as Page).
    virtual async::Task<ElementPtr> query_selector(QString selector) = 0;
    virtual async::Task<std::vector<ElementPtr>> query_selector_all(QString selector) = 0;

    virtual async::Task<void> focus() = 0;
    // Waits until the element is visible, enabled and editable, then sets its value in one step.
    virtual async::Task<void> fill(QString value, int timeout_ms = kDefaultTimeoutMs) = 0;
    // Empties the field: the same as fill("").
    virtual async::Task<void> clear(int timeout_ms = kDefaultTimeoutMs) = 0;
    // Focuses the element and types key by key, holding each key down for `delay_ms`.
    virtual async::Task<void> type(QString text, int delay_ms = 0) = 0;
    // Focuses the element and presses a chord such as "Enter" or "Control+A".
    virtual async::Task<void> press(QString chord) = 0;
    // Waits until the element is stable, visible, enabled and receives the pointer at its centre,
    // then clicks that centre with the left button.
    virtual async::Task<void> click(int timeout_ms = kDefaultTimeoutMs) = 0;
    // Skips the checks of click(): scrolls the element into view and clicks its centre.
    virtual async::Task<void> click_forced(int timeout_ms = kDefaultTimeoutMs) = 0;

    // Calls a JavaScript function with the element as its first argument and `arg` as its
    // second, e.g. "(el, cls) => el.classList.contains(cls)". The function runs in the client's
    // isolated world: it sees the DOM, not the page's own script globals. Promises are awaited;
    // the result comes back as JSON (undefined as null).
    virtual async::Task<Json> evaluate(QString function,
                                       std::optional<Json> arg = std::nullopt) = 0;
};

// One browser tab. Same rules as ElementHandle for suspensions and errors.
class Page {
  public:
    virtual ~Page() = default;

    // Navigates and waits for `wait_until`. A navigation the browser refuses fails with its
    // error text, e.g. "net::ERR_CONNECTION_REFUSED at http://127.0.0.1:9/". HTTP error
    // statuses are not errors.
    virtual async::Task<void> goto_url(QString url, WaitUntil wait_until = WaitUntil::Load,
                                       int timeout_ms = kDefaultTimeoutMs) = 0;
    virtual async::Task<void> reload(WaitUntil wait_until = WaitUntil::Load,
                                     int timeout_ms = kDefaultTimeoutMs) = 0;
    // Goes one step back in the history. Returns false, without waiting, when there is no
    // previous entry.
    virtual async::Task<bool> go_back(WaitUntil wait_until = WaitUntil::Load,
                                      int timeout_ms = kDefaultTimeoutMs) = 0;
    // Returns at once when the current document has reached `state` (network idle: see
    // WaitUntil).
    virtual async::Task<void> wait_for_load_state(WaitUntil state = WaitUntil::Load,
                                                  int timeout_ms = kDefaultTimeoutMs) = 0;
    // Waits until the page's address satisfies `predicate` (at once when it already does), then
    // for the load state.
    virtual async::Task<void> wait_for_url(UrlPredicate predicate,
                                           WaitUntil wait_until = WaitUntil::Load,
                                           int timeout_ms = kDefaultTimeoutMs) = 0;

    // Selectors: CSS plus `:has-text("text")` (case-insensitive substring of the element's text
    // with white-space runs collapsed; single or double quotes); comma alternatives are merged in
    // document order.
    //
    // Waits until the first match is visible and returns it. The page itself watches for the
    // change (insertions, attributes, text, and every animation frame for what no mutation
    // announces), so the wait ends within a frame of the element showing, even one shown for a
    // moment only.
    virtual async::Task<ElementPtr> wait_for_selector(QString selector,
                                                      int timeout_ms = kDefaultTimeoutMs) = 0;
    // The first match, or null.
    virtual async::Task<ElementPtr> query_selector(QString selector) = 0;
    // All matches in document order.
    virtual async::Task<std::vector<ElementPtr>> query_selector_all(QString selector) = 0;

    virtual async::Task<QString> title() = 0;
    // The doctype and the document element's markup.
    virtual async::Task<QString> content() = 0;
    // The address of the current document as the browser last reported it (no round trip).
    virtual QString url() const = 0;

    // Evaluates a JavaScript expression in the page, or calls it with `arg` when it is a
    // function ("(x) => x * 2", "function (x) {...}", "async () => ..."). Promises are awaited;
    // the result comes back as JSON (undefined as null). A thrown exception fails with its text.
    virtual async::Task<Json> evaluate(QString script, std::optional<Json> arg = std::nullopt) = 0;

    // Presses a key chord on whatever has the focus: "Enter", "Backspace", "Control+A",
    // "Shift+Tab". Modifiers: Alt, Control, Meta, Shift, ControlOrMeta.
    virtual async::Task<void> press(QString chord) = 0;

    // Makes this the browser's active tab. Background tabs get throttled timers and no
    // animation frames, which slows every action on them.
    virtual async::Task<void> bring_to_front() = 0;
};

using PagePtr = std::shared_ptr<Page>;

// The chord that selects all text in a field: "Meta+A" on macOS, "Control+A" elsewhere.
QString select_all_chord();

}  // namespace devtools
