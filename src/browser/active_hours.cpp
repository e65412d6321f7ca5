/*
 * Converts a weekly schedule between JSON and minute ranges, and works out whether a given moment
 * lies inside it and when that changes. Reading is lenient: a bad part is named in the problems
 * list and the rest is still used. The state is computed in wall-clock seconds counted from
 * today's local midnight; only the boundary found is turned back into an instant, and that step
 * deals with daylight-saving shifts.
 */
#include "browser/active_hours.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>

namespace browser {

namespace {

// Index 0 is Monday, matching ActiveHours::days. Reader and writer share these keys, so ranges
// saved under a key that is later changed would go unread.
constexpr const char* DAY_KEYS[7] = {"monday", "tuesday",  "wednesday", "thursday",
                                     "friday", "saturday", "sunday"};
constexpr qint64 DAY_SECONDS = 24 * 60 * 60;

// Gives minutes after midnight: "9:05" is 9 * 60 + 5 = 545. Spaces around the text are trimmed,
// and 24:00 (1440) passes only with allow_24.
std::optional<int> parse_clock(const QString& text, bool allow_24) {
    static const QRegularExpression clock(QStringLiteral("\\A(\\d{1,2}):(\\d{2})\\z"));
    const QRegularExpressionMatch match = clock.match(text.trimmed());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const int hours = match.captured(1).toInt();
    const int minutes = match.captured(2).toInt();
    if (minutes > 59 || hours > 24 || (hours == 24 && (minutes != 0 || !allow_24))) {
        return std::nullopt;
    }
    return hours * 60 + minutes;
}

QString clock_text(int minute) {
    return QStringLiteral("%1:%2")
        .arg(minute / 60, 2, 10, QLatin1Char('0'))
        .arg(minute % 60, 2, 10, QLatin1Char('0'));
}

// The instant at which the wall clock of `zone` shows `date` `seconds` (after midnight), the
// earliest one after `after` where the clock shows it twice (the hour a fall-back repeats). A
// wall time that a spring-forward jump skips maps to the jump itself.
QDateTime instant_of(const QDate& date, qint64 seconds, const QTimeZone& zone,
                     const QDateTime& after) {
    // `seconds` must not be negative, as / and % round toward zero, but it may exceed a day: 93600
    // becomes 02:00 on the next day.
    const QDate day = date.addDays(seconds / DAY_SECONDS);
    // Labelling the wall time as UTC lets a zone offset be subtracted from it to get a real
    // instant.
    const QDateTime naive(day, QTime(0, 0).addSecs(static_cast<int>(seconds % DAY_SECONDS)),
                          Qt::UTC);
    std::vector<int> offsets;
    // Sampling up to a day on both sides picks up the offsets before and after a nearby clock
    // change.
    for (const qint64 shift :
         {-DAY_SECONDS, -DAY_SECONDS / 2, qint64(0), DAY_SECONDS / 2, DAY_SECONDS}) {
        offsets.push_back(zone.offsetFromUtc(naive.addSecs(shift)));
    }
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    std::vector<QDateTime> solutions;
    for (const int offset : offsets) {
        const QDateTime candidate = naive.addSecs(-offset);
        // An offset counts only if the zone really uses it at the instant it yields. Where +2 h
        // falls back to +1 h at 01:00 UTC, 02:30 gives both 00:30 and 01:30 UTC.
        if (zone.offsetFromUtc(candidate) == offset) {
            solutions.push_back(candidate);
        }
    }
    std::sort(solutions.begin(), solutions.end());
    for (const QDateTime& solution : solutions) {
        if (solution > after) {
            return solution;
        }
    }
    if (!solutions.empty()) {
        return solutions.back();
    }
    // In a gap: the transition lies between the wall time read with the larger offset and with
    // the smaller one.
    const QTimeZone::OffsetData jump = zone.nextTransition(naive.addSecs(-offsets.back()));
    // If the zone reports no such transition, the smaller offset decides, which gives the later
    // reading.
    return jump.atUtc.isValid() ? jump.atUtc : naive.addSecs(-offsets.front());
}

}  // namespace

std::optional<TimeRange> parse_time_range(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('-'));
    if (parts.size() != 2) {
        return std::nullopt;
    }
    const std::optional<int> start = parse_clock(parts[0], false);
    const std::optional<int> end = parse_clock(parts[1], true);
    if (!start || !end) {
        return std::nullopt;
    }
    // Equal ends are accepted: "08:00-08:00" counts as crossing midnight and so lasts 24 hours.
    return TimeRange{*start, *end};
}

QString time_range_text(const TimeRange& range) {
    return clock_text(range.start_minute) + QLatin1Char('-') + clock_text(range.end_minute);
}

