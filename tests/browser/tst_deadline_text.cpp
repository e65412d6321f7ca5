/*
 * Checks how a deadline text becomes a number of hours from a given moment and, separately, how an
 * ISO 8601 date-time is read and whether a calendar date exists. Apart from the clock test, the
 * checks are tables: a `_data` function adds rows, and Qt Test calls the function of the same name
 * once per row to fetch the columns and compare the result. The local time zone is set for the
 * whole process before the first test, because the year window of dotted dates depends on it.
 * Hours are counted from noon UTC on 1 January 2026, except in the year window test.
 */
#include <QtTest>

#include <cmath>
#include <ctime>
#include <limits>
#include "common/test_main.h"
#include "support/dates.h"

#include "async/pacing.h"
#include "browser/deadline_text.h"

using browser::DeadlineContext;
using browser::DeadlineHours;
using HoursOutcome = browser::DeadlineHours::Outcome;

// Lets QVariant hold these types, which is how Qt Test carries the values of a row to the test.
// The macro specializes a Qt template, so it has to stand outside any namespace and ahead of the
// first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(browser::DeadlineContext)
Q_DECLARE_METATYPE(browser::DeadlineHours::Outcome)

using browser::testing::new_year_noon;

namespace {

// Expected hours for a dotted date outside the listing's year window. The outcome is still Hours,
// so such a deadline is longer than any finite minimum.
constexpr double INF = std::numeric_limits<double>::infinity();

// Hours from `now` to 16:00 UTC of a date, computed through Qt's calendar.
double hours_to_four_pm(const QDateTime& now, int year, int month, int day) {
    // The span is signed, so a past date gives negative hours. From noon on 1 January 2026, 12
    // June 2026 is 162 days and 4 hours away: 162 * 24 + 4 = 3892.
    const QDateTime deadline(QDate(year, month, day), QTime(16, 0), Qt::UTC);
    return static_cast<double>(now.msecsTo(deadline)) / 3'600'000.0;
}

// Microseconds since the epoch of a UTC date and time, through Qt's calendar.
qint64 utc_micros(int year, int month, int day, int hour, int minute, int second = 0,
                  qint64 micros = 0) {
    // QDateTime counts in milliseconds, so microseconds cannot go through it; they are added after
    // the scaling. Dates before 1970 give negative values, and the end of year 9999 is about
    // 2.5e17, well inside 64 bits.
    const QDateTime at(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
    return at.toMSecsSinceEpoch() * 1000 + micros;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in `_data` is not
// run as a test; it is looked up by name, so renaming a test means renaming its `_data` slot too.
class TestDeadlineText : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void deadline_rules_data();
    void deadline_rules();
    void year_window_follows_the_local_calendar_data();
    void year_window_follows_the_local_calendar();
    void reads_the_engine_clock();
    void iso_date_times_data();
    void iso_date_times();
    void calendar_dates_data();
    void calendar_dates();
};

void TestDeadlineText::initTestCase() {
    // Nine hours ahead of UTC, so a year window read from the UTC calendar instead of the local
    // one shows (year_window_follows_the_local_calendar).
    qputenv("TZ", "QBB-09");
    // In a POSIX TZ value the sign counts hours west of Greenwich, so -09 means nine hours ahead.
    // tzset makes the C library take up the changed variable.
    tzset();
    // Confirms that Qt sees the new zone: midnight UTC must read 09:00 locally. A failure here
    // stops Qt Test from running the other tests, whose year windows would rest on the wrong zone.
    QCOMPARE(QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).toLocalTime().time(), QTime(9, 0));
}

// Each row gives its values in the order and with the exact types of the columns. `hours` counts
// for the outcome Hours alone; the 0.0 in other rows is a filler that the test does not compare.
void TestDeadlineText::deadline_rules_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<DeadlineContext>("context");
    QTest::addColumn<HoursOutcome>("outcome");
    QTest::addColumn<double>("hours");
    const auto listing = DeadlineContext::Listing;
    const auto detail = DeadlineContext::Detail;
    // Must be the same moment that deadline_rules passes in, or the hours worked out from the
    // calendar would not match.
    const QDateTime now = new_year_noon();

