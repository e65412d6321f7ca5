#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>
#include <utility>

#include "platform/child_process.h"
#include "platform/posix_detail.h"

namespace platform {
namespace {

struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// The file execvp would run for `program`, found before the fork: the new process may make only
// async-signal-safe calls, and a search of PATH allocates. Returns 0 or the errno to report.
int resolve_program(const std::string& program, std::string& path) {
    if (program.empty()) {
        return ENOENT;
    }
    if (program.find('/') != std::string::npos) {
        path = program;
        return 0;
    }
    const char* search = std::getenv("PATH");
    const std::string directories = search != nullptr ? search : "/usr/local/bin:/usr/bin:/bin";
    int error = ENOENT;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t colon = directories.find(':', begin);
        std::string directory = directories.substr(begin, colon - begin);
        if (directory.empty()) {
            directory = ".";
        }
        const std::string candidate = directory + "/" + program;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            if (::access(candidate.c_str(), X_OK) == 0) {
                path = candidate;
                return 0;
            }
            error = EACCES;  // as execvp: a file found but not runnable, if nothing better
        }
        if (colon == std::string::npos) {
            return error;
        }
        begin = colon + 1;
    }
}

// Closes every descriptor from `from` upwards except `keep`.
void close_descriptors_from(int from, int keep, int limit) {
    auto close_range_of = [limit](int first, int last) {
        if (first > last) {
            return;
        }
        if (::close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0) != 0) {
            for (int fd = first; fd <= last && fd < limit; ++fd) {
                ::close(fd);
            }
        }
    };
    close_range_of(from, keep - 1);
    close_range_of(keep + 1, INT_MAX);
}

// The new process, between fork and exec: async-signal-safe calls only. On any failure it
// writes its errno to `report` and ends; a successful exec closes `report` (close-on-exec).
// `pipe_in` and `pipe_out` (or -1) become descriptors 3 and 4.
[[noreturn]] void become_child(const char* path, char* const* argv, int output, int report,
                               int pipe_in, int pipe_out, const char* directory, pid_t parent,
                               int descriptor_limit) {
    auto fail = [&report](int error) {
        while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {
        }
        ::_exit(127);
    };
    // Blocked or ignored signals are inherited across exec; the child starts clean.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        ::sigaction(signal, &default_action, nullptr);  // fails harmlessly for KILL and STOP
    }
    const int input = ::open("/dev/null", O_RDONLY);
    if (input < 0 || ::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0 ||
        ::dup2(output, STDERR_FILENO) < 0) {
        fail(errno);
    }
    int first_closed = STDERR_FILENO + 1;
    if (pipe_in >= 0) {
        // Any of these may itself be 3 or 4: move all of them above 4 first.
        constexpr int kPipeIn = 3;
        constexpr int kPipeOut = 4;
        const int moved_report = ::fcntl(report, F_DUPFD_CLOEXEC, kPipeOut + 1);
        if (moved_report < 0) {
            fail(errno);
        }
        report = moved_report;
        const int in = ::fcntl(pipe_in, F_DUPFD_CLOEXEC, kPipeOut + 1);
        const int out = ::fcntl(pipe_out, F_DUPFD_CLOEXEC, kPipeOut + 1);
        // dup2 leaves the new descriptors open across exec.
        if (in < 0 || out < 0 || ::dup2(in, kPipeIn) < 0 || ::dup2(out, kPipeOut) < 0) {
            fail(errno);
        }
        first_closed = kPipeOut + 1;
    }
    // No descriptor of ours may leak into the child: a listening socket inherited by the browser
    // would keep answering after this process has gone.
    close_descriptors_from(first_closed, report, descriptor_limit);
    if (directory != nullptr && ::chdir(directory) != 0) {
        fail(errno);
    }
    // The child must not outlive us: a killed or crashed program would leave a browser behind,
    // its debugging port open. The signal survives exec (also the browser's wrapper script,
    // which execs the real binary in the same process). It is tied to the thread that forks,
    // so children are started from the main thread, which lives as long as the process.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        fail(errno);
    }
    // We may have died before the line above took effect: then the signal never comes.
    if (::getppid() != parent) {
        ::_exit(127);
    }
    ::execv(path, argv);
    fail(errno);
    ::_exit(127);
}

int decode_status(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

}  // namespace

