#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace browser::testing {

// 2026-01-01 12:00 UTC: the same year locally and in UTC.
inline QDateTime new_year_noon() {
    return QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
}

}  // namespace browser::testing