    // Durations: the first "<n> hour|day|week" counts; words around it do not.
    QTest::newRow("3 days") << "3 days" << listing << HoursOutcome::Hours << 72.0;
    // A week counts as seven full days: 2 * 7 * 24 = 336.
    QTest::newRow("in 2 weeks") << "in 2 weeks" << listing << HoursOutcome::Hours << 336.0;
    // "ago" is ignored like any other word, so the result is plus 5, not minus 5.
    QTest::newRow("5 hours ago") << "5 hours ago" << listing << HoursOutcome::Hours << 5.0;
    QTest::newRow("1 hour") << "Due in 1 hour" << listing << HoursOutcome::Hours << 1.0;
    // The unit is matched in either case. This text holds no T, which is why it still reads as a
    // duration.
    QTest::newRow("capitals") << "2 DAYS" << listing << HoursOutcome::Hours << 48.0;
    // Any capital T makes the text a date and time.
    QTest::newRow("capital T elsewhere") << "2 DAYS LEFT" << listing << HoursOutcome::Error << 0.0;
    // The number is the run of digits right before the blank, so the "1." is passed over and 5 *
    // 24 = 120 comes out.
    QTest::newRow("1.5 days is 5 days") << "1.5 days" << listing << HoursOutcome::Hours << 120.0;
    QTest::newRow("first match") << "3 hours or 2 days" << listing << HoursOutcome::Hours << 3.0;
    // Any white space may part number and unit, a line break included: 4 * 168 = 672.
    QTest::newRow("line break") << "4\nweeks" << listing << HoursOutcome::Hours << 672.0;
    // On the listing, a text that fits no known form is Unreadable, which is kept apart from
    // Error: Error is for a text that takes the form of a date but fails as one.
    QTest::newRow("30 minutes") << "30 minutes" << listing << HoursOutcome::Unreadable << 0.0;
    QTest::newRow("2 hrs") << "2 hrs" << listing << HoursOutcome::Unreadable << 0.0;
    QTest::newRow("a day") << "a day" << listing << HoursOutcome::Unreadable << 0.0;
    QTest::newRow("no space") << "12hours" << listing << HoursOutcome::Unreadable << 0.0;
    QTest::newRow("empty") << "" << listing << HoursOutcome::Unreadable << 0.0;
    // A dotted date has exactly three pieces; with four, the text is not tried as a date at all,
    // so it is Unreadable rather than an Error.
    QTest::newRow("four dotted pieces") << "1.2.3.4" << listing << HoursOutcome::Unreadable << 0.0;

    // ISO 8601 date and time; no offset means UTC.
    QTest::newRow("Z") << "2026-01-02T12:00:00Z" << listing << HoursOutcome::Hours << 24.0;
    QTest::newRow("no offset") << "2026-01-02T12:00:00" << listing << HoursOutcome::Hours << 24.0;
    QTest::newRow("no seconds") << "2026-01-02T12:00" << listing << HoursOutcome::Hours << 24.0;
    QTest::newRow("fraction") << "2026-01-02T12:00:01.800000Z" << listing << HoursOutcome::Hours
                              << 24.0 + 1.8 / 3600;
    // Digits past the sixth are cut off, not rounded: 1.9 microseconds counts as 1, where rounding
    // would give 2.
    QTest::newRow("long fraction")
        << "2026-01-01T12:00:00.0000019Z" << listing << HoursOutcome::Hours << 0.000001 / 3600;
    QTest::newRow("positive offset")
        << "2026-01-02T14:00:00+02:00" << listing << HoursOutcome::Hours << 24.0;
    // 06:00 at five and a half hours behind UTC is 11:30 UTC, half an hour before the reference
    // noon.
    QTest::newRow("negative offset")
        << "2026-01-01T06:00:00-05:30" << listing << HoursOutcome::Hours << -0.5;
    QTest::newRow("past") << "2026-01-01T11:00:00.000Z" << listing << HoursOutcome::Hours << -1.0;
    QTest::newRow("basic form") << "20260102T120000+0000" << listing << HoursOutcome::Hours << 24.0;
    // The capital T sends this down the date-time path, so it is an Error even on the listing,
    // where a plain unknown word would be Unreadable.
    QTest::newRow("Tomorrow") << "Tomorrow" << listing << HoursOutcome::Error << 0.0;
    QTest::newRow("Today 5 PM") << "Today 5 PM" << listing << HoursOutcome::Error << 0.0;
    QTest::newRow("date without time") << "2026-01-02T" << listing << HoursOutcome::Error << 0.0;
    QTest::newRow("30 February") << "2026-02-30T10:00:00Z" << listing << HoursOutcome::Error << 0.0;
    // Hour 24 is refused, not carried over to midnight of the next day.
    QTest::newRow("hour 24") << "2026-01-02T24:00:00Z" << listing << HoursOutcome::Error << 0.0;
    QTest::newRow("offset of a day")
        << "2026-01-02T10:00+24:00" << listing << HoursOutcome::Error << 0.0;
    QTest::newRow("trailing text")
        << "2026-01-02T10:00:00Z soon" << listing << HoursOutcome::Error << 0.0;

