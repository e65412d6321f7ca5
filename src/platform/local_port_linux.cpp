#ifndef _WIN32

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <system_error>

#include "platform/local_port.h"
#include "platform/local_port_detail.h"

namespace platform {

namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

bool set_non_blocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

[[noreturn]] void throw_errno(int error) {
    throw std::system_error(error, std::generic_category());
}

}  // namespace

namespace {

// A connected socket to 127.0.0.1:port (blocking again), or -1 when none came within the time.
int connect_loopback(std::uint16_t port, int timeout_ms) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        return -1;
    }
    bool connected = false;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) {
        const sockaddr_in address = loopback(port);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            connected = true;
        } else if (errno == EINPROGRESS) {
            pollfd wait{};
            wait.fd = fd;
            wait.events = POLLOUT;
            int ready = 0;
            do {
                ready = ::poll(&wait, 1, timeout_ms);
            } while (ready < 0 && errno == EINTR);
            if (ready > 0) {
                int result = 0;
                socklen_t length = sizeof result;
                connected =
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &length) == 0 && result == 0;
            }
        }
        connected = connected && ::fcntl(fd, F_SETFL, flags) == 0;
    }
    if (!connected) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What one accepted connection sends, read as the listener's comment says.
std::string read_request(int fd, std::size_t limit) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(LoopbackListener::REQUEST_READ_MS);
    return detail::read_request_line(limit, [&](char* buffer, std::size_t size) -> long {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            return 0;
        }
        pollfd wait{};
        wait.fd = fd;
        wait.events = POLLIN;
        const int ready = ::poll(&wait, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) {
            return -1;
        }
        if (ready <= 0) {
            return 0;
        }
        const ssize_t got = ::recv(fd, buffer, size, 0);
        if (got < 0 && errno == EINTR) {
            return -1;
        }
        return got < 0 ? 0 : static_cast<long>(got);
    });
}

}  // namespace

bool loopback_port_answers(std::uint16_t port, int timeout_ms) {
    const int fd = connect_loopback(port, timeout_ms);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

bool loopback_send(std::uint16_t port, const std::string& bytes, int timeout_ms) {
    const int fd = connect_loopback(port, timeout_ms);
    if (fd < 0) {
        return false;
    }
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t wrote = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(wrote);
    }
    ::close(fd);
    return sent == bytes.size();
}

// The descriptor is closed only by the destructor, so interrupt() from another thread never
// touches a number the system has handed out again.
struct LoopbackListener::Native {
    int fd = -1;
    std::mutex mutex;
};

LoopbackListener::LoopbackListener(std::uint16_t port) : native_(std::make_unique<Native>()) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        throw_errno(errno);
    }
    // Lets a restarted instance bind while connections of the old one linger; two listeners on
    // one port stay impossible on Linux.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in address = loopback(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, SOMAXCONN) != 0 || !set_non_blocking(fd)) {
        const int error = errno;
        ::close(fd);
        throw_errno(error);
    }
    native_->fd = fd;
}

LoopbackListener::~LoopbackListener() {
    ::close(native_->fd);
}

void LoopbackListener::accept_requests(int timeout_ms, std::size_t limit,
                                       const std::function<void(const std::string&)>& on_request) {
    pollfd wait{};
    wait.fd = native_->fd;
    wait.events = POLLIN;
    const int ready = ::poll(&wait, 1, timeout_ms);
    if (ready < 0) {
        if (errno == EINTR) {
            return;
        }
        throw_errno(errno);
    }
    if (ready == 0) {
        return;
    }
    // A shut-down listener reports itself readable and then refuses the accept with EINVAL.
    for (;;) {
        const int client = ::accept4(native_->fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            const std::string request = read_request(client, limit);
            ::close(client);
            on_request(request);
            continue;
        }
        const int error = errno;
        // EAGAIN: nothing more waits; ECONNABORTED: a connection reset before it was taken.
        if (error == EINTR || error == EAGAIN || error == EWOULDBLOCK || error == ECONNABORTED) {
            return;
        }
        throw_errno(error);
    }
}

std::string LoopbackListener::interrupt() {
    std::lock_guard<std::mutex> guard(native_->mutex);
    // Shutting a listening socket down ends its listening at once and wakes the wait.
    if (::shutdown(native_->fd, SHUT_RDWR) != 0) {
        return std::generic_category().message(errno);
    }
    return {};
}

}  // namespace platform

#endif  // _WIN32
