#ifdef _WIN32

#include "platform/win_detail.h"
// after windows.h

#include <QDir>

#include <chrono>
#include <system_error>
#include <thread>

#include "platform/file_lock.h"

namespace platform {

struct FileLock::Native {
    HANDLE handle = INVALID_HANDLE_VALUE;
};

namespace {

// Windows' locks are mandatory for the bytes they cover: the lock takes one byte far beyond any
// content, so every process can still read the process id written at the start.
constexpr DWORD LOCK_OFFSET_HIGH = 0x40000000;

std::wstring wide(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

std::system_error failure(DWORD error, const std::string& what) {
    return std::system_error(static_cast<int>(error), std::system_category(),
                             what + ": " + detail::win_error_text(error));
}

bool lock_range(HANDLE handle, DWORD& error) {
    OVERLAPPED at{};
    at.OffsetHigh = LOCK_OFFSET_HIGH;
    if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        return true;
    }
    error = ::GetLastError();
    return false;
}

void unlock_range(HANDLE handle) {
    OVERLAPPED at{};
    at.OffsetHigh = LOCK_OFFSET_HIGH;
    ::UnlockFileEx(handle, 0, 1, 0, &at);
}

// A file its holder has removed stays until its last handle closes; a lock on it locks nothing.
bool delete_pending(HANDLE handle) {
    FILE_STANDARD_INFO info{};
    return ::GetFileInformationByHandleEx(handle, FileStandardInfo, &info, sizeof info) &&
           info.DeletePending;
}

}  // namespace

FileLock::FileLock() : native_(new Native) {}

FileLock::~FileLock() {
    if (native_->handle != INVALID_HANDLE_VALUE) {
        ::CloseHandle(native_->handle);
    }
}

std::unique_ptr<FileLock> FileLock::try_take(const QString& path) {
    const std::wstring name = wide(path);
    const std::string shown = path.toStdString();
    DWORD last = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 50; ++attempt) {
        // Not inherited (no security attributes): a started browser never holds the lock.
        HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            last = ::GetLastError();
            if (last != ERROR_ACCESS_DENIED) {
                throw failure(last, "Cannot open the lock file '" + shown + "'");
            }
            // Also what a file its holder is removing answers: try again in a moment.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        DWORD error = ERROR_SUCCESS;
        if (!lock_range(handle, error)) {
            ::CloseHandle(handle);
            if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
                return nullptr;
            }
            throw failure(error, "Cannot lock the file '" + shown + "'");
        }
        if (!delete_pending(handle)) {
            std::unique_ptr<FileLock> lock(new FileLock);
            lock->native_->handle = handle;
            return lock;
        }
        unlock_range(handle);
        ::CloseHandle(handle);
    }
    throw failure(last, "Cannot open the lock file '" + shown + "'");
}

QString FileLock::write(const QByteArray& bytes) {
    const HANDLE handle = native_->handle;
    LARGE_INTEGER start{};
    bool ok = ::SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) && ::SetEndOfFile(handle);
    DWORD done = 0;
    while (ok && done < static_cast<DWORD>(bytes.size())) {
        DWORD written = 0;
        ok = ::WriteFile(handle, bytes.constData() + done, static_cast<DWORD>(bytes.size()) - done,
                         &written, nullptr) &&
             written > 0;
        done += written;
    }
    if (!ok) {
        const DWORD error = ::GetLastError();
        // Never a cut-short number, which would name some other process.
        ::SetFilePointerEx(handle, start, nullptr, FILE_BEGIN);
        ::SetEndOfFile(handle);
        return QString::fromStdString(detail::win_error_text(error));
    }
    return QString();
}

void FileLock::remove_file() {
    // Removed through the handle: the name goes with this file and no other.
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    ::SetFileInformationByHandle(native_->handle, FileDispositionInfo, &disposition,
                                 sizeof disposition);
}

bool file_lock_held(const QString& path) {
    const std::wstring name = wide(path);
    HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD error = ERROR_SUCCESS;
    const bool free = lock_range(handle, error);
    if (free) {
        unlock_range(handle);
    }
    ::CloseHandle(handle);
    return !free && (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING);
}

}  // namespace platform

#endif
