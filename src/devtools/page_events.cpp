// The session's events and the state they keep: frames, the main document's load states, the
// requests in flight behind network-idle, the execution contexts; and the one wait on them.
#include <algorithm>
#include <chrono>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "async/sleep.h"
#include "devtools/cdp_page.h"
#include "devtools/connection.h"
#include "devtools/errors.h"
#include "devtools/message_shape.h"
#include "devtools/page_common.h"
#include "devtools/page_scripts.h"

namespace devtools::detail {

namespace {

constexpr int kIdleQuietMs = 500;
// The same period as a duration, for the deadline arithmetic in reach_quiet_network(); the plain
// number is what QTimer::start takes.
constexpr std::chrono::milliseconds kIdleQuiet{kIdleQuietMs};

// Matches only the icon at the root of the host: the path "/favicon.ico?v=2" counts,
// "/img/favicon.ico" does not. An address without "://" or without a path never matches.
bool is_favicon(const std::string& url) {
    const auto scheme = url.find("://");
    if (scheme == std::string::npos) {
        return false;
    }
    const auto path_start = url.find('/', scheme + 3);
    if (path_start == std::string::npos) {
        return false;
    }
    const auto path_end = url.find_first_of("?#", path_start);
    // With no query or fragment path_end is npos; the length is then larger than what remains, and
    // compare() stops at the end of the text.
    return url.compare(path_start, path_end - path_start, "/favicon.ico") == 0;
}

void delete_timer(QTimer* timer) {
    // The timer may be the sender whose signal led here.
    timer->stop();
    // The slot holds a bare `this` of the page, so it is cut off at once, while the timer object
    // itself lives on until the event loop deletes it.
    timer->disconnect();
    timer->deleteLater();
}

}  // namespace

CdpPage::CdpPage(std::shared_ptr<Connection> connection, std::string target_id,
                 std::string session_id)
    : connection_(std::move(connection)),
      target_id_(std::move(target_id)),
      session_id_(std::move(session_id)),
      idle_timer_(new QTimer(), &delete_timer) {
    idle_timer_->setSingleShot(true);
    // Qt's default coarse timer may be off by about 5 %, which would be 25 ms of these 500.
    idle_timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(idle_timer_.get(), &QTimer::timeout, [this] {
        // The page's own timer: `this` lives, and the hold keeps it while waiters resume.
        auto self = weak_from_this().lock();
        // The conditions are tested again at firing time, so a closed page or one with a request
        // in flight is not declared idle. The lock gives null once the last owner has gone.
        if (!self || closed_ || !inflight_.empty()) {
            return;
        }
        // Stays true until the next main document commits; later requests do not reset it. That is
        // why reach_quiet_network() measures a fresh quiet period itself.
        network_idle_ = true;
        changed_.notify();
    });
}

CdpPage::~CdpPage() {
    // The connection is shared and may outlive the page, so the handler of this session must not
    // stay behind.
    connection_->remove_session_handler(session_id_);
}

// On a closed page the failure comes back as an already rejected result instead of a throw.
// Callers that send several commands before awaiting them thus meet the error at their co_await.
async::Pending<Json> CdpPage::send(std::string_view method, const Json& params) {
    if (closed_) {
        async::Pending<Json> failed;
        failed.reject_with(Error(close_reason_));
        return failed;
    }
    return connection_->send(method, params, session_id_);
}

// Posts the release without giving the caller anything to await. After closing there is no session
// left to send it to, so the call does nothing.
void CdpPage::release(const std::string& object_id) {
    if (!closed_) {
        Json params = Json::object();
        params["objectId"] = object_id;
        connection_->post("Runtime.releaseObject", params, session_id_);
    }
}

// The waits call this on each pass, which is how a page that closes ends them with the stored
// reason instead of leaving them suspended.
void CdpPage::check_open() const {
    if (closed_) {
        throw Error(close_reason_);
    }
}

async::Task<void> CdpPage::initialize() {
    auto self = shared_from_this();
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
    // Runs the engine in the document that is already there too; without this only later documents
    // would get it.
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
    // Sent last, so a target held at its start begins to run only after the domains are enabled
    // and the engine script is registered.
    auto run = send("Runtime.runIfWaitingForDebugger");

    co_await page_enabled;
    apply_frame_tree(co_await frame_tree);
    // Remembers which document the frame tree described. If another one commits during the awaits
    // below, the readyState reply may belong to the old document and is ignored.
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
        // "interactive" sets only the first flag, "complete" sets both, and "loading" sets
        // neither. Network idle is not derived from this reply; the idle timer decides it.
        if (ready_state == "interactive" || ready_state == "complete") {
            dom_content_loaded_ = true;
        }
        if (ready_state == "complete") {
            loaded_ = true;
        }
    }
    co_await run;
    // The flags above were set outside handle_event(), so the waiters have to be woken here.
    changed_.notify();
}

