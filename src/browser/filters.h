#pragma once

// The listing filter and the deadline reading rules.
//
// meets_filter_criteria judges a listed question by what the list shows (client, price, time
// text); whatever the list lacks passes here and is judged on the question's own page. The
// deadline rules are shared with the detail page checks, which read the page's deadline through
// read_deadline_hours(..., DeadlineContext::Detail) and word their reasons with format_hours and
// min_deadline_hours_text, so both callers print and compare the same way.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <string_view>

#include "browser/listing_text.h"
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

// Where a deadline text comes from. The listing gives far-off dotted dates (outside last year to
// five years ahead, by the local calendar) unlimited time and calls an unreadable text merely
// unreadable; the detail page takes every dotted date as it is and calls an unreadable text an
// error ("Unparseable deadline string on detail page: {text}").
enum class DeadlineContext { Listing, Detail };

struct DeadlineHours {
    enum class Outcome {
        Hours,       // `hours` holds the time left (negative when past; +inf: no limit)
        Unreadable,  // no rule applies (listing only)
        Error,       // a rule applied and failed, or unreadable on the detail page: `error`
    };
    Outcome outcome = Outcome::Unreadable;
    double hours = 0;
    QString error;
};

// The hours from `now` until the deadline a time text names, by the first rule that applies:
// 1. contains "T": an ISO 8601 date and time (extended or basic form, optional fraction and
//    offset; "Z" means +00:00; no offset means UTC);
// 2. contains "." and splits at "." into exactly three whole numbers: day.month.year, at
//    16:00:00 UTC;
// 3. the lower-cased text contains "<n> hour(s)", "<n> day(s)" or "<n> week(s)" (the first such
//    match, words around it ignored): n, n x 24 or n x 168 hours;
// otherwise unreadable.
DeadlineHours read_deadline_hours(const QString& text, DeadlineContext context,
                                  const QDateTime& now);
// The same at the engine's clock, async::pacing().now().
DeadlineHours read_deadline_hours(const QString& text, DeadlineContext context);

// Hours as reasons and logs print them: one decimal ("20.0", "-3.5", "inf").
QString format_hours(double hours);
// Dollars as reasons print them: two decimals ("9.99").
QString format_money(double amount);
// A JSON number as the settings record holds it: an integer without decimals ("24"), a
// floating-point value in its shortest round-trip form with at least one decimal ("24.5",
// "24.0", "1e+16"). Anything else gives `fallback`.
QString settings_number_text(const SettingsRecord& settings, std::string_view key,
                             const QString& fallback);

// min_deadline_hours_for_bot as compared (0 when absent) and as reasons print it ("24").
double min_deadline_hours(const SettingsRecord& settings);
QString min_deadline_hours_text(const SettingsRecord& settings);

// True when `client_name` equals an entry of `avoid_list` as a whole text, ignoring letter case.
bool is_avoided_client(const QString& client_name, const QStringList& avoid_list);

}  // namespace browser
