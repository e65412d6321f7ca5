#pragma once

#include <optional>

// The browser's side of a session that needs no DevTools connection: where the browser profile
// lives, moving older layouts into place, clearing left-over browser processes, choosing the
// executable and building its command line.

#include <QString>
#include <QStringList>

namespace browser {

inline constexpr char BROWSER_PROFILE_DIR_NAME[] = "playwright_profile";
inline constexpr char OLD_PERSISTENT_PROFILE_DIR_NAME[] = "playwright_persistent_profile";
inline constexpr char OLD_DEFAULT_DIR_NAME[] = "Default";
inline constexpr char CHROME_DEBUG_LOG_NAME[] = "chrome_debug.log";

// The browser's user-data directory inside a profile directory.
QString browser_profile_dir(const QString& profile_dir);

// Moves an older browser-profile layout of `profile_dir` into place while the browser profile has
// no cookie database yet. Failures are logged; never throws.
void migrate_browser_profile(const QString& profile_dir);

// Turns the browser's password manager and its offer to save a typed password off in the
// browser profile at `browser_profile_path`, before the browser starts: the tutor's marketplace
// password must not end up in the browser's own store, and the offer would cover the page. The
// settings are merged into "Default/Preferences" (written atomically; every other key is kept).
// A Preferences file that cannot be read as a JSON object is kept aside as
// "Preferences.unreadable-<time>" and replaced by one holding only these settings. Returns an
// empty text on success, else what failed (also logged); never throws.
QString prepare_browser_preferences(const QString& browser_profile_path);

// Kills this user's browser processes whose --user-data-dir is `browser_profile_path` (the same
// folder after normalising; case-insensitively only on Windows). Browsers of other users, on
// other folders or without one are left alone, and Edge is never touched. Never throws.
void cleanup_orphaned_chrome_processes(const QString& browser_profile_path);

// Whether a process name (lower case) is one of the browsers the clean-up may end: Chrome's
// "chrome"/"google" names, and "chromium" where that is the platform's browser.
bool is_cleanup_candidate_name(const QString& lower_name);

// The first existing known Chrome location, else "chrome" for a look-up on the search path.
QString find_chrome_executable();

// The channel resolved to an executable: "chrome" (any case) is found, anything else kept.
QString resolve_browser_executable(const QString& channel);

// The browser's arguments after the executable, in launch order. Without a port the browser
// serves DevTools over the pipe of its descriptors 3 and 4 (--remote-debugging-pipe) and opens no
// TCP port. `--no-sandbox` is added last only when running as root, where Chromium refuses to
// start without it.
QStringList browser_launch_arguments(std::optional<quint16> port,
                                     const QString& browser_profile_path, bool headless,
                                     bool as_root);

}  // namespace browser