    // Dotted dates: 16:00 UTC; on the listing only from last year to five years ahead.
    QTest::newRow("12.06 this year")
        << "12.06.2026" << listing << HoursOutcome::Hours << hours_to_four_pm(now, 2026, 6, 12);
    QTest::newRow("blanks around parts")
        << " 1. 3 .2026" << listing << HoursOutcome::Hours << hours_to_four_pm(now, 2026, 3, 1);
    QTest::newRow("last year") << "12.06.2025" << listing << HoursOutcome::Hours
                               << hours_to_four_pm(now, 2025, 6, 12);
    QTest::newRow("five years ahead")
        << "29.02.2028" << listing << HoursOutcome::Hours << hours_to_four_pm(now, 2028, 2, 29);
    QTest::newRow("ten years ahead") << "12.06.2036" << listing << HoursOutcome::Hours << INF;
    // With 2026 as the current year the window is 2025 to 2031, so 2032 is the first year beyond
    // it.
    QTest::newRow("six years ahead") << "12.06.2032" << listing << HoursOutcome::Hours << INF;
    // A year before the window also gives plus infinity, not a large negative number, so an old
    // date does not look overdue here.
    QTest::newRow("two years back") << "12.06.2024" << listing << HoursOutcome::Hours << INF;
    // The window is tested before the date itself, so a day that does not exist goes unnoticed in
    // a far year. The same day in 2026, in the next row, is an Error.
    QTest::newRow("far year, no such date")
        << "31.02.2040" << listing << HoursOutcome::Hours << INF;
    QTest::newRow("31.02") << "31.02.2026" << listing << HoursOutcome::Error << 0.0;
    QTest::newRow("29.02 of a common year")
        << "29.02.2027" << listing << HoursOutcome::Error << 0.0;
    QTest::newRow("month 13") << "01.13.2026" << listing << HoursOutcome::Error << 0.0;
    // The text still splits into three pieces at its dots, so it is taken as a dotted date, and
    // "Due 12" then fails as a number.
    QTest::newRow("not a number") << "Due 12.06.2026" << listing << HoursOutcome::Error << 0.0;
    QTest::newRow("empty part") << "12..2026" << listing << HoursOutcome::Error << 0.0;

    // The detail page: no year window, and an unreadable text is an error.
    QTest::newRow("detail ten years ahead")
        << "12.06.2036" << detail << HoursOutcome::Hours << hours_to_four_pm(now, 2036, 6, 12);
    // Without the window the date itself is tested in every year, so a day that the listing would
    // turn into infinity is an Error here.
    QTest::newRow("detail 31.02") << "31.02.2036" << detail << HoursOutcome::Error << 0.0;
    QTest::newRow("detail year 10000") << "01.01.10000" << detail << HoursOutcome::Error << 0.0;
    QTest::newRow("detail 20 hours") << "in 20 hours" << detail << HoursOutcome::Hours << 20.0;
    QTest::newRow("detail ISO") << "2026-01-04T12:00:00Z" << detail << HoursOutcome::Hours << 72.0;
    // The same kind of text is Unreadable on the listing; the detail page turns it into an Error
    // with a message.
    QTest::newRow("detail unreadable") << "soon" << detail << HoursOutcome::Error << 0.0;
    // Leap years by the Gregorian rule: every fourth year, but not whole centuries unless they
    // divide by 400.
    QTest::newRow("detail 29.02.2024")
        << "29.02.2024" << detail << HoursOutcome::Hours << hours_to_four_pm(now, 2024, 2, 29);
    QTest::newRow("detail 29.2.2000")
        << "29.2.2000" << detail << HoursOutcome::Hours << hours_to_four_pm(now, 2000, 2, 29);
    QTest::newRow("detail 29.02.2100") << "29.02.2100" << detail << HoursOutcome::Error << 0.0;
    QTest::newRow("detail 29.02.1900") << "29.02.1900" << detail << HoursOutcome::Error << 0.0;
    QTest::newRow("detail 31.12.9999")
        << "31.12.9999" << detail << HoursOutcome::Hours << hours_to_four_pm(now, 9999, 12, 31);
    QTest::newRow("detail year 0") << "01.01.0" << detail << HoursOutcome::Error << 0.0;
}

