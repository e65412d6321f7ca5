#include "ui/tabs/list_editor.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/schema_boxes.h"

namespace ui::detail {

WordListWidgets build_word_list_editor(QWidget* tab, const WordListTexts& texts) {
    WordListWidgets widgets;
    auto* tab_layout = new QVBoxLayout(tab);
    auto* outer_group = new QGroupBox(texts.outer_group);
    auto* outer_layout = new QVBoxLayout(outer_group);

    auto* add_group = new QGroupBox(texts.add_group);
    auto* add_layout = new QHBoxLayout(add_group);
    auto* row_label = new QLabel(texts.row_label);
    add_layout->addWidget(row_label);
    widgets.edit = new QLineEdit;
    row_label->setBuddy(widgets.edit);
    widgets.edit->setPlaceholderText(texts.placeholder);
    add_layout->addWidget(widgets.edit);
    widgets.add_button = new QPushButton(texts.add_button);
    // Enter in the field adds nothing: only the button does.
    widgets.add_button->setAutoDefault(false);
    add_layout->addWidget(widgets.add_button);
    outer_layout->addWidget(add_group);

    auto* list_group = new QGroupBox(texts.list_group);
    auto* list_layout = new QVBoxLayout(list_group);
    widgets.list = new QListWidget;
    widgets.list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_layout->addWidget(widgets.list);
    widgets.remove_button = new QPushButton(texts.remove_button);
    widgets.remove_button->setAutoDefault(false);
    list_layout->addWidget(widgets.remove_button);
    delete_key_clicks(widgets.list, widgets.remove_button);
    outer_layout->addWidget(list_group);

    outer_layout->addSpacing(10);

    auto* enable_group = new QGroupBox(QStringLiteral("Enable Feature"));
    auto* enable_layout = new QVBoxLayout(enable_group);
    widgets.enable_check = new QCheckBox(texts.enable_check);
    take_schema_default(widgets.enable_check, texts.enable_key);
    widgets.enable_check->setToolTip(texts.enable_tool_tip);
    enable_layout->addWidget(widgets.enable_check);
    auto* explanation = new QLabel(texts.explanation);
    explanation->setWordWrap(true);
    explanation->setStyleSheet(QStringLiteral("font-style: italic; color: grey; margin-top: 5px;"));
    enable_layout->addWidget(explanation);
    outer_layout->addWidget(enable_group);

    tab_layout->addWidget(outer_group);
    tab_layout->addStretch();
    return widgets;
}

QStringList list_rows(const QListWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->count(); ++i) {
        rows << list->item(i)->text();
    }
    return rows;
}

// Text of only spaces adds no row. Case and duplicates are not looked at here, so a caller that
// cares must check first.
void append_trimmed_row(QListWidget* list, const QString& row) {
    const QString trimmed = row.trimmed();
    if (!trimmed.isEmpty()) {
        list->addItem(trimmed);
    }
}

namespace {

// Delete or Backspace in the list it watches clicks the remove button.
class DeleteKeyFilter : public QObject {
  public:
    DeleteKeyFilter(QObject* parent, QPushButton* button) : QObject(parent), button_(button) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && button_ &&
                button_->isEnabled()) {
                button_->click();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QPointer<QPushButton> button_;
};

}  // namespace

void delete_key_clicks(QListWidget* list, QPushButton* remove_button) {
    list->installEventFilter(new DeleteKeyFilter(list, remove_button));
}

bool remove_selected_rows(QListWidget* list) {
    const QList<QListWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty()) {
        return false;
    }
    for (QListWidgetItem* item : selected) {
        // takeItem() gives up ownership, so the delete is what frees the item. The row is looked
        // up afresh because each removal shifts the rows below: with rows 1 and 3 selected, taking
        // row 1 first leaves the other at row 2.
        delete list->takeItem(list->row(item));
    }
    return true;
}

}  // namespace ui::detail
