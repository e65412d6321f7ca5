#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include "async/task.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "async/pending.h"
#include "devtools/page.h"
#include "devtools/transport.h"

namespace devtools::detail {

// The text every operation fails with once its target or the connection is gone.
inline constexpr const char* kClosedMessage = "Target page, context or browser has been closed";

// Internal event sent to every session handler when the connection goes away.
inline constexpr const char* kConnectionClosedEvent = "Connection.closed";

using EventHandler = std::function<void(const std::string& method, const Json& params)>;

// One connection to the browser over a transport (the port's WebSocket or the pipe), multiplexing
// the browser session and the flattened target sessions. Requests are answered by message id; a
// request is settled by its reply, an error reply, or the connection closing. Events go to the
// handler of their session.
class Connection : public QObject, public std::enable_shared_from_this<Connection> {
  public:
    // A connection over an open transport, which it owns from here on.
    static std::shared_ptr<Connection> over(std::unique_ptr<Transport> transport);
    ~Connection() override;

    // Sends a command at once and returns its reply to await later, so independent commands can
    // be pipelined. Fails with devtools::Error on an error reply or when the connection closes.
    async::Pending<Json> send(std::string_view method, const Json& params = Json::object(),
                              const std::string& session = {});
    // A command whose reply nobody waits for (releasing remote objects).
    void post(std::string_view method, const Json& params, const std::string& session);

    void set_session_handler(const std::string& session, EventHandler handler);
    void remove_session_handler(const std::string& session);
    void set_browser_handler(EventHandler handler);

    bool is_open() const { return open_; }
    // Closes the transport; every request still waiting fails at once.
    void close();

    // A connection that was never opened: it takes messages through receive() and sends
    // nowhere. For feeding the client by hand.
    static std::shared_ptr<Connection> without_transport();
    // One text message from the browser. A message of the wrong shape is logged at debug level
    // and dropped; a reply of the wrong shape fails only its request. Never throws.
    void receive(std::string_view text);

  private:
    Connection();

    void dispatch(std::string_view text);
    void handle_closed(const QString& reason);
    void fail_session(const std::string& session);
    std::int64_t write(std::string_view method, const Json& params, const std::string& session);

    struct Request {
        async::Pending<Json> reply;
        std::string method;
        std::string session;
    };

    std::unique_ptr<Transport> transport_;
    bool open_ = false;
    std::int64_t next_id_ = 1;
    std::unordered_map<std::int64_t, Request> requests_;
    std::unordered_map<std::string, EventHandler> session_handlers_;
    EventHandler browser_handler_;
};

}  // namespace devtools::detail