// Hours are compared for the outcome Hours, and an Error must carry some message. For Unreadable
// the outcome alone is checked.
void TestDeadlineText::deadline_rules() {
    QFETCH(QString, text);
    QFETCH(DeadlineContext, context);
    QFETCH(HoursOutcome, outcome);
    QFETCH(double, hours);
    const DeadlineHours result = browser::read_deadline_hours(text, context, new_year_noon());
    QCOMPARE(result.outcome, outcome);
    if (outcome == HoursOutcome::Hours) {
        // QCOMPARE allows doubles a tiny relative difference, so rows such as 24.0 + 1.8 / 3600
        // need not match to the last bit. As the tolerance scales with the value, one microsecond
        // is still told from two.
        QCOMPARE(result.hours, hours);
    } else if (outcome == HoursOutcome::Error) {
        QVERIFY(!result.error.isEmpty());
    }
    // The one message whose exact wording this table fixes; it must quote the text as given.
    if (context == DeadlineContext::Detail && text == QLatin1String("soon")) {
        QCOMPARE(result.error, QStringLiteral("Unparseable deadline string on detail page: soon"));
    }
}

void TestDeadlineText::year_window_follows_the_local_calendar_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("limited");
    // 2025-12-31 20:00 UTC is already 2026 locally: the window runs from 2025 to 2031.
    QTest::newRow("local year + 5") << "12.06.2031" << true;
    // Both rows tell the two calendars apart. Counted from the UTC year 2025 the window would be
    // 2024 to 2030, making this date finite and 2031 infinite.
    QTest::newRow("local year - 2") << "12.06.2024" << false;
}

void TestDeadlineText::year_window_follows_the_local_calendar() {
    QFETCH(QString, text);
    QFETCH(bool, limited);
    // Nine hours ahead this is 05:00 on 1 January 2026.
    const QDateTime now(QDate(2025, 12, 31), QTime(20, 0), Qt::UTC);
    const auto result = browser::read_deadline_hours(text, DeadlineContext::Listing, now);
    // The outcome is Hours inside and outside the window; what differs is whether the number is
    // finite.
    QCOMPARE(result.outcome, HoursOutcome::Hours);
    QCOMPARE(std::isfinite(result.hours), limited);
}

// Leaves out the `now` argument, so the moment has to come from the pacing clock that the override
// puts in place. `clock` is declared first and so outlives the override.
void TestDeadlineText::reads_the_engine_clock() {
    async::FakePacing clock(new_year_noon());
    async::PacingOverride use(clock);
    const QString text = QStringLiteral("2026-01-02T12:00:00Z");
    QCOMPARE(browser::read_deadline_hours(text, DeadlineContext::Listing).hours, 24.0);
    // The step is in seconds: 1800 is half an hour, which takes 24.0 down to 23.5.
    clock.advance(1800);
    QCOMPARE(browser::read_deadline_hours(text, DeadlineContext::Listing).hours, 23.5);
}

