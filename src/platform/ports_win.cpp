/*
 * Starts Winsock if needed, binds a short-lived TCP socket to port 0 on the loopback address and
 * returns the port the system assigned, turning each failure into an exception.
 */
#ifdef _WIN32

#include <winsock2.h>
#include <ws2tcpip.h>

#include <system_error>

#include "platform/ports.h"
#include "platform/win_detail.h"

namespace platform {
namespace {

// Winsock is started once per process and kept for its whole life.
int winsock_startup() {
    // The code itself is kept because WSAStartup returns its error directly. A failure is
    // remembered, so later calls report the same one.
    static const int result = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    return result;
}

}  // namespace

std::uint16_t find_free_loopback_port() {
    if (const int error = winsock_startup(); error != 0) {
        throw detail::win_system_error(static_cast<DWORD>(error), "Cannot start Winsock");
    }
    const SOCKET socket_handle = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket_handle == INVALID_SOCKET) {
        throw detail::win_system_error(static_cast<DWORD>(WSAGetLastError()),
                                       "Cannot open a TCP socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks bind to choose; getsockname then overwrites `address` with the port actually
    // bound.
    address.sin_port = 0;
    int length = sizeof address;
    if (::bind(socket_handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket_handle, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Taken before closesocket, which may replace the last error.
        const int error = WSAGetLastError();
        ::closesocket(socket_handle);
        throw detail::win_system_error(static_cast<DWORD>(error),
                                       "Cannot find a free port on 127.0.0.1");
    }
    ::closesocket(socket_handle);
    return ntohs(address.sin_port);
}

}  // namespace platform

#endif  // _WIN32
