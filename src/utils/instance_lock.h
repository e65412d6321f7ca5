#pragma once

// The profile instance lock: within one data directory a profile is served by at most one
// process. The serving process holds the operating system's lock on its lock file under the data
// directory's "locks" (the system releases it when the process ends, however it ends) and writes
// its process id into that file; that lock alone decides who serves. It also listens on a
// loopback port derived from the profile name, but the port is shared by every data directory
// and user of the machine: a port held by someone else neither lets a second process serve the
// profile nor makes the owner's lock file stale. A probe that finds a lock file nobody holds
// removes it, so a crashed instance never blocks its profile; a held lock file is never removed.
//
// The port is also the channel to bring the serving window forward. Since anyone on the machine
// can connect to it, a request counts only when it carries the serving process's token: random
// bytes written at the start into "locks/{identifier}.token" in the data directory, a file only
// its user may read. A request without the right token is ignored (a console line).
//
// Absent (or empty) profile name: single-user mode, identifier "single_user_mode". Diagnostics
// are console lines on standard output (console.h).

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>

#include "platform/file_lock.h"
#include "platform/process.h"

namespace utils {

using ProfileName = std::optional<QString>;

// The lock directory cannot be created, the lock file cannot be written, or the name cannot name
// a lock file. The start-up must not go on without its lock.
class InstanceLockError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The profile name, or "single_user_mode" for none.
QString profile_identifier(const ProfileName& profile_name);

// 49152 + (MD5 of the identifier's UTF-8 bytes as a big-endian number) mod 16383.
std::uint16_t get_profile_port(const ProfileName& profile_name = std::nullopt);

// The probe. Blocks for at most the 0.2 s connect time-out plus a process-table look-up. Removes
// a stale lock file. Never throws.
bool is_profile_running(const ProfileName& profile_name = std::nullopt);

// Whether the lock file's lock is held, without touching the port: the probe's answer without
// its clean-up. Asks the file system only, so a window may ask it for many profiles at once.
// Removes nothing. Never throws.
bool lock_names_live_process(const ProfileName& profile_name = std::nullopt);

// Takes the lock for this process: takes the lock file's lock, writes this process's id into it,
// then binds the port on a listening thread of its own. Of processes starting the same profile
// in one data directory at the same moment exactly one takes the lock, and only it goes on.
// Returns true when this process serves the profile (also when it already did: that call changes
// nothing); false when another process holds the lock, which is the "already running" case, and
// nothing of this process is left listening then. When someone else holds the port the failed
// bind is only a console line and the process serves the profile without its port. Throws
// InstanceLockError when the lock file cannot be opened, locked or written; nothing is held or
// left listening then.
bool start_instance_server(const ProfileName& profile_name = std::nullopt);

// Releases the lock: stops this process's listening thread, which has closed its port when this
// returns, and removes the lock file. A lock file held by another process stays.
void stop_instance_server(const ProfileName& profile_name = std::nullopt);

// What the serving process does on a request with the right token to show its window: called on
// the listening thread with the profile's identifier, so it should only post the work to the
// window's thread. Empty (the default, and once cleared): requests are dropped. Clearing waits
// for a call in progress.
void set_show_window_handler(std::function<void(const QString& identifier)> handler);

// Asks the process serving `profile_name` in this data directory to bring its window forward,
// with the token its lock folder holds. Whether the request was delivered; false when no token
// file is there or nothing answers on the port within a second. Never throws.
bool request_show_window(const ProfileName& profile_name = std::nullopt);

// The lock's own steps, open to the tests that check each of them.
namespace detail {

// "locks/{identifier}.pid" under the data directory; creates the lock directory. Throws
// InstanceLockError when it cannot be created or the identifier is not a plain file name.
QString _get_pid_file_path(const ProfileName& profile_name);
// Writes this process's id into the file `lock` holds, whole or not at all (the file is left
// empty on failure). Throws InstanceLockError.
void _write_pid_file(const ProfileName& profile_name, platform::FileLock& lock);
// The process id in the lock file; none when the file is missing, unreadable or not a number.
std::optional<platform::Pid> _read_pid_file(const ProfileName& profile_name);
// Removes the lock file when nobody holds its lock; a missing file and any error are ignored.
void _clear_pid_file(const ProfileName& profile_name);
// "locks/{identifier}.token" under the data directory.
QString _get_token_file_path(const ProfileName& profile_name);
// The request line that shows the window of the process whose token is `token`.
std::string _show_window_request(const QByteArray& token);
// Exists, runs, and is no zombie. A process that may not be inspected counts as dead.
bool _is_pid_alive(platform::Pid pid);

}  // namespace detail

}  // namespace utils
