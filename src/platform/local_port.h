#pragma once

// Loopback TCP for the profile instance lock: a listener that takes a port for this process alone
// and a connect probe with a time-out. Nothing is ever sent either way.

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// Whether something accepts a TCP connection on 127.0.0.1:port within `timeout_ms`. The
// connection is closed again at once. Never throws.
bool loopback_port_answers(std::uint16_t port, int timeout_ms);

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

    // Waits up to `timeout_ms` for connections and closes every one it takes. Returns on a
    // connection or the time-out; throws std::system_error on a socket error, which is what a
    // wait sees after interrupt().
    void accept_and_close(int timeout_ms);

    // From any thread: ends the listening and wakes a waiting accept_and_close. Returns the
    // system's error text, or an empty text on success.
    std::string interrupt();

  private:
    struct Native;
    std::unique_ptr<Native> native_;
};

}  // namespace platform