ActiveHoursReading active_hours_from_json(const nlohmann::ordered_json& value) {
    ActiveHoursReading reading;
    if (!value.is_object()) {
        reading.problems << QStringLiteral("not a schedule, read as always active");
        return reading;
    }
    const auto always = value.find("always");
    if (always != value.end()) {
        if (always->is_boolean()) {
            reading.hours.always = always->get<bool>();
        } else {
            reading.problems << QStringLiteral("'always' is not true or false, read as true");
        }
    }
    // The ranges are read even when `always` is true, so they are kept while not in use.
    const auto days = value.find("days");
    if (days == value.end()) {
        return reading;
    }
    if (!days->is_object()) {
        reading.problems << QStringLiteral("'days' is not an object, no ranges read");
        return reading;
    }
    for (int day = 0; day < 7; ++day) {
        const auto ranges = days->find(DAY_KEYS[day]);
        if (ranges == days->end()) {
            continue;
        }
        const QString name = QString::fromLatin1(DAY_KEYS[day]);
        if (!ranges->is_array()) {
            reading.problems << QStringLiteral("%1: not a list of ranges").arg(name);
            continue;
        }
        for (const auto& entry : *ranges) {
            const QString text = entry.is_string()
                                     ? QString::fromStdString(entry.get<std::string>())
                                     : QString::fromStdString(entry.dump());
            const std::optional<TimeRange> range =
                entry.is_string() ? parse_time_range(text) : std::nullopt;
            if (!range) {
                reading.problems << QStringLiteral("%1: '%2' is not a range HH:MM-HH:MM, left out")
                                        .arg(name, text);
            } else if (reading.hours.days[day].size() >= MAX_ACTIVE_RANGES_PER_DAY) {
                // Only accepted ranges count towards the limit; a malformed entry takes no place.
                reading.problems << QStringLiteral("%1: more than %2 ranges, '%3' left out")
                                        .arg(name)
                                        .arg(MAX_ACTIVE_RANGES_PER_DAY)
                                        .arg(text);
            } else {
                reading.hours.days[day].push_back(*range);
            }
        }
    }
    return reading;
}

// Writes all seven days, an empty one as [], in the form the reader accepts.
nlohmann::ordered_json active_hours_to_json(const ActiveHours& hours) {
    nlohmann::ordered_json days = nlohmann::ordered_json::object();
    for (int day = 0; day < 7; ++day) {
        nlohmann::ordered_json ranges = nlohmann::ordered_json::array();
        for (const TimeRange& range : hours.days[day]) {
            ranges.push_back(time_range_text(range).toStdString());
        }
        days[DAY_KEYS[day]] = std::move(ranges);
    }
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["always"] = hours.always;
    value["days"] = std::move(days);
    return value;
}

ActiveState active_state(const ActiveHours& hours, const QDateTime& now, const QTimeZone& zone) {
    if (hours.always) {
        return {true, {}};
    }
    // Wall-clock seconds counted from local midnight of today: each range of the days around
    // today becomes an interval on that line, merged where they touch (Monday 20:00-24:00 and
    // Tuesday 00:00-06:00 are one stretch).
    const QDateTime local = now.toTimeZone(zone);
    const QDate today = local.date();
    // Read off the clock face, not elapsed time: 15:00 is 54000 even on a day when the clocks
    // changed.
    const qint64 wall_now = QTime(0, 0).secsTo(local.time());
    std::vector<std::pair<qint64, qint64>> stretches;
    // Yesterday is needed for a range still running past midnight, day 7 for a schedule whose only
    // range was earlier today and next starts in a week.
    for (int offset = -1; offset <= 8; ++offset) {
        const QDate date = today.addDays(offset);
        for (const TimeRange& range : hours.days[date.dayOfWeek() - 1]) {
            // Yesterday's 22:00-02:00 runs from -86400 + 79200 = -7200 to -86400 + 7200 + 86400 =
            // 7200, so 01:00 today (3600) lies inside.
            const qint64 start = offset * DAY_SECONDS + range.start_minute * 60;
            const qint64 end = offset * DAY_SECONDS + range.end_minute * 60 +
                               (range.crosses_midnight() ? DAY_SECONDS : 0);
            stretches.emplace_back(start, end);
        }
    }
    if (stretches.empty()) {
        return {false, {}};
    }
    // The merge below compares only with the last stretch, so they must come in order of start.
    std::sort(stretches.begin(), stretches.end());
    std::vector<std::pair<qint64, qint64>> merged;
    for (const auto& stretch : stretches) {
        if (!merged.empty() && stretch.first <= merged.back().second) {
            // The maximum keeps the longer end when one range lies within another.
            merged.back().second = std::max(merged.back().second, stretch.second);
        } else {
            merged.push_back(stretch);
        }
    }
    for (const auto& [start, end] : merged) {
        // The end is exclusive: at 17:00 sharp a 09:00-17:00 range is already over.
        if (start <= wall_now && wall_now < end) {
            return {true, instant_of(today, end, zone, now)};
        }
        if (start > wall_now) {
            return {false, instant_of(today, start, zone, now)};
        }
    }
    return {false, {}};
}

QString outside_active_hours_status(const QDateTime& resume, const QTimeZone& zone) {
    if (!resume.isValid()) {
        return QStringLiteral("Outside active hours — no active hours are set");
    }
    const QDateTime local = resume.toTimeZone(zone);
    // The C locale keeps the day name in English whatever the system language.
    return QStringLiteral("Outside active hours — resumes %1 %2")
        .arg(QLocale::c().dayName(local.date().dayOfWeek()),
             local.time().toString(QStringLiteral("HH:mm")));
}

}  // namespace browser
