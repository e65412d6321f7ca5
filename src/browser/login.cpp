#include "browser/login.h"

#include <algorithm>

#include "async/pacing.h"
#include "async/retry.h"
#include "browser/errors.h"
#include "browser/log.h"
#include "browser/marketplace.h"
#include "browser/runner.h"
#include "browser/selectors.h"
#include "browser/verification.h"
#include "devtools/errors.h"

namespace browser {

namespace {

using devtools::WaitUntil;

// The wait uses this number while the messages use OUTCOME_SECONDS, so the two must be changed
// together.
constexpr int LOGIN_OUTCOME_TIMEOUT_MS = 30000;
const QString OUTCOME_SECONDS = QStringLiteral("30.0");

// Frameworks with controlled inputs only take a value that arrives with input events.
const QString FIRE_EVENTS_AND_BLUR = QStringLiteral(
    "(el) => { el.dispatchEvent(new Event('input', { bubbles: true }));"
    " el.dispatchEvent(new Event('change', { bubbles: true })); el.blur(); }");

// The pacing sleeps take seconds: a drawn 250 becomes 0.25.
double ms(int milliseconds) {
    return milliseconds / 1000.0;
}

// The outcome the click waits for: a marketplace page that is the dashboard or no login page.
// A browser error page or a foreign address is no sign of success; it runs into the time-out
// branch as an ambiguous state.
bool is_login_outcome_address(const QString& url) {
    // The dashboard test comes first, so a marketplace address containing that part counts as an
    // outcome even if it would also pass for a login page.
    return is_marketplace_address(url) &&
           (url.contains(QLatin1String(DASHBOARD_PATH_PART)) || !is_login_page_address(url));
}

async::Task<bool> has_element(devtools::Page& page, QString selector) {
    co_return (co_await page.query_selector(selector)) != nullptr;
}

// After the hand-off: a verification page still showing blocks the login for good.
async::Task<void> hand_off_or_raise(devtools::Page& page, const StatusCallback& status) {
    co_await handle_security_verification(page, status);
    const bool still_blocked = co_await is_security_verification_page(page);
    if (still_blocked) {
        throw SecurityVerificationRequiredError(SECURITY_VERIFICATION_LOGIN_MESSAGE);
    }
    co_return;
}

// Steps up to the outcome of the click, time-out branch included. Ordinary failures leave as
// errors for the caller's last check.
async::Task<bool> login_flow(devtools::Page& page, const QString& username, const QString& password,
                             const StatusCallback& status) {
    auto& pace = async::pacing();
    log_info(QStringLiteral("Navigating to login page..."));
    co_await page.goto_url(marketplace_url(QString::fromLatin1(SIGN_IN_PATH)),
                           WaitUntil::DomContentLoaded, 15000);
    co_await hand_off_or_raise(page, status);

    const QString username_selector = SELECTORS["login_username"];
    const QString password_selector = SELECTORS["login_password"];
    bool fields_hold_credentials = false;
    for (int pass = 1; pass <= 3 && !fields_hold_credentials; ++pass) {
        log_info(QStringLiteral("Filling credentials (Attempt %1/3)...").arg(pass));
        const bool username_filled = co_await _fill_input_field_reliably(
            page, username_selector, username, QStringLiteral("Username"));
        if (!username_filled) {
            log_error(QStringLiteral("Fatal: Could not fill username field reliably."));
            co_return false;
        }
        log_info(QStringLiteral("Filling password..."));
        const bool password_filled = co_await _fill_input_field_reliably(
            page, password_selector, password, QStringLiteral("Password"));
        if (!password_filled) {
            log_error(QStringLiteral("Fatal: Could not fill password field reliably."));
            co_return false;
        }
        co_await pace.sleep(2.0);
        try {
            auto user_field = co_await page.wait_for_selector(username_selector, 2000);
            const QString entered_user = co_await user_field->input_value();
            auto password_field = co_await page.wait_for_selector(password_selector, 2000);
            const auto entered_length = (co_await password_field->input_value()).size();
            if (entered_user == username && entered_length == password.size()) {
                log_info(
                    QStringLiteral("Final pre-login verification passed: both fields "
                                   "strictly contain full credentials."));
                fields_hold_credentials = true;
            } else {
                log_warning(QStringLiteral("DOM validation failed! Username contained '%1', "
                                           "expected '%2'. Password contained %3 chars, expected "
                                           "%4. Retrying fill...")
                                .arg(entered_user, username)
                                .arg(entered_length)
                                .arg(password.size()));
            }
        } catch (const std::exception& error) {
            log_warning(
                QStringLiteral("Error during final validation check: %1").arg(error_text(error)));
        }
    }
    if (!fields_hold_credentials) {
        log_error(QStringLiteral(
            "Failed to maintain stable credential states in the DOM across 3 full attempts."));
        co_return false;
    }

    const QString button_selector = SELECTORS["login_button"];
    log_info(QStringLiteral("Waiting for login button: %1").arg(button_selector));
    auto button = co_await page.wait_for_selector(button_selector, 5000);
    log_info(QStringLiteral("Clicking login button..."));
    co_await button->click();
    co_await pace.sleep(0.2);

    QString timeout_text;
    try {
        log_info(QStringLiteral("Waiting up to %1s for URL change indicating login "
                                "success/failure outcome...")
                     .arg(OUTCOME_SECONDS));
        co_await page.wait_for_url(is_login_outcome_address, WaitUntil::DomContentLoaded,
                                   LOGIN_OUTCOME_TIMEOUT_MS);
        const QString url = page.url();
        log_info(QStringLiteral("Login navigation/outcome check: URL changed to: %1").arg(url));
        if (url.contains(QLatin1String(DASHBOARD_PATH_PART))) {
            const bool rejection_shown = co_await has_element(page, SELECTORS["login_error"]);
            if (rejection_shown) {
                log_warning(QStringLiteral(
                    "Login successful (reached dashboard), but also found 'Invalid username or "
                    "password' div. This is unexpected."));
            }
            log_info(QStringLiteral("Login successful: Navigated to dashboard."));
        } else {
            log_info(QStringLiteral("Login successful: Navigated away from login page to '%1'.")
                         .arg(url));
        }
        co_await page.wait_for_load_state(WaitUntil::NetworkIdle);
        co_return true;
    } catch (const devtools::TimeoutError& error) {
        timeout_text = error_text(error);
    }

    log_warning(QStringLiteral("Timeout (%1s) waiting for URL to change from login page. "
                               "Checking for error messages on current page: %2")
                    .arg(OUTCOME_SECONDS, timeout_text));
    const QString noted_url = page.url();
    co_await page.wait_for_load_state(WaitUntil::DomContentLoaded);
    co_await hand_off_or_raise(page, status);
    if (!is_login_page_address(noted_url)) {
        log_warning(QStringLiteral("Login timed out on a page that is not a login page (%1): "
                                   "ambiguous state.")
                        .arg(noted_url));
        throw devtools::TimeoutError(QStringLiteral("Login navigation timed out after %1s, "
                                                    "ambiguous URL state: %2")
                                         .arg(OUTCOME_SECONDS, noted_url)
                                         .toStdString());
    }
    const bool rejection_shown = co_await has_element(page, SELECTORS["login_error"]);
    if (rejection_shown) {
        log_error(
            QStringLiteral("Login failed: Invalid username or password (error div found on "
                           "login page after timeout)."));
        throw InvalidCredentialsError();
    }
    auto notice = co_await page.query_selector(QString::fromLatin1(LOGIN_GENERAL_ERROR));
    if (notice) {
        const QString text = (co_await notice->inner_text()).left(100);
        log_error(
            QStringLiteral("Login failed: Generic error found on login page after timeout: '%1'")
                .arg(text));
        co_return false;
    }
    log_error(
        QStringLiteral("Login page remained without a specific error notice after the "
                       "time-out."));
    throw devtools::TimeoutError(QStringLiteral("Login navigation timed out after %1s, remained on "
                                                "login page without specific errors.")
                                     .arg(OUTCOME_SECONDS)
                                     .toStdString());
}

// The last check after an unexpected failure: a rejection notice still counts as rejected
// credentials; everything else is an ordinary failed attempt.
async::Task<bool> last_chance_check(devtools::Page& page, const StatusCallback& status) {
    bool rejected = false;
    try {
        co_await page.wait_for_load_state(WaitUntil::DomContentLoaded);
        co_await hand_off_or_raise(page, status);
        if (is_login_page_address(page.url())) {
            rejected = co_await has_element(page, SELECTORS["login_error"]);
        }
    } catch (const SecurityVerificationRequiredError&) {
        throw;
    } catch (const std::exception& error) {
        log_error(QStringLiteral("Error during last-chance check for invalid creds message: %1")
                      .arg(error_text(error)));
    }
    if (rejected) {
        log_error(
            QStringLiteral("Login failed: Invalid username or password (detected during "
                           "general exception handling after unexpected error)."));
        throw InvalidCredentialsError();
    }
    co_return false;
}

}  // namespace

async::Task<LoginCheck> check_login_session(devtools::Page& page, StatusCallback status) {
    log_info(QStringLiteral("Checking for existing login session..."));
    LoginCheck check;
    try {
        try {
            co_await page.goto_url(marketplace_url(QString::fromLatin1(HOME_PATH)),
                                   WaitUntil::DomContentLoaded, 15000);
        } catch (const devtools::Error& error) {
            const QString text = error_text(error);
            if (!is_network_error(text)) {
                throw;
            }
            log_warning(
                QStringLiteral("The marketplace cannot be reached to check the login session: %1")
                    .arg(text));
            check.network_error = text;
            co_return check;
        }
        co_await handle_security_verification(page, status);
        const bool blocked = co_await is_security_verification_page(page);
        if (blocked) {
            log_warning(
                QStringLiteral("Security verification page encountered while checking login "
                               "session."));
            co_return check;
        }
        co_await page.wait_for_selector(SELECTORS["dashboard_username_display"], 12000);
        log_info(QStringLiteral("Login session is active."));
        check.logged_in = true;
        co_return check;
    } catch (const devtools::TimeoutError&) {
        log_info(QStringLiteral("No active login session found."));
    } catch (const std::exception& error) {
        log_error(QStringLiteral("An error occurred while checking login status: %1")
                      .arg(error_text(error)));
    }
    co_return check;
}

async::Task<bool> check_if_logged_in(devtools::Page& page, StatusCallback status) {
    const LoginCheck check = co_await check_login_session(page, std::move(status));
    co_return check.logged_in;
}

async::Task<bool> _fill_input_field_reliably(devtools::Page& page, QString selector, QString value,
                                             QString field_name, int attempts) {
    auto& pace = async::pacing();
    const bool secret = field_name.contains(QLatin1String("password"), Qt::CaseInsensitive);
    auto filling = async::retry_with_pauses(
        {.max_attempts = std::max(attempts, 1),
         .between = [&pace](int) -> async::Task<void> {
             co_await pace.sleep(ms(pace.randint(500, 800)));
         }},
        [&](int n) -> async::Task<bool> {
            const int attempt = n + 1;
            log_info(QStringLiteral("Attempt %1/%2 to fill %3 field.")
                         .arg(attempt)
                         .arg(attempts)
                         .arg(field_name));
            try {
                auto field = co_await page.wait_for_selector(selector, 7000);
                co_await field->focus();
                co_await pace.sleep(ms(pace.randint(100, 250)));
                co_await field->clear();
                co_await pace.sleep(ms(pace.randint(100, 250)));
                co_await field->type(value, pace.randint(50, 120));
                co_await pace.sleep(ms(pace.randint(200, 400)));
                co_await field->evaluate(FIRE_EVENTS_AND_BLUR);
                co_await pace.sleep(0.2);
                for (int check = 1; check <= 3; ++check) {
                    const QString entered = co_await field->input_value();
                    if (secret ? entered.size() == value.size() : entered == value) {
                        log_info(
                            QStringLiteral("%1 field filled and verified successfully on attempt "
                                           "%2.")
                                .arg(field_name)
                                .arg(attempt));
                        co_return true;
                    }
                    if (secret) {
                        log_warning(QStringLiteral("Verification %1/3 failed for %2. Expected %3 "
                                                   "characters, got %4. Retrying fill...")
                                        .arg(check)
                                        .arg(field_name)
                                        .arg(value.size())
                                        .arg(entered.size()));
                    } else {
                        log_warning(
                            QStringLiteral("Verification %1/3 failed for %2. Expected '%3', "
                                           "got '%4'. Retrying fill...")
                                .arg(check)
                                .arg(field_name, value, entered));
                    }
                    co_await field->clear();
                    co_await pace.sleep(0.1);
                    co_await field->type(value, 100);
                    co_await field->evaluate(FIRE_EVENTS_AND_BLUR);
                    co_await pace.sleep(0.2);
                }
            } catch (const std::exception& error) {
                log_error(
                    QStringLiteral("Error during attempt %1 to fill %2 ('%3'): %4. Retrying...")
                        .arg(attempt)
                        .arg(field_name, selector, error_text(error)));
            }
            co_return false;
        });
    const bool filled = co_await std::move(filling);
    if (filled) {
        co_return true;
    }
    log_error(QStringLiteral("Failed to fill %1 field correctly after %2 attempts.")
                  .arg(field_name)
                  .arg(attempts));
    co_return false;
}

async::Task<bool> login(devtools::Page& page, QString username, QString password,
                        StatusCallback status) {
    std::optional<bool> outcome;
    QString unexpected;
    try {
        outcome = co_await login_flow(page, username, password, status);
    } catch (const InvalidCredentialsError&) {
        throw;
    } catch (const SecurityVerificationRequiredError&) {
        throw;
    } catch (const std::exception& error) {
        unexpected = QStringLiteral("%1: %2").arg(QLatin1String(async::error_kind(error)),
                                                  error_text(error));
    }
    if (outcome) {
        co_return *outcome;
    }
    log_error(QStringLiteral("An unexpected error occurred during the login process: %1")
                  .arg(unexpected));
    co_return co_await last_chance_check(page, status);
}

}  // namespace browser
