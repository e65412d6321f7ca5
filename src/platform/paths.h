#pragma once

#include <string>
#include <vector>

namespace platform {

inline constexpr const char* APP_NAME = "QuilloryBiddingBot";
inline constexpr const char* APP_AUTHOR = "QYBot";

// The per-user data directory shared by all profiles, UTF-8, without a trailing separator:
// Linux: the generic data location (XDG_DATA_HOME, else ~/.local/share) + "/QuilloryBiddingBot";
// Windows: %LOCALAPPDATA%\QYBot\QuilloryBiddingBot. Not created here. Throws std::runtime_error
// when the system names no such location.
std::string user_data_directory();

// Where an installed Chrome may be, in the order to try; the first that exists wins.
// Windows: the two Program Files locations and the user's own one under
// %USERPROFILE%\AppData\Local (none checked for existence).
// Linux: google-chrome, google-chrome-stable, chromium, chromium-browser, each as the first
// executable file of that name on PATH; names that PATH does not hold are left out.
std::vector<std::string> browser_executable_candidates();

}  // namespace platform
