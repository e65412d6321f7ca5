#pragma once

// Tests that start a real browser, the whole program or instance locks move into a network
// namespace of their own first, where only the loopback interface exists: the browser's and the
// window's own requests to the outside fail at once, other test binaries' lock ports are out of
// reach, and everything on 127.0.0.1 works as before. Needs the right to create a namespace
// (root); without it the tests run on the machine's network.

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace app_test {

inline bool enter_private_network() {
    if (::unshare(CLONE_NEWNET) != 0) {
        return false;
    }
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(s, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
        up = ::ioctl(s, SIOCSIFFLAGS, &request) == 0;
    }
    ::close(s);
    return up;
}

}  // namespace app_test
