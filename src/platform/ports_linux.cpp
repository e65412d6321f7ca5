/*
 * Lets the kernel pick a free loopback port by binding a short-lived TCP socket to port 0 and
 * reading back the address it received.
 */
#ifndef _WIN32

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/ports.h"

namespace platform {

std::uint16_t find_free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "Cannot open a TCP socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Saved first, since close may change errno.
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(),
                                "Cannot find a free port on 127.0.0.1");
    }
    ::close(fd);
    // The port is stored in network byte order; unconverted, 40000 (0x9C40) would read as 16540
    // (0x409C) on a little-endian machine.
    return ntohs(address.sin_port);
}

}  // namespace platform

#endif  // _WIN32
