/*
 * Walks the marketplace in the order a tutor would and records, for each selector, whether the
 * page showed it. run_page_check opens and closes the browser session around check_pages, which
 * hands a local Checker to check_on for the walk itself. Each step reads whatever page the step
 * before it left open, so the order of opens, lookups and the click matters. A step that cannot go
 * on writes its reason to the report's `stopped` and returns, and the rows it never reached stay
 * "not checked".
 */
#include "browser/page_check.h"

#include <algorithm>
#include <exception>

#include "async/cancellation.h"
#include "browser/errors.h"
#include "browser/log.h"
#include "browser/login.h"
#include "browser/marketplace.h"
#include "browser/question_list.h"
#include "browser/selectors.h"
#include "browser/session.h"
#include "browser/verification.h"
#include "devtools/errors.h"

namespace browser {

namespace {

using devtools::WaitUntil;
using Result = PageCheckRow::Result;

// What each page is expected to show; the first key of a page is waited for (the pages render
// after their data requests), the others are looked for once it is there or its wait ran out.
const std::vector<std::string_view> SIGN_IN_KEYS = {"login_username", "login_password",
                                                    "login_button"};
const std::vector<std::string_view> HOME_KEYS = {
    "question_list_item",  "dashboard_username_display", "question_title_link",
    "question_bid_count",  "question_timestamp",         "question_field",
    "question_client_link"};
const std::vector<std::string_view> QUESTION_KEYS = {
    "detail_question_title", "detail_question_details", "detail_breadcrumbs_container",
    "detail_subject_link",   "detail_deadline_time",    "detail_deadline_icon",
    "detail_money_icon",     "detail_client_name"};
const std::vector<std::string_view> BID_FORM_KEYS = {"bid_form", "bid_pay_now_input",
                                                     "bid_pay_later_input", "bid_submit_button"};

// Kept apart from QUESTION_KEYS because look_for waits only for the first key of a list: as a list
// of its own, the button gets its own wait.
const std::vector<std::string_view> PLACE_BID_KEYS = {"detail_place_bid_button"};
const std::vector<std::string_view> ALREADY_BID_KEYS = {"detail_already_bid_button"};
const std::vector<std::string_view> PAY_NOW_KEYS = {"bid_pay_now_input"};
const std::vector<std::string_view> FORM_REST_KEYS = {"bid_pay_later_input", "bid_submit_button"};

constexpr int FIRST_ELEMENT_TIMEOUT_MS = 10000;
constexpr int BID_FORM_TIMEOUT_MS = 5000;

// Every row of the table, none checked yet.
PageCheckReport blank_report() {
    // This is the one place that adds rows. Checker::set only changes rows that exist, so the
    // order and number of rows stay those of the table.
    PageCheckReport report;
    for (const auto& entry : SELECTORS) {
        PageCheckRow row;
        // The length is passed along because a string_view need not end in a null character.
        row.key = QString::fromUtf8(entry.key.data(), int(entry.key.size()));
        row.what = SELECTORS.name(entry.key);
        row.selector = SELECTORS[entry.key];
        report.rows.push_back(row);
    }
    return report;
}

// Holds the page by reference, so the page must outlive it. The report starts out blank and is
// filled in place, which keeps what was learned when a later step stops the walk.
class Checker {
  public:
    explicit Checker(devtools::Page& page) : page_(page), report_(blank_report()) {}

    PageCheckReport& report() { return report_; }

    // Opens `url`; false (with the reason in the report) when it does not load or stays a
    // verification page.
    async::Task<bool> open(QString url, StatusCallback status) {
        try {
            co_await page_.goto_url(url, WaitUntil::DomContentLoaded, 30000);
            co_await handle_security_verification(page_, status);
            co_await page_.wait_for_load_state(WaitUntil::NetworkIdle, 10000);
        } catch (const devtools::TimeoutError&) {
            // A page that keeps a request open still counts as loaded.
        } catch (const SessionRefreshRequired&) {
            report_.stopped = QStringLiteral("A security verification page stays on %1.").arg(url);
            co_return false;
        } catch (const devtools::Error& error) {
            report_.stopped =
                QStringLiteral("The page %1 did not load: %2").arg(url, error_text(error));
            co_return false;
        }
        co_return true;
    }

    // Looks for `keys` on the page that is open now, waiting up to `first_timeout_ms` for the
    // first one to show (0: no wait at all).
    async::Task<void> look_for(std::vector<std::string_view> keys, int first_timeout_ms) {
        // Read once before any waiting, so all rows of one call carry the same address even if the
        // page moves on meanwhile.
        const QString address = page_.url();
        bool first = true;
        for (const std::string_view key : keys) {
            bool found = false;
            try {
                // With BID_FORM_KEYS and 5000, "bid_form" may take up to 5 s to show, then the
                // other three are queried once each. With 0, the first key is queried like the
                // rest.
                if (first && first_timeout_ms > 0) {
                    found = (co_await page_.wait_for_selector(SELECTORS[key], first_timeout_ms)) !=
                            nullptr;
                } else {
                    found = (co_await page_.query_selector(SELECTORS[key])) != nullptr;
                }
            } catch (const devtools::TimeoutError&) {
                // A time-out is a result here, not a failure: the row becomes "not found" and the
                // remaining keys are still looked for.
                found = false;
            }
            // Cleared even when the first key timed out, so a page that lacks everything costs one
            // wait and not one per key.
            first = false;
            set(key, found ? Result::Found : Result::NotFound, address);
        }
    }