void CdpPage::apply_frame_tree(const Json& reply) {
    const char* method = "Page.getFrameTree";
    const Json& tree = reply_object(reply, "frameTree", method);
    const Json& frame = reply_object(tree, "frame", method);
    const std::string main_frame = reply_string(frame, "id", method);
    const std::string loader = reply_string(frame, "loaderId", method);
    // The child frames are read whole before anything changes.
    std::map<std::string, std::string> parents;
    // A stack of nodes still to visit, each with its own frame id. A main frame M with child A,
    // which has child B, yields A -> M and B -> A. The pointers refer into `reply`, which outlives
    // the loop.
    std::vector<std::pair<const Json*, std::string>> pending{{&tree, main_frame}};
    while (!pending.empty()) {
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
    url_ = QString::fromStdString(text_or(frame, "url") + text_or(frame, "urlFragment"));
    unreachable_url_ = QString::fromStdString(text_or(frame, "unreachableUrl"));
    // From here on lifecycle events of this loader are applied directly, and restart_idle_timer()
    // no longer refuses to start.
    committed_ = true;
    for (auto& [child, parent] : parents) {
        frame_parents_[child] = std::move(parent);
    }
    // Lifecycle events can arrive before the reply that names the document. Those of this loader
    // are replayed now; the ones kept for other loaders are discarded.
    if (auto early = early_lifecycle_.find(loader_id_); early != early_lifecycle_.end()) {
        for (const auto& name : early->second) {
            apply_lifecycle(name);
        }
    }
    early_lifecycle_.clear();
    restart_idle_timer();
}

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
    network_idle_ = false;
    idle_timer_->stop();
    // Requests of the previous document in the main frame no longer count. Those already started
    // under the new loader, such as the navigation request itself, are kept and still hold back
    // network idle.
    drop_requests(main_frame_id_, loader_id_);
    if (auto early = early_lifecycle_.find(loader_id_); early != early_lifecycle_.end()) {
        for (const auto& name : early->second) {
            apply_lifecycle(name);
        }
    }
    early_lifecycle_.clear();
    committed_loaders_.push_back(loader_id_);
    // Keeps the latest 32 loaders, dropping the oldest, so the list stays bounded on a long-lived
    // tab.
    if (committed_loaders_.size() > 32) {
        committed_loaders_.pop_front();
    }
    // Counts every main-frame navigation, including those within a document; documents_ grows only
    // here, when a new document commits.
    ++navigations_;
    ++documents_;
    last_was_same_document_ = false;
    restart_idle_timer();
}

// "load" implies the earlier state, so a missed DOMContentLoaded does no harm. Flags are only ever
// set here, which makes replaying stored events harmless. Other names change nothing.
void CdpPage::apply_lifecycle(const std::string& name) {
    if (name == "DOMContentLoaded") {
        dom_content_loaded_ = true;
    } else if (name == "load") {
        dom_content_loaded_ = true;
        loaded_ = true;
    }
}

