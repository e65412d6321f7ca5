#include "ui/tabs/avoid_clients_tab.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "ui/tabs/list_editor.h"

namespace ui {

AvoidClientsTab::AvoidClientsTab(QWidget* parent) : QWidget(parent) {
    detail::WordListTexts texts;
    texts.outer_group = QStringLiteral("Client Filtering Settings");
    texts.add_group = QStringLiteral("Add Client to Avoid List");
    texts.row_label = QStringLiteral("Client Name:");
    texts.placeholder = QStringLiteral("Enter client name to add");
    texts.add_button = QStringLiteral("Add Client");
    texts.list_group = QStringLiteral("Avoided Clients List");
    texts.remove_button = QStringLiteral("Remove Selected Client(s)");
    texts.enable_check = QStringLiteral("Enable avoiding clients");
    texts.enable_tool_tip = QStringLiteral(
        "If checked, the bot will use the 'Avoided Clients List' to skip bidding on questions "
        "from these clients.");
    texts.explanation = QStringLiteral(
        "If enabled, the bot will skip questions posted by any of the clients in the 'Avoided "
        "Clients List'.");
    const detail::WordListWidgets widgets = detail::build_word_list_editor(this, texts);
    new_avoid_client_edit = widgets.edit;
    add_avoid_client_button = widgets.add_button;
    avoid_clients_list_widget = widgets.list;
    remove_avoid_client_button = widgets.remove_button;
    enable_avoid_clients_check = widgets.enable_check;

    connect(add_avoid_client_button, &QPushButton::clicked, this,
            &AvoidClientsTab::on_add_avoid_client_clicked);
    connect(remove_avoid_client_button, &QPushButton::clicked, this,
            &AvoidClientsTab::on_remove_avoid_client_clicked);
}

QStringList AvoidClientsTab::avoided_clients() const {
    return detail::list_rows(avoid_clients_list_widget);
}

void AvoidClientsTab::set_avoided_clients(const QStringList& names) {
    avoid_clients_list_widget->clear();
    for (const QString& name : names) {
        append_stored_avoided_client(name);
    }
}

void AvoidClientsTab::append_stored_avoided_client(const QString& name) {
    detail::append_trimmed_row(avoid_clients_list_widget, name);
}

void AvoidClientsTab::on_add_avoid_client_clicked() {
    // simplified() trims and turns every inner run of white space into one space.
    const QString name = new_avoid_client_edit->text().simplified();
    if (name.isEmpty()) {
        prompt(this, PromptKind::Warning, QStringLiteral("Empty Name"),
               QStringLiteral("Client name cannot be empty."));
        return;
    }
    // Client names are compared without regard to case, but kept as typed.
    const QString folded = name.toLower();
    for (const QString& row : avoided_clients()) {
        if (row.toLower() == folded) {
            prompt(this, PromptKind::Information, QStringLiteral("Duplicate Client"),
                   QStringLiteral("'%1' is already in the list.").arg(name));
            return;
        }
    }
    avoid_clients_list_widget->addItem(name);
    new_avoid_client_edit->clear();
}

void AvoidClientsTab::on_remove_avoid_client_clicked() {
    if (!detail::remove_selected_rows(avoid_clients_list_widget)) {
        prompt(this, PromptKind::Information, QStringLiteral("No Selection"),
               QStringLiteral("Please select client(s) to remove."));
    }
}

}  // namespace ui
