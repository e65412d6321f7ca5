/*
 * Implements the loopback probe and the port listener on Winsock. Both work on non-blocking
 * sockets and leave the waiting to WSAPoll, so the caller's time-out bounds it. The listener's
 * socket handle lives in Native and is shared between threads: accept_and_close copies it under
 * the lock and then waits without the lock, while interrupt and the destructor close it under the
 * lock. After interrupt the handle is INVALID_SOCKET, and a new wait throws at once.
 */
#ifdef _WIN32

#include <winsock2.h>
#include <ws2tcpip.h>

#include <system_error>

#include "platform/local_port.h"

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

bool loopback_port_answers(std::uint16_t port, int timeout_ms) {
    if (!winsock_started()) {
        return false;
    }
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        return false;
    }
    bool connected = false;
    if (set_non_blocking(s)) {
        const sockaddr_in address = loopback(port);
        if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            connected = true;
        } else if (::WSAGetLastError() == WSAEWOULDBLOCK) {
            // WSAEWOULDBLOCK means the connect is still under way, and the socket turns writable
            // once it is established. A time-out (0) or a failed poll (negative) leaves
            // `connected` false.
            WSAPOLLFD wait{};
            wait.fd = s;
            wait.events = POLLWRNORM;
            if (::WSAPoll(&wait, 1, timeout_ms) > 0) {
                // Waking up does not prove a connection: SO_ERROR holds the outcome of the
                // connect, 0 for success.
                int result = 0;
                int length = sizeof result;
                connected = ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&result),
                                         &length) == 0 &&
                            result == 0;
            }
        }
    }
    ::closesocket(s);
    return connected;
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

void LoopbackListener::accept_and_close(int timeout_ms) {
    SOCKET s = INVALID_SOCKET;
    {
        // The lock covers the copy alone. Held through WSAPoll, it would block interrupt() for the
        // whole time-out.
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
    // Empties the queue: with two connections waiting, the third accept fails with WSAEWOULDBLOCK
    // and the method returns normally.
    for (;;) {
        const SOCKET client = ::accept(s, nullptr, nullptr);
        if (client != INVALID_SOCKET) {
            ::closesocket(client);
            continue;
        }
        const int error = ::WSAGetLastError();
        // WSAECONNRESET concerns a peer that left before it was taken; the listener itself still
        // works, so this is no error.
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
