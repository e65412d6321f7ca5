#pragma once

// A fault seam for tests of atomic file writes: makes one step fail as the system would, for the
// failures a small real disk cannot produce (a failed sync, close or rename).

#include <functional>
#include <system_error>

namespace platform::testing {

enum class AtomicWriteStep { Create, Write, Sync, Close, Rename };

// Asked before each step; a non-zero code makes that step fail with the code's text.
using AtomicWriteFault = std::function<std::error_code(AtomicWriteStep)>;

// Puts `fault` in place for the life of the scope; the previous one comes back afterwards.
class AtomicWriteFaultScope {
  public:
    explicit AtomicWriteFaultScope(AtomicWriteFault fault);
    ~AtomicWriteFaultScope();
    AtomicWriteFaultScope(const AtomicWriteFaultScope&) = delete;
    AtomicWriteFaultScope& operator=(const AtomicWriteFaultScope&) = delete;

  private:
    AtomicWriteFault previous_;
};

}  // namespace platform::testing
