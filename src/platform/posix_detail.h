#pragma once

// Internal helpers of the Linux implementation.

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace platform::detail {

// The system's text for an errno value.
inline std::string errno_text(int error) {
    return std::generic_category().message(error);
}

inline std::system_error start_error(int error, const std::string& program) {
    return std::system_error(error, std::generic_category(), "Cannot start '" + program + "'");
}

// Checked before starting because a failed chdir in the new process would read as a missing
// program. Throws the start error naming the directory.
inline void check_working_directory(const std::string& program, const std::string& directory) {
    if (directory.empty()) {
        return;
    }
    struct stat info {};
    const int error = ::stat(directory.c_str(), &info) != 0 ? errno
                      : S_ISDIR(info.st_mode)               ? 0
                                                            : ENOTDIR;
    if (error != 0) {
        throw std::system_error(
            error, std::generic_category(),
            "Cannot start '" + program + "' in the working directory '" + directory + "'");
    }
}

// The argument vector for execv: the program, the arguments, a null pointer. Built before fork:
// it allocates, which the new process may not.
class ExecArgv {
  public:
    ExecArgv(const std::string& program, const std::vector<std::string>& arguments) {
        storage_.reserve(arguments.size() + 1);
        storage_.push_back(program);
        storage_.insert(storage_.end(), arguments.begin(), arguments.end());
        for (auto& argument : storage_) {
            pointers_.push_back(argument.data());
        }
        pointers_.push_back(nullptr);
    }
    ExecArgv(const ExecArgv&) = delete;
    ExecArgv& operator=(const ExecArgv&) = delete;
    char* const* get() { return pointers_.data(); }

  private:
    std::vector<std::string> storage_;
    std::vector<char*> pointers_;
};

// The first executable regular file named `name` in the directories of PATH (unset PATH: the
// system's default "/bin:/usr/bin"); empty when there is none. A name with a '/' is not searched.
std::string find_on_path(const std::string& name);

}  // namespace platform::detail