// All required fields are read before the first change, so a malformed event throws with the
// request table intact.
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
    // These connections stay open for as long as the page likes, and counting them would keep the
    // network from ever becoming idle.
    if (type == "EventSource" || type == "WebSocket") {
        return;
    }
    // Skipped requests get no entry, so their later finish events find nothing to erase and do not
    // disturb the quiet period.
    if (url.rfind("data:", 0) == 0 || is_favicon(url)) {
        return;
    }
    // A redirect reuses the request id: the finished hop and the new one cancel out.
    inflight_[id] = Request{frame, loader};
    // Any counted request breaks the running quiet period; the full 500 ms start again when the
    // last one ends.
    idle_timer_->stop();
    // Request traffic has its own signal, so a request that merely starts does not wake the
    // waiters on changed_.
    requests_changed_.notify();
}

void CdpPage::request_finished(const std::string& request_id) {
    // Only an erase that empties the table starts a quiet period. With requests 1 and 2 in flight,
    // the end of 1 does nothing and the end of 2 does. An unknown or ignored id erases nothing and
    // leaves quiet_since_ alone.
    if (inflight_.erase(request_id) > 0 && inflight_.empty()) {
        network_went_quiet();
    }
}

// Forgets the requests of one frame except those of `keep_loader`; an empty `keep_loader` drops
// them all. Their finish events may never come, and one leftover entry would block network idle
// for good.
void CdpPage::drop_requests(const std::string& frame_id, const std::string& keep_loader) {
    const bool busy = !inflight_.empty();
    for (auto it = inflight_.begin(); it != inflight_.end();) {
        if (it->second.frame_id == frame_id &&
            (keep_loader.empty() || it->second.loader_id != keep_loader)) {
            it = inflight_.erase(it);
        } else {
            ++it;
        }
    }
    // Going from busy to empty records a new quiet moment. If the table was empty before, only the
    // timer restarts and quiet_since_ keeps its older value.
    if (busy && inflight_.empty()) {
        network_went_quiet();
    } else if (inflight_.empty()) {
        restart_idle_timer();
    }
}

void CdpPage::network_went_quiet() {
    // Stamped before the waiters are woken, because reach_quiet_network() computes its deadline
    // from it.
    quiet_since_ = std::chrono::steady_clock::now();
    restart_idle_timer();
    requests_changed_.notify();
}

void CdpPage::restart_idle_timer() {
    // Starting a running timer begins its 500 ms anew. Nothing starts before the first document is
    // known, while requests are in flight, after the page has closed or once this document has
    // been idle.
    if (!closed_ && committed_ && !network_idle_ && inflight_.empty()) {
        idle_timer_->start(kIdleQuietMs);
    }
}

void CdpPage::mark_closed(const std::string& reason) {
    // The first reason wins: a crash followed by a detach still reports "Target crashed". Only the
    // request waiters are woken here; handle_event() wakes those on changed_ because
    // target_event() returns true.
    if (!closed_) {
        closed_ = true;
        close_reason_ = reason;
        idle_timer_->stop();
        requests_changed_.notify();
    }
}

void CdpPage::handle_event(const std::string& method, const Json& params) {
    // Closing is final, so events that still trickle in cannot change the state.
    if (closed_) {
        return;
    }
    // Waiters resumed below may drop the last reference to this page.
    auto self = shared_from_this();
    // One handler per domain. Each reads and checks what it needs before it changes anything:
    // an event of the wrong shape (MalformedMessage) leaves the page as it was and is dropped by
    // the connection. A handler says whether waiters should look again.
    using Handler = bool (CdpPage::*)(const std::string&, const Json&);
    static const std::pair<std::string_view, Handler> kDomains[] = {
        {"Page", &CdpPage::page_event},        {"Network", &CdpPage::network_event},
        {"Runtime", &CdpPage::runtime_event},  {"Target", &CdpPage::target_event},
        {"Inspector", &CdpPage::target_event}, {"Connection", &CdpPage::target_event},
    };
    // "Page.frameNavigated" gives "Page"; a name without a dot is taken whole. Events of a domain
    // not in the table are ignored.
    const std::string_view domain = std::string_view(method).substr(0, method.find('.'));
    for (const auto& [name, handler] : kDomains) {
        if (name == domain) {
            if ((this->*handler)(method, params)) {
                // Waiters are woken only after the handler has finished, so they see its changes
                // complete.
                changed_.notify();
            }
            return;
        }
    }
}

