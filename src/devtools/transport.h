#pragma once

#include <QUrl>
#include "async/task.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/pipe.h"

namespace devtools::detail {

// How the text messages of one DevTools connection reach the browser and come back. The
// connection above it is the same for every transport: it sees whole messages and one close.
class Transport {
  public:
    using MessageHandler = std::function<void(std::string_view text)>;
    using ClosedHandler = std::function<void(const std::string& reason)>;

    virtual ~Transport() = default;

    // Set once by the connection, before the event loop can deliver anything.
    void set_handlers(MessageHandler on_message, ClosedHandler on_closed) {
        on_message_ = std::move(on_message);
        on_closed_ = std::move(on_closed);
    }
    // Queues one message; a transport that has gone reports it through the closed handler.
    virtual void send(std::string_view text) = 0;
    // Closes the transport; no handler is called afterwards (also not for messages already
    // read and still being handed over).
    void close() {
        closed_ = true;
        shut();
    }
    bool is_closed() const { return closed_; }

  protected:
    virtual void shut() = 0;

    // True while this transport still exists and is open after the message was handled: the
    // handler may close it, or end the connection that owns it.
    bool deliver(std::string_view text) {
        if (closed_ || !on_message_) {
            return !closed_;
        }
        const std::weak_ptr<int> alive = lifetime_;
        MessageHandler handler = on_message_;  // the handler may destroy us, and itself
        handler(text);
        return !alive.expired() && !closed_;
    }
    void report_closed(const std::string& reason) {
        if (!closed_) {
            closed_ = true;
            if (ClosedHandler handler = on_closed_) {
                handler(reason);
            }
        }
    }

  private:
    MessageHandler on_message_;
    ClosedHandler on_closed_;
    bool closed_ = false;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

// The WebSocket of a browser's debugging port, opened without an Origin header. Honours the
// calling task's cancellation; fails with devtools::Error.
async::Task<std::unique_ptr<Transport>> open_websocket(QUrl url);

// The two pipes of a browser started with --remote-debugging-pipe: each message one JSON text
// ended by a NUL byte, in both directions.
std::unique_ptr<Transport> pipe_transport(platform::ChildPipes pipes);

// Cuts a byte stream into NUL-ended messages, keeping an unfinished tail for the next bytes.
class NulFrames {
  public:
    // Calls `each` with every whole message; stops (returning false) as soon as it returns
    // false, touching nothing of this object afterwards (its owner may be gone).
    template <typename Each>
    bool append(std::string_view bytes, Each&& each) {
        std::size_t begin = 0;
        for (;;) {
            const std::size_t end = bytes.find('\0', begin);
            if (end == std::string_view::npos) {
                tail_.append(bytes.substr(begin));
                return true;
            }
            bool go_on = true;
            if (tail_.empty()) {
                go_on = each(bytes.substr(begin, end - begin));
            } else {
                tail_.append(bytes.substr(begin, end - begin));
                const std::string whole = std::move(tail_);
                tail_.clear();
                go_on = each(std::string_view(whole));
            }
            if (!go_on) {
                return false;
            }
            begin = end + 1;
        }
    }
    bool has_tail() const { return !tail_.empty(); }

  private:
    std::string tail_;
};

}  // namespace devtools::detail
