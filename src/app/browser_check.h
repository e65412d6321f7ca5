#pragma once

// The background check that finds out which installed browser can be started: Chrome first,
// then Edge. The window starts with "chrome"; only a check that finds Chrome unusable and Edge
// usable changes what the bot will launch.

#include <QString>
#include "async/task.h"

#include <optional>

#include "app/startup.h"

namespace app {

inline constexpr int BROWSER_LAUNCH_TIMEOUT_MS = 10000;

// Starts the installed browser of `channel` (resolved as the browser session resolves it, so
// "chrome" may be Chromium on Linux) headless on a throw-away profile, reads its version over
// the DevTools protocol and ends it again. The whole launch is bounded by `launch_timeout_ms`
// (a TimeoutError "Timeout {ms}ms exceeded."). Other failures are std::exceptions with the
// system's or the client's text. Leaves no process and no folder behind.
async::Task<QString> probe_installed_browser(QString channel, int launch_timeout_ms);

// Tries "chrome" ("Google Chrome"), then "msedge" ("Microsoft Edge"), each up to `max_retries`
// times with `delay` seconds (through the pacing seam) between attempts, writing its progress
// as console lines. The first channel whose browser starts, or none.
async::Task<std::optional<QString>> check_system_chrome_available(int max_retries = 4,
                                                                  double delay = 3,
                                                                  BrowserProbe probe = {});

}  // namespace app
