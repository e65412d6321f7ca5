#ifdef _WIN32

#include "platform/pipe.h"
#include "platform/win_detail.h"

namespace platform {

namespace {

HANDLE handle_of(NativeHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

void PipeEnd::close() noexcept {
    if (handle_ != kNoHandle) {
        CloseHandle(handle_of(handle_));
        handle_ = kNoHandle;
    }
}

void PipeEnd::set_nonblocking() {
    // Anonymous pipes only block on Windows; their reader runs on a thread of its own.
}

std::ptrdiff_t PipeEnd::read_some(char* buffer, std::size_t size) {
    DWORD got = 0;
    const DWORD wanted = size > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(size);
    if (!ReadFile(handle_of(handle_), buffer, wanted, &got, nullptr)) {
        const DWORD error = GetLastError();
        if (error == ERROR_BROKEN_PIPE || error == ERROR_OPERATION_ABORTED) {
            return 0;  // the writer closed its end, or the read was called off
        }
        throw detail::win_system_error(error, "Cannot read from the pipe");
    }
    return static_cast<std::ptrdiff_t>(got);
}

std::ptrdiff_t PipeEnd::write_some(const char* data, std::size_t size) {
    DWORD put = 0;
    const DWORD wanted = size > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(size);
    if (!WriteFile(handle_of(handle_), data, wanted, &put, nullptr)) {
        throw detail::win_system_error(GetLastError(), "Cannot write to the pipe");
    }
    return static_cast<std::ptrdiff_t>(put);
}

Pipe make_pipe() {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, nullptr, 0)) {
        throw detail::win_system_error(GetLastError(), "Cannot make a pipe");
    }
    return Pipe{PipeEnd(reinterpret_cast<NativeHandle>(read)),
                PipeEnd(reinterpret_cast<NativeHandle>(write))};
}

}  // namespace platform

#endif  // _WIN32
