#pragma once

// Tests that need a small, really full disk: the binary enters a mount namespace of its own
// before main (linking qbb_private_mounts), where it may mount a tiny tmpfs that nobody else
// sees and that disappears with the process. Needs the right to create a namespace and to mount
// (root); without it private_mounts_entered() is false and such tests skip.

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace app_test {

inline bool& private_mounts_flag() {
    static bool entered = false;
    return entered;
}

// Must run while the process has one thread only (before main).
inline bool enter_private_mounts() {
    if (::unshare(CLONE_NEWNS) != 0) {
        return false;
    }
    // Keeps our mounts from reaching the machine's namespace through shared propagation.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return false;
    }
    private_mounts_flag() = true;
    return true;
}

inline bool private_mounts_entered() {
    return private_mounts_flag();
}

// Mounts a tmpfs of `bytes` on `folder`. Returns the system's error text, empty on success.
inline std::string mount_small_tmpfs(const std::string& folder, long bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        return std::strerror(errno);
    }
    return {};
}

// Makes the tmpfs on `folder` read-only. Returns the error text, empty on success.
inline std::string remount_read_only(const std::string& folder) {
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        return std::strerror(errno);
    }
    return {};
}

inline void unmount(const std::string& folder) {
    ::umount2(folder.c_str(), MNT_DETACH);
}

}  // namespace app_test
