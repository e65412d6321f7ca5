#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <cerrno>
#include <system_error>

#include "platform/posix_detail.h"

namespace platform {

struct FileLock::Native {
    int fd = -1;
    QByteArray path;
};

namespace {

// The whole file, however long it grows. Open-file locks (not the per-process kind): closing
// another descriptor of the same file in this process, as any reader of it does, keeps the lock.
struct flock whole_file(short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 0;
    range.l_pid = 0;
    return range;
}

// Whether `fd` is still the file the name leads to.
bool still_named(int fd, const QByteArray& path) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::stat(path.constData(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

FileLock::FileLock() : native_(new Native) {}

FileLock::~FileLock() {
    if (native_->fd >= 0) {
        ::close(native_->fd);
    }
}

std::unique_ptr<FileLock> FileLock::try_take(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Close-on-exec: a started browser must not hold the lock beyond this process's life.
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            throw std::system_error(errno, std::generic_category(),
                                    "Cannot open the lock file '" + name.toStdString() + "'");
        }
        struct flock range = whole_file(F_WRLCK);
        if (::fcntl(fd, F_OFD_SETLK, &range) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EAGAIN || error == EACCES) {
                return nullptr;
            }
            throw std::system_error(error, std::generic_category(),
                                    "Cannot lock the file '" + name.toStdString() + "'");
        }
        // The holder before may have removed the file between our open and our lock: a lock on a
        // file that no longer bears the name would lock nothing. Open the name afresh then.
        if (still_named(fd, name)) {
            std::unique_ptr<FileLock> lock(new FileLock);
            lock->native_->fd = fd;
            lock->native_->path = name;
            return lock;
        }
        ::close(fd);
    }
    throw std::system_error(EAGAIN, std::generic_category(),
                            "The lock file '" + name.toStdString() + "' keeps being replaced");
}

QString FileLock::write(const QByteArray& bytes) {
    const int fd = native_->fd;
    int error = ::ftruncate(fd, 0) == 0 ? 0 : errno;
    qsizetype done = 0;
    while (error == 0 && done < bytes.size()) {
        const ssize_t written =
            ::pwrite(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), done);
        if (written > 0) {
            done += written;
        } else if (written < 0 && errno != EINTR) {
            error = errno;
        } else if (written == 0) {
            error = EIO;
        }
    }
    if (error != 0) {
        // Never a cut-short number, which would name some other process.
        [[maybe_unused]] const int emptied = ::ftruncate(fd, 0);
        return QString::fromStdString(detail::errno_text(error));
    }
    return QString();
}

void FileLock::remove_file() {
    // Only the file this lock holds: a file put under the name by hand is someone else's.
    if (still_named(native_->fd, native_->path)) {
        ::unlink(native_->path.constData());
    }
}

bool file_lock_held(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    struct flock range = whole_file(F_WRLCK);
    const bool held = ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

}  // namespace platform
