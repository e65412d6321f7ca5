#pragma once

// The small list editor the avoid-clients and keywords tabs share: a text field with an add
// button, a multi-selection list with a remove button, and an enable switch.

#include <QString>
#include <QStringList>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

namespace ui::detail {

struct WordListTexts {
    QString outer_group;
    QString add_group;
    QString row_label;
    QString placeholder;
    QString add_button;
    QString list_group;
    QString remove_button;
    QString enable_check;
    // The settings key the enable switch is saved under: its first state comes from there.
    const char* enable_key = nullptr;
    QString enable_tool_tip;
    QString explanation;
};

struct WordListWidgets {
    QLineEdit* edit = nullptr;
    QPushButton* add_button = nullptr;
    QListWidget* list = nullptr;
    QPushButton* remove_button = nullptr;
    QCheckBox* enable_check = nullptr;
};

// Builds the editor as `tab`'s layout.
WordListWidgets build_word_list_editor(QWidget* tab, const WordListTexts& texts);

QStringList list_rows(const QListWidget* list);
// Appends `row` trimmed, unless it is then empty.
void append_trimmed_row(QListWidget* list, const QString& row);
// Removes every selected row; false when none was selected.
bool remove_selected_rows(QListWidget* list);

// Delete (and Backspace) in `list` does what `remove_button` does.
void delete_key_clicks(QListWidget* list, QPushButton* remove_button);

}  // namespace ui::detail
