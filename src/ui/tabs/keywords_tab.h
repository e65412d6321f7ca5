#pragma once

// "Keywords": words or phrases that make the engine skip a question containing them. The engine
// looks for them in the lower-cased title and details, so they are stored lower-cased.

#include <QStringList>

#include "ui/tabs/word_list_tab.h"

namespace ui {

template <typename Owner>
class SettingRowList;

class KeywordsTab : public WordListTab {
    Q_OBJECT

  public:
    explicit KeywordsTab(QWidget* parent = nullptr);

    // The tab's settings rows, in the order the settings table applies them.
    static void bind_settings(SettingRowList<KeywordsTab>& rows);

    QStringList ignored_keywords() const { return rows(); }
    void set_ignored_keywords(const QStringList& keywords) { set_rows(keywords); }
    void append_stored_ignored_keyword(const QString& keyword) { append_stored_row(keyword); }

    // The widgets under the names the window and the settings file use.
    QLineEdit*& new_keyword_edit = edit;
    QPushButton*& add_keyword_button = add_button;
    QListWidget*& ignored_keywords_list_widget = list_widget;
    QPushButton*& remove_keyword_button = remove_button;
    QCheckBox*& enable_keyword_filtering_check = enable_check;
};

}  // namespace ui
