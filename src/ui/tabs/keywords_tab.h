#pragma once

// "Keywords": words or phrases that make the engine skip a question containing them.

#include <QStringList>
#include <QWidget>

#include "ui/tabs/prompt.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace ui {

class KeywordsTab : public QWidget {
    Q_OBJECT

  public:
    explicit KeywordsTab(QWidget* parent = nullptr);

    // Every row, in list order.
    QStringList ignored_keywords() const;
    // Replaces the rows with stored ones: each trimmed, blanks skipped, otherwise as stored.
    void set_ignored_keywords(const QStringList& keywords);
    // Appends one stored row the same way (for a load that stops at a bad entry).
    void append_stored_ignored_keyword(const QString& keyword);

    void on_add_keyword_clicked();
    void on_remove_keyword_clicked();

    QLineEdit* new_keyword_edit = nullptr;
    QPushButton* add_keyword_button = nullptr;
    QListWidget* ignored_keywords_list_widget = nullptr;
    QPushButton* remove_keyword_button = nullptr;
    QCheckBox* enable_keyword_filtering_check = nullptr;

    PromptFunction prompt = show_message_box;
};

}  // namespace ui
