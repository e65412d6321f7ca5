#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/posix_detail.h"
#include "platform/process.h"

namespace platform {
namespace {

ProcessErrc errc_from_errno(int error) {
    switch (error) {
        case ENOENT:
        case ESRCH:
            return ProcessErrc::no_such_process;
        case EACCES:
        case EPERM:
            return ProcessErrc::access_denied;
        default:
            return ProcessErrc::other;
    }
}

ProcessError error_from_errno(int error, const std::string& what, Pid pid) {
    return ProcessError(errc_from_errno(error), what + " of process " + std::to_string(pid) + ": " +
                                                    detail::errno_text(error));
}

// kill() with 0 or a negative id addresses whole process groups; never let such an id through.
bool plausible_pid(Pid pid) {
    return pid > 0 && pid <= INT_MAX;
}

ProcessError no_such_pid(Pid pid) {
    return ProcessError(ProcessErrc::no_such_process,
                        "No process can have the id " + std::to_string(pid));
}

// Reads a whole /proc file; returns 0 or the errno of the failure.
int read_proc_file(Pid pid, const char* entry, std::string& out) {
    out.clear();
    const std::string path = "/proc/" + std::to_string(pid) + "/" + entry;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    char buffer[4096];
    int error = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            error = errno;
            break;
        }
    }
    ::close(fd);
    return error;
}

std::string parse_comm(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) {
        text.pop_back();
    }
    return text;
}

// /proc/PID/cmdline holds NUL-terminated arguments. A process that rewrote its title leaves one
// space-joined string padded with NULs, so trailing empty parts are padding, not arguments.
std::vector<std::string> parse_cmdline(const std::string& text) {
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\0', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        arguments.emplace_back(text, start, end - start);
        start = end + 1;
    }
    while (!arguments.empty() && arguments.back().empty()) {
        arguments.pop_back();
    }
    return arguments;
}

// The value of one "Key:\tvalue" line of /proc/PID/status.
std::optional<std::string> status_field(const std::string& status, const std::string& key) {
    const std::string prefix = key + ":";
    std::size_t line = 0;
    while (line < status.size()) {
        std::size_t end = status.find('\n', line);
        if (end == std::string::npos) {
            end = status.size();
        }
        if (status.compare(line, prefix.size(), prefix) == 0) {
            std::size_t value = line + prefix.size();
            while (value < end && (status[value] == ' ' || status[value] == '\t')) {
                ++value;
            }
            return status.substr(value, end - value);
        }
        line = end + 1;
    }
    return std::nullopt;
}

// The first of the four ids of the "Uid:" line.
std::optional<unsigned long> real_uid(const std::string& status) {
    const auto uids = status_field(status, "Uid");
    if (!uids || uids->empty() || !std::isdigit(static_cast<unsigned char>(uids->front()))) {
        return std::nullopt;
    }
    return std::strtoul(uids->c_str(), nullptr, 10);
}

bool all_digits(const char* text) {
    if (*text == '\0') {
        return false;
    }
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<ProcessInfo> list_processes() {
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), &::closedir);
    if (!proc) {
        const int error = errno;
        throw ProcessError(ProcessErrc::other,
                           "Cannot read the process table /proc: " + detail::errno_text(error));
    }
    std::vector<ProcessInfo> processes;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(proc.get());
        if (entry == nullptr) {
            if (errno != 0) {
                const int error = errno;
                throw ProcessError(ProcessErrc::other, "Cannot read the process table /proc: " +
                                                           detail::errno_text(error));
            }
            break;
        }
        if (!all_digits(entry->d_name)) {
            continue;
        }
        ProcessInfo info;
        info.pid = std::stoll(entry->d_name);
        std::string text;
        const int name_error = read_proc_file(info.pid, "comm", text);
        if (name_error == ENOENT || name_error == ESRCH) {
            continue;  // ended since the directory was listed
        }
        if (name_error == 0) {
            info.name = parse_comm(text);
        }
        if (read_proc_file(info.pid, "cmdline", text) == 0) {
            info.arguments = parse_cmdline(text);
        }
        // The status file, unlike the directory's owner, shows the real uid also for processes
        // that made themselves non-dumpable (the browser's sandboxed children do).
        if (read_proc_file(info.pid, "status", text) == 0) {
            info.same_user = real_uid(text) == std::optional<unsigned long>(::getuid());
        }
        processes.push_back(std::move(info));
    }
    return processes;
}

std::string process_name(Pid pid) {
    if (!plausible_pid(pid)) {
        throw no_such_pid(pid);
    }
    std::string text;
    if (const int error = read_proc_file(pid, "comm", text); error != 0) {
        throw error_from_errno(error, "Cannot read the name", pid);
    }
    return parse_comm(text);
}

std::vector<std::string> process_arguments(Pid pid) {
    if (!plausible_pid(pid)) {
        throw no_such_pid(pid);
    }
    std::string text;
    if (const int error = read_proc_file(pid, "cmdline", text); error != 0) {
        throw error_from_errno(error, "Cannot read the command line", pid);
    }
    return parse_cmdline(text);
}

