#pragma once

// What both halves of the loopback port share: reading a request line off an accepted socket.

#include <algorithm>
#include <cstddef>
#include <string>

namespace platform::detail {

// The bytes up to the first newline (left out), at most `limit`. `receive(buffer, size)` waits
// for and takes up to `size` bytes and answers how many it took: 0 when the peer closed, the
// socket failed or the time ran out, and a negative number when it should simply be asked again
// (an interrupted or would-block call).
template <typename Receive>
std::string read_request_line(std::size_t limit, Receive receive) {
    std::string request;
    char buffer[256];
    while (request.size() < limit) {
        const long got = receive(buffer, std::min(sizeof buffer, limit - request.size()));
        if (got < 0) {
            continue;
        }
        if (got == 0) {
            break;
        }
        request.append(buffer, static_cast<std::size_t>(got));
        const std::size_t newline = request.find('\n');
        if (newline != std::string::npos) {
            request.resize(newline);
            break;
        }
    }
    return request.substr(0, limit);
}

}  // namespace platform::detail
