#pragma once

#include "async/task.h"

#include "browser/status.h"
#include "devtools/page.h"

namespace browser {

inline constexpr char SECURITY_VERIFICATION_LOGIN_MESSAGE[] =
    "Quillory is showing a security verification page during login. Complete the verification "
    "in the browser window, then retry once the normal login form appears.";

// True when the open page is a security-verification interstitial: a phrase in its title, else
// anywhere in its markup. On a page that carries the marketplace's own elements (question list,
// question page, signed-in header) the tutors' and clients' words are content: a phrase in the
// body does not count there, nor one in the title that is part of the page's question title. A
// page that cannot be read counts as no such page.
async::Task<bool> is_security_verification_page(devtools::Page& page);

// Leaves a verification page to the tutor: false when none shows, true once it has cleared,
// SessionRefreshRequired when it stays for the whole fixed schedule (about 12.5 s).
async::Task<bool> handle_security_verification(devtools::Page& page, StatusCallback status = {});

}  // namespace browser
