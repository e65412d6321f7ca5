#pragma once

// The profile instance lock: a profile is served by at most one process. The serving process
// listens on a loopback port derived from the profile name and names itself in a lock file under
// the data directory's "locks"; a profile counts as running only when the port answers and the
// lock file names a live process. A probe that finds the two in disagreement removes the file, so
// a crashed instance never blocks its profile; the port's holder names itself again within a
// second when a probe removed its file in the instant between its bind and its write.
//
// Absent (or empty) profile name: single-user mode, identifier "single_user_mode". Diagnostics
// are console lines on standard output (console.h).

#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>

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

// What the lock file alone says, without touching the port: it names a live process. False
// settles the probe's answer (the probe would answer false as well); true leaves it to the port.
// Reads a file and the process table only, so a window may ask it for many profiles at once.
// Removes nothing. Never throws.
bool lock_names_live_process(const ProfileName& profile_name = std::nullopt);

// Takes the lock for this process: binds the port on a listening thread of its own, then writes
// the lock file. Of processes starting the same profile at the same moment exactly one binds the
// port, and only it goes on. Returns true when this process serves the profile (also when it
// already did: that call changes nothing); false when another live process serves it, which is
// the "already running" case, and nothing of this process is left listening then. When an
// unrelated program holds the port (nobody names itself in the lock file within a few seconds),
// the failed bind is only a console line and the process serves the profile without its port.
// The lock file of a live owner is never overwritten. Throws InstanceLockError when the lock
// file cannot be written; nothing is left listening then.
bool start_instance_server(const ProfileName& profile_name = std::nullopt);

// Releases the lock: removes the lock file and stops this process's listening thread, which has
// closed its port when this returns.
void stop_instance_server(const ProfileName& profile_name = std::nullopt);

// The lock's own steps, open to the tests that check each of them.
namespace detail {

// "locks/{identifier}.pid" under the data directory; creates the lock directory. Throws
// InstanceLockError when it cannot be created or the identifier is not a plain file name.
QString _get_pid_file_path(const ProfileName& profile_name);
// Writes this process's id, whole or not at all. Throws InstanceLockError.
void _write_pid_file(const ProfileName& profile_name);
// The process id in the lock file; none when the file is missing, unreadable or not a number.
std::optional<platform::Pid> _read_pid_file(const ProfileName& profile_name);
// Removes the lock file; a missing file and any error are ignored.
void _clear_pid_file(const ProfileName& profile_name);
// Exists, runs, and is no zombie. A process that may not be inspected counts as dead.
bool _is_pid_alive(platform::Pid pid);

}  // namespace detail

}  // namespace utils
