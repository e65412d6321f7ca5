#pragma once

// Loopback TCP for the profile instance lock: a listener that takes a port for this process alone,
// a connect probe with a time-out, and one short request sent to the listener (the only thing
// that is ever sent; the listener never answers).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// Whether something accepts a TCP connection on 127.0.0.1:port within `timeout_ms`. The
// connection is closed again at once. Never throws.
bool loopback_port_answers(std::uint16_t port, int timeout_ms);

// Connects to 127.0.0.1:port within `timeout_ms`, sends `bytes` whole and closes. Whether every
// byte was handed to the system. Never throws.
bool loopback_send(std::uint16_t port, const std::string& bytes, int timeout_ms);

// A listening socket on 127.0.0.1:port. While it lives, no other socket, of this process or any
// other, can listen on that port.
class LoopbackListener {
  public:
    // Binds and listens. Throws std::system_error with the system's text when the port is taken
    // or the socket cannot be made.
    explicit LoopbackListener(std::uint16_t port);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    // Waits up to `timeout_ms` for connections; of each one it takes it reads what arrives
    // until a newline, the sender's close, `limit` bytes or REQUEST_READ_MS, closes it and hands
    // the bytes (without the newline; empty for a bare connect) to `on_request`. Returns on a
    // connection or the time-out; throws std::system_error on a socket error, which is what a
    // wait sees after interrupt().
    void accept_requests(int timeout_ms, std::size_t limit,
                         const std::function<void(const std::string&)>& on_request);

    // How long one connection may take to send its request: a sender that says nothing holds
    // the listener no longer than this.
    static constexpr int REQUEST_READ_MS = 250;

    // From any thread: ends the listening and wakes a waiting accept_and_close. Returns the
    // system's error text, or an empty text on success.
    std::string interrupt();

  private:
    struct Native;
    std::unique_ptr<Native> native_;
};

}  // namespace platform
