#pragma once

// Tests that start a real browser, the whole program or instance locks move into a network
// namespace of their own first, where only the loopback interface exists: the browser's and the
// window's own requests to the outside fail at once, other test binaries' lock ports are out of
// reach, and everything on 127.0.0.1 works as before. Needs the right to create a namespace
// (root); without it the tests run on the machine's network.

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace app_test {

inline bool enter_private_network() {
    // Kept to come back to when the new namespace's loopback cannot be brought up.
    const int original = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (original < 0) {
        return false;
    }
    if (::unshare(CLONE_NEWNET) != 0) {
        ::close(original);
        return false;
    }
    bool up = false;
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s >= 0) {
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        up = ::ioctl(s, SIOCGIFFLAGS, &request) == 0;
        if (up) {
            request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
            up = ::ioctl(s, SIOCSIFFLAGS, &request) == 0;
        }
        ::close(s);
    }
    if (!up) {
        ::setns(original, CLONE_NEWNET);
    }
    ::close(original);
    return up;
}

}  // namespace app_test
