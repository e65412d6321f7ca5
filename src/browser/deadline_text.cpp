/*
 * Turns a deadline text into the hours left until it. read_deadline_hours picks a rule from the
 * text itself, in the order ISO, dotted date, duration. The first two keep the text once chosen: a
 * failure there becomes an error result, not a try at the next rule. Both date forms pass through
 * check_calendar_date and end as UTC microseconds from micros_at, which hours_between compares
 * with the clock reading; a duration needs no clock. IsoReader does the strict parsing with one
 * cursor that its helpers move forward.
 */
#include "browser/deadline_text.h"

#include <QRegularExpression>
#include <algorithm>
#include <limits>

#include "async/pacing.h"
#include "browser/listing_text.h"

namespace browser {

namespace {

constexpr std::int64_t MICROS_PER_SECOND = 1'000'000;
constexpr std::int64_t MICROS_PER_DAY = 86'400 * MICROS_PER_SECOND;
// Whole numbers beyond this are only ever compared against calendar ranges, so they saturate.
constexpr std::int64_t SATURATED = 1'000'000'000'000'000;

QString invalid_iso(const QString& text) {
    return QStringLiteral("Invalid ISO 8601 date and time: '%1'").arg(text);
}

// Days from 1970-01-01 to a proleptic Gregorian date (the civil-calendar day count).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    // Counting years from March puts the leap day at the end of the year, so January and February
    // belong to the year before. 1970-01-01 becomes year 1969, era 4, year of era 369, day of year
    // 306 and day of era 135080; 4 * 146097 + 135080 - 719468 gives 0.
    year -= month <= 2 ? 1 : 0;
    // Integer division cuts toward zero, so a negative year is shifted by 399 to round down: year
    // -1 falls in era -1 as year of era 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto year_of_era = static_cast<unsigned>(year - era * 400);
    // March counts as month 0 and February as month 11. The -3 wraps in unsigned arithmetic, and
    // adding it to a month of 3 or more wraps back to the right small value.
    const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

bool is_leap(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must already be in 1..12, because it indexes the table directly.
int days_in_month(std::int64_t year, std::int64_t month) {
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : DAYS[month - 1];
}

// Expects a date that passed check_calendar_date: month and day are cast to unsigned, and the year
// limit of 9999 keeps the product well inside 64 bits.
std::int64_t micros_at(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                       std::int64_t minute, std::int64_t second, std::int64_t micros) {
    return days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) *
               MICROS_PER_DAY +
           ((hour * 60 + minute) * 60 + second) * MICROS_PER_SECOND + micros;
}

// A strict reader of ISO 8601 date-times over ASCII digits.
class IsoReader {
  public:
    // Keeps a reference, so the text must outlive the reader. The cursor is never reset, so one
    // reader serves one read().
    explicit IsoReader(const QString& text) : text_(text) {}

    // Microseconds since the epoch (UTC), or the error text.
    std::variant<std::int64_t, QString> read() {
        std::int64_t year = 0, month = 0, day = 0;
        if (!digits(4, year)) {
            return invalid_iso(text_);
        }
        // The first dash fixes the form of the whole date: "2024-01-02T" and "20240102T" pass,
        // while "2024-0102T" and "202401-02T" do not.
        const bool extended_date = take(u'-');
        if (!digits(2, month) || (extended_date && !take(u'-')) || !digits(2, day) || !take(u'T')) {
            return invalid_iso(text_);
        }
        std::int64_t hour = 0, minute = 0, second = 0, micros = 0;
        if (!clock(hour, minute, second, micros)) {
            return invalid_iso(text_);
        }
        std::int64_t offset = 0;
        if (pos_ < text_.size()) {
            const QChar sign = text_.at(pos_);
            if (sign != u'+' && sign != u'-') {
                return invalid_iso(text_);
            }
            ++pos_;
            std::int64_t oh = 0, om = 0, os = 0, ous = 0;
            if (!clock(oh, om, os, ous) || pos_ != text_.size()) {
                return invalid_iso(text_);
            }
            // Form errors come first, then the offset range, then the date and the clock ranges.
            // "2024-13-01T10+24" therefore reports the offset, not the month.
            if (oh > 23 || om > 59 || os > 59) {
                return QStringLiteral("offset must be strictly between -24 and +24 hours");
            }
            offset = ((oh * 60 + om) * 60 + os) * MICROS_PER_SECOND + ous;
            offset = sign == u'-' ? -offset : offset;
        }
        if (auto error = check_calendar_date(year, month, day)) {
            return *error;
        }
        if (hour > 23) {
            return QStringLiteral("hour must be in 0..23");
        }
        if (minute > 59) {
            return QStringLiteral("minute must be in 0..59");
        }
        if (second > 59) {
            return QStringLiteral("second must be in 0..59");
        }
        // Local time minus its offset is UTC: 10:00+02:00 becomes 08:00.
        return micros_at(year, month, day, hour, minute, second, micros) - offset;
    }

