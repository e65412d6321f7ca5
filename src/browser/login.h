#pragma once

#include <QString>
#include "async/task.h"

#include "browser/status.h"
#include "devtools/page.h"

namespace browser {

// True when the home page shows the logged-in tutor's name. Raises nothing but cancellation.
async::Task<bool> check_if_logged_in(devtools::Page& page, StatusCallback status = {});

// The same check, telling an unreachable marketplace apart from a missing session:
// `network_error` holds the home page's failure when it names a network outage (the runner's
// network test), so the caller can wait for the connection instead of signing in offline.
struct LoginCheck {
    bool logged_in = false;
    QString network_error;
};
async::Task<LoginCheck> check_login_session(devtools::Page& page, StatusCallback status = {});

// Types `value` into the field and verifies it reads back; for a field whose name contains
// "password" only lengths are compared and logged. Raises nothing but cancellation.
async::Task<bool> _fill_input_field_reliably(devtools::Page& page, QString selector, QString value,
                                             QString field_name, int attempts = 3);

// Signs in through the form. true when the address leaves the login pages; false on the failures
// that are worth another attempt; InvalidCredentialsError when the marketplace rejects the
// credentials; SecurityVerificationRequiredError when a verification page stands in the way.
async::Task<bool> login(devtools::Page& page, QString username, QString password,
                        StatusCallback status = {});

}  // namespace browser
