#include "browser/verification.h"

#include <array>
#include <optional>
#include <string_view>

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

// Elements that only the marketplace's own pages carry: an interstitial in front of a page has
// none of them. Where they stand, the markup holds the tutors' and clients' own words (question
// titles and texts, client names), which may contain any phrase.
constexpr std::array<std::string_view, 4> MARKETPLACE_PAGE_MARKERS = {
    "question_list_item",
    "detail_question_title",
    "detail_question_details",
    "dashboard_username_display",
};

// The first marker key found on the page. A page that cannot be queried (it is navigating) shows
// none, so the phrase found keeps its weight.
async::Task<std::optional<QString>> marketplace_marker_on(devtools::Page& page) {
    try {
        for (const auto key : MARKETPLACE_PAGE_MARKERS) {
            const devtools::ElementPtr element = co_await page.query_selector(SELECTORS[key]);
            if (element) {
                co_return QString::fromUtf8(key.data(), int(key.size()));
            }
        }
    } catch (const std::exception& error) {
        log_debug(QStringLiteral("Could not look for the marketplace's page elements: %1")
                      .arg(error_text(error)));
    }
    co_return std::nullopt;
}

// The rendered title of the question on its own page, white space simplified and lower case;
// empty elsewhere or when it cannot be read.
async::Task<QString> own_question_title(devtools::Page& page) {
    try {
        auto element = co_await page.query_selector(SELECTORS["detail_question_title"]);
        if (element) {
            co_return (co_await element->inner_text()).simplified().toLower();
        }
    } catch (const std::exception& error) {
        log_debug(QStringLiteral("Could not read the question's title: %1").arg(error_text(error)));
    }
    co_return QString();
}

void report_cleared(const StatusCallback& status) {
    log_info(QStringLiteral("Security verification cleared. Resuming."));
    if (status) {
        status.report(QStringLiteral("✅ Turnstile cleared — Resuming..."));
    }
}

}  // namespace

async::Task<bool> is_security_verification_page(devtools::Page& page) {
    try {
        const QString title = (co_await page.title()).trimmed().toLower();
        QString hit = first_pattern_in(title);
        std::optional<std::optional<QString>> marker;  // looked up once, when a phrase needs it
        if (!hit.isEmpty()) {
            // A question's page is titled after the question: a phrase there that is part of the
            // question's own title is the question's word, not an interstitial's.
            marker = co_await marketplace_marker_on(page);
            if (*marker) {
                const QString own = co_await own_question_title(page);
                if (!own.isEmpty() && title.contains(own)) {
                    QString rest = title;
                    hit = first_pattern_in(rest.remove(own));
                }
            }
        }
        if (!hit.isEmpty()) {
            log_debug(QStringLiteral("Security check detected in page title: '%1'").arg(hit));
            co_return true;
        }
        const QString content = (co_await page.content()).toLower();
        if (const QString body_hit = first_pattern_in(content); !body_hit.isEmpty()) {
            if (!marker) {
                marker = co_await marketplace_marker_on(page);
            }
            // A phrase in the body of one of the marketplace's own pages is page content (a
            // question titled "Access denied when uploading my file"), not an interstitial.
            if (*marker) {
                log_debug(QStringLiteral("Phrase '%1' in the body of a marketplace page (%2): "
                                         "not a security check.")
                              .arg(body_hit, **marker));
                co_return false;
            }
            log_debug(QStringLiteral("Security check detected in page body: '%1'").arg(body_hit));
            co_return true;
        }
    } catch (const std::exception& error) {
        log_debug(QStringLiteral("Error checking for security verification page: %1")
                      .arg(error_text(error)));
    }
    co_return false;
}

async::Task<bool> handle_security_verification(devtools::Page& page, StatusCallback status) {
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