bool CdpPage::page_event(const std::string& method, const Json& params) {
    if (method == "Page.lifecycleEvent") {
        const std::string frame = need_string(params, "frameId", method);
        const std::string loader = need_string(params, "loaderId", method);
        const std::string name = need_string(params, "name", method);
        // Until the main frame is known, events of any frame are let through and stored below by
        // loader; afterwards those of child frames are ignored.
        if (!main_frame_id_.empty() && frame != main_frame_id_) {
            return false;
        }
        if (committed_ && loader == loader_id_) {
            apply_lifecycle(name);
            return true;
        }
        // Events of a document whose commit we have not seen yet.
        early_lifecycle_[loader].push_back(name);
        // Keeps events for at most 8 loaders, since some of these documents may never commit.
        if (early_lifecycle_.size() > 8) {
            early_lifecycle_.erase(early_lifecycle_.begin());
        }
        return false;
    }
    if (method == "Page.frameNavigated") {
        const Json& frame = need_object(params, "frame", method);
        const std::string id = need_string(frame, "id", method);
        const std::string loader = need_string(frame, "loaderId", method);
        // The value is not used, only its presence checked: commit_main_document() reads the
        // address leniently and would take a missing one as empty.
        need_string(frame, "url", method);
        // A frame with a parent is a child frame. Its navigation drops the requests of its old
        // document but leaves the address and load states of the page alone.
        if (auto parent = string_member(frame, "parentId")) {
            frame_parents_[id] = *parent;
            drop_requests(id, loader);
            return false;
        }
        // Without this check a parent id of the wrong type would make a child frame pass for the
        // main one.
        if (member(frame, "parentId")) {
            throw MalformedMessage(method + ": a parent id that is not a text");
        }
        commit_main_document(frame, text_or(params, "type") == "BackForwardCacheRestore");
        return true;
    }
    if (method == "Page.navigatedWithinDocument") {
        const std::string frame = need_string(params, "frameId", method);
        const std::string url = need_string(params, "url", method);
        if (frame != main_frame_id_) {
            return false;
        }
        // The document stays the same here, for instance after a change of the fragment, so its
        // load states and requests are kept; only the address and the counters move.
        url_ = QString::fromStdString(url);
        ++navigations_;
        ++same_document_;
        last_was_same_document_ = true;
        return true;
    }
    if (method == "Page.frameAttached") {
        const std::string frame = need_string(params, "frameId", method);
        // The right side is evaluated first, so a missing parent id throws before an empty entry
        // is created for the frame.
        frame_parents_[frame] = need_string(params, "parentFrameId", method);
    } else if (method == "Page.frameDetached") {
        const std::string id = need_string(params, "frameId", method);
        frame_parents_.erase(id);
        drop_requests(id, {});
    } else if (method == "Page.javascriptDialogOpening") {
        // Nobody answers dialogs: dismiss them so the page does not hang; let pages unload. A
        // dialog of unknown type is dismissed too.
        Json answer = Json::object();
        answer["accept"] = text_or(params, "type") == "beforeunload";
        connection_->post("Page.handleJavaScriptDialog", answer, session_id_);
    }
    return false;
}

bool CdpPage::network_event(const std::string& method, const Json& params) {
    if (method == "Network.requestWillBeSent") {
        request_started(params);
    } else if (method == "Network.loadingFinished") {
        request_finished(need_string(params, "requestId", method));
    } else if (method == "Network.loadingFailed") {
        const std::string id = need_string(params, "requestId", method);
        const std::string type = need_string(params, "type", method);
        bool changed = false;
        if (type == "Document") {
            const std::string text = text_or(params, "errorText", "net::ERR_FAILED");
            // For a document request the protocol uses the loader id as request id, so the failure
            // can be looked up by loader.
            failed_loaders_[id] = text;
            if (failed_loaders_.size() > 32) {
                failed_loaders_.erase(failed_loaders_.begin());
            }
            // Looked up before request_finished() erases the entry, which holds the only record of
            // the frame. A request without an entry is counted as the main frame's.
            auto request = inflight_.find(id);
            const bool main_frame =
                request == inflight_.end() || request->second.frame_id == main_frame_id_;
            // A canceled load, for example one replaced by a newer navigation, does not count as a
            // failure of the page, though its text is kept under its loader.
            if (main_frame && !flag_or(params, "canceled", false)) {
                ++document_failures_;
                last_failure_text_ = text;
            }
            // Waiters look again even after a child frame's or a canceled failure, since
            // failed_loaders_ has changed.
            changed = true;
        }
        request_finished(id);
        return changed;
    }
    return false;
}

