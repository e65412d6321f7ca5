/*
 * Drives one browser tab through its own session of the debugging protocol: navigation, scripts,
 * selectors, keys and clicks. Events enter through handle_event(), which updates the recorded
 * state (current document, load states, open requests, script contexts) and wakes what waits on
 * changed_; the waiting coroutines loop and test that state again after each wake-up. Selector
 * calls run in an isolated script world that holds a selector engine, and their results become
 * handles that name remote objects by id and release them when destroyed. initialize() has to run
 * before the page is used, since it switches the events on and learns the main frame.
 */
#include "devtools/cdp_page.h"

#include <QRegularExpression>

#include <algorithm>
#include <cctype>
#include <limits>
#include <type_traits>
#include <utility>

#include "async/sleep.h"
#include "async/timeout.h"
#include "devtools/connection.h"
#include "devtools/errors.h"
#include "devtools/message_shape.h"

namespace devtools::detail {

// Script that installs globalThis.__selectorEngine, the object the function strings below call.
// Declared extern because a const array at namespace scope would otherwise have internal linkage.
extern const char kSelectorEngineSource[];

namespace {

// Serves both to create the isolated world and to find its context again in contexts_, so the two
// uses must stay the same text.
constexpr const char* kWorldName = "__devtools_utility_world__";
// How long no request may be open before the network counts as idle.
constexpr int kIdleQuietMs = 500;
// Pauses between attempts of a wait for a selector, and of a click or fill.
constexpr int kPollPauses[] = {20, 50, 100, 100, 500};
// The second try follows at once; then come pauses of 20, 100, 100 and 500 ms, and 500 ms from
// there on.
constexpr int kActionPauses[] = {0, 20, 100, 100, 500};

// `attempt` counts from 1, as the first try has no pause before it. With kPollPauses, attempt 3
// reads index 2 (100 ms), and attempt 9 is capped at index 4 (500 ms).
template <std::size_t N>
int pause_before(const int (&pauses)[N], int attempt) {
    return pauses[std::min<std::size_t>(static_cast<std::size_t>(attempt - 1), N - 1)];
}

// Functions of the selector engine, called with Runtime.callFunctionOn in the isolated world.
constexpr const char* kQueryFirst =
    "function(s) { return globalThis.__selectorEngine.queryFirst(this, s); }";
// The result is one remote array, which query_all() then takes apart.
constexpr const char* kQueryAll =
    "function(s) { return globalThis.__selectorEngine.queryAll(this, s); }";
// Gives either the element or a text saying why there is none yet. make_handle() turns the text
// into null, since it has no object id, and wait_for_selector_impl() keeps it for the time-out
// message. Only the first match counts: a visible second match does not help while the first is
// hidden.
constexpr const char* kFirstIfVisible =
    "function(s) { const E = globalThis.__selectorEngine; const e = E.queryFirst(this, s);"
    " return e ? (E.isVisible(e) ? e : 'the first match is hidden') : 'nothing matches yet'; }";
constexpr const char* kIsVisible =
    "function() { return globalThis.__selectorEngine.isVisible(this); }";
constexpr const char* kIsEnabled =
    "function() { return globalThis.__selectorEngine.isEnabled(this); }";
// A non-empty text is the reason why the element cannot be clicked yet. try_click() asks for
// promises to be awaited here, so the engine may take its time to answer.
constexpr const char* kCheckClickable =
    "function() { return globalThis.__selectorEngine.checkClickable(this); }";
// Gets the point about to be clicked; a non-empty text is a reason not to click there.
constexpr const char* kHitTarget =
    "function(x, y) { return globalThis.__selectorEngine.hitTarget(this, x, y); }";
// Answers with an object of `status` and `message`. "error" ends the fill, "done" means nothing is
// left to do, "insert" asks for the text to be put in by the browser, and any other status leads
// to another try.
constexpr const char* kPrepareFill =
    "function(v) { return globalThis.__selectorEngine.prepareFill(this, v); }";
// innerText belongs to HTML elements; on an SVG element it would read as undefined, so the script
// throws instead.
constexpr const char* kInnerText =
    "function() { if (!(this instanceof HTMLElement)) throw new Error('Node is not an "
    "HTMLElement'); return this.innerText; }";
constexpr const char* kTextContent = "function() { return this.textContent; }";
constexpr const char* kGetAttribute = "function(n) { return this.getAttribute(n); }";
// Other elements have no such value; the thrown error reaches the caller as an Error instead of an
// empty text.
constexpr const char* kInputValue =
    "function() { if (this instanceof HTMLInputElement || this instanceof HTMLTextAreaElement"
    " || this instanceof HTMLSelectElement) return this.value; throw new Error('Node is not an "
    "<input>, <textarea> or <select> element'); }";
constexpr const char* kFocus = "function() { this.focus(); }";
// outerHTML of the root element leaves the doctype out, so that is serialized apart and put in
// front.
constexpr const char* kContent =
    "(() => { let r = ''; if (document.doctype) r = new "
    "XMLSerializer().serializeToString(document.doctype); if (document.documentElement) r += "
    "document.documentElement.outerHTML; return r; })()";

// Runs `make()` under a time-out; 0 or less means none. Callers keep the returned task in a
// variable before awaiting it: g++ 12 destroys a lambda temporary inside a co_await expression
// twice when it captures the coroutine's parameters.
template <typename MakeTask>
auto timed(int timeout_ms, MakeTask make) -> std::invoke_result_t<MakeTask> {
    if (timeout_ms <= 0) {
        return make();
    }
    return async::with_timeout<TimeoutError>(timeout_ms, std::move(make));
}

std::string str(const QString& text) {
    return text.toStdString();
}

// Anything but a text, a JSON null included, becomes a null QString.
QString qstr(const Json& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// Wraps plain values the way Runtime.callFunctionOn takes its arguments: {"p"} becomes
// [{"value":"p"}].
Json call_args(std::initializer_list<Json> values) {
    Json args = Json::array();
    for (const Json& value : values) {
        Json arg = Json::object();
        arg["value"] = value;
        args.push_back(std::move(arg));
    }
    return args;
}

// Recognises, by the message text, the errors which say that the document or its script world went
// away during a call. Callers retry on these and pass other errors on, so a wording not listed
// here shows up as a failed call during a navigation.
bool is_context_lost(const std::string& message) {
    return message.find("Cannot find context with specified id") != std::string::npos ||
           message.find("Execution context was destroyed") != std::string::npos ||
           message.find("Inspected target navigated or closed") != std::string::npos ||
           message.find("Cannot find default execution context") != std::string::npos ||
           message.find("No frame for given id found") != std::string::npos;
}

// Prefers the description of the thrown object, then the thrown value itself, then the general
// text of the details.
std::string exception_text(const Json& details) {
    if (const Json* exception = member(details, "exception")) {
        if (auto description = string_member(*exception, "description")) {
            std::string text = std::move(*description);
            // The description of a script error includes its stack. "Error: no" followed by a line
            // "    at f" is cut to "Error: no", while a message of several lines stays whole.
            if (auto stack = text.find("\n    at "); stack != std::string::npos) {
                text.erase(stack);
            }
            return text;
        }
        // A thrown text is taken as it stands, without the quotes dump() would add.
        if (const Json* value = member(*exception, "value")) {
            return value->is_string() ? value->get<std::string>() : value->dump();
        }
    }
    return text_or(details, "text", "Script failed");
}

// A script that threw still comes back as a successful protocol reply, so a script reply has to
// pass through this check before its result is read.
void throw_if_exception(const Json& reply) {
    if (auto details = reply.find("exceptionDetails"); details != reply.end()) {
        throw Error(exception_text(*details));
    }
}

// "(x) => ...", "async x => ...", "function (...) {...}": called with the argument.
bool looks_like_function(const QString& script) {
    // Parentheses in the parameter list may nest one level deep: "(a = f()) => a" counts as a
    // function, "(a = f(g())) => a" does not and would be evaluated without being called. Being
    // static, the pattern is compiled once.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*(async\s+)?(function\b|\((?:[^()]|\([^()]*\))*\)\s*=>|[A-Za-z_$][\w$]*\s*=>))"));
    return pattern.match(script).hasMatch();
}

// Compares the path alone, without query and fragment: "/favicon.ico?v=2" matches,
// "/img/favicon.ico" does not.
bool is_favicon(const std::string& url) {
    const auto scheme = url.find("://");
    if (scheme == std::string::npos) {
        return false;
    }
    const auto path_start = url.find('/', scheme + 3);
    if (path_start == std::string::npos) {
        return false;
    }
    // Without a query or fragment this is npos; the count passed below is then larger than the
    // rest of the text, and compare() stops at its end.
    const auto path_end = url.find_first_of("?#", path_start);
    return url.compare(path_start, path_end - path_start, "/favicon.ico") == 0;
}

// Deleter of idle_timer_. The timeout handler captures the page by raw pointer, so it has to be
// disconnected here: the timer itself lives on until the event loop deletes it, after the page is
// gone.
void delete_timer(QTimer* timer) {
    // The timer may be the sender whose signal led here.
    timer->stop();
    timer->disconnect();
    timer->deleteLater();
}

}  // namespace

// ---- CdpPage ----------------------------------------------------------------------------------

CdpPage::CdpPage(std::shared_ptr<Connection> connection, std::string target_id,
                 std::string session_id)
    : connection_(std::move(connection)),
      target_id_(std::move(target_id)),
      session_id_(std::move(session_id)),
      idle_timer_(new QTimer(), &delete_timer) {
    idle_timer_->setSingleShot(true);
    // Qt's default coarse timers may be off by about 5 percent, which would be 25 ms here.
    idle_timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(idle_timer_.get(), &QTimer::timeout, [this] {
        // notify() may resume a waiter that drops the last reference to the page, so the handler
        // holds one of its own while it runs.
        auto keep_alive = weak_from_this().lock();
        if (!keep_alive || closed_ || !inflight_.empty()) {
            return;
        }
        network_idle_ = true;
        changed_.notify();
    });
}

// The page shares ownership of the connection, so the connection object still exists here even
// when the Browser has been destroyed.
CdpPage::~CdpPage() {
    connection_->remove_session_handler(session_id_);
}

// On a closed page nothing is sent. The caller gets a wait that has already failed with the close
// reason, so it handles this like any other failed request: when it awaits the answer.
async::Pending<Json> CdpPage::send(std::string_view method, const Json& params) {
    if (closed_) {
        async::Pending<Json> failed;
        failed.reject_with(Error(close_reason_));
        return failed;
    }
    return connection_->send(method, params, session_id_);
}

// Lets the browser free a remote object. The answer is not waited for, as the destructor of a
// handle calls this and cannot suspend.
void CdpPage::release(const std::string& object_id) {
    if (!closed_) {
        Json params = Json::object();
        params["objectId"] = object_id;
        connection_->post("Runtime.releaseObject", params, session_id_);
    }
}

void CdpPage::check_open() const {
    if (closed_) {
        throw Error(close_reason_);
    }
}

// Switches on the events the page depends on and reads the state it starts from. All requests are
// sent before the first answer is awaited, and events may be handled between the awaits, so the
// state can move on while this runs.
QCoro::Task<void> CdpPage::initialize() {
    // A member coroutine holds only the raw `this`. This copy keeps the page alive across the
    // suspensions; the same line in the coroutines below serves the same purpose.
    auto keep_alive = shared_from_this();
    // Pipelined: one round trip for the whole set-up.
    auto page_enabled = send("Page.enable");
    auto frame_tree = send("Page.getFrameTree");
    Json lifecycle_params = Json::object();
    lifecycle_params["enabled"] = true;
    auto lifecycle = send("Page.setLifecycleEventsEnabled", lifecycle_params);
    auto runtime = send("Runtime.enable");
    auto network = send("Network.enable");
    Json engine_params = Json::object();
    engine_params["source"] = static_cast<const char*>(kSelectorEngineSource);
    engine_params["worldName"] = kWorldName;
    // Without this the script would run only in documents created later, and the one already open
    // would lack the engine.
    engine_params["runImmediately"] = true;
    auto engine = send("Page.addScriptToEvaluateOnNewDocument", engine_params);
    Json ready_params = Json::object();
    ready_params["expression"] = "document.readyState";
    ready_params["returnByValue"] = true;
    auto ready = send("Runtime.evaluate", ready_params);
    // An off-screen or background window leaves the page hidden: the browser then drops typed
    // keys and clicks. Behaving as focused keeps the page visible and its input flowing.
    Json focus_params = Json::object();
    focus_params["enabled"] = true;
    auto focus = send("Emulation.setFocusEmulationEnabled", focus_params);
    // Lets a target go on that was halted at its start to wait for a debugger; it has no effect on
    // a running one.
    auto run = send("Runtime.runIfWaitingForDebugger");

    co_await page_enabled;
    apply_frame_tree(co_await frame_tree);
    // Remembers which document the frame tree described. If an event commits another one during
    // the awaits below, the readyState answer may belong to the old document and is ignored.
    const std::string loader = loader_id_;
    co_await lifecycle;
    co_await runtime;
    co_await network;
    co_await engine;
    co_await focus;
    const Json state = value_of(co_await ready);
    // A document that finished loading before we attached reports no lifecycle events.
    if (loader_id_ == loader && state.is_string()) {
        const std::string ready_state = state.get<std::string>();
        // "interactive" sets the first flag only, "complete" sets both. "loading" sets neither:
        // the lifecycle events still to come will do it.
        if (ready_state == "interactive" || ready_state == "complete") {
            dom_content_loaded_ = true;
        }
        if (ready_state == "complete") {
            loaded_ = true;
        }
    }
    co_await run;
    changed_.notify();
}

// Takes the main frame, its document and the parents of the nested frames from the reply. The
// reads that can throw come before the first assignment to a member, so a reply of the wrong shape
// leaves the page as it was.
void CdpPage::apply_frame_tree(const Json& reply) {
    const char* method = "Page.getFrameTree";
    const Json& tree = reply_object(reply, "frameTree", method);
    const Json& frame = reply_object(tree, "frame", method);
    const std::string main_frame = reply_string(frame, "id", method);
    const std::string loader = reply_string(frame, "loaderId", method);
    // The child frames are read whole before anything changes.
    std::map<std::string, std::string> parents;
    // Walks the tree with a stack of its own instead of recursion. For main frame "F" with child
    // "A", which has child "B", `parents` ends as A to F and B to A. The pointers refer into
    // `reply`, which stays in place throughout.
    std::vector<std::pair<const Json*, std::string>> pending{{&tree, main_frame}};
    while (!pending.empty()) {
        // Copied, not referenced: the entry is popped next, and the loop below adds to the same
        // vector.
        const auto [node, id] = pending.back();
        pending.pop_back();
        const Json* children = member(*node, "childFrames");
        if (!children || !children->is_array()) {
            continue;
        }
        for (const Json& child : *children) {
            const std::string child_id =
                reply_string(reply_object(child, "frame", method), "id", method);
            parents[child_id] = id;
            pending.emplace_back(&child, child_id);
        }
    }
    main_frame_id_ = main_frame;
    loader_id_ = loader;
    // The protocol reports the fragment, with its "#", apart from the address.
    url_ = QString::fromStdString(text_or(frame, "url") + text_or(frame, "urlFragment"));
    // Filled when the browser shows its error page in place of an address it could not load. The
    // navigation functions test it to tell a failed load from a real one.
    unreachable_url_ = QString::fromStdString(text_or(frame, "unreachableUrl"));
    committed_ = true;
    for (auto& [child, parent] : parents) {
        frame_parents_[child] = std::move(parent);
    }
    // Lifecycle events can arrive before this reply. Those stored for the current loader are
    // applied now, and the rest are dropped with the map.
    if (auto early = early_lifecycle_.find(loader_id_); early != early_lifecycle_.end()) {
        for (const auto& name : early->second) {
            apply_lifecycle(name);
        }
    }
    early_lifecycle_.clear();
    restart_idle_timer();
}

// Makes a new document the current one and resets what belonged to the previous one. The order
// counts: the load flags are reset before the early lifecycle events are replayed, or the reset
// would wipe out what the replay has just set.
void CdpPage::commit_main_document(const Json& frame, bool restored_from_cache) {
    main_frame_id_ = text_or(frame, "id");
    loader_id_ = text_or(frame, "loaderId");
    url_ = QString::fromStdString(text_or(frame, "url") + text_or(frame, "urlFragment"));
    unreachable_url_ = QString::fromStdString(text_or(frame, "unreachableUrl"));
    committed_ = true;
    // A new document starts with no load state reached; a page restored from the back-forward
    // cache has loaded already.
    dom_content_loaded_ = restored_from_cache;
    loaded_ = restored_from_cache;
    // Has to fall before the timer is restarted, because restart_idle_timer() does nothing while
    // it is set.
    network_idle_ = false;
    idle_timer_->stop();
    // Requests the main frame made for its previous document must not hold back the new one's idle
    // state. Those already made under the new loader stay, the document's own request among them.
    drop_requests(main_frame_id_, loader_id_);
    if (auto early = early_lifecycle_.find(loader_id_); early != early_lifecycle_.end()) {
        for (const auto& name : early->second) {
            apply_lifecycle(name);
        }
    }
    early_lifecycle_.clear();
    // goto_impl() searches this list instead of comparing with loader_id_: a page that moves on at
    // once may have committed a further document before the waiter runs. The list is limited to
    // the last 32.
    committed_loaders_.push_back(loader_id_);
    if (committed_loaders_.size() > 32) {
        committed_loaders_.pop_front();
    }
    // These counters only grow. A waiter notes the value before it sends its request and looks for
    // a larger one, so a commit that happens before the reply is not missed.
    ++navigations_;
    ++documents_;
    last_was_same_document_ = false;
    restart_idle_timer();
}

// "load" sets both flags, so a missed DOMContentLoaded does not leave a waiter hanging. Other
// names change nothing; the idle state comes from the timer instead.
void CdpPage::apply_lifecycle(const std::string& name) {
    if (name == "DOMContentLoaded") {
        dom_content_loaded_ = true;
    } else if (name == "load") {
        dom_content_loaded_ = true;
        loaded_ = true;
    }
}

// Records a request as open, which holds back the idle state until it ends or is dropped. The
// three required texts are read before the filters, so an event lacking one of them is rejected
// even when it would have been ignored.
void CdpPage::request_started(const Json& params) {
    const char* event = "Network.requestWillBeSent";
    const std::string id = need_string(params, "requestId", event);
    const std::string loader = need_string(params, "loaderId", event);
    const std::string url = need_string(need_object(params, "request", event), "url", event);
    const std::string frame = text_or(params, "frameId");
    if (frame.empty()) {
        return;  // workers
    }
    const std::string type = text_or(params, "type");
    // Such connections stay open as long as the page likes and would keep the network from
    // becoming idle.
    if (type == "EventSource" || type == "WebSocket") {
        return;
    }
    if (url.rfind("data:", 0) == 0 || is_favicon(url)) {
        return;
    }
    // A redirect reuses the request id: the finished hop and the new one cancel out.
    inflight_[id] = Request{frame, loader};
    // The quiet period is broken; it starts over in full once no request is open.
    idle_timer_->stop();
}

// erase() returns 0 for ids that request_started() left out, so the end of an ignored request does
// not start the quiet period over.
void CdpPage::request_finished(const std::string& request_id) {
    if (inflight_.erase(request_id) > 0 && inflight_.empty()) {
        restart_idle_timer();
    }
}

// Forgets the open requests of one frame, except those of `keep_loader`; an empty `keep_loader`
// keeps none, as for a detached frame. With requests of frame F under loaders L1 and L2, a call
// with F and L2 drops the first only.
void CdpPage::drop_requests(const std::string& frame_id, const std::string& keep_loader) {
    for (auto it = inflight_.begin(); it != inflight_.end();) {
        if (it->second.frame_id == frame_id &&
            (keep_loader.empty() || it->second.loader_id != keep_loader)) {
            it = inflight_.erase(it);
        } else {
            ++it;
        }
    }
    // Runs also when nothing was open before the call, in which case a quiet period under way
    // starts from the beginning.
    if (inflight_.empty()) {
        restart_idle_timer();
    }
}

// Starts the 500 ms wait, or starts it over. Once network_idle_ is set it holds until the next
// main document, so requests a page makes later do not take the state back.
void CdpPage::restart_idle_timer() {
    if (!closed_ && committed_ && !network_idle_ && inflight_.empty()) {
        idle_timer_->start(kIdleQuietMs);
    }
}

// The first reason is kept. Waiters are not woken here: handle_event() does that afterwards, and
// their check_open() then throws the reason.
void CdpPage::mark_closed(const std::string& reason) {
    if (!closed_) {
        closed_ = true;
        close_reason_ = reason;
        idle_timer_->stop();
    }
}

// Turns one protocol event into page state. The wake-up comes last, after the state is complete,
// and `changed` is false for events that only keep the books, so that waiters are not resumed for
// nothing.
void CdpPage::handle_event(const std::string& method, const Json& params) {
    if (closed_) {
        return;
    }
    // Waiters resumed below may drop the last reference to this page.
    auto keep_alive = shared_from_this();
    // Every branch reads and checks what it needs before it changes anything: an event of the
    // wrong shape (MalformedMessage) leaves the page as it was and is dropped by the connection.
    bool changed = true;
    if (method == "Page.lifecycleEvent") {
        const std::string frame = need_string(params, "frameId", method);
        const std::string loader = need_string(params, "loaderId", method);
        const std::string name = need_string(params, "name", method);
        // While the main frame is still unknown, events of any frame are let through; they are
        // stored by loader, and only those of the document that commits are used.
        if (!main_frame_id_.empty() && frame != main_frame_id_) {
            return;
        }
        if (committed_ && loader == loader_id_) {
            apply_lifecycle(name);
        } else {
            // Events of a document whose commit we have not seen yet.
            early_lifecycle_[loader].push_back(name);
            // Loaders that do not become the main document would pile up, so at most 8 are kept.
            if (early_lifecycle_.size() > 8) {
                early_lifecycle_.erase(early_lifecycle_.begin());
            }
            changed = false;
        }
    } else if (method == "Page.frameNavigated") {
        const Json& frame = need_object(params, "frame", method);
        const std::string id = need_string(frame, "id", method);
        const std::string loader = need_string(frame, "loaderId", method);
        // The result is not needed: the call rejects an event without an address before anything
        // has changed.
        need_string(frame, "url", method);
        // A parent id marks a child frame. Its navigation affects the frame tree and the open
        // requests, but neither the address nor the load states of the page.
        if (auto parent = string_member(frame, "parentId")) {
            frame_parents_[id] = *parent;
            drop_requests(id, loader);
            changed = false;
        } else if (member(frame, "parentId")) {
            throw MalformedMessage(method + ": a parent id that is not a text");
        } else {
            commit_main_document(frame, text_or(params, "type") == "BackForwardCacheRestore");
        }
    } else if (method == "Page.navigatedWithinDocument") {
        const std::string frame = need_string(params, "frameId", method);
        const std::string url = need_string(params, "url", method);
        if (frame != main_frame_id_) {
            return;
        }
        url_ = QString::fromStdString(url);
        // Counts as a navigation but not as a document: go_back() is content with it, while
        // reload() waits for documents_ to grow.
        ++navigations_;
        ++same_document_;
        last_was_same_document_ = true;
    } else if (method == "Page.frameAttached") {
        const std::string frame = need_string(params, "frameId", method);
        frame_parents_[frame] = need_string(params, "parentFrameId", method);
        changed = false;
    } else if (method == "Page.frameDetached") {
        const std::string id = need_string(params, "frameId", method);
        frame_parents_.erase(id);
        drop_requests(id, {});
        changed = false;
    } else if (method == "Network.requestWillBeSent") {
        request_started(params);
        changed = false;
    } else if (method == "Network.loadingFinished") {
        request_finished(need_string(params, "requestId", method));
        changed = false;
    } else if (method == "Network.loadingFailed") {
        const std::string id = need_string(params, "requestId", method);
        const std::string type = need_string(params, "type", method);
        changed = false;
        // Only a failed document can end a navigation. The request id of a document is also its
        // loader id, which is how goto_impl() finds the failure under the loader it asked for.
        if (type == "Document") {
            const std::string text = text_or(params, "errorText", "net::ERR_FAILED");
            failed_loaders_[id] = text;
            if (failed_loaders_.size() > 32) {
                failed_loaders_.erase(failed_loaders_.begin());
            }
            // Has to be looked up before request_finished() removes the entry. A document request
            // that is not in the list is counted as the main frame's.
            auto request = inflight_.find(id);
            const bool main_frame =
                request == inflight_.end() || request->second.frame_id == main_frame_id_;
            // A cancelled load does not make reload() or go_back() fail, as it often only gives
            // way to another navigation. It is still in failed_loaders_, where goto_impl() looks
            // for its own loader.
            if (main_frame && !flag_or(params, "canceled", false)) {
                ++document_failures_;
                last_failure_text_ = text;
            }
            changed = true;
        }
        request_finished(id);
    } else if (method == "Runtime.executionContextCreated") {
        const Json& context = need_object(params, "context", method);
        const std::int64_t id = need_integer(context, "id", method);
        Context entry;
        entry.name = text_or(context, "name");
        // A context without this data keeps an empty frame id, so utility_context() does not take
        // it for one of the main frame.
        if (const Json* aux = member(context, "auxData")) {
            entry.frame_id = text_or(*aux, "frameId");
        }
        contexts_[static_cast<int>(id)] = std::move(entry);
        changed = false;
    } else if (method == "Runtime.executionContextDestroyed") {
        contexts_.erase(static_cast<int>(need_integer(params, "executionContextId", method)));
        changed = false;
    } else if (method == "Runtime.executionContextsCleared") {
        contexts_.clear();
        changed = false;
    } else if (method == "Page.javascriptDialogOpening") {
        // Nobody answers dialogs: dismiss them so the page does not hang; let pages unload. A
        // dialog of unknown type is dismissed too.
        Json answer = Json::object();
        // For beforeunload, accepting means leaving the page. For the other types the refusal
        // makes confirm() return false and prompt() return null.
        answer["accept"] = text_or(params, "type") == "beforeunload";
        connection_->post("Page.handleJavaScriptDialog", answer, session_id_);
        changed = false;
    } else if (method == "Target.detachedFromTarget" || method == kConnectionClosedEvent ||
               method == "Inspector.detached") {
        // This event still counts as a change, so waiters wake up and fail at once instead of
        // running into their time-outs.
        mark_closed(kClosedMessage);
    } else if (method == "Inspector.targetCrashed") {
        mark_closed("Target crashed");
    } else {
        changed = false;
    }
    if (changed) {
        changed_.notify();
    }
}

bool CdpPage::reached(WaitUntil state) const {
    switch (state) {
        case WaitUntil::DomContentLoaded:
            return dom_content_loaded_;
        case WaitUntil::Load:
            return loaded_;
        case WaitUntil::NetworkIdle:
            return network_idle_;
    }
    return false;
}

// Tests before the first wait, so a state reached earlier returns at once. Nothing suspends
// between the test and next(), so no change can slip in between; the other loops over changed_
// follow the same pattern.
QCoro::Task<void> CdpPage::wait_state(WaitUntil state) {
    for (;;) {
        check_open();
        if (reached(state)) {
            co_return;
        }
        co_await changed_.next();
    }
}

// ---- Navigation -------------------------------------------------------------------------------

QCoro::Task<void> CdpPage::goto_url(QString url, WaitUntil wait_until, int timeout_ms) {
    // The lambda takes a reference of its own, so the page lives as long as the inner coroutine
    // may need it, even if the caller lets go of it meanwhile.
    auto self = shared_from_this();
    auto task =
        timed(timeout_ms, [self, url, wait_until] { return self->goto_impl(url, wait_until); });
    co_await std::move(task);
}

// Navigates in three steps: send the request, wait until the loader named in the reply has
// committed, then wait for the load state. The first two keep the load flags of the old document
// from being taken for those of the new one.
QCoro::Task<void> CdpPage::goto_impl(QString url, WaitUntil wait_until) {
    check_open();
    // Noted before sending, because the event may arrive ahead of the reply.
    const std::uint64_t same_document_before = same_document_;
    Json params = Json::object();
    params["url"] = str(url);
    if (!main_frame_id_.empty()) {
        params["frameId"] = main_frame_id_;
    }
    const Json reply = co_await send("Page.navigate", params);
    // A navigation that failed comes back as an ordinary reply with this text in it, so send()
    // does not throw for it.
    if (auto error = reply.find("errorText");
        error != reply.end() && error->is_string() && !error->get<std::string>().empty()) {
        throw Error(error->get<std::string>() + " at " + str(url));
    }
    const std::string loader = text_or(reply, "loaderId");
    if (loader.empty()) {
        // Same-document navigation: no new document, its load states stand.
        while (same_document_ == same_document_before) {
            check_open();
            co_await changed_.next();
        }
        co_return;
    }
    for (;;) {
        check_open();
        if (std::find(committed_loaders_.begin(), committed_loaders_.end(), loader) !=
            committed_loaders_.end()) {
            break;
        }
        // A document that fails without committing does not enter the list above; without this
        // test the loop would go on until the time-out.
        if (auto failed = failed_loaders_.find(loader); failed != failed_loaders_.end()) {
            throw Error(failed->second + " at " + str(url));
        }
        co_await changed_.next();
    }
    // The browser's error page commits under the loader that was asked for. Comparing with
    // loader_id_ makes sure that unreachable_url_ belongs to this navigation and not to one that
    // followed it.
    if (!unreachable_url_.isEmpty() && loader == loader_id_) {
        auto failed = failed_loaders_.find(loader);
        throw Error((failed != failed_loaders_.end() ? failed->second : "net::ERR_FAILED") +
                    " at " + str(url));
    }
    co_await wait_state(wait_until);
}

QCoro::Task<void> CdpPage::reload(WaitUntil wait_until, int timeout_ms) {
    auto self = shared_from_this();
    auto task = timed(timeout_ms, [self, wait_until] { return self->reload_impl(wait_until); });
    co_await std::move(task);
}

// The reply to Page.reload names no loader, so the new document is recognised by documents_
// growing past the value noted before the request.
QCoro::Task<void> CdpPage::reload_impl(WaitUntil wait_until) {
    check_open();
    const std::uint64_t documents_before = documents_;
    const std::uint64_t failures_before = document_failures_;
    co_await send("Page.reload");
    for (;;) {
        check_open();
        // Tested before the document count, since a failed load may commit an error page as well,
        // and the recorded network error says more than the fixed text below.
        if (document_failures_ > failures_before) {
            throw Error(last_failure_text_ + " at " + str(url_));
        }
        if (documents_ > documents_before) {
            break;
        }
        co_await changed_.next();
    }
    if (!unreachable_url_.isEmpty()) {
        throw Error(std::string("net::ERR_FAILED at ") + str(unreachable_url_));
    }
    co_await wait_state(wait_until);
}

QCoro::Task<bool> CdpPage::go_back(WaitUntil wait_until, int timeout_ms) {
    auto self = shared_from_this();
    auto task = timed(timeout_ms, [self, wait_until] { return self->go_back_impl(wait_until); });
    co_return co_await std::move(task);
}

// Steps to the entry before the current one. False means that the history has no such entry and
// that nothing was sent to change the page.
QCoro::Task<bool> CdpPage::go_back_impl(WaitUntil wait_until) {
    check_open();
    const char* method = "Page.getNavigationHistory";
    const Json history = co_await send(method);
    const std::int64_t current = reply_integer(history, "currentIndex", method);
    const Json& entries = reply_array(history, "entries", method);
    // Only index current - 1 is read, so the size itself is still allowed: with 3 entries, 3 reads
    // the last one, while 4 would read past the end. Index 0 is the oldest entry and has nothing
    // before it.
    if (current <= 0 || current > static_cast<std::int64_t>(entries.size())) {
        co_return false;
    }
    const Json& entry = entries[static_cast<std::size_t>(current - 1)];
    const std::int64_t entry_id = reply_integer(entry, "id", method);
    // Both counters are noted right before the request that moves the page, so commits during the
    // history query are not taken for its result.
    const std::uint64_t navigations_before = navigations_;
    const std::uint64_t failures_before = document_failures_;
    Json params = Json::object();
    params["entryId"] = entry_id;
    co_await send("Page.navigateToHistoryEntry", params);
    co_await wait_history_commit(navigations_before, failures_before, wait_until);
    co_return true;
}

// Waits for the effect of a history step. navigations_ grows for new documents and for moves
// within the document, and a step in the history can be either.
QCoro::Task<void> CdpPage::wait_history_commit(std::uint64_t before_navigations,
                                               std::uint64_t before_failures,
                                               WaitUntil wait_until) {
    for (;;) {
        check_open();
        if (document_failures_ > before_failures) {
            throw Error(last_failure_text_ + " at " + str(url_));
        }
        if (navigations_ > before_navigations) {
            break;
        }
        co_await changed_.next();
    }
    // A move within the document keeps its load states, so there is no new load to wait for.
    if (last_was_same_document_) {
        co_return;
    }
    if (!unreachable_url_.isEmpty()) {
        throw Error(std::string("net::ERR_FAILED at ") + str(unreachable_url_));
    }
    co_await wait_state(wait_until);
}

QCoro::Task<void> CdpPage::wait_for_load_state(WaitUntil state, int timeout_ms) {
    auto self = shared_from_this();
    auto task = timed(timeout_ms, [self, state] { return self->wait_state(state); });
    co_await std::move(task);
}

QCoro::Task<void> CdpPage::wait_for_url(UrlPredicate predicate, WaitUntil wait_until,
                                        int timeout_ms) {
    auto self = shared_from_this();
    auto task = timed(timeout_ms, [self, predicate, wait_until] {
        return self->wait_for_url_impl(predicate, wait_until);
    });
    co_await std::move(task);
}

// The current address is tested first, so one that fits already needs no navigation. The load
// state waited for afterwards is that of whatever document is current by then.
QCoro::Task<void> CdpPage::wait_for_url_impl(UrlPredicate predicate, WaitUntil wait_until) {
    for (;;) {
        check_open();
        if (predicate(url_)) {
            break;
        }
        co_await changed_.next();
    }
    co_await wait_state(wait_until);
}

// ---- Selectors --------------------------------------------------------------------------------

QCoro::Task<int> CdpPage::utility_context() {
    // Destroyed and cleared contexts have been removed by their events, so a match on main frame
    // and world name is enough to find the world of the present document.
    for (const auto& [id, context] : contexts_) {
        if (context.frame_id == main_frame_id_ && context.name == kWorldName) {
            co_return id;
        }
    }
    // The world of this document is not known (yet): make one and install the engine.
    Json params = Json::object();
    params["frameId"] = main_frame_id_;
    params["worldName"] = kWorldName;
    // The protocol itself spells the parameter this way; with the spelling corrected the browser
    // would not recognise it.
    params["grantUniveralAccess"] = true;
    const Json created = co_await send("Page.createIsolatedWorld", params);
    const int id =
        static_cast<int>(reply_integer(created, "executionContextId", "Page.createIsolatedWorld"));
    Json install = Json::object();
    install["expression"] = static_cast<const char*>(kSelectorEngineSource);
    install["contextId"] = id;
    // An engine that fails to install is reported here, not as a confusing error of the first
    // selector call.
    throw_if_exception(co_await send("Runtime.evaluate", install));
    // Entered by hand so that the next call finds the world even if its creation event has not
    // been handled yet; that event writes under the same id.
    contexts_[id] = Context{main_frame_id_, kWorldName};
    co_return id;
}

// Calls a function string in the isolated world of the main document. If the document goes away
// during the call, up to two more attempts are made with a fresh context; other errors, and those
// of utility_context(), go straight to the caller. Since a call may be repeated, the functions
// passed in should not change the page.
QCoro::Task<Json> CdpPage::call_engine(const char* function, Json arguments, bool by_value) {
    for (int attempt = 0;; ++attempt) {
        check_open();
        const int context = co_await utility_context();
        Json params = Json::object();
        params["functionDeclaration"] = function;
        params["executionContextId"] = context;
        params["arguments"] = arguments;
        params["returnByValue"] = by_value;
        bool lost = false;
        Json reply;
        try {
            reply = co_await send("Runtime.callFunctionOn", params);
        } catch (const Error& error) {
            // The document went away under us (navigation): try its successor.
            if (attempt >= 2 || !is_context_lost(error.what())) {
                throw;
            }
            lost = true;
        }
        if (!lost) {
            co_return reply;
        }
        // Without this utility_context() could hand out the same dead context again, as its
        // destroy event may not have arrived yet.
        contexts_.erase(context);
    }
}

// Null stands for "no element": a script null has the subtype "null", and a text has no object id.
// Otherwise the new handle owns the remote object and releases it on destruction, so one reply
// must not be turned into two handles.
ElementPtr CdpPage::make_handle(const Json& reply) {
    throw_if_exception(reply);
    const Json& result = reply_object(reply, "result", "Runtime.callFunctionOn");
    auto object_id = string_member(result, "objectId");
    if (text_or(result, "subtype") == "null" || !object_id) {
        return nullptr;
    }
    return std::make_shared<CdpElementHandle>(shared_from_this(), std::move(*object_id));
}

// An empty root searches the whole document through call_engine(), with its retries. With a root
// the function runs on that element, and there is no retry: when its document is gone, so is the
// element.
QCoro::Task<ElementPtr> CdpPage::query_first(std::string root, QString selector) {
    auto self = shared_from_this();
    Json arguments = call_args({str(selector)});
    if (root.empty()) {
        co_return make_handle(co_await call_engine(kQueryFirst, std::move(arguments), false));
    }
    Json params = Json::object();
    params["functionDeclaration"] = kQueryFirst;
    params["objectId"] = root;
    params["arguments"] = std::move(arguments);
    co_return make_handle(co_await send("Runtime.callFunctionOn", params));
}

// One reply can carry only one remote object, so the matches come back as a remote array. Its
// properties are listed to obtain an object id for each element, and the array is then released.
QCoro::Task<std::vector<ElementPtr>> CdpPage::query_all(std::string root, QString selector) {
    auto self = shared_from_this();
    Json reply;
    Json arguments = call_args({str(selector)});
    if (root.empty()) {
        reply = co_await call_engine(kQueryAll, std::move(arguments), false);
    } else {
        Json params = Json::object();
        params["functionDeclaration"] = kQueryAll;
        params["objectId"] = root;
        params["arguments"] = std::move(arguments);
        reply = co_await send("Runtime.callFunctionOn", params);
    }
    throw_if_exception(reply);
    const std::string array_id =
        reply_string(reply_object(reply, "result", "Runtime.callFunctionOn"), "objectId",
                     "Runtime.callFunctionOn");
    Json params = Json::object();
    params["objectId"] = array_id;
    // Keeps out what the array inherits from its prototype.
    params["ownProperties"] = true;
    const Json properties = co_await send("Runtime.getProperties", params);
    // The elements have object ids of their own by now, so they outlast the array.
    release(array_id);
    std::vector<std::pair<long, std::string>> indexed;
    for (const Json& property : reply_array(properties, "result", "Runtime.getProperties")) {
        const std::string name = text_or(property, "name");
        // Array indices only; a longer run of digits is no index of ours.
        if (name.empty() || name.size() > 9 ||
            !std::all_of(name.begin(), name.end(),
                         [](unsigned char c) { return std::isdigit(c); })) {
            continue;
        }
        if (const Json* value = member(property, "value")) {
            if (auto id = string_member(*value, "objectId")) {
                // At most 9 digits get this far, and 999999999 fits even a 32-bit long, so
                // std::stol() cannot overflow.
                indexed.emplace_back(std::stol(name), std::move(*id));
            }
        }
    }
    // Restores the order of the matches without relying on the order of the listing. The indices
    // are compared as numbers, which puts 2 before 10.
    std::sort(indexed.begin(), indexed.end());
    std::vector<ElementPtr> handles;
    handles.reserve(indexed.size());
    for (auto& [index, id] : indexed) {
        handles.push_back(std::make_shared<CdpElementHandle>(self, std::move(id)));
    }
    co_return handles;
}

QCoro::Task<ElementPtr> CdpPage::query_selector(QString selector) {
    co_return co_await query_first(std::string(), selector);
}

QCoro::Task<std::vector<ElementPtr>> CdpPage::query_selector_all(QString selector) {
    co_return co_await query_all(std::string(), selector);
}

// Shares last_problem with the inner coroutine, which notes there why its latest try failed. On a
// time-out the note ends up in the message, as in: Waiting for "p" to be visible (nothing matches
// yet).
QCoro::Task<ElementPtr> CdpPage::wait_for_selector(QString selector, int timeout_ms) {
    auto self = shared_from_this();
    auto last_problem = std::make_shared<QString>();
    try {
        auto task = timed(timeout_ms, [self, selector, last_problem] {
            return self->wait_for_selector_impl(selector, last_problem);
        });
        co_return co_await std::move(task);
    } catch (const TimeoutError& timeout) {
        std::string text =
            std::string(timeout.what()) + " Waiting for \"" + str(selector) + "\" to be visible";
        if (!last_problem->isEmpty()) {
            text += " (" + str(*last_problem) + ")";
        }
        throw TimeoutError(text + ".");
    }
}

// Asks again with growing pauses until the first match is visible. It has no limit of its own, so
// with a time limit of 0 it waits for as long as the page stays open.
QCoro::Task<ElementPtr> CdpPage::wait_for_selector_impl(QString selector,
                                                        std::shared_ptr<QString> last_problem) {
    const Json arguments = call_args({str(selector)});
    for (int attempt = 0;; ++attempt) {
        if (attempt > 0) {
            co_await async::sleep_ms(pause_before(kPollPauses, attempt));
        }
        bool navigating = false;
        Json reply;
        try {
            reply = co_await call_engine(kFirstIfVisible, arguments, false);
        } catch (const Error& error) {
            // call_engine() gives up after three tries lost to navigation. Here that is just one
            // more round without a result, so a page that redirects several times does not end the
            // wait.
            if (!is_context_lost(error.what())) {
                throw;
            }
            navigating = true;
        }
        if (navigating) {
            *last_problem = QStringLiteral("the page was navigating");
            continue;
        }
        if (ElementPtr handle = make_handle(reply)) {
            co_return handle;
        }
        // No element, so the result is the text kFirstIfVisible returned as the reason.
        const Json* result = member(reply, "result");
        *last_problem = result ? QString::fromStdString(text_or(*result, "value")) : QString();
    }
}

// ---- Reads and scripts ------------------------------------------------------------------------

Json CdpPage::value_of(const Json& reply) {
    // Turns a script reply into plain JSON; an exception thrown by the script becomes an Error.
    throw_if_exception(reply);
    const Json* result = member(reply, "result");
    if (!result) {
        return Json();
    }
    if (const Json* value = member(*result, "value")) {
        return *value;
    }
    // Numbers that JSON cannot express come as a text in a member of their own and are turned back
    // into doubles here.
    if (auto special = string_member(*result, "unserializableValue")) {
        const std::string text = std::move(*special);
        if (text == "NaN") {
            return std::numeric_limits<double>::quiet_NaN();
        }
        if (text == "Infinity") {
            return std::numeric_limits<double>::infinity();
        }
        if (text == "-Infinity") {
            return -std::numeric_limits<double>::infinity();
        }
        if (text == "-0") {
            return -0.0;
        }
        // A BigInt arrives with a trailing "n" and may be too large for a JSON number, so "12n" is
        // returned as the text "12".
        if (!text.empty() && text.back() == 'n') {  // BigInt
            return text.substr(0, text.size() - 1);
        }
        return text;
    }
    return Json();  // undefined, functions, symbols
}

// Runs in the page's own world, not in the isolated one, so the script sees the page's variables.
// A function is turned into a call: "x => x + 1" with 2 becomes "(x => x + 1)(2)". For a plain
// expression `arg` is not used.
QCoro::Task<Json> CdpPage::evaluate(QString script, std::optional<Json> arg) {
    auto self = shared_from_this();
    check_open();
    Json params = Json::object();
    if (looks_like_function(script)) {
        std::string call = "(";
        call.append(str(script)).append(")(");
        if (arg) {
            // JSON text is also a valid script literal, so the argument can be written straight
            // into the source.
            call.append(arg->dump());
        }
        params["expression"] = call.append(")");
    } else {
        params["expression"] = str(script);
    }
    params["returnByValue"] = true;
    // If the script yields a promise, its settled value is returned, so async functions can be
    // passed as well.
    params["awaitPromise"] = true;
    co_return value_of(co_await send("Runtime.evaluate", params));
}

QCoro::Task<QString> CdpPage::title() {
    auto self = shared_from_this();
    Json params = Json::object();
    params["expression"] = "document.title";
    params["returnByValue"] = true;
    co_return qstr(value_of(co_await send("Runtime.evaluate", params)));
}

QCoro::Task<QString> CdpPage::content() {
    auto self = shared_from_this();
    Json params = Json::object();
    params["expression"] = kContent;
    params["returnByValue"] = true;
    co_return qstr(value_of(co_await send("Runtime.evaluate", params)));
}

QCoro::Task<void> CdpPage::bring_to_front() {
    auto self = shared_from_this();
    co_await send("Page.bringToFront");
}

// ---- Input ------------------------------------------------------------------------------------

namespace {

// Builds one key event. `modifiers` is the mask that holds after this key's own change, which the
// callers update first.
Json key_event(bool down, const keys::KeyDefinition& key, int modifiers) {
    Json params = Json::object();
    if (down) {
        // With a modifier other than Shift held the key produces no text.
        const bool text = !key.text.isEmpty() && (modifiers & ~keys::kShift) == 0;
        // "keyDown" with a text makes the browser enter the character, "rawKeyDown" only reports
        // the key. A printable key alone or with Shift takes the first form, with Control held the
        // second.
        params["type"] = text ? "keyDown" : "rawKeyDown";
        if (text) {
            params["text"] = str(key.text);
            params["unmodifiedText"] = str(key.text);
        }
        params["autoRepeat"] = false;
        // Editing commands go along by name, and the browser carries them out together with the
        // key.
        const QStringList commands = keys::editing_commands(modifiers, key.key);
        if (!commands.isEmpty()) {
            Json list = Json::array();
            for (const QString& command : commands) {
                list.push_back(str(command));
            }
            params["commands"] = list;
        }
    } else {
        params["type"] = "keyUp";
    }
    params["modifiers"] = modifiers;
    params["key"] = str(key.key);
    params["code"] = str(key.code);
    params["windowsVirtualKeyCode"] = key.key_code;
    params["location"] = key.location;
    return params;
}

}  // namespace

// The bit is set before the event is built, so pressing Shift already reports Shift as held.
// key_up() clears it first, so the release reports it as gone. modifiers_ stays set in between and
// also applies to clicks.
QCoro::Task<void> CdpPage::key_down(keys::KeyDefinition key) {
    modifiers_ |= keys::modifier_bit(key.key);
    co_await send("Input.dispatchKeyEvent", key_event(true, key, modifiers_));
}

QCoro::Task<void> CdpPage::key_up(keys::KeyDefinition key) {
    modifiers_ &= ~keys::modifier_bit(key.key);
    co_await send("Input.dispatchKeyEvent", key_event(false, key, modifiers_));
}

// Enters the text at the caret in one step, without key events for the characters.
QCoro::Task<void> CdpPage::insert_text(QString text) {
    Json params = Json::object();
    params["text"] = str(text);
    co_await send("Input.insertText", params);
}

QCoro::Task<void> CdpPage::press(QString chord) {
    auto self = shared_from_this();
    co_await press_chord(chord);
}

// Presses the modifiers in the given order, then the key, and lets go in reverse; two modifiers
// and a key make six events. All names are resolved before the first event is sent, so an unknown
// one throws without leaving a modifier held down.
QCoro::Task<void> CdpPage::press_chord(QString chord) {
    check_open();
    const auto parsed = keys::parse_chord(chord);
    if (!parsed) {
        throw Error("Unknown key chord: \"" + str(chord) + "\"");
    }
    std::vector<keys::KeyDefinition> modifiers;
    // Shift may already be held from an earlier key_down(); it takes part in choosing the key's
    // definition just like a Shift named in the chord.
    bool shift = (modifiers_ & keys::kShift) != 0;
    for (const QString& name : parsed->modifiers) {
        auto key = keys::key_for_name(name);
        if (!key) {
            throw Error("Unknown key: \"" + str(name) + "\"");
        }
        shift = shift || name == QLatin1String("Shift");
        modifiers.push_back(*key);
    }
    const auto key = keys::key_for_name(parsed->key, shift);
    if (!key) {
        throw Error("Unknown key: \"" + str(parsed->key) + "\"");
    }
    // Sent back to back: the browser handles input events in order.
    std::vector<async::Pending<Json>> replies;
    for (const auto& modifier : modifiers) {
        modifiers_ |= keys::modifier_bit(modifier.key);
        replies.push_back(send("Input.dispatchKeyEvent", key_event(true, modifier, modifiers_)));
    }
    modifiers_ |= keys::modifier_bit(key->key);
    replies.push_back(send("Input.dispatchKeyEvent", key_event(true, *key, modifiers_)));
    modifiers_ &= ~keys::modifier_bit(key->key);
    replies.push_back(send("Input.dispatchKeyEvent", key_event(false, *key, modifiers_)));
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
        modifiers_ &= ~keys::modifier_bit(it->key);
        replies.push_back(send("Input.dispatchKeyEvent", key_event(false, *it, modifiers_)));
    }
    // Awaited only to report a failure; by now the whole sequence has been sent and modifiers_ is
    // back to its value without the chord.
    for (const auto& reply : replies) {
        co_await reply;
    }
}

// Sends move, press and release back to back at one point of the viewport. `button` names the
// button that changes, `buttons` is the mask of those held afterwards, hence 1 for the press and 0
// for the release. Modifiers held through key_down() apply to the click.
QCoro::Task<void> CdpPage::click_at(double x, double y) {
    Json moved = Json::object();
    moved["type"] = "mouseMoved";
    moved["x"] = x;
    moved["y"] = y;
    moved["modifiers"] = modifiers_;
    Json pressed = moved;
    pressed["type"] = "mousePressed";
    pressed["button"] = "left";
    pressed["buttons"] = 1;
    pressed["clickCount"] = 1;
    Json released = pressed;
    released["type"] = "mouseReleased";
    released["buttons"] = 0;
    auto a = send("Input.dispatchMouseEvent", moved);
    auto b = send("Input.dispatchMouseEvent", pressed);
    auto c = send("Input.dispatchMouseEvent", released);
    co_await a;
    co_await b;
    co_await c;
}

// ---- CdpElementHandle -------------------------------------------------------------------------

CdpElementHandle::CdpElementHandle(std::shared_ptr<CdpPage> page, std::string object_id)
    : page_(std::move(page)), object_id_(std::move(object_id)) {}

// The shared pointer keeps the page object alive until its last handle is gone, so this call is
// valid even after the tab has closed.
CdpElementHandle::~CdpElementHandle() {
    page_->release(object_id_);
}

// Runs the function with the element as `this` and returns its value as JSON. No context is named:
// the object id decides in which world it runs, so handles found through the engine's world can
// use the engine again.
QCoro::Task<Json> CdpElementHandle::call(const char* function, Json arguments, bool await_promise) {
    page_->check_open();
    Json params = Json::object();
    params["functionDeclaration"] = function;
    params["objectId"] = object_id_;
    params["arguments"] = std::move(arguments);
    params["returnByValue"] = true;
    if (await_promise) {
        params["awaitPromise"] = true;
    }
    co_return CdpPage::value_of(co_await page_->send("Runtime.callFunctionOn", params));
}

QCoro::Task<QString> CdpElementHandle::inner_text() {
    co_return qstr(co_await call(kInnerText));
}

// A script null becomes nullopt, which keeps it apart from an element whose text is empty.
QCoro::Task<std::optional<QString>> CdpElementHandle::text_content() {
    const Json value = co_await call(kTextContent);
    if (!value.is_string()) {
        co_return std::nullopt;
    }
    co_return qstr(value);
}

// A missing attribute gives nullopt, while one that is present without a value gives an empty
// text.
QCoro::Task<std::optional<QString>> CdpElementHandle::get_attribute(QString name) {
    Json arguments = call_args({str(name)});
    const Json value = co_await call(kGetAttribute, std::move(arguments));
    if (!value.is_string()) {
        co_return std::nullopt;
    }
    co_return qstr(value);
}

QCoro::Task<QString> CdpElementHandle::input_value() {
    co_return qstr(co_await call(kInputValue));
}

QCoro::Task<bool> CdpElementHandle::is_visible() {
    const Json value = co_await call(kIsVisible);
    if (!value.is_boolean()) {
        throw malformed_reply("Runtime.callFunctionOn", "a visibility that is not true or false");
    }
    co_return value.get<bool>();
}

QCoro::Task<bool> CdpElementHandle::is_enabled() {
    const Json value = co_await call(kIsEnabled);
    if (!value.is_boolean()) {
        throw malformed_reply("Runtime.callFunctionOn", "a state that is not true or false");
    }
    co_return value.get<bool>();
}

// This element's object id serves as the root, so the search starts from the element instead of
// the document.
QCoro::Task<ElementPtr> CdpElementHandle::query_selector(QString selector) {
    co_return co_await page_->query_first(object_id_, selector);
}

QCoro::Task<std::vector<ElementPtr>> CdpElementHandle::query_selector_all(QString selector) {
    co_return co_await page_->query_all(object_id_, selector);
}

QCoro::Task<void> CdpElementHandle::focus() {
    co_await call(kFocus);
}

// Passes the element as the first argument besides setting it as `this`, because an arrow function
// has no `this` of its own: "(e, n) => ..." receives the element and `arg`.
QCoro::Task<Json> CdpElementHandle::evaluate(QString function, std::optional<Json> arg) {
    page_->check_open();
    Json arguments = Json::array();
    Json self = Json::object();
    self["objectId"] = object_id_;
    arguments.push_back(self);
    if (arg) {
        Json value = Json::object();
        value["value"] = *arg;
        arguments.push_back(value);
    }
    Json params = Json::object();
    params["functionDeclaration"] = str(function);
    params["objectId"] = object_id_;
    params["arguments"] = arguments;
    params["returnByValue"] = true;
    params["awaitPromise"] = true;
    co_return CdpPage::value_of(co_await page_->send("Runtime.callFunctionOn", params));
}

// ---- Actions ----------------------------------------------------------------------------------

namespace {

// A failure of DOM.scrollIntoViewIfNeeded / getContentQuads: final when the node is gone,
// otherwise the element has no layout box (yet) and the click is retried.
QString layout_problem(const Error& error) {
    const std::string message = error.what();
    // These texts mean that the node itself is gone. A retry cannot help then, so the Error thrown
    // here ends the click at once.
    if (message.find("detached") != std::string::npos ||
        message.find("Could not find node") != std::string::npos ||
        message.find("Could not find object") != std::string::npos) {
        throw Error("Element is not attached to the DOM");
    }
    return QStringLiteral("element is not visible");
}

// Adds the action and the last noted reason to the time-out text, as in: Waiting to click: element
// is not visible.
TimeoutError with_problem(const TimeoutError& timeout, const char* action, const QString& problem) {
    std::string text = std::string(timeout.what()) + " Waiting to " + action;
    if (!problem.isEmpty()) {
        text += ": " + str(problem);
    }
    return TimeoutError(text + ".");
}

}  // namespace

// The task uses `this` without a reference of its own, so the caller has to keep the handle until
// the click has ended.
QCoro::Task<void> CdpElementHandle::click(int timeout_ms) {
    auto last_problem = std::make_shared<QString>();
    try {
        auto task =
            timed(timeout_ms, [this, last_problem] { return click_impl(false, last_problem); });
        co_await std::move(task);
    } catch (const TimeoutError& timeout) {
        throw with_problem(timeout, "click", *last_problem);
    }
}

// Leaves out the clickability and hit tests of click(). The element still needs a layout box, and
// failed attempts are still repeated until the limit.
QCoro::Task<void> CdpElementHandle::click_forced(int timeout_ms) {
    auto last_problem = std::make_shared<QString>();
    try {
        auto task =
            timed(timeout_ms, [this, last_problem] { return click_impl(true, last_problem); });
        co_await std::move(task);
    } catch (const TimeoutError& timeout) {
        throw with_problem(timeout, "click", *last_problem);
    }
}

// Repeats try_click() until it reports no problem. Only an exception or the time limit ends it
// otherwise, so with a limit of 0 an element that stays hidden is waited for without end.
QCoro::Task<void> CdpElementHandle::click_impl(bool force, std::shared_ptr<QString> last_problem) {
    for (int attempt = 0;; ++attempt) {
        if (attempt > 0) {
            co_await async::sleep_ms(pause_before(kActionPauses, attempt));
        }
        const QString problem = co_await try_click(force);
        if (problem.isEmpty()) {
            co_return;
        }
        *last_problem = problem;
    }
}

// Makes one attempt. An empty result means that the click was sent, a text is a reason to try
// again, and an exception means that trying again is pointless.
QCoro::Task<QString> CdpElementHandle::try_click(bool force) {
    if (!force) {
        const Json problem = co_await call(kCheckClickable, Json::array(), true);
        if (problem.is_string() && !problem.get<std::string>().empty()) {
            if (problem.get<std::string>() == "element is not attached to the DOM") {
                throw Error("Element is not attached to the DOM");  // it will not come back
            }
            co_return qstr(problem);
        }
    }
    Json target = Json::object();
    target["objectId"] = object_id_;
    // Sent in this order so that the corners are measured after the scrolling.
    auto scrolled = page_->send("DOM.scrollIntoViewIfNeeded", target);
    auto quads = page_->send("DOM.getContentQuads", target);
    QString problem;
    try {
        co_await scrolled;
    } catch (const Error& error) {
        problem = layout_problem(error);
    }
    Json quad_reply;
    try {
        quad_reply = co_await quads;
    } catch (const Error& error) {
        problem = layout_problem(error);
    }
    if (!problem.isEmpty()) {
        co_return problem;
    }
    // An element without a layout box may have an empty list. Otherwise the first entry is used:
    // four corners as eight numbers, x and y in turn.
    const Json* list = member(quad_reply, "quads");
    if (!list || !list->is_array() || list->empty() || !(*list)[0].is_array() ||
        (*list)[0].size() < 8) {
        co_return QStringLiteral("element is not visible");
    }
    const Json& quad = (*list)[0];
    double x = 0;
    double y = 0;
    // Averages the corners to get the centre, which also works for a rotated box. Corners (0,0),
    // (40,0), (40,20) and (0,20) give x = 0+10+10+0 = 20 and y = 0+0+5+5 = 10.
    for (std::size_t i = 0; i < 4; ++i) {
        if (!quad[2 * i].is_number() || !quad[2 * i + 1].is_number()) {
            throw malformed_reply("DOM.getContentQuads", "a corner that is not a number");
        }
        x += quad[2 * i].get<double>() / 4;
        y += quad[2 * i + 1].get<double>() / 4;
    }
    // Comes last because it needs the final point: something else may lie over the element there
    // and would receive the click.
    if (!force) {
        Json point = call_args({x, y});
        const Json hit = co_await call(kHitTarget, std::move(point));
        if (hit.is_string() && !hit.get<std::string>().empty()) {
            co_return qstr(hit);
        }
    }
    co_await page_->click_at(x, y);
    co_return QString();
}

QCoro::Task<void> CdpElementHandle::fill(QString value, int timeout_ms) {
    auto last_problem = std::make_shared<QString>();
    try {
        auto task = timed(timeout_ms,
                          [this, value, last_problem] { return fill_impl(value, last_problem); });
        co_await std::move(task);
    } catch (const TimeoutError& timeout) {
        throw with_problem(timeout, "fill", *last_problem);
    }
}

// The empty value leads fill_impl() to delete the selected content.
QCoro::Task<void> CdpElementHandle::clear(int timeout_ms) {
    co_await fill(QString(), timeout_ms);
}

// Repeats only the preparation. The text itself is put in once, after the loop, so a retry cannot
// enter it twice.
QCoro::Task<void> CdpElementHandle::fill_impl(QString value,
                                              std::shared_ptr<QString> last_problem) {
    const Json arguments = call_args({str(value)});
    for (int attempt = 0;; ++attempt) {
        if (attempt > 0) {
            co_await async::sleep_ms(pause_before(kActionPauses, attempt));
        }
        const Json state = co_await call(kPrepareFill, arguments);
        const std::string status = text_or(state, "status");
        const std::string message = text_or(state, "message");
        if (status == "error") {
            throw Error(message);
        }
        if (status == "done") {
            co_return;
        }
        if (status == "insert") {
            break;
        }
        *last_problem = QString::fromStdString(message);
    }
    // The field's whole content is selected: replace it in one step, or delete it.
    if (value.isEmpty()) {
        co_await page_->press_chord(QStringLiteral("Delete"));
    } else {
        co_await page_->insert_text(value);
    }
}

// Types into the focused element one character at a time with key events, and does not clear it
// first as fill() does.
QCoro::Task<void> CdpElementHandle::type(QString text, int delay_ms) {
    co_await focus();
    // Going by code points keeps characters beyond the 16-bit range whole: an emoji of two QChars
    // is one step of the loop.
    const QVector<uint> code_points = text.toUcs4();
    for (uint code_point : code_points) {
        const QString character = QString::fromUcs4(&code_point, 1);
        std::optional<keys::KeyDefinition> key;
        // A size of 2 is a surrogate pair. It has no single QChar to look a key up by, so it takes
        // the insertion branch.
        if (character.size() == 1) {
            key = keys::key_for_char(character.at(0));
        }
        if (key) {
            co_await page_->key_down(*key);
            // The delay falls between press and release, so it is the time the key is held, not a
            // pause between characters.
            if (delay_ms > 0) {
                co_await async::sleep_ms(delay_ms);
            }
            co_await page_->key_up(*key);
        } else {
            // Outside the layout: no key produces it, so it is inserted as text.
            if (delay_ms > 0) {
                co_await async::sleep_ms(delay_ms);
            }
            co_await page_->insert_text(character);
        }
    }
}

// Key events go to whatever has the focus, so the element must have it before the chord is sent.
QCoro::Task<void> CdpElementHandle::press(QString chord) {
    co_await focus();
    co_await page_->press_chord(chord);
}

}  // namespace devtools::detail
