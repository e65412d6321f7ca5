/*
 * Replaces a file on Windows by writing a new one beside it and moving that over the target. The
 * steps run in a fixed order: create, write, flush, close, move. The first error text lands in one
 * string, and while that is non-empty the later steps are skipped, except closing the handle and
 * deleting the temporary file.
 */
#ifdef _WIN32

#include "platform/win_detail.h"
// after windows.h

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <string>

#include "platform/atomic_file_detail.h"

namespace platform::detail {

namespace {

using testing::AtomicWriteStep;

QString text_of(DWORD error) {
    return QString::fromStdString(win_error_text(error));
}

QString text_of(const std::error_code& error) {
    return QString::fromStdString(error.message());
}

std::wstring wide(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

}  // namespace

QString replace_file(const QString& target, const QByteArray& bytes) {
    const std::wstring final_name = wide(target);
    std::wstring temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    // Only a name collision leads to another try with a fresh random name; other errors return at
    // once, with no file to remove.
    for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = wide(temporary_name_for(target));
        if (const auto fault = atomic_write_fault(AtomicWriteStep::Create)) {
            return text_of(fault);
        }
        // CREATE_NEW: an existing file of that name is never reused.
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            return text_of(GetLastError());
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        return text_of(static_cast<DWORD>(ERROR_FILE_EXISTS));
    }

    QString failure;
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (failure.isEmpty() && left > 0) {
        if (const auto fault = atomic_write_fault(AtomicWriteStep::Write)) {
            failure = text_of(fault);
            break;
        }
        // WriteFile counts in a 32-bit DWORD, so large data goes out in pieces of at most 1 GiB:
        // 2.5 GiB takes at least three calls.
        const DWORD chunk = static_cast<DWORD>(std::min<qsizetype>(left, 1 << 30));
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr)) {
            failure = text_of(GetLastError());
        } else if (written == 0) {
            // A successful call that wrote nothing would otherwise repeat forever.
            failure = text_of(static_cast<DWORD>(ERROR_WRITE_FAULT));
        }
        data += written;
        left -= written;
    }
    if (failure.isEmpty()) {
        if (const auto fault = atomic_write_fault(AtomicWriteStep::Sync)) {
            failure = text_of(fault);
        } else if (!FlushFileBuffers(file)) {
            failure = text_of(GetLastError());
        }
    }
    // Closed even after a failure, and before the move or delete: the handle was opened without
    // sharing, so both would be refused while it is open.
    const bool closed = CloseHandle(file) != 0;
    // Read straight away, since later system calls may overwrite the thread's last error.
    const DWORD close_error = closed ? 0 : GetLastError();
    if (failure.isEmpty()) {
        if (const auto fault = atomic_write_fault(AtomicWriteStep::Close)) {
            failure = text_of(fault);
        } else if (!closed) {
            failure = text_of(close_error);
        }
    }
    if (failure.isEmpty()) {
        // Write-through makes the call return only once the move has reached the disk.
        if (const auto fault = atomic_write_fault(AtomicWriteStep::Rename)) {
            failure = text_of(fault);
        } else if (!MoveFileExW(temporary.c_str(), final_name.c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            failure = text_of(GetLastError());
        }
    }
    if (!failure.isEmpty()) {
        DeleteFileW(temporary.c_str());
    }
    return failure;
}

}  // namespace platform::detail

#endif  // _WIN32
