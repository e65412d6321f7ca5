/*
 * Connects to a running browser over the DevTools protocol and keeps the list of its open tabs.
 * Both ways in, the debugging port and the pipes, end in the same steps: wrap a transport in a
 * connection, install the browser's event handler, then attach pages to the open tabs of the
 * default context. Commands and events of the tabs share that one connection and are told apart by
 * session id. take_connection() must come before attach_open_tabs(), which uses the connection
 * unchecked. Detach events shrink the page list again, and the last part feeds hand-made messages
 * through the same objects.
 */
#include "devtools/browser.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

#include "async/pending.h"
#include "async/timeout.h"
#include "devtools/cdp_page.h"
#include "devtools/connection.h"
#include "devtools/errors.h"
#include "devtools/message_shape.h"
#include "devtools/testing/handle_message.h"

namespace devtools {

namespace {

struct ReplyCleanup {
    QNetworkReply* reply;
    QNetworkAccessManager* manager;
    ~ReplyCleanup() {
        // Runs also when the wait was cancelled: the request must not outlive us.
        reply->disconnect();
        // On a reply still running, abort() emits finished, so the signals are disconnected first.
        // deleteLater() keeps both objects alive until control is back in the event loop, even
        // when this runs inside one of the reply's own signals.
        reply->abort();
        reply->deleteLater();
        manager->deleteLater();
    }
};

async::Task<Json> get_json(QUrl url) {
    auto* manager = new QNetworkAccessManager();
    // Without this the manager would follow the application's proxy settings, and a request for a
    // local debugging port could be sent to a proxy.
    manager->setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(url);
    QNetworkReply* reply = manager->get(request);
    ReplyCleanup cleanup{reply, manager};
    async::Pending<> finished;
    QObject::connect(reply, &QNetworkReply::finished, [finished] { finished.resolve(); });
    co_await finished;
    if (reply->error() != QNetworkReply::NoError) {
        throw Error("Cannot reach " + url.toString().toStdString() + ": " +
                    reply->errorString().toStdString());
    }
    const QByteArray body = reply->readAll();
    // With exceptions turned off, broken JSON comes back as a discarded value. That case and valid
    // JSON of another kind, such as [1], both end as the client's own Error.
    Json answer = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) {
        throw Error("Unexpected answer from " + url.toString().toStdString());
    }
    co_return answer;
}

std::shared_ptr<detail::CdpPage> make_page(const std::shared_ptr<detail::Connection>& connection,
                                           const std::string& target_id,
                                           const std::string& session) {
    auto page = std::make_shared<detail::CdpPage>(connection, target_id, session);
    std::weak_ptr<detail::CdpPage> weak = page;
    // The handler holds the page weakly because the page owns a share of the connection: a strong
    // pointer here would close a cycle and keep both alive. Events for a page that is gone are
    // ignored.
    connection->set_session_handler(session, [weak](const std::string& method, const Json& p) {
        if (auto target = weak.lock()) {
            target->handle_event(method, p);
        }
    });
    return page;
}

async::Task<std::shared_ptr<detail::CdpPage>> attach_page(
    std::shared_ptr<detail::Connection> connection, std::string target_id) {
    Json params = Json::object();
    params["targetId"] = target_id;
    // A flattened session carries its messages over this same connection, marked with the session
    // id, which is what the session handler is keyed by.
    params["flatten"] = true;
    const Json reply = co_await connection->send("Target.attachToTarget", params);
    const std::string session = detail::reply_string(reply, "sessionId", "Target.attachToTarget");
    auto page = make_page(connection, target_id, session);
    // make_page() has installed the session handler by now, so events that arrive while
    // initialize() enables the domains already reach the page.
    co_await page->initialize();
    co_return page;
}

// Runs `make()` under a time-out; 0 or less means none. Keep the returned task in a variable
// before awaiting it: g++ 12 destroys a lambda temporary inside a co_await expression twice.
template <typename MakeTask>
auto timed(int timeout_ms, MakeTask make) -> std::invoke_result_t<MakeTask> {
    if (timeout_ms <= 0) {
        return make();
    }
    return async::with_timeout<TimeoutError>(timeout_ms, std::move(make));
}

}  // namespace

// ---- BrowserContext ---------------------------------------------------------------------------

std::vector<PagePtr> BrowserContext::pages() const {
    std::vector<PagePtr> open;
    for (const auto& page : pages_) {
        // A page can be marked closed while it still stands in the list, so the list is filtered
        // on reading and not only when a detach event arrives.
        if (!page->is_closed()) {
            open.push_back(page);
        }
    }
    return open;
}

