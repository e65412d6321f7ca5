#pragma once

// Reading a question's deadline text: the time-text rules, the strict ISO 8601 date-time reader
// and the calendar check they share. Pure functions of the text and a clock reading.

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <variant>

namespace browser {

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
// 1. contains "T": an ISO 8601 date and time (read_iso_date_time);
// 2. contains "." and splits at "." into exactly three whole numbers: day.month.year, at
//    16:00:00 UTC;
// 3. the lower-cased text contains "<n> hour(s)", "<n> day(s)" or "<n> week(s)" (the first such
//    match, words around it ignored): n, n x 24 or n x 168 hours;
// otherwise unreadable.
DeadlineHours read_deadline_hours(const QString& text, DeadlineContext context,
                                  const QDateTime& now);
// The same at the engine's clock, async::pacing().now().
DeadlineHours read_deadline_hours(const QString& text, DeadlineContext context);

// A whole text as an ISO 8601 date and time over ASCII digits: YYYY-MM-DD or YYYYMMDD, "T", then
// HH[:MM[:SS[.f]]] or HH[MM[SS[.f]]] (a fraction of any length after "." or ",", kept to the
// microsecond), then an optional offset of the same clock form. Every "Z" stands for "+00:00";
// no offset means UTC. Microseconds since 1970-01-01T00:00:00Z, or the error text
// ("Invalid ISO 8601 date and time: '...'" for the form, the calendar check's text for a date
// that does not exist, a range text for a clock or offset beyond its field).
std::variant<std::int64_t, QString> read_iso_date_time(const QString& text);

// Whether a proleptic Gregorian date exists (years 1 to 9999): nullopt, or the reason worded like
// the errors a date constructor gives ("year 0 is out of range", "month must be in 1..12",
// "day is out of range for month").
std::optional<QString> check_calendar_date(std::int64_t year, std::int64_t month, std::int64_t day);

}  // namespace browser
