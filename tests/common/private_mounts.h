#pragma once

// Tests that need a small, really full disk: the binary enters a mount namespace of its own
// before main (linking qbb_private_mounts), where it may mount a tiny tmpfs that nobody else
// sees and that disappears with the process. Needs the right to create a namespace and to mount
// (root); without it private_mounts_entered() is false and such tests skip.

#include <sched.h>
#include <sys/mount.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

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

// A tmpfs of `bytes` on `folder` (made when missing) for the life of the object, the disk of every
// full-disk test:
//     app_test::SmallDisk disk(folder);
//     if (!disk.possible()) QSKIP("...");
//     QVERIFY2(disk.mounted(), qPrintable(disk.error()));
class SmallDisk {
  public:
    explicit SmallDisk(const QString& folder, long bytes = 64 * 1024)
        : folder_(folder.toStdString()) {
        if (!private_mounts_entered()) {
            return;
        }
        error_ = QDir().mkpath(folder) ? mount_small_tmpfs(folder_, bytes)
                                       : std::string("cannot make the folder");
        mounted_ = error_.empty();
    }
    ~SmallDisk() {
        if (mounted_) {
            unmount(folder_);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Whether this binary may mount at all (its own mount namespace, as root).
    bool possible() const { return private_mounts_entered(); }
    bool mounted() const { return mounted_; }
    QString error() const {
        return QStringLiteral("cannot mount a tmpfs on %1: %2")
            .arg(QString::fromStdString(folder_), QString::fromStdString(error_));
    }

    // Takes every free byte with the file `name` on the disk; true when the disk then refused
    // with ENOSPC, as a full disk does.
    bool fill(const QString& name = QStringLiteral("filler")) const {
        QFile file(QString::fromStdString(folder_) + QLatin1Char('/') + name);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            return false;
        }
        const QByteArray block(4096, 'f');
        for (int i = 0; i < 100000 && file.write(block) == block.size(); ++i) {
        }
        // Top up the last partial page byte by byte.
        while (file.write("f", 1) == 1) {
        }
        return errno == ENOSPC || file.error() != QFileDevice::NoError;
    }

    // Makes the disk read-only. Returns the error text, empty on success.
    std::string make_read_only() const { return remount_read_only(folder_); }

  private:
    std::string folder_;
    std::string error_ = "no mount namespace of its own";
    bool mounted_ = false;
};

}  // namespace app_test
