// Linked into test binaries whose instance locks must not meet those of other test binaries
// running at the same time (a lock's port follows from the profile name alone): the binary
// enters a network namespace of its own before main, and its child processes inherit it.
#include "common/private_network.h"

namespace {

const bool network_entered = app_test::enter_private_network();

}  // namespace
