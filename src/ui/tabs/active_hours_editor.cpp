/*
 * Edits a weekly schedule as one text line per day plus a tick box that switches the hours off.
 * Each text change goes through read_day, which parses that day's line, stores its ranges if they
 * are usable, refreshes the shared problem label and emits hours_changed. A day with a bad line
 * keeps its previous ranges, so the stored hours can differ from the text on screen. Loading a
 * schedule writes the fields and so runs the same path.
 */
#include "ui/tabs/active_hours_editor.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>

namespace ui {

namespace {

QString day_name(int index) {
    // Qt counts Monday as 1; the names in English like the rest of the window.
    return QLocale(QLocale::English).dayName(index + 1, QLocale::LongFormat);
}

}  // namespace

// One bad part rejects the whole day: "09:00-12:00, lunch" gives a problem and no ranges. Empty
// text gives neither, which means the day is off.
DayRangesReading read_day_ranges(const QString& day, const QString& text) {
    DayRangesReading reading;
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const QString range_text = part.trimmed();
        // SkipEmptyParts drops only zero-length parts; "09:00-12:00, " still yields a lone space,
        // which is not an error.
        if (range_text.isEmpty()) {
            continue;
        }
        const std::optional<browser::TimeRange> range = browser::parse_time_range(range_text);
        if (!range) {
            reading.problem =
                QStringLiteral("%1: '%2' is not a range like 09:00-17:00.").arg(day, range_text);
            reading.ranges.clear();
            return reading;
        }
        reading.ranges.push_back(*range);
    }
    if (reading.ranges.size() > static_cast<std::size_t>(browser::MAX_ACTIVE_RANGES_PER_DAY)) {
        reading.problem = QStringLiteral("%1: at most %2 ranges a day.")
                              .arg(day)
                              .arg(browser::MAX_ACTIVE_RANGES_PER_DAY);
        reading.ranges.clear();
    }
    return reading;
}

ActiveHoursEditor::ActiveHoursEditor(QWidget* parent)
    : QGroupBox(QStringLiteral("Active hours"), parent) {
    auto* layout = new QVBoxLayout(this);
    always_check = new QCheckBox(QStringLiteral("Always"), this);
    always_check->setChecked(true);
    always_check->setToolTip(
        QStringLiteral("Untick to bid only within the hours below (this computer's time). "
                       "Outside them the bot closes the browser and waits."));
    layout->addWidget(always_check);
    auto* form = new QFormLayout;
    for (int index = 0; index < 7; ++index) {
        auto* edit = new QLineEdit(this);
        edit->setPlaceholderText(QStringLiteral("e.g. 09:00-12:00, 13:00-17:00 (empty: off)"));
        edit->setToolTip(
            QStringLiteral("Up to three ranges, separated by commas. A range that ends before "
                           "it starts runs past midnight (22:00-02:00)."));
        // read_day uses day_edits and problem_label, both set later in the constructor, so no text
        // may be put in a field before then.
        connect(edit, &QLineEdit::textChanged, this, [this, index] { read_day(index); });
        form->addRow(day_name(index) + QLatin1Char(':'), edit);
        day_edits[static_cast<std::size_t>(index)] = edit;
    }
    layout->addLayout(form);
    problem_label = new QLabel(this);
    problem_label->setWordWrap(true);
    problem_label->setStyleSheet(QStringLiteral("color: #b00020;"));
    problem_label->setVisible(false);
    layout->addWidget(problem_label);
    connect(always_check, &QCheckBox::toggled, this, [this](bool always) {
        hours_.always = always;
        show_enabled_state();
        Q_EMIT hours_changed();
    });
    // The box was ticked before its signal was connected, so the fields are disabled here by hand.
    show_enabled_state();
}

void ActiveHoursEditor::set_hours(const browser::ActiveHours& hours) {
    // Stored first because setText emits nothing when a day's text is unchanged, and so that
    // listeners called by the later signals already see the new schedule.
    hours_ = hours;
    for (std::size_t index = 0; index < day_edits.size(); ++index) {
        QStringList texts;
        for (const browser::TimeRange& range : hours.days[index]) {
            texts << browser::time_range_text(range);
        }
        day_edits[index]->setText(texts.join(QStringLiteral(", ")));
    }
    always_check->setChecked(hours.always);
    hours_.always = hours.always;
    show_enabled_state();
}

// Bad days are listed in week order, even while the box is ticked.
QString ActiveHoursEditor::problems() const {
    QStringList lines;
    for (const QString& problem : day_problems_) {
        if (!problem.isEmpty()) {
            lines << problem;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

void ActiveHoursEditor::read_day(int index) {
    const auto at = static_cast<std::size_t>(index);
    const DayRangesReading reading = read_day_ranges(day_name(index), day_edits[at]->text());
    day_problems_[at] = reading.problem;
    if (reading.problem.isEmpty()) {
        hours_.days[at] = reading.ranges;
    } else {
        day_problems_[at] += QStringLiteral(" Keeping the day's last good hours.");
    }
    const QString shown = problems();
    problem_label->setText(shown);
    problem_label->setVisible(!shown.isEmpty());
    // Emitted for a bad line too, as problems() may have changed though the hours have not.
    Q_EMIT hours_changed();
}

void ActiveHoursEditor::show_enabled_state() {
    for (QLineEdit* edit : day_edits) {
        // Disabling leaves text and stored ranges alone, so unticking brings the same hours back.
        edit->setEnabled(!always_check->isChecked());
    }
}

}  // namespace ui
