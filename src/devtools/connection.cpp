/*
 * Turns commands into JSON text for the transport, and incoming text into settled replies or calls
 * of event handlers. A command takes its number from next_id_ and waits in requests_ under it;
 * receive() hands each message to dispatch(), which looks up the waiting request by that number or
 * picks the handler of the session. Sending and receiving both stop once handle_closed() has
 * cleared open_. Settling a reply or calling a handler can lead straight back into the connection,
 * so the maps are changed first and handlers run from copies or moved-out values.
 */
#include "devtools/connection.h"

#include <utility>
#include <vector>

#include "devtools/errors.h"
#include "devtools/message_shape.h"

namespace devtools::detail {

namespace {

// Far deeper than any message of the protocol (values returned by scripts included).
constexpr int kMaxMessageDepth = 1000;

// An error {"message":"No node","data":"id 5"} for DOM.focus gives "Protocol error (DOM.focus): No
// node id 5". find() on a value that is not an object returns end(), so an error sent as a bare
// string or number is dumped whole.
std::string protocol_error_text(const std::string& method, const Json& error) {
    std::string text = "Protocol error (";
    text.append(method).append("): ");
    if (auto message = error.find("message"); message != error.end() && message->is_string()) {
        text.append(message->get<std::string>());
    } else {
        text.append(error.dump());
    }
    if (auto data = error.find("data"); data != error.end() && data->is_string()) {
        text.append(" ").append(data->get<std::string>());
    }
    return text;
}

}  // namespace

Connection::Connection() = default;

std::shared_ptr<Connection> Connection::without_transport() {
    std::shared_ptr<Connection> connection(new Connection());
    // With open_ set and transport_ left null, send() still registers its request, and a reply
    // passed to receive() with the matching id (the first is 1) settles it.
    connection->open_ = true;
    return connection;
}

namespace {

std::function<void(const QString&)>& debug_sink() {
    // A local static is built on first use, so the sink can be set or read during the start-up of
    // other statics.
    static std::function<void(const QString&)> sink;
    return sink;
}

}  // namespace

void debug_log(const std::string& message) {
    // An empty std::function tests false; calling it would throw std::bad_function_call.
    if (auto& sink = debug_sink()) {
        sink(QString::fromStdString(message));
    }
}

}  // namespace devtools::detail

namespace devtools {

void set_debug_log(std::function<void(const QString&)> sink) {
    detail::debug_sink() = std::move(sink);
}

}  // namespace devtools

