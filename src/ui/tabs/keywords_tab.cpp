#include "ui/tabs/keywords_tab.h"

namespace ui {
KeywordsTab::KeywordsTab(QWidget* parent) : QWidget(parent) {}
QStringList KeywordsTab::ignored_keywords() const {
    return {};
}
void KeywordsTab::set_ignored_keywords(const QStringList&) {}
void KeywordsTab::append_stored_ignored_keyword(const QString&) {}
void KeywordsTab::on_add_keyword_clicked() {}
void KeywordsTab::on_remove_keyword_clicked() {}
}  // namespace ui
