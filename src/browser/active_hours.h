#pragma once

// The tutor's active hours: the weekly schedule within which the engine refreshes and bids. Days
// of the week with up to three time ranges each, in the computer's local time; "always" by
// default. A range whose end is not after its start runs across midnight into the next day
// (22:00-02:00 on Monday ends at 02:00 on Tuesday).

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace browser {

inline constexpr int MAX_ACTIVE_RANGES_PER_DAY = 3;

// Minutes after local midnight: start 0..1439, end 0..1440 (1440 is "24:00").
struct TimeRange {
    int start_minute = 0;
    int end_minute = 0;
    bool crosses_midnight() const { return end_minute <= start_minute; }
    bool operator==(const TimeRange&) const = default;
};

struct ActiveHours {
    bool always = true;
    // Monday first, as Qt counts (Qt::Monday == 1 is index 0).
    std::array<std::vector<TimeRange>, 7> days;
    bool operator==(const ActiveHours&) const = default;
};

// "HH:MM-HH:MM" (also "24:00" as an end); nullopt when the text is not such a range.
std::optional<TimeRange> parse_time_range(const QString& text);
QString time_range_text(const TimeRange& range);

// The settings value: {"always": bool, "days": {"monday": ["09:00-17:00", ...], ...}}. A value
// that is not such an object reads as "always"; a wrong range or a fourth one is left out. Each
// thing left out is named in `problems`, for the log.
struct ActiveHoursReading {
    ActiveHours hours;
    QStringList problems;
};
ActiveHoursReading active_hours_from_json(const nlohmann::ordered_json& value);
nlohmann::ordered_json active_hours_to_json(const ActiveHours& hours);

// Whether `now` is within the schedule, and when that changes next: the end of the current
// active stretch, or the start of the next one. `next_change` is invalid when it never changes
// (always active, or no range on any day). Wall-clock arithmetic in `zone`: a boundary that a
// daylight-saving jump skips takes effect at the first instant after the jump.
struct ActiveState {
    bool active = true;
    QDateTime next_change;
};
ActiveState active_state(const ActiveHours& hours, const QDateTime& now, const QTimeZone& zone);

// "Outside active hours — resumes Monday 09:00" (the resume time in `zone`); without a resume
// time (no range on any day): "Outside active hours — no active hours are set".
QString outside_active_hours_status(const QDateTime& resume, const QTimeZone& zone);

}  // namespace browser
