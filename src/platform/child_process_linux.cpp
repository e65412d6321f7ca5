#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/child_process.h"
#include "platform/posix_detail.h"

extern char** environ;

namespace platform {
namespace {

// Frees its spawn file actions and attributes on every path out of start().
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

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
                                 const std::string& working_directory) {
    detail::check_working_directory(program, working_directory);

    FileDescriptor output;
    output.fd = ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (output.fd < 0) {
        const int error = errno;
        throw std::system_error(error, std::generic_category(),
                                "Cannot open the output file '" + output_file + "'");
    }

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, output.fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, output.fd, STDERR_FILENO);
    // No descriptor of ours may leak into the child: a listening socket inherited by the browser
    // would keep answering after this process has gone.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
    if (!working_directory.empty()) {
        posix_spawn_file_actions_addchdir_np(&setup.actions, working_directory.c_str());
    }
    // Blocked or ignored signals are inherited across exec; the child starts clean.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argv_storage;
    argv_storage.reserve(arguments.size() + 1);
    argv_storage.push_back(program);
    argv_storage.insert(argv_storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : argv_storage) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int error = ::posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes,
                                     argv.data(), environ);
    if (error != 0) {
        throw detail::start_error(error, program);
    }
    ChildProcess child;
    child.pid_ = pid;
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)),
      handle_(std::exchange(other.handle_, nullptr)),
      exited_(std::exchange(other.exited_, false)),
      exit_code_(std::exchange(other.exit_code_, 0)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        reset();
        pid_ = std::exchange(other.pid_, 0);
        handle_ = std::exchange(other.handle_, nullptr);
        exited_ = std::exchange(other.exited_, false);
        exit_code_ = std::exchange(other.exit_code_, 0);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    reset();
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
