#pragma once

// The page check: the day the marketplace changes, the first question is which of the engine's
// page elements it still finds. The check signs in (or uses the signed-in browser profile), opens
// the home page, the first listed question and that question's bid form, and looks for every
// selector of the table that these pages should show. Nothing is submitted: the form is opened
// and left as it is.

#include <QString>
#include "async/task.h"

#include <vector>

#include "browser/settings.h"
#include "browser/status.h"
#include "devtools/page.h"

namespace browser {

struct PageCheckRow {
    enum class Result { Found, NotFound, NotChecked };
    QString key;       // the selector table's key
    QString what;      // its plain name
    QString selector;  // the selector itself
    Result result = Result::NotChecked;
    QString address;  // the page it was looked for on; empty when not checked
};

struct PageCheckReport {
    // Every selector of the table, in the table's order.
    std::vector<PageCheckRow> rows;
    // Why the check stopped before the bid form ("" when it got there), in words for the tutor.
    QString stopped;

    // No row not found and nothing that stopped the check.
    bool all_found() const;
    int count(PageCheckRow::Result result) const;
};

// "found", "not found", "not checked".
QString result_text(PageCheckRow::Result result);

// The report as a plain-text table for the console: one line per row, then the reason it
// stopped, if any.
QString page_check_table(const PageCheckReport& report);

// The check on an open page. Sign-in with `username` and `password` happens only when the
// browser profile holds no session. Never throws except on a Stop.
async::Task<PageCheckReport> check_pages(devtools::Page& page, QString username, QString password,
                                         StatusCallback status = {});

// The whole command: a browser session for `settings` (its profile folder), the check, and the
// session closed again. Never throws except on a Stop; a browser that cannot start is reported
// in `stopped`.
async::Task<PageCheckReport> run_page_check(QString username, QString password,
                                            SettingsRecord settings, StatusCallback status = {});

}  // namespace browser