    // A later call overwrites an earlier result, which check_on relies on for the bid form's
    // second pass and for taking a row back to "not checked". Keys must be plain ASCII: the rows
    // were decoded as UTF-8 but are compared here as Latin-1, and the two agree only in that
    // range. An unknown key changes nothing.
    void set(std::string_view key, Result result, const QString& address) {
        for (PageCheckRow& row : report_.rows) {
            if (row.key == QLatin1String(key.data(), int(key.size()))) {
                row.result = result;
                row.address = address;
            }
        }
    }

    Result result_of(std::string_view key) const {
        for (const PageCheckRow& row : report_.rows) {
            if (row.key == QLatin1String(key.data(), int(key.size()))) {
                return row.result;
            }
        }
        return Result::NotChecked;
    }

  private:
    devtools::Page& page_;
    PageCheckReport report_;
};

// Keeps references to the checker and the page across its suspensions. check_pages awaits it to
// the end, so its local Checker lives long enough.
async::Task<void> check_on(Checker& checker, devtools::Page& page, QString username,
                           QString password, StatusCallback status) {
    const bool signed_in = co_await check_if_logged_in(page, status);
    if (!signed_in) {
        // Credentials matter only on this path; with a signed-in profile they may be empty, and
        // the sign-in rows then stay "not checked".
        if (username.isEmpty() || password.isEmpty()) {
            checker.report().stopped = QStringLiteral(
                "Not signed in: enter your user name and password on the Login tab first.");
            co_return;
        }
        status.report(QStringLiteral("Checking the sign-in page..."));
        const bool sign_in_opened =
            co_await checker.open(marketplace_url(QString::fromLatin1(SIGN_IN_PATH)), status);
        if (!sign_in_opened) {
            co_return;
        }
        // Must come before login(), while the sign-in page is still the open one. A missing field
        // is only recorded; the sign-in is tried all the same and decides whether the walk goes
        // on.
        co_await checker.look_for(SIGN_IN_KEYS, FIRST_ELEMENT_TIMEOUT_MS);
        bool success = false;
        try {
            success = co_await login(page, username, password, status);
        } catch (const std::exception& error) {
            checker.report().stopped = QStringLiteral("Sign-in failed: %1").arg(error_text(error));
            co_return;
        }
        if (!success) {
            checker.report().stopped = QStringLiteral("Sign-in did not go through.");
            co_return;
        }
    }

    status.report(QStringLiteral("Checking the home page..."));
    const bool home_opened =
        co_await checker.open(marketplace_url(QString::fromLatin1(HOME_PATH)), status);
    if (!home_opened) {
        co_return;
    }
    co_await checker.look_for(HOME_KEYS, FIRST_ELEMENT_TIMEOUT_MS);
    const auto questions = co_await get_open_questions(page);
    // Also guards front() below, which is undefined on an empty list.
    if (questions.empty()) {
        checker.report().stopped = QStringLiteral(
            "The home page lists no question to open, so the question page and the "
            "bid form were not checked.");
        co_return;
    }
    // A question without a "url" field gives an empty string here instead of an exception.
    const QString question_url = QString::fromStdString(questions.front().value("url", ""));

    status.report(QStringLiteral("Checking the first question's page..."));
    const bool question_opened = co_await checker.open(question_url, status);
    if (!question_opened) {
        co_return;
    }
    // Two calls, each with its own wait of up to 10 s: if neither the title nor the button shows,
    // this step takes about 20 s.
    co_await checker.look_for(QUESTION_KEYS, FIRST_ELEMENT_TIMEOUT_MS);
    // A question the tutor bid on shows the marker instead of the button and has no form.
    co_await checker.look_for(PLACE_BID_KEYS, FIRST_ELEMENT_TIMEOUT_MS);
    if (checker.result_of("detail_place_bid_button") == Result::NotFound) {
        // No wait is needed, since the page has just had the button's full 10 s to render.
        co_await checker.look_for(ALREADY_BID_KEYS, 0);
        if (checker.result_of("detail_already_bid_button") == Result::Found) {
            // A page shows the button or the marker, not both, so the absent one is no sign of a
            // changed selector. Its row goes from "not found" back to "not checked" with an empty
            // address, which keeps it out of the count and the log.
            checker.set("detail_place_bid_button", Result::NotChecked, {});
            checker.report().stopped = QStringLiteral(
                "You have bid on the first listed question already, so its bid form was not "
                "checked.");
        } else {
            // With neither on the page, only the button's row stays "not found", so one problem is
            // not counted twice.
            checker.set("detail_already_bid_button", Result::NotChecked, {});
            checker.report().stopped = QStringLiteral(
                "The question page shows no Place Bid button, so the bid form was not checked.");
        }
        co_return;
    }

    status.report(QStringLiteral("Opening the bid form (nothing is submitted)..."));
    // look_for keeps only the result, so the element is fetched again for the click. It can be
    // null if the page changed in between, and then the click is skipped.
    auto button = co_await page.query_selector(SELECTORS["detail_place_bid_button"]);
    try {
        if (button) {
            co_await button->click();
        }
    } catch (const devtools::Error& error) {
        checker.report().stopped =
            QStringLiteral("The Place Bid button could not be clicked: %1").arg(error_text(error));
        co_return;
    }
    co_await checker.look_for(BID_FORM_KEYS, BID_FORM_TIMEOUT_MS);
    // The form's fields may render without the form's own class: give a missing form's fields
    // their time too.
    if (checker.result_of("bid_form") == Result::NotFound) {
        // Waits on the first field this time, up to 5 s more, so a missing form can take 10 s in
        // all. The new results replace those of the first pass, while "bid_form" itself stays "not
        // found".
        co_await checker.look_for(PAY_NOW_KEYS, BID_FORM_TIMEOUT_MS);
        co_await checker.look_for(FORM_REST_KEYS, 0);
    }
}

}  // namespace

// Rows not checked do not count against the result: a run with a signed-in profile never looks at
// the sign-in fields and can still pass. That is why `stopped` must be tested too, as an early
// stop may leave no row "not found".
bool PageCheckReport::all_found() const {
    return stopped.isEmpty() && count(PageCheckRow::Result::NotFound) == 0;
}

int PageCheckReport::count(PageCheckRow::Result result) const {
    int n = 0;
    for (const PageCheckRow& row : rows) {
        n += row.result == result ? 1 : 0;
    }
    return n;
}

QString result_text(PageCheckRow::Result result) {
    switch (result) {
        case PageCheckRow::Result::Found:
            return QStringLiteral("found");
        case PageCheckRow::Result::NotFound:
            return QStringLiteral("not found");
        case PageCheckRow::Result::NotChecked:
            break;
    }
    return QStringLiteral("not checked");
}

QString page_check_table(const PageCheckReport& report) {
    // The widest key is needed before the first line is built, hence the separate pass.
    int key_width = 0;
    for (const PageCheckRow& row : report.rows) {
        key_width = std::max(key_width, row.key.size());
    }
    QStringList lines;
    for (const PageCheckRow& row : report.rows) {
        // Two spaces follow the longest key, so a longest key of 20 characters gives a column of
        // 22. The 13 is "not checked", 11 characters, plus the same gap.
        QString line = row.key.leftJustified(key_width + 2) +
                       result_text(row.result).leftJustified(13) + row.what;
        if (!row.address.isEmpty()) {
            line += QStringLiteral(" (%1)").arg(row.address);
        }
        lines << line;
    }
    lines << QStringLiteral("%1 found, %2 not found, %3 not checked.")
                 .arg(report.count(PageCheckRow::Result::Found))
                 .arg(report.count(PageCheckRow::Result::NotFound))
                 .arg(report.count(PageCheckRow::Result::NotChecked));
    if (!report.stopped.isEmpty()) {
        lines << report.stopped;
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

async::Task<PageCheckReport> check_pages(devtools::Page& page, QString username, QString password,
                                         StatusCallback status) {
    Checker checker(page);
    co_await check_on(checker, page, std::move(username), std::move(password), std::move(status));
    const PageCheckReport& report = checker.report();
    // Logged only after the walk, when the results are final: a row that was "not found" for a
    // moment and then taken back gives no warning.
    for (const PageCheckRow& row : report.rows) {
        if (row.result == Result::NotFound) {
            log_warning(QStringLiteral("Page check: %1 = '%2' not found on %3")
                            .arg(row.key, row.selector, row.address));
        }
    }
    // `report` refers into the local checker; co_return copies it into the result before the
    // checker is destroyed.
    co_return report;
}

async::Task<PageCheckReport> run_page_check(QString username, QString password,
                                            SettingsRecord settings, StatusCallback status) {
    SessionPtr session;
    PageCheckReport report = blank_report();
    // A handler cannot contain co_await, so a Stop is stored here, the session is closed after the
    // try block, and the Stop is rethrown last.
    std::exception_ptr stop;
    try {
        session = co_await session_opener()(settings, settings::user_data_path(settings), status);
        // Assigned only when check_pages returns. If it throws, the report is still the blank one,
        // with every row "not checked" and the reason in `stopped`.
        report = co_await check_pages(session->page(), username, password, status);
    } catch (const async::Cancelled&) {
        stop = std::current_exception();
    } catch (const std::exception& error) {
        report.stopped = QStringLiteral("The check could not run: %1").arg(error_text(error));
    }
    // Reached after success, failure and Stop alike. The session is still empty here when the
    // opener itself threw.
    co_await close_browser_session(session, status);
    if (stop) {
        std::rethrow_exception(stop);
    }
    co_return report;
}

}  // namespace browser