async::Task<PagePtr> BrowserContext::new_page() {
    // The local share keeps the connection object alive across the waits. The context itself must
    // also outlive the task, since the finished page is added to its list at the end.
    auto connection = browser_.connection_;
    Json params = Json::object();
    params["url"] = "about:blank";
    const Json created = co_await connection->send("Target.createTarget", params);
    auto page = co_await attach_page(
        connection, detail::reply_string(created, "targetId", "Target.createTarget"));
    pages_.push_back(page);
    co_return page;
}

// ---- Browser ----------------------------------------------------------------------------------

Browser::Browser() : context_(new BrowserContext(*this)) {}

// Pages hold shares of the connection, so it can outlive the browser. The handler captures this
// browser and is removed before closing, so that no late event is delivered to a destroyed object.
Browser::~Browser() {
    if (connection_) {
        connection_->set_browser_handler({});
        connection_->close();
    }
}

bool Browser::is_connected() const {
    return connection_ && connection_->is_open();
}

void Browser::close() {
    if (connection_) {
        connection_->close();
    }
}

void Browser::handle_event(const std::string& method, const Json& params) {
    if (method == "Target.detachedFromTarget") {
        // The connection has checked the shape of this event.
        const std::string session = detail::text_or(params, "sessionId");
        auto& pages = context_->pages_;
        // Only the list's share is dropped: a caller that still holds the page keeps a valid
        // object.
        pages.erase(std::remove_if(pages.begin(), pages.end(),
                                   [&](const auto& page) { return page->session_id() == session; }),
                    pages.end());
    }
}

async::Task<std::unique_ptr<Browser>> Browser::connect(QString endpoint) {
    while (endpoint.endsWith(QLatin1Char('/'))) {
        endpoint.chop(1);
    }
    const Json version = co_await get_json(QUrl(endpoint + QStringLiteral("/json/version")));
    const std::string socket_url = detail::text_or(version, "webSocketDebuggerUrl");
    if (socket_url.empty()) {
        throw Error("No webSocketDebuggerUrl in the answer of " + endpoint.toStdString() +
                    "/json/version");
    }
    auto transport = co_await detail::open_websocket(QUrl(QString::fromStdString(socket_url)));
    std::unique_ptr<Browser> browser(new Browser());
    browser->version_ = QString::fromStdString(detail::text_or(version, "Browser"));
    browser->take_connection(detail::Connection::over(std::move(transport)));
    co_await browser->attach_open_tabs();
    co_return browser;
}

async::Task<std::unique_ptr<Browser>> Browser::connect_pipe(platform::ChildPipes pipes) {
    std::unique_ptr<Browser> browser(new Browser());
    browser->take_connection(detail::Connection::over(detail::pipe_transport(std::move(pipes))));
    // The first reply is the handshake: a browser that does not serve the pipe stays silent.
    const Json version = co_await browser->connection_->send("Browser.getVersion");
    browser->version_ = QString::fromStdString(detail::text_or(version, "product"));
    co_await browser->attach_open_tabs();
    co_return browser;
}

// The handler captures the raw address of this browser, so the object must not move; it is created
// on the heap and cannot be copied.
void Browser::take_connection(std::shared_ptr<detail::Connection> connection) {
    connection_ = std::move(connection);
    connection_->set_browser_handler(
        [this](const std::string& method, const Json& params) { handle_event(method, params); });
}

