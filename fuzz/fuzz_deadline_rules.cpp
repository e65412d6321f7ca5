// The deadline rules on any time text, in both contexts, and the detail page's verdict on it.

#include <QDateTime>

#include <cmath>

#include "browser/detail_checks.h"
#include "browser/filters.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString deadline = fuzz::text(data, size);
    // A fixed clock: a finding replays the same.
    const QDateTime now(QDate(2025, 3, 1), QTime(14, 5, 9), Qt::UTC);
    for (const auto context :
         {browser::DeadlineContext::Listing, browser::DeadlineContext::Detail}) {
        const browser::DeadlineHours read = browser::read_deadline_hours(deadline, context, now);
        if (read.outcome == browser::DeadlineHours::Outcome::Hours) {
            if (std::isnan(read.hours)) {
                fuzz::fail("a readable deadline gave NaN hours");
            }
            (void)browser::format_hours(read.hours);
        }
        if (read.outcome == browser::DeadlineHours::Outcome::Error && read.error.isEmpty()) {
            fuzz::fail("a deadline error without its text");
        }
    }
    browser::SettingsRecord settings = browser::SettingsRecord::object();
    settings["min_deadline_hours_for_bot"] = 24;
    (void)browser::judge_detail_deadline(deadline, settings, now);
    return 0;
}
