#include "ui/tabs/keywords_tab.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "ui/tabs/list_editor.h"

namespace ui {

KeywordsTab::KeywordsTab(QWidget* parent) : QWidget(parent) {
    detail::WordListTexts texts;
    texts.outer_group = QStringLiteral("Keyword Filtering Settings");
    texts.add_group = QStringLiteral("Add Keyword to Ignore List");
    texts.row_label = QStringLiteral("Keyword:");
    texts.placeholder = QStringLiteral("Enter keyword to ignore");
    texts.add_button = QStringLiteral("Add Keyword");
    texts.list_group = QStringLiteral("Ignored Keywords List");
    texts.remove_button = QStringLiteral("Remove Selected Keyword(s)");
    texts.enable_check = QStringLiteral("Enable keyword filtering");
    texts.enable_tool_tip = QStringLiteral(
        "If checked, the bot will not bid on questions containing any of the keywords in the "
        "'Ignored Keywords List'.");
    texts.explanation = QStringLiteral(
        "If enabled, the bot will skip questions containing any of these keywords in their title "
        "or details.");
    const detail::WordListWidgets widgets = detail::build_word_list_editor(this, texts);
    new_keyword_edit = widgets.edit;
    add_keyword_button = widgets.add_button;
    ignored_keywords_list_widget = widgets.list;
    remove_keyword_button = widgets.remove_button;
    enable_keyword_filtering_check = widgets.enable_check;

    connect(add_keyword_button, &QPushButton::clicked, this, &KeywordsTab::on_add_keyword_clicked);
    connect(remove_keyword_button, &QPushButton::clicked, this,
            &KeywordsTab::on_remove_keyword_clicked);
}

QStringList KeywordsTab::ignored_keywords() const {
    return detail::list_rows(ignored_keywords_list_widget);
}

void KeywordsTab::set_ignored_keywords(const QStringList& keywords) {
    ignored_keywords_list_widget->clear();
    for (const QString& keyword : keywords) {
        append_stored_ignored_keyword(keyword);
    }
}

void KeywordsTab::append_stored_ignored_keyword(const QString& keyword) {
    detail::append_trimmed_row(ignored_keywords_list_widget, keyword);
}

void KeywordsTab::on_add_keyword_clicked() {
    // The engine looks for keywords in the lower-cased title and details.
    const QString keyword = new_keyword_edit->text().simplified().toLower();
    if (keyword.isEmpty()) {
        prompt(this, PromptKind::Warning, QStringLiteral("Empty Keyword"),
               QStringLiteral("Keyword cannot be empty."));
        return;
    }
    if (ignored_keywords().contains(keyword, Qt::CaseSensitive)) {
        prompt(this, PromptKind::Information, QStringLiteral("Duplicate Keyword"),
               QStringLiteral("'%1' is already in the list.").arg(keyword));
        return;
    }
    ignored_keywords_list_widget->addItem(keyword);
    new_keyword_edit->clear();
}

void KeywordsTab::on_remove_keyword_clicked() {
    if (!detail::remove_selected_rows(ignored_keywords_list_widget)) {
        prompt(this, PromptKind::Information, QStringLiteral("No Selection"),
               QStringLiteral("Please select keyword(s) to remove."));
    }
}

}  // namespace ui
