#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// The operating system's process table: listing, inspecting, liveness and forceful kill.
// All texts are UTF-8. Nothing here depends on Qt.
namespace platform {

using Pid = std::int64_t;

enum class ProcessErrc {
    no_such_process,  // never existed, or vanished meanwhile
    access_denied,    // exists, but this user may not inspect or kill it
    other,            // anything else (the process table itself unreadable, ...)
};

// A process-table failure. Callers that walk the table skip the "gone or not ours" kind quietly
// and report the rest, so that distinction is part of the type.
class ProcessError : public std::runtime_error {
  public:
    ProcessError(ProcessErrc code, const std::string& message)
        : std::runtime_error(message), code_(code) {}
    ProcessErrc code() const noexcept { return code_; }
    // True for a process that vanished or may not be inspected or killed.
    bool skippable() const noexcept { return code_ != ProcessErrc::other; }

  private:
    ProcessErrc code_;
};

struct ProcessInfo {
    Pid pid = 0;
    // The executable's name as the system records it: /proc/PID/comm on Linux (at most 15
    // characters, e.g. "chromium"), the image file name on Windows (e.g. "chrome.exe").
    // Empty when it could not be read.
    std::string name;
    // Whether the process runs as the user this process runs as (Linux: its real uid equals
    // ours; Windows: its token's user is ours). False when that could not be read.
    bool same_user = false;
    // The command line as the process shows it now. A process that rewrote its title (Chromium's
    // children do) yields one space-joined element. Empty when it could not be read.
    std::vector<std::string> arguments;
};

// A snapshot of all processes. Processes that vanish during the walk are left out. Throws
// ProcessError (other) when the table itself cannot be read.
std::vector<ProcessInfo> list_processes();

// Throw ProcessError; skippable() tells a vanished or forbidden process from other failures.
std::string process_name(Pid pid);
std::vector<std::string> process_arguments(Pid pid);

// True when the process exists and has not ended. A zombie (ended, not yet reaped by its parent)
// counts as dead, and so does a process that may not be inspected. Never throws.
bool is_process_alive(Pid pid) noexcept;

// Ends the process at once (SIGKILL / TerminateProcess), without waiting for it. Killing a zombie
// succeeds. Throws ProcessError.
void kill_process(Pid pid);

Pid current_process_id() noexcept;

// Whether this process runs with root rights (effective uid 0). Always false on Windows.
bool running_as_root() noexcept;

// Starts `program` as an independent process that outlives this one and is never waited for.
// Linux: a session of its own, a child of init rather than of this process, stdin from
// /dev/null, stdout and stderr inherited. Windows: detached (no console), no handles inherited.
// No other descriptor of this process is passed on. A program name without a directory is looked
// up on PATH; `working_directory` empty keeps the current one. Returns its pid; throws
// std::system_error carrying the system's text when it cannot be started.
Pid start_detached(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& working_directory = {});

}  // namespace platform
