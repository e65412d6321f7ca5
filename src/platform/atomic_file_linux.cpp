#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include "platform/atomic_file_detail.h"
#include "platform/posix_detail.h"

namespace platform::detail {

namespace {

using testing::AtomicWriteStep;

QString text_of(int error) {
    return QString::fromStdString(errno_text(error));
}

// Creates the temporary file exclusively, so an existing file of that name is never reused.
int create_temporary(const QString& target, QByteArray* name, int* error) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        *name = QFile::encodeName(temporary_name_for(target));
        if (const auto fault = atomic_write_fault(AtomicWriteStep::Create)) {
            *error = fault.value();
            return -1;
        }
        const int fd = ::open(name->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            *error = errno;
            return fd;
        }
    }
    *error = EEXIST;
    return -1;
}

// Every byte, or the error that stopped the writing.
int write_all(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    auto left = static_cast<size_t>(bytes.size());
    while (left > 0) {
        if (const auto fault = atomic_write_fault(AtomicWriteStep::Write)) {
            return fault.value();
        }
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (written == 0) {
            return EIO;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    return 0;
}

int sync_file(int fd) {
    if (const auto fault = atomic_write_fault(AtomicWriteStep::Sync)) {
        return fault.value();
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

int close_file(int fd) {
    const int result = ::close(fd);
    const int error = result == 0 ? 0 : errno;
    if (const auto fault = atomic_write_fault(AtomicWriteStep::Close)) {
        return fault.value();
    }
    // A close interrupted by a signal has still released the descriptor on Linux.
    return error == EINTR ? 0 : error;
}

int rename_file(const QByteArray& from, const QByteArray& to) {
    if (const auto fault = atomic_write_fault(AtomicWriteStep::Rename)) {
        return fault.value();
    }
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

// Makes the rename itself durable. Best effort: the new file is in place by now either way.
void sync_folder(const QString& folder) {
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

QString replace_file(const QString& target, const QByteArray& bytes) {
    const QByteArray final_name = QFile::encodeName(target);
    QByteArray temporary;
    int error = 0;
    const int fd = create_temporary(target, &temporary, &error);
    if (fd < 0) {
        return text_of(error);
    }
    // The new file keeps the old one's permissions; a new one gets the usual ones (umask).
    struct stat old_info {};
    if (::stat(final_name.constData(), &old_info) == 0) {
        ::fchmod(fd, old_info.st_mode & 07777);
    }
    error = write_all(fd, bytes);
    if (error == 0) {
        error = sync_file(fd);
    }
    const int close_error = close_file(fd);
    if (error == 0) {
        error = close_error;
    }
    if (error == 0) {
        error = rename_file(temporary, final_name);
    }
    if (error != 0) {
        ::unlink(temporary.constData());
        return text_of(error);
    }
    sync_folder(QFileInfo(target).absolutePath());
    return {};
}

}  // namespace platform::detail
