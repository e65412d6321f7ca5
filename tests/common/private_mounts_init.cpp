// Linked into test binaries that mount a small tmpfs: the binary enters a mount namespace of its
// own before main, while it still has one thread.
#include "common/private_mounts.h"

namespace {

const bool mounts_entered = app_test::enter_private_mounts();

}  // namespace