ChildProcess ChildProcess::start(const std::string& program,
                                 const std::vector<std::string>& arguments,
                                 const std::string& output_file,
                                 const std::string& working_directory, ChildPipes* pipes) {
    detail::check_working_directory(program, working_directory);

    FileDescriptor output;
    output.fd = ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (output.fd < 0) {
        const int error = errno;
        throw std::system_error(error, std::generic_category(),
                                "Cannot open the output file '" + output_file + "'");
    }
    std::string path;
    if (const int error = resolve_program(program, path); error != 0) {
        throw detail::start_error(error, program);
    }

    detail::ExecArgv argv(program, arguments);

    // The child's ends become its descriptors 3 and 4; ours stay close-on-exec.
    FileDescriptor request_read;
    FileDescriptor request_write;
    FileDescriptor reply_read;
    FileDescriptor reply_write;
    if (pipes != nullptr) {
        int requests[2];
        int replies[2];
        if (::pipe2(requests, O_CLOEXEC) != 0) {
            throw detail::start_error(errno, program);
        }
        request_read.fd = requests[0];
        request_write.fd = requests[1];
        if (::pipe2(replies, O_CLOEXEC) != 0) {
            throw detail::start_error(errno, program);
        }
        reply_read.fd = replies[0];
        reply_write.fd = replies[1];
    }

    // The new process reports a failure before or at exec through this pipe.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        throw detail::start_error(errno, program);
    }
    FileDescriptor report_read{report[0]};
    FileDescriptor report_write{report[1]};
    rlimit limit{};
    const int descriptor_limit = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536
                                     ? static_cast<int>(limit.rlim_cur)
                                     : 65536;
    const pid_t parent = ::getpid();
    const char* directory = working_directory.empty() ? nullptr : working_directory.c_str();

    const pid_t pid = ::fork();
    if (pid < 0) {
        throw detail::start_error(errno, program);
    }
    if (pid == 0) {
        become_child(path.c_str(), argv.get(), output.fd, report_write.fd, request_read.fd,
                     reply_write.fd, directory, parent, descriptor_limit);
    }
    ::close(std::exchange(report_write.fd, -1));
    ::close(std::exchange(request_read.fd, -1));
    ::close(std::exchange(reply_write.fd, -1));
    int child_error = 0;
    ssize_t got;
    do {
        got = ::read(report_read.fd, &child_error, sizeof child_error);
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        throw detail::start_error(child_error, program);
    }
    if (pipes != nullptr) {
        pipes->requests = PipeEnd(std::exchange(request_write.fd, -1));
        pipes->replies = PipeEnd(std::exchange(reply_read.fd, -1));
    }
    ChildProcess child;
    child.pid_ = pid;
    return child;
}

void ChildProcess::reset() noexcept {
    if (pid_ != 0 && !exited_) {
        kill();
        wait_for_exit(-1);
    }
    pid_ = 0;
    exited_ = false;
    exit_code_ = 0;
}

bool ChildProcess::has_exited() {
    if (pid_ == 0 || exited_) {
        return true;
    }
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(static_cast<pid_t>(pid_), &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == 0) {
        return false;
    }
    exited_ = true;
    exit_code_ = result > 0 ? decode_status(status) : -1;
    return true;
}

std::optional<int> ChildProcess::exit_code() {
    if (pid_ != 0 && has_exited()) {
        return exit_code_;
    }
    return std::nullopt;
}

void ChildProcess::kill() {
    // Until it is reaped the pid stays ours (a zombie keeps it), so this never hits a stranger.
    if (pid_ != 0 && !exited_) {
        ::kill(static_cast<pid_t>(pid_), SIGKILL);
    }
}

bool ChildProcess::wait_for_exit(int timeout_ms) {
    if (pid_ == 0 || exited_) {
        return true;
    }
    if (timeout_ms < 0) {
        int status = 0;
        pid_t result;
        do {
            result = ::waitpid(static_cast<pid_t>(pid_), &status, 0);
        } while (result < 0 && errno == EINTR);
        exited_ = true;
        exit_code_ = result > 0 ? decode_status(status) : -1;
        return true;
    }
    // waitpid has no time limit; short polls keep this simple and cost nothing noticeable for the
    // few waits of a browser session.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    auto pause = std::chrono::milliseconds(1);
    while (!has_exited()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace platform

#endif  // _WIN32
