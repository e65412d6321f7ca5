#pragma once

// Shared pieces of the tabs' list editors.

#include <QStringList>

class QListWidget;

namespace ui::detail {

QStringList list_rows(const QListWidget* list);
// Appends `row` trimmed, unless it is then empty.
void append_trimmed_row(QListWidget* list, const QString& row);

}  // namespace ui::detail