  private:
    bool take(char16_t c) {
        if (pos_ < text_.size() && text_.at(pos_) == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    bool digit_at(int index) const {
        return index < text_.size() && text_.at(index) >= u'0' && text_.at(index) <= u'9';
    }

    bool digits(int count, std::int64_t& value) {
        value = 0;
        for (int i = 0; i < count; ++i) {
            if (!digit_at(pos_)) {
                return false;
            }
            value = value * 10 + (text_.at(pos_++).unicode() - u'0');
        }
        return true;
    }

    // HH[:MM[:SS[.f]]] or HH[MM[SS[.f]]]; a fraction (any length, "." or ",") only after the
    // seconds, kept to the microsecond.
    bool clock(std::int64_t& hour, std::int64_t& minute, std::int64_t& second,
               std::int64_t& micros) {
        if (!digits(2, hour)) {
            return false;
        }
        const bool extended = take(u':');
        if (!extended && !digit_at(pos_)) {
            return true;
        }
        if (!digits(2, minute)) {
            return false;
        }
        // Stopping here leaves the rest for read() to judge. In "10:3045" the hour is followed by
        // a colon but the minute is not, so "45" stays unread and read() refuses it because it
        // does not start with a sign.
        if (extended ? !take(u':') : !digit_at(pos_)) {
            return true;
        }
        if (!digits(2, second)) {
            return false;
        }
        return fraction(micros);
    }

    bool fraction(std::int64_t& micros) {
        if (!take(u'.') && !take(u',')) {
            return true;
        }
        if (!digit_at(pos_)) {
            return false;
        }
        // The first digit is worth 100,000 microseconds, so ".5" adds 500000. After six digits the
        // scale reaches 0 and further digits add nothing, so the value is cut off, not rounded.
        std::int64_t scale = 100'000;
        while (digit_at(pos_)) {
            micros += (text_.at(pos_++).unicode() - u'0') * scale;
            scale /= 10;
        }
        return true;
    }

    const QString& text_;
    int pos_ = 0;
};

// A whole number the way a date part is written: blanks around it, an optional sign, decimal
// digits of any script, single "_" between digits. Saturates far beyond any calendar value.
std::optional<std::int64_t> whole_number(const QString& piece) {
    const QVector<uint> chars = trim_white_space(piece).toUcs4();
    int i = 0;
    bool negative = false;
    if (i < chars.size() && (chars[i] == u'+' || chars[i] == u'-')) {
        negative = chars[i] == u'-';
        ++i;
    }
    std::int64_t value = 0;
    bool any_digit = false;
    bool after_underscore = false;
    for (; i < chars.size(); ++i) {
        if (chars[i] == u'_') {
            // An underscore needs a digit before it, and the check after the loop wants one behind
            // it: "1_0" is 10, while "_1", "1__0" and "1_" are refused.
            if (!any_digit || after_underscore) {
                return std::nullopt;
            }
            after_underscore = true;
            continue;
        }
        if (QChar::category(chars[i]) != QChar::Number_DecimalDigit) {
            return std::nullopt;
        }
        // Capping at every digit means the next step computes at most 10^16 + 9, so no input
        // length can overflow.
        value = std::min(value * 10 + QChar::digitValue(chars[i]), SATURATED);
        any_digit = true;
        after_underscore = false;
    }
    if (!any_digit || after_underscore) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// The clock reading has millisecond resolution and is scaled up to match the deadline. A deadline
// 5,400,000,000 microseconds ahead gives 1.5.
double hours_between(std::int64_t deadline_micros, const QDateTime& now) {
    const std::int64_t now_micros = now.toMSecsSinceEpoch() * 1000;
    return static_cast<double>(deadline_micros - now_micros) / 1e6 / 3600.0;
}

DeadlineHours hours_result(double hours) {
    return {DeadlineHours::Outcome::Hours, hours, {}};
}

DeadlineHours error_result(const QString& error) {
    return {DeadlineHours::Outcome::Error, 0, error};
}

DeadlineHours read_iso(const QString& text, const QDateTime& now) {
    auto result = read_iso_date_time(text);
    if (const auto* error = std::get_if<QString>(&result)) {
        return error_result(*error);
    }
    return hours_result(hours_between(std::get<std::int64_t>(result), now));
}

DeadlineHours read_dotted(const QStringList& pieces, DeadlineContext context,
                          const QDateTime& now) {
    std::int64_t parts[3] = {};
    for (int i = 0; i < 3; ++i) {
        const auto value = whole_number(pieces.at(i));
        if (!value) {
            return error_result(
                QStringLiteral("date part is not a whole number: '%1'").arg(pieces.at(i)));
        }
        parts[i] = *value;
    }
    const auto [day, month, year] = parts;
    // Runs before the calendar check, so in 2025 the listing accepts years 2024 to 2030 and takes
    // "31.2.2050" as unlimited time, while the detail page reports an error for the same text.
    if (context == DeadlineContext::Listing) {
        // Far-off years are taken as a misread date rather than a deadline.
        const int this_year = now.toLocalTime().date().year();
        if (year < this_year - 1 || year > this_year + 5) {
            return hours_result(std::numeric_limits<double>::infinity());
        }
    }
    if (auto error = check_calendar_date(year, month, day)) {
        return error_result(*error);
    }
    return hours_result(hours_between(micros_at(year, month, day, 16, 0, 0, 0), now));
}

std::optional<double> read_duration(const QString& text) {
    // Built once and reused. The Unicode option lets the digit class match digits of any script,
    // which is why the count is summed with digitValue below. The pattern is not anchored, so "1
    // day 5 hours" stops at its first match and gives 24.
    static const QRegularExpression pattern(
        QStringLiteral("(?:in[") + QString::fromLatin1(WHITE_SPACE_RANGES) +
            QStringLiteral("]+)?(\\d+)[") + QString::fromLatin1(WHITE_SPACE_RANGES) +
            QStringLiteral("]+(hour|day|week)s?"),
        QRegularExpression::UseUnicodePropertiesOption);
    const auto match = pattern.match(text.toLower());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    // A double takes a digit run of any length without integer overflow. "2 weeks" gives 2 * 24 *
    // 7 = 336.
    double count = 0;
    for (const uint c : match.captured(1).toUcs4()) {
        count = count * 10 + QChar::digitValue(c);
    }
    const QString unit = match.captured(2);
    if (unit == QLatin1String("day")) {
        return count * 24;
    }
    if (unit == QLatin1String("week")) {
        return count * 24 * 7;
    }
    return count;
}

}  // namespace

std::optional<QString> check_calendar_date(std::int64_t year, std::int64_t month,
                                           std::int64_t day) {
    // The order matters: days_in_month is reached only with a month in 1..12. These tests also
    // stop the saturated values of whole_number before micros_at casts them.
    if (year < 1 || year > 9999) {
        return QStringLiteral("year %1 is out of range").arg(year);
    }
    if (month < 1 || month > 12) {
        return QStringLiteral("month must be in 1..12");
    }
    if (day < 1 || day > days_in_month(year, month)) {
        return QStringLiteral("day is out of range for month");
    }
    return std::nullopt;
}

std::variant<std::int64_t, QString> read_iso_date_time(const QString& text) {
    // The copy must be a named variable because IsoReader refers to it. Error texts quote this
    // copy, so a "Z" appears there as "+00:00".
    QString iso = text;
    iso.replace(QLatin1Char('Z'), QLatin1String("+00:00"));
    return IsoReader(iso).read();
}

DeadlineHours read_deadline_hours(const QString& text, DeadlineContext context,
                                  const QDateTime& now) {
    if (text.contains(QLatin1Char('T'))) {
        return read_iso(text, now);
    }
    if (text.contains(QLatin1Char('.'))) {
        const QStringList pieces = text.split(QLatin1Char('.'));
        // Any other number of pieces falls through to the duration rule, so "Due. 3 days" still
        // gives 72.
        if (pieces.size() == 3) {
            return read_dotted(pieces, context, now);
        }
    }
    if (const auto hours = read_duration(text)) {
        return hours_result(*hours);
    }
    if (context == DeadlineContext::Detail) {
        return error_result(
            QStringLiteral("Unparseable deadline string on detail page: %1").arg(text));
    }
    // The default outcome is Unreadable, which only the listing can get.
    return {};
}

DeadlineHours read_deadline_hours(const QString& text, DeadlineContext context) {
    return read_deadline_hours(text, context, async::pacing().now());
}

}  // namespace browser