async::Task<void> Browser::attach_open_tabs() {
    // Both requests are sent before either reply is awaited, so the two answers cost about one
    // round trip.
    auto contexts_reply = connection_->send("Target.getBrowserContexts");
    auto targets_reply = connection_->send("Target.getTargets");
    const Json contexts = co_await contexts_reply;
    const Json targets = co_await targets_reply;
    // The listed contexts are the ones made besides the browser's own profile context.
    std::set<std::string> other_contexts;
    // A context id of the wrong type fails the whole connection instead of being skipped: without
    // it, tabs of that context would pass for tabs of the default one.
    for (const Json& id :
         detail::reply_array(contexts, "browserContextIds", "Target.getBrowserContexts")) {
        if (!id.is_string()) {
            throw detail::malformed_reply("Target.getBrowserContexts",
                                          "a context id that is not a text");
        }
        other_contexts.insert(id.get<std::string>());
    }
    // The tabs attach side by side, under this task's token.
    const async::TokenPtr token = co_await async::own_token;
    std::vector<async::Task<std::shared_ptr<detail::CdpPage>>> attaching;
    for (const Json& target : detail::reply_array(targets, "targetInfos", "Target.getTargets")) {
        // Only tabs: the browser also lists its own UI pop-ups, workers and extensions.
        const auto target_id = detail::string_member(target, "targetId");
        // With "C1" among the other contexts, a page target that names "C1" is left out, while one
        // that names an unlisted context, or none, is attached.
        if (target_id && detail::text_or(target, "type") == "page" &&
            !other_contexts.count(detail::text_or(target, "browserContextId"))) {
            attaching.push_back(async::spawn(token, attach_page(connection_, *target_id)));
        }
    }
    // The tasks are awaited in the order of the browser's listing, whichever finishes first, and
    // that gives pages() its order. A tab that fails with the client's Error is left out; another
    // exception ends the connection attempt.
    for (auto& task : attaching) {
        std::shared_ptr<detail::CdpPage> page;
        try {
            page = co_await std::move(task);
        } catch (const Error&) {
            // The tab closed while we attached to it.
        }
        if (page) {
            context_->pages_.push_back(std::move(page));
        }
    }
}

async::Task<std::unique_ptr<Browser>> connect_over_cdp(QString endpoint, int timeout_ms) {
    auto task = timed(timeout_ms, [endpoint] { return Browser::connect(endpoint); });
    co_return co_await std::move(task);
}

async::Task<std::unique_ptr<Browser>> connect_over_pipe(platform::ChildPipes pipes,
                                                        int timeout_ms) {
    // A lambda that is not mutable cannot move out of its own captures, but it can move out of
    // what a captured pointer points to. The pipes are gone after the first call, so the lambda
    // may run only once.
    auto shared = std::make_shared<platform::ChildPipes>(std::move(pipes));
    auto task = timed(timeout_ms, [shared] { return Browser::connect_pipe(std::move(*shared)); });
    co_return co_await std::move(task);
}

}  // namespace devtools

// ---- Feeding the client by hand ---------------------------------------------------------------

namespace devtools::detail {

namespace {

// Waits for an operation of the page; it may fail only as the client's own error.
template <typename T>
async::Task<void> expect_client_error(async::Task<T> operation) {
    // The operation may succeed or fail with Error, as both are valid outcomes for arbitrary
    // input. Anything else aborts the process, so a fuzzer sees it as a crash.
    try {
        co_await std::move(operation);
    } catch (const Error&) {
    } catch (...) {
        std::abort();  // a reply of the wrong shape escaped as a foreign error
    }
}

}  // namespace

// Sets up a browser with one page and no transport, leaves four requests waiting, then feeds in
// the text. A message with an id from 1 to 4 can therefore reach code that reads a reply, and one
// with session "S" the page's event handling.
void handle_message_for_fuzzing(std::string_view text, FedOver over) {
    auto connection = Connection::without_transport();
    std::unique_ptr<Browser> browser(new Browser());
    browser->take_connection(connection);
    auto page = make_page(connection, "T", "S");
    browser->context_->pages_.push_back(page);
    // Gives the page a main frame and a current document before the operations below start.
    connection->receive(
        R"({"method":"Page.frameNavigated","sessionId":"S","params":{"frame":{"id":"F",)"
        R"("loaderId":"L","url":"http://127.0.0.1/","mimeType":"text/html"},"type":"Navigation"}})");

    // Ids 1 to 4, in this order.
    auto bare = connection->send("Browser.getVersion");
    auto title = async::spawn(nullptr, expect_client_error(page->title()));
    auto query =
        async::spawn(nullptr, expect_client_error(page->query_selector(QStringLiteral("p"))));
    auto back = async::spawn(nullptr, expect_client_error(page->go_back(WaitUntil::Load, 0)));

    if (over == FedOver::WebSocket) {
        connection->receive(text);
    } else {
        NulFrames frames;
        auto each = [&connection](std::string_view message) {
            connection->receive(message);
            return true;
        };
        frames.append(text, each);
        // Messages on the pipe end with a NUL. The extra one completes a last message that the
        // input left open, so text without a NUL of its own is still delivered.
        frames.append(std::string_view("\0", 1), each);
    }

    // Settles whatever still waits; the operations end here.
    connection->close();
    // The destructor closes the connection a second time. The local shares keep the page and the
    // connection alive until the function returns.
    browser.reset();
}

}  // namespace devtools::detail
