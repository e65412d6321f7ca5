#ifndef _WIN32

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "platform/paths.h"
#include "platform/posix_detail.h"

namespace platform {

std::string user_data_directory() {
    // The XDG rules: XDG_DATA_HOME when it names an absolute folder (a relative one is ignored),
    // else ~/.local/share. Without a home folder there is no per-user place at all; "/" or the
    // working folder would be somebody else's.
    const auto absolute = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
    };
    std::string base = absolute("XDG_DATA_HOME");
    if (base.empty()) {
        const std::string home = absolute("HOME");
        if (home.empty()) {
            throw std::runtime_error(
                "No home folder: HOME names no absolute folder and XDG_DATA_HOME names none "
                "either, so there is nowhere to keep the program's data. Set HOME and start "
                "again.");
        }
        base = home + "/.local/share";
    }
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    return base + "/" + APP_NAME;
}

std::vector<std::string> browser_executable_candidates() {
    std::vector<std::string> candidates;
    for (const char* name :
         {"google-chrome", "google-chrome-stable", "chromium", "chromium-browser"}) {
        if (std::string path = detail::find_on_path(name); !path.empty()) {
            candidates.push_back(std::move(path));
        }
    }
    return candidates;
}

namespace detail {

std::string find_on_path(const std::string& name) {
    // A slash would turn the name into a path that could lead out of the directory being searched.
    if (name.empty() || name.find('/') != std::string::npos) {
        return {};
    }
    const char* env = std::getenv("PATH");
    const std::string search = env != nullptr ? env : "/bin:/usr/bin";
    std::size_t start = 0;
    // For "/usr/bin::/opt" (14 characters) start goes 0, 9, 10 and then 15, which ends the loop;
    // the entry at 9 is empty and skipped.
    while (start <= search.size()) {
        std::size_t end = search.find(':', start);
        if (end == std::string::npos) {
            end = search.size();
        }
        // An empty entry would mean the current directory, which nothing here should depend on.
        if (end > start) {
            std::string candidate = search.substr(start, end - start);
            if (candidate.back() != '/') {
                candidate += '/';
            }
            candidate += name;
            struct stat info {};
            // The file type is tested too because access() with X_OK also succeeds on a searchable
            // directory. stat follows links, so a link to an executable file counts.
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        start = end + 1;
    }
    return {};
}

}  // namespace detail
}  // namespace platform

#endif  // _WIN32
