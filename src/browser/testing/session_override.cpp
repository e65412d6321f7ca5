/*
 * Swaps the engine's session opener for a scope; nested overrides must unwind in reverse order.
 */
#include "browser/testing/session_override.h"

#include <utility>

#include "browser/test_hooks.h"

namespace browser {

namespace testing {

// std::exchange hands back the displaced opener, kept for the destructor.
SessionOpenerOverride::SessionOpenerOverride(SessionOpener opener)
    : previous_(std::exchange(detail::session_opener_slot(), std::move(opener))) {}

SessionOpenerOverride::~SessionOpenerOverride() {
    detail::session_opener_slot() = std::move(previous_);
}

}  // namespace testing

}  // namespace browser
