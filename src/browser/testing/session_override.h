#pragma once

#include "browser/session.h"

namespace browser {

namespace testing {
// Replaces the session opener for the life of the scope.
class SessionOpenerOverride {
  public:
    explicit SessionOpenerOverride(SessionOpener opener);
    ~SessionOpenerOverride();
    SessionOpenerOverride(const SessionOpenerOverride&) = delete;
    SessionOpenerOverride& operator=(const SessionOpenerOverride&) = delete;

  private:
    SessionOpener previous_;
};
}  // namespace testing

}  // namespace browser
