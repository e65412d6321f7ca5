#ifndef _WIN32

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

#include "platform/pipe.h"

namespace platform {

namespace {

int fd_of(NativeHandle handle) {
    return static_cast<int>(handle);
}

}  // namespace

void PipeEnd::close() noexcept {
    if (handle_ != kNoHandle) {
        ::close(fd_of(handle_));
        handle_ = kNoHandle;
    }
}

void PipeEnd::set_nonblocking() {
    const int flags = ::fcntl(fd_of(handle_), F_GETFL);
    if (flags < 0 || ::fcntl(fd_of(handle_), F_SETFL, flags | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "Cannot set up the pipe");
    }
}

std::ptrdiff_t PipeEnd::read_some(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd_of(handle_), buffer, size);
        if (got >= 0) {
            return got;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return -1;
        }
        throw std::system_error(errno, std::generic_category(), "Cannot read from the pipe");
    }
}

std::ptrdiff_t PipeEnd::write_some(const char* data, std::size_t size) {
    // A reader that has gone must fail this call, not end the program: SIGPIPE is held back in
    // this thread for the write, and one it raised is taken before it is let through again.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    const bool already_pending = sigismember(&pending, SIGPIPE) == 1;
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    ssize_t put;
    do {
        put = ::write(fd_of(handle_), data, size);
    } while (put < 0 && errno == EINTR);
    const int error = errno;
    if (put < 0 && error == EPIPE && !already_pending) {
        const timespec none{};
        while (::sigtimedwait(&pipe_signal, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (put >= 0) {
        return put;
    }
    if (error == EAGAIN || error == EWOULDBLOCK) {
        return -1;
    }
    throw std::system_error(error, std::generic_category(), "Cannot write to the pipe");
}

Pipe make_pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "Cannot make a pipe");
    }
    return Pipe{PipeEnd(ends[0]), PipeEnd(ends[1])};
}

}  // namespace platform

#endif  // _WIN32