bool CdpPage::runtime_event(const std::string& method, const Json& params) {
    if (method == "Runtime.executionContextCreated") {
        const Json& context = need_object(params, "context", method);
        const std::int64_t id = need_integer(context, "id", method);
        Context entry;
        entry.name = text_or(context, "name");
        if (const Json* aux = member(context, "auxData")) {
            // A context without auxData, or without a frame in it, is stored with an empty frame
            // id.
            entry.frame_id = text_or(*aux, "frameId");
        }
        contexts_[static_cast<int>(id)] = std::move(entry);
    } else if (method == "Runtime.executionContextDestroyed") {
        contexts_.erase(static_cast<int>(need_integer(params, "executionContextId", method)));
    } else if (method == "Runtime.executionContextsCleared") {
        contexts_.clear();
    }
    // Changes of contexts do not wake the waiters on changed_.
    return false;
}

// The target's end, whichever way it comes: detached, its inspector gone, the connection closed,
// the renderer crashed.
bool CdpPage::target_event(const std::string& method, const Json&) {
    if (method == "Target.detachedFromTarget" || method == kConnectionClosedEvent ||
        method == "Inspector.detached") {
        mark_closed(kClosedMessage);
        // True wakes the waiters, whose check_open() then throws the reason just stored.
        return true;
    }
    if (method == "Inspector.targetCrashed") {
        mark_closed("Target crashed");
        return true;
    }
    return false;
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

async::Task<void> CdpPage::reach_document_state(WaitUntil state) {
    auto waiting = wait_while_open([this, state] { return reached(state); });
    co_await std::move(waiting);
}

async::Task<void> CdpPage::reach_state(WaitUntil state) {
    // Network idle needs its own path because its flag stays set after the first quiet period and
    // says nothing about requests sent since.
    if (state == WaitUntil::NetworkIdle) {
        co_await reach_quiet_network();
    } else {
        co_await reach_document_state(state);
    }
}

async::Task<void> CdpPage::reach_quiet_network() {
    using Clock = std::chrono::steady_clock;
    // Taken once at the start of the call: quiet time that passed earlier does not count towards
    // the 500 ms.
    const Clock::time_point from = Clock::now();
    for (;;) {
        // Repeated on each pass, because the page may have closed while this coroutine was
        // suspended.
        check_open();
        if (!network_idle_) {
            // A document still loading (a click may also have started a new one): its own
            // first quiet period ends the wait.
            co_await reach_document_state(WaitUntil::NetworkIdle);
            co_return;
        }
        if (!inflight_.empty()) {
            // Waking proves only that something about the requests changed, so the loop tests
            // everything again.
            co_await requests_changed_.next();
            continue;
        }
        // In milliseconds: quiet since 1000 and called at 1200 gives 1700. If a request then ends
        // at 1400, the next pass gives 1900. Counting from quiet_since_ alone, a call at 5000
        // would return at once.
        const Clock::time_point due = std::max(from, quiet_since_) + kIdleQuiet;
        const Clock::time_point now = Clock::now();
        if (now >= due) {
            co_return;
        }
        // A request that starts and ends meanwhile moves quiet_since_: checked again on waking.
        co_await async::sleep_ms(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
    }
}

async::Task<void> CdpPage::wait_while_open(std::function<bool()> ready) {
    // `ready` is captured by reference, as it lives in this frame until the wait ends. The closed
    // check comes first, so a closed page fails the wait even if the condition holds.
    auto waiting = wait_until(changed_, [this, &ready] {
        check_open();
        return ready();
    });
    co_await std::move(waiting);
}

}  // namespace devtools::detail
