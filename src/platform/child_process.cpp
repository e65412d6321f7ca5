#include <utility>

#include "platform/child_process.h"

namespace platform {

// The same on every system: what the system-specific halves own is released by reset().
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)),
      handle_(std::exchange(other.handle_, nullptr)),
      exited_(std::exchange(other.exited_, false)),
      exit_code_(std::exchange(other.exit_code_, 0)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        reset();
        pid_ = std::exchange(other.pid_, 0);
        handle_ = std::exchange(other.handle_, nullptr);
        exited_ = std::exchange(other.exited_, false);
        exit_code_ = std::exchange(other.exit_code_, 0);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    reset();
}

}  // namespace platform
