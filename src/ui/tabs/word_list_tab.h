#pragma once

// A tab that edits one list of words: a field with an add button, a multi-selection list with a
// remove button and an enable switch. The avoid-clients and keywords tabs are this tab with their
// own texts and normalisation rule.

#include <QStringList>
#include <QWidget>

#include "ui/tabs/list_editor.h"
#include "ui/tabs/prompt.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace ui {

struct WordListRule {
    // Typed entries are simplified (trimmed, inner white space one space) and then lower-cased
    // when this is set; otherwise kept as typed.
    bool lower_case = false;
    // Whether a typed entry equals a row regardless of case (both lower-cased) or exactly.
    bool duplicates_ignore_case = false;
};

// The boxes the tab answers with.
struct WordListMessages {
    QString empty_title;  // a blank entry
    QString empty_text;
    QString duplicate_title;    // text: "'<entry>' is already in the list."
    QString no_selection_text;  // title: "No Selection"
};

class WordListTab : public QWidget {
    Q_OBJECT

  public:
    WordListTab(const detail::WordListTexts& texts, const WordListMessages& messages,
                WordListRule rule, QWidget* parent = nullptr);

    // Every row, in list order.
    QStringList rows() const;
    // Replaces the rows with stored ones: each trimmed, blanks skipped, otherwise as stored.
    void set_rows(const QStringList& rows);
    // Appends one stored row the same way (for a load that stops at a bad entry).
    void append_stored_row(const QString& row);

    void on_add_clicked();
    void on_remove_clicked();

    QLineEdit* edit = nullptr;
    QPushButton* add_button = nullptr;
    QListWidget* list_widget = nullptr;
    QPushButton* remove_button = nullptr;
    QCheckBox* enable_check = nullptr;

    PromptFunction prompt = show_message_box;

  private:
    WordListMessages messages_;
    WordListRule rule_;
};

}  // namespace ui
