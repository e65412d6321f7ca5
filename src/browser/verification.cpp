#include "browser/verification.h"

#include "async/pacing.h"
#include "browser/errors.h"
#include "browser/log.h"
#include "browser/selectors.h"

namespace browser {

namespace {

QString first_pattern_in(const QString& lower_text) {
    for (const auto pattern : SECURITY_VERIFICATION_PATTERNS) {
        const QString phrase = QString::fromUtf8(pattern.data(), int(pattern.size()));
        if (lower_text.contains(phrase)) {
            return phrase;
        }
    }
    return {};
}

void report_cleared(const StatusCallback& status) {
    log_info(QStringLiteral("Security verification cleared. Resuming."));
    if (status) {
        status.report(QStringLiteral("✅ Turnstile cleared — Resuming..."));
    }
}

}  // namespace

QCoro::Task<bool> is_security_verification_page(devtools::Page& page) {
    try {
        const QString title = (co_await page.title()).trimmed().toLower();
        if (const QString hit = first_pattern_in(title); !hit.isEmpty()) {
            log_debug(QStringLiteral("Security check detected in page title: '%1'").arg(hit));
            co_return true;
        }
        const QString content = (co_await page.content()).toLower();
        if (const QString hit = first_pattern_in(content); !hit.isEmpty()) {
            log_debug(QStringLiteral("Security check detected in page body: '%1'").arg(hit));
            co_return true;
        }
    } catch (const std::exception& error) {
        log_debug(QStringLiteral("Error checking for security verification page: %1")
                      .arg(error_text(error)));
    }
    co_return false;
}

QCoro::Task<bool> handle_security_verification(devtools::Page& page, StatusCallback status) {
    auto& pace = async::pacing();
    co_await pace.sleep(0.5);
    const bool showing = co_await is_security_verification_page(page);
    if (!showing) {
        co_return false;
    }
    log_warning(
        QStringLiteral("Security verification page detected. Waiting for it to be "
                       "completed in the browser window..."));
    if (status) {
        status.report(QStringLiteral(
            "SESSION: Quillory is showing a security verification. Please complete it in the "
            "browser window; the bot waits a few seconds for it."));
    }
    for (int poll = 0; poll < 3; ++poll) {
        co_await pace.sleep(2.0);
        const bool still_showing = co_await is_security_verification_page(page);
        if (!still_showing) {
            report_cleared(status);
            co_return true;
        }
        co_await pace.sleep(2.0);
    }
    const bool still_showing = co_await is_security_verification_page(page);
    if (!still_showing) {
        report_cleared(status);
        co_return true;
    }
    log_warning(
        QStringLiteral("Security verification did not clear. The browser session must "
                       "be restarted."));
    throw SessionRefreshRequired();
}

}  // namespace browser
