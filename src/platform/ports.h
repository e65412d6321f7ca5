#pragma once

#include <cstdint>

namespace platform {

// A TCP port on 127.0.0.1 that was free a moment ago: binds port 0, reads what the system chose
// and closes the socket again. Nothing holds the port afterwards, so another program may take it
// before the caller does. Throws std::system_error with the system's text on failure.
std::uint16_t find_free_loopback_port();

}  // namespace platform
