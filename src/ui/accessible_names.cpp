#include "ui/accessible_names.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QToolButton>

namespace ui {

namespace {

bool is_input(QWidget* widget) {
    return qobject_cast<QLineEdit*>(widget) != nullptr ||
           qobject_cast<QAbstractSpinBox*>(widget) != nullptr ||
           qobject_cast<QComboBox*>(widget) != nullptr ||
           qobject_cast<QAbstractButton*>(widget) != nullptr;
}

// A label's words as a name: no mnemonic marker, no markup, no trailing colon.
QString name_of(const QLabel& label) {
    QString text = Qt::mightBeRichText(label.text())
                       ? QTextDocumentFragment::fromHtml(label.text()).toPlainText()
                       : label.text();
    text.remove(QLatin1Char('&'));
    text = text.trimmed();
    while (text.endsWith(QLatin1Char(':'))) {
        text.chop(1);
    }
    return text.trimmed();
}

// The layout that holds `widget` directly, searched from `layout` down.
QLayout* layout_holding(QLayout* layout, QWidget* widget, int& index) {
    if (layout == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget) {
            index = i;
            return layout;
        }
        if (QLayout* inner = layout_holding(item->layout(), widget, index)) {
            return inner;
        }
    }
    return nullptr;
}

// The label standing just before `widget` (or before the row it sits in) in its layout.
QLabel* label_before(QWidget* widget, QWidget* root) {
    for (QWidget* item = widget; item != nullptr && item != root; item = item->parentWidget()) {
        QWidget* parent = item->parentWidget();
        if (parent == nullptr) {
            return nullptr;
        }
        int index = -1;
        QLayout* layout = layout_holding(parent->layout(), item, index);
        if (layout != nullptr && index > 0) {
            if (auto* label = qobject_cast<QLabel*>(layout->itemAt(index - 1)->widget())) {
                return label;
            }
        }
        // Only a row made for the input (holding it and its help button) passes the search on.
        if (layout != nullptr && layout->count() > 2) {
            return nullptr;
        }
    }
    return nullptr;
}

}  // namespace

void name_inputs_from_labels(QWidget* root) {
    const auto labels = root->findChildren<QLabel*>();
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!is_input(widget) || !widget->accessibleName().isEmpty() ||
            qobject_cast<QAbstractSpinBox*>(widget->parentWidget()) != nullptr ||
            qobject_cast<QComboBox*>(widget->parentWidget()) != nullptr) {
            continue;
        }
        auto* button = qobject_cast<QAbstractButton*>(widget);
        if (qobject_cast<QToolButton*>(widget) != nullptr && button->text() == QLatin1String("?")) {
            widget->setAccessibleName(QStringLiteral("Help"));
            widget->setAccessibleDescription(widget->toolTip());
            continue;
        }
        if (button != nullptr && !button->text().isEmpty()) {
            continue;  // a button says its own text
        }
        QString name;
        for (const QLabel* label : labels) {
            QWidget* buddy = label->buddy();
            if (buddy != nullptr && (buddy == widget || buddy->isAncestorOf(widget))) {
                name = name_of(*label);
                break;
            }
        }
        if (name.isEmpty()) {
            if (const QLabel* label = label_before(widget, root)) {
                name = name_of(*label);
            }
        }
        if (!name.isEmpty()) {
            widget->setAccessibleName(name);
        }
    }
}

}  // namespace ui
