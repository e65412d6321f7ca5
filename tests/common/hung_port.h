#pragma once

// A loopback port that takes no more connections and refuses none, as a hung instance leaves
// its lock port: a listener that never accepts, its accept queue already full, so a further
// connect is never answered and only the caller's own time-out ends it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace test_common {

class HungPort {
  public:
    // `held()` is false when the port could not be bound (another program holds it).
    explicit HungPort(std::uint16_t port) {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (listener < 0 ||
            ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 0) != 0) {
            if (listener >= 0) {
                ::close(listener);
            }
            return;
        }
        sockets_.push_back(listener);
        // The queue of a backlog-0 listener takes one connection; the kernel answers a second
        // handshake only once that one is accepted, which never happens.
        for (int i = 0; i < 2; ++i) {
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
            sockets_.push_back(filler);
            if (i == 0) {
                // Queued once its handshake is complete.
                pollfd connected{filler, POLLOUT, 0};
                ::poll(&connected, 1, 10000);
            }
        }
    }
    ~HungPort() {
        for (const int fd : sockets_) {
            ::close(fd);
        }
    }
    HungPort(const HungPort&) = delete;
    HungPort& operator=(const HungPort&) = delete;

    bool held() const { return !sockets_.empty(); }

  private:
    std::vector<int> sockets_;
};

}  // namespace test_common
