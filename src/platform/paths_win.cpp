/*
 * Builds the data directory and the list of Chrome locations from environment variables, falling
 * back on the shell's known folders when a variable is unset or empty. Folder paths stay wide
 * strings until narrow converts them for the result.
 */
#ifdef _WIN32

#include "platform/win_detail.h"
// after windows.h
#include <knownfolders.h>
#include <shlobj.h>

#include <stdexcept>

#include "platform/paths.h"

namespace platform {
namespace {

using detail::narrow;

std::wstring environment_variable(const wchar_t* name) {
    // Without a buffer the call returns the size needed, including the terminating null, or 0 when
    // the variable is not set.
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) {
        return {};
    }
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    // On success the length leaves out the null: "C:\a" needs size 5 and returns 4, so the resize
    // drops the terminator. If the variable grew between the two calls, the result is not below
    // `size` and the value counts as empty.
    value.resize(length < size ? length : 0);
    return value;
}

std::wstring known_folder(REFKNOWNFOLDERID id) {
    wchar_t* path = nullptr;
    std::wstring result;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path != nullptr) {
        result = path;
    }
    // The buffer has to be freed whether or not the call succeeded; a null pointer is allowed.
    CoTaskMemFree(path);
    return result;
}

std::wstring without_trailing_separator(std::wstring path) {
    // Stopping at three characters keeps the separator of a drive root such as "C:\".
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) {
        path.pop_back();
    }
    return path;
}

// "~" as the user knows it: %USERPROFILE%, else the profile folder the shell reports.
std::wstring home_directory() {
    std::wstring home = environment_variable(L"USERPROFILE");
    if (home.empty()) {
        home = known_folder(FOLDERID_Profile);
    }
    return without_trailing_separator(home);
}

}  // namespace

std::string user_data_directory() {
    std::wstring base = environment_variable(L"LOCALAPPDATA");
    if (base.empty()) {
        base = known_folder(FOLDERID_LocalAppData);
    }
    if (base.empty()) {
        throw std::runtime_error("The system names no local application-data folder");
    }
    return narrow(without_trailing_separator(base)) + "\\" + APP_AUTHOR + "\\" + APP_NAME;
}

std::vector<std::string> browser_executable_candidates() {
    std::vector<std::string> candidates = {
        "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
        "C:\\Program Files (x86)\\Google\\Chrome\\Application\\chrome.exe",
    };
    const std::wstring home = home_directory();
    // With an empty home the path would start at the root of the current drive, so the entry is
    // left out.
    if (!home.empty()) {
        candidates.push_back(narrow(home) +
                             "\\AppData\\Local\\Google\\Chrome\\Application\\chrome.exe");
    }
    return candidates;
}

}  // namespace platform

#endif  // _WIN32
