#pragma once

// The listing filter.
//
// meets_filter_criteria judges a listed question by what the list shows (client, price, time
// text); whatever the list lacks passes here and is judged on the question's own page. The
// deadline rules (browser/deadline_text.h) and the number texts (browser/number_text.h) are
// shared with the detail page checks, which read the page's deadline through
// read_deadline_hours(..., DeadlineContext::Detail) and word their reasons with format_hours and
// min_deadline_hours_text, so both callers print and compare the same way.

#include <QString>
#include <QStringList>

#include "browser/deadline_text.h"
#include "browser/listing_text.h"
#include "browser/number_text.h"
#include "browser/settings.h"

namespace browser {

// Reasons of a pass (informative only).
inline constexpr char REASON_MEETS_LISTING_CRITERIA[] = "meets_listing_criteria";
inline constexpr char REASON_CRITERIA_PENDING_DETAIL_PAGE[] = "criteria_pending_detail_page";
inline constexpr char REASON_CRITERIA_PENDING_DETAIL_PAGE_PARSE_ERROR[] =
    "criteria_pending_detail_page_parse_error";

struct FilterVerdict {
    bool passes = false;
    // On a failure, what the runner stores as the question's status_reason, e.g.
    // "budget_too_low_listing ($9.99 < $10.00)".
    QString reason;
};

// Client, budget and deadline tests in this order; the first failure ends the evaluation. Never
// throws for a question record; every failure is logged as "Filter fail: {title} - {reason}".
FilterVerdict meets_filter_criteria(const QuestionRecord& question, const SettingsRecord& settings);

// min_deadline_hours_for_bot as compared (0 when absent) and as reasons print it ("24").
double min_deadline_hours(const SettingsRecord& settings);
QString min_deadline_hours_text(const SettingsRecord& settings);

// True when `client_name` equals an entry of `avoid_list` as a whole text, ignoring letter case.
bool is_avoided_client(const QString& client_name, const QStringList& avoid_list);

}  // namespace browser
