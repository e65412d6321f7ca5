#ifdef _WIN32

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "platform/local_port.h"
#include "platform/local_port_detail.h"

namespace platform {

namespace {

// Winsock is started once per process and kept for its whole life.
bool winsock_started() {
    // The initialiser runs once even when several threads arrive together. Its outcome is kept, so
    // a failed start is not tried again.
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Without this mode connect and accept could block past the caller's time-out; with it they fail
// at once with WSAEWOULDBLOCK.
bool set_non_blocking(SOCKET s) {
    u_long on = 1;
    return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

[[noreturn]] void throw_socket_error(int error) {
    throw std::system_error(error, std::system_category());
}

}  // namespace

namespace {

// A connected socket to 127.0.0.1:port (non-blocking), or INVALID_SOCKET when none came in time.
SOCKET connect_loopback(std::uint16_t port, int timeout_ms) {
    if (!winsock_started()) {
        return INVALID_SOCKET;
    }
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        return INVALID_SOCKET;
    }
    bool connected = false;
    if (set_non_blocking(s)) {
        const sockaddr_in address = loopback(port);
        if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            connected = true;
        } else if (::WSAGetLastError() == WSAEWOULDBLOCK) {
            WSAPOLLFD wait{};
            wait.fd = s;
            wait.events = POLLWRNORM;
            if (::WSAPoll(&wait, 1, timeout_ms) > 0) {
                int result = 0;
                int length = sizeof result;
                connected = ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&result),
                                         &length) == 0 &&
                            result == 0;
            }
        }
    }
    if (!connected) {
        ::closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// Waits up to the time left before `deadline` for `events` on `s`; whether they came.
bool wait_for(SOCKET s, short events, std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
        return false;
    }
    WSAPOLLFD wait{};
    wait.fd = s;
    wait.events = events;
    return ::WSAPoll(&wait, 1, static_cast<INT>(left)) > 0;
}

// What one accepted connection (non-blocking, like its listener) sends.
std::string read_request(SOCKET s, std::size_t limit) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(LoopbackListener::REQUEST_READ_MS);
    return detail::read_request_line(limit, [&](char* buffer, std::size_t size) -> long {
        if (!wait_for(s, POLLRDNORM, deadline)) {
            return 0;
        }
        const int got = ::recv(s, buffer, static_cast<int>(size), 0);
        if (got == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) {
            return -1;
        }
        return got < 0 ? 0 : got;
    });
}

}  // namespace

bool loopback_port_answers(std::uint16_t port, int timeout_ms) {
    const SOCKET s = connect_loopback(port, timeout_ms);
    if (s == INVALID_SOCKET) {
        return false;
    }
    ::closesocket(s);
    return true;
}

bool loopback_send(std::uint16_t port, const std::string& bytes, int timeout_ms) {
    const SOCKET s = connect_loopback(port, timeout_ms);
    if (s == INVALID_SOCKET) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const int wrote = ::send(s, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (wrote == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK &&
            wait_for(s, POLLWRNORM, deadline)) {
            continue;
        }
        if (wrote <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(wrote);
    }
    ::closesocket(s);
    return sent == bytes.size();
}

// Closing the socket is what wakes a wait on Windows, so interrupt() closes it; whoever closes
// holds the mutex and marks it closed, so it is closed once.
struct LoopbackListener::Native {
    SOCKET socket = INVALID_SOCKET;
    SRWLOCK lock = SRWLOCK_INIT;
};

namespace {
// The native lock held for a scope.
class Held {
  public:
    // An SRW lock is not recursive, so code that holds one must not call a method that takes it
    // again.
    explicit Held(SRWLOCK& lock) : lock_(lock) { ::AcquireSRWLockExclusive(&lock_); }
    ~Held() { ::ReleaseSRWLockExclusive(&lock_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

  private:
    SRWLOCK& lock_;
};
}  // namespace

LoopbackListener::LoopbackListener(std::uint16_t port) : native_(std::make_unique<Native>()) {
    if (!winsock_started()) {
        throw_socket_error(::WSAGetLastError());
    }
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        throw_socket_error(::WSAGetLastError());
    }
    // Without it, SO_REUSEADDR elsewhere would let another socket bind the same port.
    const BOOL on = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
    const sockaddr_in address = loopback(port);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(s, SOMAXCONN) != 0 || !set_non_blocking(s)) {
        // Read first, because closesocket may replace the last error. The socket is not in native_
        // yet and a throwing constructor runs no destructor, so it has to be closed here.
        const int error = ::WSAGetLastError();
        ::closesocket(s);
        throw_socket_error(error);
    }
    native_->socket = s;
}

LoopbackListener::~LoopbackListener() {
    const Held held(native_->lock);
    if (native_->socket != INVALID_SOCKET) {
        ::closesocket(native_->socket);
    }
}

void LoopbackListener::accept_requests(int timeout_ms, std::size_t limit,
                                       const std::function<void(const std::string&)>& on_request) {
    SOCKET s = INVALID_SOCKET;
    {
        const Held held(native_->lock);
        s = native_->socket;
    }
    if (s == INVALID_SOCKET) {
        throw_socket_error(WSAENOTSOCK);
    }
    WSAPOLLFD wait{};
    wait.fd = s;
    wait.events = POLLRDNORM;
    const int ready = ::WSAPoll(&wait, 1, timeout_ms);
    if (ready == SOCKET_ERROR) {
        throw_socket_error(::WSAGetLastError());
    }
    if (ready == 0) {
        return;
    }
    for (;;) {
        const SOCKET client = ::accept(s, nullptr, nullptr);
        if (client != INVALID_SOCKET) {
            const std::string request = read_request(client, limit);
            ::closesocket(client);
            on_request(request);
            continue;
        }
        const int error = ::WSAGetLastError();
        if (error == WSAEWOULDBLOCK || error == WSAECONNRESET) {
            return;
        }
        throw_socket_error(error);
    }
}

std::string LoopbackListener::interrupt() {
    const Held held(native_->lock);
    // A repeated call finds the socket closed already and counts as success.
    if (native_->socket == INVALID_SOCKET) {
        return {};
    }
    const int result = ::closesocket(native_->socket);
    // Marked closed even if closesocket failed, so neither the destructor nor a later call uses
    // this handle again.
    native_->socket = INVALID_SOCKET;
    if (result != 0) {
        return std::system_category().message(::WSAGetLastError());
    }
    return {};
}

}  // namespace platform

#endif  // _WIN32
