#include "ui/tabs/list_editor.h"

#include <QListWidget>

namespace ui::detail {

QStringList list_rows(const QListWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->count(); ++i) {
        rows << list->item(i)->text();
    }
    return rows;
}

void append_trimmed_row(QListWidget* list, const QString& row) {
    const QString trimmed = row.trimmed();
    if (!trimmed.isEmpty()) {
        list->addItem(trimmed);
    }
}

}  // namespace ui::detail
