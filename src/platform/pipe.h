#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// A descriptor on Linux, a HANDLE on Windows.
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kNoHandle = -1;

// One end of an anonymous pipe, closed with this object. Movable only.
class PipeEnd {
  public:
    PipeEnd() noexcept = default;
    explicit PipeEnd(NativeHandle handle) noexcept : handle_(handle) {}
    PipeEnd(PipeEnd&& other) noexcept : handle_(other.release()) {}
    PipeEnd& operator=(PipeEnd&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = other.release();
        }
        return *this;
    }
    PipeEnd(const PipeEnd&) = delete;
    PipeEnd& operator=(const PipeEnd&) = delete;
    ~PipeEnd() { close(); }

    bool valid() const noexcept { return handle_ != kNoHandle; }
    NativeHandle native() const noexcept { return handle_; }
    NativeHandle release() noexcept {
        const NativeHandle handle = handle_;
        handle_ = kNoHandle;
        return handle;
    }
    void close() noexcept;

    // Linux: reads and writes return at once from here on (an event loop waits for the end to
    // be ready). Windows has no such mode for anonymous pipes: there they block.
    void set_nonblocking();

    // The bytes read, 0 at the end of the stream (the other end closed), -1 when a non-blocking
    // end has nothing yet. Throws std::system_error on any other failure.
    std::ptrdiff_t read_some(char* buffer, std::size_t size);
    // The bytes written, -1 when a non-blocking end takes nothing now. Throws std::system_error,
    // also when the reading end has gone.
    std::ptrdiff_t write_some(const char* data, std::size_t size);

  private:
    NativeHandle handle_ = kNoHandle;
};

// A pipe made by this process (both ends close-on-exec / not inheritable). For tests and for
// talking to a process that is not a child.
struct Pipe {
    PipeEnd read;
    PipeEnd write;
};
Pipe make_pipe();

// The parent's ends of the two pipes of a DevTools pipe connection: the child reads requests from
// its descriptor 3 and writes replies, each ended by a NUL byte, to its descriptor 4.
struct ChildPipes {
    PipeEnd requests;  // we write
    PipeEnd replies;   // we read
};

}  // namespace platform
