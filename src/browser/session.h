#pragma once

// One life of the browser process: the runner opens a session at the start of every pass of its
// session loop and closes it at the end. The runner reaches sessions through an opener so that its
// own tests can stand in a scripted page for the real browser.

#include <QString>
#include "async/task.h"

#include <functional>
#include <memory>

#include "browser/settings.h"
#include "browser/status.h"
#include "devtools/page.h"

namespace browser {

class BrowserSession {
  public:
    virtual ~BrowserSession() = default;
    // The one page every stage works on.
    virtual devtools::Page& page() = 0;
    // Closes the connection, then kills the browser process; each step whatever the previous did.
    // Never throws (failures are logged).
    virtual async::Task<void> close() = 0;
};

using SessionPtr = std::unique_ptr<BrowserSession>;

// Opens a session for `settings` whose browser profile lives in `profile_dir`. Fails with
// BrowserLaunchError when no browser can be had; a failed opening leaves no process behind.
using SessionOpener = std::function<async::Task<SessionPtr>(
    SettingsRecord settings, QString profile_dir, StatusCallback status)>;

// The opener the runner uses: the installed browser, unless a test installed another.
const SessionOpener& session_opener();

// The BrowserLaunchError text for a browser executable the system could not start (`reason`:
// its error). A channel that is a name was looked up on the search path; one with a separator is
// the tutor's own path.
QString browser_start_failure_text(const QString& channel, const QString& reason, bool not_found);

// Closing as the runner does it, whatever ended the session (`session` may be null).
async::Task<void> close_browser_session(SessionPtr& session, StatusCallback status);

}  // namespace browser
