#pragma once

// The Filters tab's weekly schedule: "Always", or for each weekday up to three time ranges
// ("09:00-12:00, 13:00-17:30") in the computer's local time. A day's text that does not read is
// refused in words under the days and its last good ranges stay in use, so a typing slip never
// costs the schedule the tutor had.

#include <QGroupBox>
#include <QString>

#include <array>

#include "browser/active_hours.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace ui {

// A day's text as ranges, or why it does not read ("Monday: '9-17' is not a range like
// 09:00-17:00").
struct DayRangesReading {
    std::vector<browser::TimeRange> ranges;
    QString problem;
};
DayRangesReading read_day_ranges(const QString& day_name, const QString& text);

class ActiveHoursEditor : public QGroupBox {
    Q_OBJECT

  public:
    explicit ActiveHoursEditor(QWidget* parent = nullptr);

    // The schedule in use: each day's last text that read.
    const browser::ActiveHours& hours() const { return hours_; }
    void set_hours(const browser::ActiveHours& hours);
    // The refusals of the days' texts as they stand, one line each (empty: every text reads).
    QString problems() const;

    QCheckBox* always_check = nullptr;
    std::array<QLineEdit*, 7> day_edits{};
    QLabel* problem_label = nullptr;

  Q_SIGNALS:
    void hours_changed();

  private:
    void read_day(int index);
    void show_enabled_state();

    browser::ActiveHours hours_;
    std::array<QString, 7> day_problems_;
};

}  // namespace ui