bool is_process_alive(Pid pid) noexcept {
    if (!plausible_pid(pid)) {
        return false;
    }
    try {
        std::string status;
        if (read_proc_file(pid, "status", status) != 0) {
            return false;
        }
        // /proc/TID exists for every thread too; only a thread-group leader is a process.
        const auto tgid = status_field(status, "Tgid");
        if (!tgid || *tgid != std::to_string(pid)) {
            return false;
        }
        const auto state = status_field(status, "State");
        return state && !state->empty() && state->front() != 'Z' && state->front() != 'X';
    } catch (...) {
        return false;
    }
}

void kill_process(Pid pid) {
    if (!plausible_pid(pid)) {
        throw no_such_pid(pid);
    }
    if (::kill(static_cast<pid_t>(pid), SIGKILL) != 0) {
        const int error = errno;
        throw error_from_errno(error, "Cannot kill", pid);
    }
}

Pid current_process_id() noexcept {
    return ::getpid();
}

bool running_as_root() noexcept {
    return ::geteuid() == 0;
}

namespace {

// One message from the helper processes of start_detached; each write is below PIPE_BUF and so
// arrives whole.
struct DetachReport {
    char kind;  // 'P': pid of the started program, 'E': errno of a failure
    long long value;
};

void report(int fd, char kind, long long value) {
    const DetachReport message{kind, value};
    while (::write(fd, &message, sizeof message) < 0 && errno == EINTR) {
    }
}

// Closes every descriptor above stderr except `keep`, so the started program holds nothing of ours
// (a listening socket passed on would keep answering for this process after it has gone).
void close_descriptors_except(int keep, long open_max) {
    const auto close_span = [open_max](unsigned first, unsigned last) {
        first = first < 3 ? 3 : first;
        if (first > last) {
            return;
        }
        if (::close_range(first, last, 0) == 0) {
            return;
        }
        const long end = open_max > 0 ? open_max : 1024;
        for (long fd = first; fd < end && fd <= static_cast<long>(last); ++fd) {
            ::close(static_cast<int>(fd));
        }
    };
    close_span(3, static_cast<unsigned>(keep) - 1);
    close_span(static_cast<unsigned>(keep) + 1, ~0U);
}

}  // namespace

Pid start_detached(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& working_directory) {
    // Everything that allocates happens before fork: between fork and exec only
    // async-signal-safe calls are allowed.
    const std::string path =
        program.find('/') == std::string::npos ? detail::find_on_path(program) : program;
    if (path.empty()) {
        throw detail::start_error(ENOENT, program);
    }
    detail::check_working_directory(program, working_directory);
    detail::ExecArgv argv(program, arguments);
    const char* exec_path = path.c_str();
    char* const* exec_argv = argv.get();
    const char* directory = working_directory.empty() ? nullptr : working_directory.c_str();
    const long open_max = ::sysconf(_SC_OPEN_MAX);

    int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd < 0) {
        throw detail::start_error(errno, program);
    }
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(null_fd);
        throw detail::start_error(error, program);
    }

    // Double fork: the program becomes a child of init (or the nearest subreaper), so this
    // process never has to reap it; setsid() frees it from our terminal and process group.
    const pid_t middle = ::fork();
    if (middle == 0) {
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            for (int sig = 1; sig < NSIG; ++sig) {
                ::signal(sig, SIG_DFL);
            }
            if (directory != nullptr && ::chdir(directory) != 0) {
                report(pipe_fds[1], 'E', errno);
                ::_exit(127);
            }
            ::dup2(null_fd, STDIN_FILENO);
            close_descriptors_except(pipe_fds[1], open_max);
            ::execv(exec_path, exec_argv);
            report(pipe_fds[1], 'E', errno);
            ::_exit(127);
        }
        if (grandchild < 0) {
            report(pipe_fds[1], 'E', errno);
            ::_exit(1);
        }
        report(pipe_fds[1], 'P', grandchild);
        ::_exit(0);
    }
    const int fork_error = errno;
    ::close(pipe_fds[1]);
    ::close(null_fd);
    if (middle < 0) {
        ::close(pipe_fds[0]);
        throw detail::start_error(fork_error, program);
    }
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }

    // End of file comes once the program has exec'd (the pipe is close-on-exec) or failed.
    Pid pid = 0;
    int error = 0;
    DetachReport message{};
    std::size_t filled = 0;
    for (;;) {
        const ssize_t n = ::read(pipe_fds[0], reinterpret_cast<char*>(&message) + filled,
                                 sizeof message - filled);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        filled += static_cast<std::size_t>(n);
        if (filled == sizeof message) {
            if (message.kind == 'P') {
                pid = message.value;
            } else if (error == 0) {
                error = static_cast<int>(message.value);
            }
            filled = 0;
        }
    }
    ::close(pipe_fds[0]);
    if (error != 0) {
        throw detail::start_error(error, program);
    }
    if (pid == 0) {
        throw detail::start_error(ECHILD, program);
    }
    return pid;
}

}  // namespace platform

#endif  // _WIN32