namespace devtools::detail {

Connection::~Connection() = default;

std::shared_ptr<Connection> Connection::over(std::unique_ptr<Transport> transport) {
    std::shared_ptr<Connection> connection(new Connection());
    // The handlers hold a raw pointer because a shared_ptr would make a cycle (connection,
    // transport, handler, connection) that is never freed.
    Connection* self = connection.get();
    // The connection owns the transport: the handlers never outlive it.
    transport->set_handlers(
        [self](std::string_view text) { self->receive(text); },
        [self](const std::string& reason) { self->handle_closed(QString::fromStdString(reason)); });
    connection->transport_ = std::move(transport);
    connection->open_ = true;
    return connection;
}

// Method and session go into the text unescaped, so neither may contain a quote or a backslash.
// With id 7, method Page.enable, session S1 and null params the text is
// {"id":7,"method":"Page.enable","sessionId":"S1","params":{}}.
std::int64_t Connection::write(std::string_view method, const Json& params,
                               const std::string& session) {
    const std::int64_t id = next_id_++;
    std::string text;
    const std::string body = params.is_null() ? std::string("{}") : params.dump();
    // The fixed parts take 44 characters when there is a session, which leaves 4 for the id; a
    // longer id costs at most a reallocation.
    text.reserve(48 + method.size() + session.size() + body.size());
    text += "{\"id\":";
    text += std::to_string(id);
    text += ",\"method\":\"";
    text += method;
    text += '"';
    if (!session.empty()) {
        text += ",\"sessionId\":\"";
        text += session;
        text += '"';
    }
    text += ",\"params\":";
    text += body;
    text += '}';
    if (transport_) {
        transport_->send(text);  // a connection without one (fed by hand) sends nowhere
    }
    return id;
}

async::Pending<Json> Connection::send(std::string_view method, const Json& params,
                                      const std::string& session) {
    async::Pending<Json> reply;
    if (!open_) {
        // The failure comes through the reply, so callers meet it where they await and not at the
        // call.
        reply.reject_with(Error(kClosedMessage));
        return reply;
    }
    // Waiting before the write: a transport that finds the browser gone while writing closes
    // the connection at once, and that must fail this request too.
    requests_.emplace(next_id_, Request{reply, std::string(method), session});
    write(method, params, session);
    return reply;
}

void Connection::post(std::string_view method, const Json& params, const std::string& session) {
    if (open_) {
        write(method, params, session);  // an unknown reply id is dropped on arrival
    }
}

void Connection::set_session_handler(const std::string& session, EventHandler handler) {
    // A second handler for the same session replaces the first.
    session_handlers_[session] = std::move(handler);
}

void Connection::remove_session_handler(const std::string& session) {
    session_handlers_.erase(session);
}

void Connection::set_browser_handler(EventHandler handler) {
    browser_handler_ = std::move(handler);
}

void Connection::receive(std::string_view text) {
    if (!open_) {
        return;
    }
    // A resumed task may drop the last reference to us while we are still in here.
    auto keep_alive = shared_from_this();
    // Nothing the browser sends may end the program: a message of the wrong shape is dropped
    // here, with a debug line that names the problem but none of the content (it may hold what
    // was typed into the page).
    try {
        dispatch(text);
    } catch (const MalformedMessage& malformed) {
        debug_log(std::string("Dropped a malformed DevTools message (") + malformed.what() + ")");
    } catch (const nlohmann::json::exception& error) {
        debug_log(std::string("Dropped a malformed DevTools message (") + error.what() + ")");
    }
}

void Connection::dispatch(std::string_view text) {
    // Parsing is iterative, but copying and destroying a value recurse: a message nested deeper
    // than any the protocol sends is refused before it exists.
    bool too_deep = false;
    Json message = Json::parse(
        text.begin(), text.end(),
        [&too_deep](int depth, Json::parse_event_t, Json&) {
            // Depth 1000 still passes; 1001 sets the flag.
            if (depth > kMaxMessageDepth) {
                too_deep = true;
                return false;
            }
            return true;
        },
        false);
    // The parser merely leaves out a refused value, so the rest could still pass for a valid
    // message; the flag fails the whole of it.
    if (too_deep) {
        throw MalformedMessage("nested too deeply");
    }
    // The last argument of parse() turns its exceptions off, so a syntax error arrives here as a
    // discarded value.
    if (message.is_discarded() || !message.is_object()) {
        throw MalformedMessage("not a JSON object");
    }
    if (auto id = message.find("id"); id != message.end()) {
        if (!id->is_number_integer()) {
            throw MalformedMessage("an id that is not an integer");
        }
        auto it = requests_.find(id->get<std::int64_t>());
        // No entry is normal: post() registers none, and fail_session() may have removed it before
        // the reply came.
        if (it == requests_.end()) {
            return;
        }
        // Taken out before it is settled: a resumed waiter may send again, and that insertion can
        // invalidate the iterator.
        Request request = std::move(it->second);
        requests_.erase(it);
        if (auto error = message.find("error"); error != message.end()) {
            request.reply.reject_with(Error(protocol_error_text(request.method, *error)));
        } else if (auto result = message.find("result"); result == message.end()) {
            // A reply with neither error nor result counts as success with an empty object.
            request.reply.resolve(Json::object());
        } else if (!result->is_object()) {
            // Only the waiting operation fails; the connection goes on.
            debug_log("Dropped a malformed DevTools message (" + request.method +
                      ": a result that is not an object)");
            // Rejected, not thrown: the entry has already left requests_, so an exception caught
            // in receive() would leave the waiter without an answer.
            request.reply.reject_with(
                malformed_reply(request.method, "a result that is not an object"));
        } else {
            request.reply.resolve(std::move(*result));
        }
        return;
    }
    auto method_it = message.find("method");
    if (method_it == message.end() || !method_it->is_string()) {
        throw MalformedMessage("neither a reply nor an event");
    }
    const std::string method = method_it->get<std::string>();
    Json params = Json::object();
    if (auto p = message.find("params"); p != message.end()) {
        if (!p->is_object()) {
            throw MalformedMessage(method + ": params that are not an object");
        }
        params = std::move(*p);
    }
    std::string session;
    if (auto s = message.find("sessionId"); s != message.end()) {
        if (!s->is_string()) {
            throw MalformedMessage(method + ": a session id that is not a text");
        }
        session = s->get<std::string>();
    }
    if (session.empty()) {
        if (method == "Target.detachedFromTarget") {
            // Read before anything changes, so a malformed event leaves the requests and handlers
            // of the session as they were.
            const std::string detached = need_string(params, "sessionId", method);
            fail_session(detached);
            // Looked up only after fail_session(), whose resumed waiters may have changed the map.
            if (auto it = session_handlers_.find(detached); it != session_handlers_.end()) {
                EventHandler handler = std::move(it->second);
                // Erased before the call, so this is the last event the handler gets from here;
                // the browser handler below sees the event as well.
                session_handlers_.erase(it);
                handler(method, params);
            }
        }
        if (browser_handler_) {
            // A copy, because the handler may replace browser_handler_ while it runs.
            EventHandler handler = browser_handler_;
            handler(method, params);
        }
        return;
    }
    if (auto it = session_handlers_.find(session); it != session_handlers_.end()) {
        EventHandler handler = it->second;
        handler(method, params);
    }
}

void Connection::fail_session(const std::string& session) {
    // Collect first: rejecting resumes waiters, which may send new requests.
    std::vector<async::Pending<Json>> failed;
    for (auto it = requests_.begin(); it != requests_.end();) {
        if (it->second.session == session) {
            failed.push_back(it->second.reply);
            // erase() returns the next entry, which keeps the loop valid while entries go.
            it = requests_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& reply : failed) {
        reply.reject_with(Error(kClosedMessage));
    }
}

void Connection::close() {
    if (transport_) {
        // If the transport reports the closing from within this call, requests fail with its
        // reason and the handle_closed() below returns at once; otherwise they fail with
        // kClosedMessage.
        transport_->close();
    }
    handle_closed(QString::fromLatin1(kClosedMessage));
}

void Connection::handle_closed(const QString& reason) {
    if (!open_) {
        return;
    }
    // Cleared before any waiter or handler runs, so a send() from one of them is rejected at once
    // and a second closing does nothing.
    open_ = false;
    auto keep_alive = shared_from_this();
    std::vector<async::Pending<Json>> failed;
    failed.reserve(requests_.size());
    for (auto& [id, request] : requests_) {
        failed.push_back(request.reply);
    }
    requests_.clear();
    auto handlers = std::move(session_handlers_);
    // A moved-from map is valid but its content is unspecified, so it is emptied explicitly.
    session_handlers_.clear();
    const std::string text = reason.toStdString();
    for (const auto& reply : failed) {
        reply.reject_with(Error(text));
    }
    const Json none = Json::object();
    // The loop runs over the local map, so a handler may add or remove session handlers meanwhile.
    for (auto& [session, handler] : handlers) {
        handler(kConnectionClosedEvent, none);
    }
    if (browser_handler_) {
        EventHandler handler = browser_handler_;
        handler(kConnectionClosedEvent, none);
    }
}

}  // namespace devtools::detail
