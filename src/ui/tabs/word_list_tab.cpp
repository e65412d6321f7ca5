/*
 * Runs an editor for one list of words, with the differences between its uses passed in as texts,
 * messages and a rule. The list widget holds the only copy of the words. Typed entries are
 * normalised, checked for blanks and duplicates and then appended, whereas stored rows bypass the
 * rule.
 */
#include "ui/tabs/word_list_tab.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace ui {

WordListTab::WordListTab(const detail::WordListTexts& texts, const WordListMessages& messages,
                         WordListRule rule, QWidget* parent)
    : QWidget(parent), messages_(messages), rule_(rule) {
    // The builder creates the widgets; their pointers are copied into the public members before
    // connecting, since the buttons are the signal senders.
    const detail::WordListWidgets widgets = detail::build_word_list_editor(this, texts);
    edit = widgets.edit;
    add_button = widgets.add_button;
    list_widget = widgets.list;
    remove_button = widgets.remove_button;
    enable_check = widgets.enable_check;

    connect(add_button, &QPushButton::clicked, this, &WordListTab::on_add_clicked);
    connect(remove_button, &QPushButton::clicked, this, &WordListTab::on_remove_clicked);
}

QStringList WordListTab::rows() const {
    return detail::list_rows(list_widget);
}

void WordListTab::set_rows(const QStringList& rows) {
    list_widget->clear();
    for (const QString& row : rows) {
        append_stored_row(row);
    }
}

void WordListTab::append_stored_row(const QString& row) {
    detail::append_trimmed_row(list_widget, row);
}

void WordListTab::on_add_clicked() {
    // simplified() trims and turns every inner run of white space into one space.
    QString entry = edit->text().simplified();
    if (rule_.lower_case) {
        entry = entry.toLower();
    }
    // Tested after simplified(), so an entry of nothing but spaces counts as empty too.
    if (entry.isEmpty()) {
        prompt(this, {QMessageBox::Warning, messages_.empty_title, messages_.empty_text});
        return;
    }
    const QString folded = entry.toLower();
    for (const QString& row : rows()) {
        // The row is lower-cased as well because stored rows keep their case even when typed ones
        // do not. With the flag set, typing "Foo" matches a row "foo"; without it, and with
        // lower_case off, both can stand in the list.
        const bool same = rule_.duplicates_ignore_case ? row.toLower() == folded : row == entry;
        if (same) {
            prompt(this, {QMessageBox::Information, messages_.duplicate_title,
                          QStringLiteral("'%1' is already in the list.").arg(entry)});
            return;
        }
    }
    list_widget->addItem(entry);
    // Only a successful add empties the field; after a refusal the text stays there to be
    // corrected.
    edit->clear();
}

void WordListTab::on_remove_clicked() {
    if (!detail::remove_selected_rows(list_widget)) {
        prompt(this, {QMessageBox::Information, QStringLiteral("No Selection"),
                      messages_.no_selection_text});
    }
}

}  // namespace ui
