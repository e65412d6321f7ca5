#pragma once

#include "platform/pipe.h"
#include "platform/process.h"

#include <optional>
#include <string>
#include <vector>

namespace platform {

// A child process whose stdout and stderr both go to one file, truncated at each start; stdin
// reads nothing and no other descriptor or handle of this process is passed on. The same
// behaviour on every system, with no event loop involved. Not thread-safe; movable only.
//
// Destroying a child that is still running kills it and reaps it, so it never outlives its
// owner by accident and never stays a zombie. Nor does it outlive this process, however that
// ends (killed, crashed): on Linux it gets SIGKILL when this process dies (start children from
// the main thread: the signal follows the thread that started them); on Windows it runs in a
// job that ends it, and what it started, once this process is gone.
class ChildProcess {
  public:
    ChildProcess() noexcept = default;  // holds no process
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // `program` without a directory is looked up on PATH. `working_directory` empty keeps the
    // current one. Throws std::system_error carrying the system's text ("Cannot start 'x': No
    // such file or directory") when the output file cannot be opened or the program cannot be
    // started; then no process exists.
    //
    // With `pipes`, the child also gets two pipes of its own as descriptors 3 (it reads) and 4
    // (it writes), as a browser started with --remote-debugging-pipe expects them; `pipes`
    // receives our ends. Nothing else is passed on even then.
    static ChildProcess start(const std::string& program, const std::vector<std::string>& arguments,
                              const std::string& output_file,
                              const std::string& working_directory = {},
                              ChildPipes* pipes = nullptr);

    bool valid() const noexcept { return pid_ != 0; }
    Pid pid() const noexcept { return pid_; }

    // Polls without blocking. Once true, stays true.
    bool has_exited();

    // The exit status once ended, else empty. A child ended by a signal on Linux reports 128 +
    // the signal number (137 after kill()); one ended by kill() on Windows reports 1. -1 when the
    // status was lost (someone else reaped the child).
    std::optional<int> exit_code();

    // Ends the child at once. Harmless when it has already ended or holds no process.
    void kill();

    // Blocks until the child has ended or `timeout_ms` has passed (negative: no limit). True when
    // it has ended (also when it holds no process).
    bool wait_for_exit(int timeout_ms);

  private:
    void reset() noexcept;

    Pid pid_ = 0;
    void* handle_ = nullptr;  // the process handle on Windows
    bool exited_ = false;
    int exit_code_ = 0;
};

}  // namespace platform