void TestDeadlineText::iso_date_times_data() {
    QTest::addColumn<QString>("text");
    // Rows that expect an error still need a value here. It is written qint64(0) because Qt Test
    // wants the exact column type, and a bare 0 would be an int.
    QTest::addColumn<qint64>("micros");  // when `error` is empty
    QTest::addColumn<QString>("error");
    const QString none;
    const QString out_of_month = QStringLiteral("day is out of range for month");
    const QString bad_offset = QStringLiteral("offset must be strictly between -24 and +24 hours");
    // Builds the message for a text whose form is wrong, as opposed to a field out of range. It
    // reads its argument as Latin-1, so the row with a non-ASCII digit builds the same message
    // through fromUtf8.
    auto invalid = [](const char* text) {
        return QStringLiteral("Invalid ISO 8601 date and time: '%1'").arg(QLatin1String(text));
    };

    // Leap years.
    QTest::newRow("29 February 2024")
        << "2024-02-29T00:00:00Z" << utc_micros(2024, 2, 29, 0, 0) << none;
    QTest::newRow("29 February 2000")
        << "2000-02-29T12:00Z" << utc_micros(2000, 2, 29, 12, 0) << none;
    QTest::newRow("29 February 2023") << "2023-02-29T00:00Z" << qint64(0) << out_of_month;
    QTest::newRow("29 February 1900") << "1900-02-29T00:00Z" << qint64(0) << out_of_month;
    QTest::newRow("29 February 2100") << "2100-02-29T00:00Z" << qint64(0) << out_of_month;
    QTest::newRow("31 April") << "2026-04-31T00:00Z" << qint64(0) << out_of_month;
    QTest::newRow("first year") << "0001-01-01T00:00Z" << utc_micros(1, 1, 1, 0, 0) << none;
    QTest::newRow("year 0") << "0000-01-01T00:00Z" << qint64(0)
                            << QStringLiteral("year 0 is out of range");
    QTest::newRow("last instant") << "9999-12-31T23:59:59.999999Z"
                                  << utc_micros(9999, 12, 31, 23, 59, 59, 999'999) << none;

    // Offsets: the local clock minus the offset is UTC, across days and leap days.
    QTest::newRow("+05:30") << "2026-01-02T12:00:00+05:30" << utc_micros(2026, 1, 2, 6, 30) << none;
    QTest::newRow("-00:00") << "2026-01-02T12:00-00:00" << utc_micros(2026, 1, 2, 12, 0) << none;
    QTest::newRow("basic offset") << "20260102T1200+0530" << utc_micros(2026, 1, 2, 6, 30) << none;
    QTest::newRow("hours-only offset")
        << "2026-01-02T12:00-03" << utc_micros(2026, 1, 2, 15, 0) << none;
    // 12:00:00 less 15 seconds is 11:59:45, so seconds in an offset are counted, not dropped.
    QTest::newRow("offset with seconds")
        << "2026-01-02T12:00:00+00:00:15" << utc_micros(2026, 1, 2, 11, 59, 45) << none;
    QTest::newRow("back into a leap day")
        << "2024-03-01T01:00+02:00" << utc_micros(2024, 2, 29, 23, 0) << none;
    QTest::newRow("back into 28 February")
        << "2026-03-01T01:00+02:00" << utc_micros(2026, 2, 28, 23, 0) << none;
    QTest::newRow("forward into a new year")
        << "2026-12-31T20:00-05:00" << utc_micros(2027, 1, 1, 1, 0) << none;
    // The widest offset in whole minutes: 12:00 less 23:59 is 12:01 on the day before.
    QTest::newRow("+23:59") << "2026-01-02T12:00+23:59" << utc_micros(2026, 1, 1, 12, 1) << none;
    QTest::newRow("+24:00") << "2026-01-02T12:00+24:00" << qint64(0) << bad_offset;
    // The minutes of an offset are checked as a field of their own; 05:60 is not taken as six
    // hours, though that total would be in range.
    QTest::newRow("offset minute 60") << "2026-01-02T12:00+05:60" << qint64(0) << bad_offset;
    QTest::newRow("offset without sign")
        << "2026-01-02T12:00 05:00" << qint64(0) << invalid("2026-01-02T12:00 05:00");

    // Clock fields and fractions.
    QTest::newRow("comma fraction")
        << "2026-01-02T12:00:00,25" << utc_micros(2026, 1, 2, 12, 0, 0, 250'000) << none;
    // A fraction may follow seconds but not minutes, so this is not read as half a minute.
    QTest::newRow("fraction after minutes")
        << "2026-01-02T12:00.5" << qint64(0) << invalid("2026-01-02T12:00.5");
    QTest::newRow("fraction without digits")
        << "2026-01-02T12:00:00." << qint64(0) << invalid("2026-01-02T12:00:00.");
    QTest::newRow("minute 60") << "2026-01-02T12:60" << qint64(0)
                               << QStringLiteral("minute must be in 0..59");
    QTest::newRow("second 60") << "2026-01-02T12:59:60" << qint64(0)
                               << QStringLiteral("second must be in 0..59");
    // Both the day and the hour are wrong here; the message about the day shows which check comes
    // first.
    QTest::newRow("the date is checked first") << "2026-02-30T25:00" << qint64(0) << out_of_month;

    // The form: extended and basic are not mixed; digits are ASCII; nothing follows.
    QTest::newRow("extended year, basic day")
        << "2026-0102T12:00" << qint64(0) << invalid("2026-0102T12:00");
    QTest::newRow("basic year, extended day")
        << "202601-02T12:00" << qint64(0) << invalid("202601-02T12:00");
    QTest::newRow("three-digit year")
        << "226-01-02T12:00" << qint64(0) << invalid("226-01-02T12:00");
    QTest::newRow("other script digits") << QString::fromUtf8("\uff12026-01-02T12:00") << qint64(0)
                                         << QStringLiteral("Invalid ISO 8601 date and time: '%1'")
                                                .arg(QString::fromUtf8("\uff12026-01-02T12:00"));
    QTest::newRow("lower-case t") << "2026-01-02t12:00" << qint64(0) << invalid("2026-01-02t12:00");
}

// The result holds either microseconds or a message.
void TestDeadlineText::iso_date_times() {
    QFETCH(QString, text);
    QFETCH(qint64, micros);
    QFETCH(QString, error);
    const auto result = browser::read_iso_date_time(text);
    if (error.isEmpty()) {
        const auto* failure = std::get_if<QString>(&result);
        // QVERIFY2 leaves the function on failure and prints the message, so the std::get below is
        // not reached with the wrong alternative, where it would throw.
        QVERIFY2(!failure, failure ? qPrintable(*failure) : "");
        QCOMPARE(std::get<std::int64_t>(result), micros);
    } else {
        QVERIFY(std::holds_alternative<QString>(result));
        QCOMPARE(std::get<QString>(result), error);
    }
}

void TestDeadlineText::calendar_dates_data() {
    QTest::addColumn<qint64>("year");
    QTest::addColumn<qint64>("month");
    QTest::addColumn<qint64>("day");
    QTest::addColumn<QString>("error");  // empty: the date exists
    const QString ok;
    const QString bad_day = QStringLiteral("day is out of range for month");
    const QString bad_month = QStringLiteral("month must be in 1..12");
    QTest::newRow("2024-02-29") << qint64(2024) << qint64(2) << qint64(29) << ok;
    QTest::newRow("2000-02-29") << qint64(2000) << qint64(2) << qint64(29) << ok;
    QTest::newRow("2026-02-28") << qint64(2026) << qint64(2) << qint64(28) << ok;
    QTest::newRow("2026-02-29") << qint64(2026) << qint64(2) << qint64(29) << bad_day;
    QTest::newRow("1900-02-29") << qint64(1900) << qint64(2) << qint64(29) << bad_day;
    QTest::newRow("2024-02-30") << qint64(2024) << qint64(2) << qint64(30) << bad_day;
    QTest::newRow("2026-04-30") << qint64(2026) << qint64(4) << qint64(30) << ok;
    QTest::newRow("2026-04-31") << qint64(2026) << qint64(4) << qint64(31) << bad_day;
    QTest::newRow("2026-12-31") << qint64(2026) << qint64(12) << qint64(31) << ok;
    // Zero is below the range of a day and gets the same message as a day past the end of the
    // month.
    QTest::newRow("day 0") << qint64(2026) << qint64(1) << qint64(0) << bad_day;
    QTest::newRow("month 0") << qint64(2026) << qint64(0) << qint64(1) << bad_month;
    QTest::newRow("month 13") << qint64(2026) << qint64(13) << qint64(1) << bad_month;
    QTest::newRow("year 1") << qint64(1) << qint64(1) << qint64(1) << ok;
    QTest::newRow("year 9999") << qint64(9999) << qint64(12) << qint64(31) << ok;
    // Unlike the messages for month and day, this one quotes the offending number, and a negative
    // year keeps its sign.
    QTest::newRow("year 0") << qint64(0) << qint64(1) << qint64(1)
                            << QStringLiteral("year 0 is out of range");
    QTest::newRow("year 10000") << qint64(10000) << qint64(1) << qint64(1)
                                << QStringLiteral("year 10000 is out of range");
    QTest::newRow("negative year")
        << qint64(-5) << qint64(1) << qint64(1) << QStringLiteral("year -5 is out of range");
}

void TestDeadlineText::calendar_dates() {
    QFETCH(qint64, year);
    QFETCH(qint64, month);
    QFETCH(qint64, day);
    QFETCH(QString, error);
    // No value means the date exists. It becomes a null QString, which compares equal to the empty
    // `error` of the good rows.
    QCOMPARE(browser::check_calendar_date(year, month, day).value_or(QString()), error);
}

// A class with Q_OBJECT defined in a .cpp file needs its moc output included after the class
// definition, as the last line does.
QBB_TEST_GUILESS_MAIN(TestDeadlineText)
#include "tst_deadline_text.moc"
