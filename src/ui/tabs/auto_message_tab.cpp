#include "ui/tabs/auto_message_tab.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "browser/settings.h"
#include "ui/schema_boxes.h"
#include "ui/tabs/list_editor.h"
#include "ui/tabs/setting_bindings.h"

namespace ui {

namespace {

// The button starts without a parent. The layout it is placed in hands it to the enclosing group
// box, which then owns and deletes it.
QPushButton* make_button(const QString& text) {
    auto* button = new QPushButton(text);
    // Enter in the message field must not press a button.
    button->setAutoDefault(false);
    return button;
}

void warn_empty_message(const PromptFunction& prompt, QWidget* parent) {
    prompt(parent, {QMessageBox::Warning, QStringLiteral("Empty Message"),
                    QStringLiteral("Message cannot be empty.")});
}

}  // namespace

AutoMessageTab::AutoMessageTab(QWidget* parent) : QWidget(parent) {
    auto* tab_layout = new QVBoxLayout(this);
    auto* outer_group = new QGroupBox(QStringLiteral("Auto-Message Configuration"));
    auto* outer_layout = new QVBoxLayout(outer_group);

    auto* enable_group = new QGroupBox(QStringLiteral("Enable Feature"));
    auto* enable_layout = new QVBoxLayout(enable_group);
    enable_auto_messaging_check =
        new QCheckBox(QStringLiteral("Enable auto-messaging after successful bids"));
    take_schema_default(enable_auto_messaging_check, browser::settings::KEY_ENABLE_AUTO_MESSAGING);
    enable_auto_messaging_check->setToolTip(
        QStringLiteral("If checked, the bot will attempt to send a random message from your list "
                       "after a bid is placed."));
    enable_layout->addWidget(enable_auto_messaging_check);
    outer_layout->addWidget(enable_group);

    auto* add_group = new QGroupBox(QStringLiteral("Add New Message"));
    auto* add_layout = new QHBoxLayout(add_group);
    new_message_edit = new QLineEdit;
    new_message_edit->setPlaceholderText(QStringLiteral("Enter your custom message here"));
    add_layout->addWidget(new_message_edit, 1);
    add_message_button = make_button(QStringLiteral("Add Message"));
    add_layout->addWidget(add_message_button);
    save_changes_button = make_button(QStringLiteral("Save Changes"));
    add_layout->addWidget(save_changes_button);
    cancel_button = make_button(QStringLiteral("Cancel"));
    add_layout->addWidget(cancel_button);
    outer_layout->addWidget(add_group);

    auto* list_group = new QGroupBox(QStringLiteral("Custom Messages List"));
    auto* list_layout = new QVBoxLayout(list_group);
    custom_messages_list_widget = new QListWidget;
    custom_messages_list_widget->setSelectionMode(QAbstractItemView::SingleSelection);
    list_layout->addWidget(custom_messages_list_widget);
    auto* list_buttons = new QHBoxLayout;
    edit_message_button = make_button(QStringLiteral("Edit Selected Message"));
    list_buttons->addWidget(edit_message_button);
    remove_message_button = make_button(QStringLiteral("Remove Selected Message(s)"));
    list_buttons->addWidget(remove_message_button);
    detail::delete_key_clicks(custom_messages_list_widget, remove_message_button);
    list_layout->addLayout(list_buttons);
    outer_layout->addWidget(list_group);

    auto_message_description_label = new QLabel(QStringLiteral(
        "The bot will randomly pick one message from the list above to send to the client after a "
        "successful bid. <br><b>Note:</b> Messaging is only possible with clients you have worked "
        "or chat with before. You can chat with a student only after they have accepted your bid "
        "or sent you a message first."));
    auto_message_description_label->setTextFormat(Qt::RichText);
    auto_message_description_label->setWordWrap(true);
    auto_message_description_label->setStyleSheet(
        QStringLiteral("font-style: italic; color: grey; margin-top: 10px;"));
    outer_layout->addWidget(auto_message_description_label);

    tab_layout->addWidget(outer_group);
    tab_layout->addStretch();

    connect(add_message_button, &QPushButton::clicked, this,
            &AutoMessageTab::on_add_custom_message_clicked);
    connect(edit_message_button, &QPushButton::clicked, this,
            &AutoMessageTab::on_edit_custom_message_clicked);
    connect(save_changes_button, &QPushButton::clicked, this,
            &AutoMessageTab::on_save_changes_clicked);
    connect(cancel_button, &QPushButton::clicked, this, &AutoMessageTab::on_cancel_edit_clicked);
    connect(remove_message_button, &QPushButton::clicked, this,
            &AutoMessageTab::on_remove_custom_message_clicked);

    set_editing(false);
}

QStringList AutoMessageTab::custom_messages() const {
    return detail::list_rows(custom_messages_list_widget);
}

// Replaces the whole list. clear() deletes the old items, so no QListWidgetItem pointer may be
// held across this call.
void AutoMessageTab::set_custom_messages(const QStringList& messages) {
    custom_messages_list_widget->clear();
    for (const QString& message : messages) {
        append_stored_custom_message(message);
    }
}

void AutoMessageTab::append_stored_custom_message(const QString& message) {
    detail::append_trimmed_row(custom_messages_list_widget, message);
}

bool AutoMessageTab::is_editing() const {
    return editing_;
}

// A blank entry such as three spaces trims to empty, gives the warning and leaves the field as it
// was. Otherwise "  Hi  there " is stored as "Hi  there". Duplicates are not looked for, so adding
// a text twice makes two rows.
void AutoMessageTab::on_add_custom_message_clicked() {
    // Only the ends are trimmed: inner spacing is the tutor's.
    const QString message = new_message_edit->text().trimmed();
    if (message.isEmpty()) {
        warn_empty_message(prompt, this);
        return;
    }
    custom_messages_list_widget->addItem(message);
    new_message_edit->clear();
}

void AutoMessageTab::on_edit_custom_message_clicked() {
    const QList<QListWidgetItem*> selected = custom_messages_list_widget->selectedItems();
    if (selected.isEmpty()) {
        prompt(this, {QMessageBox::Information, QStringLiteral("No Selection"),
                      QStringLiteral("Please select a message to edit.")});
        return;
    }
    // The field gets a copy and the row keeps its text until Save Changes, so Cancel has nothing
    // to restore.
    new_message_edit->setText(selected.first()->text());
    set_editing(true);
}

void AutoMessageTab::on_save_changes_clicked() {
    // The row selected now receives the text, which need not be the row Edit loaded.
    const QList<QListWidgetItem*> selected = custom_messages_list_widget->selectedItems();
    // With no row to receive the text, nothing is written, and both the typed text and the editing
    // mode stay.
    if (selected.isEmpty()) {
        return;
    }
    const QString message = new_message_edit->text().trimmed();
    // A blank text leaves the row unchanged and the mode on, so the user can correct it or cancel.
    if (message.isEmpty()) {
        warn_empty_message(prompt, this);
        return;
    }
    selected.first()->setText(message);
    // Shares the cancel path to reset the tab. It has to run last, since it empties the field and
    // drops the selection that the lines above read.
    on_cancel_edit_clicked();
}

void AutoMessageTab::on_cancel_edit_clicked() {
    new_message_edit->clear();
    custom_messages_list_widget->clearSelection();
    set_editing(false);
}

void AutoMessageTab::on_remove_custom_message_clicked() {
    // A false result is taken to mean that no row was selected.
    if (!detail::remove_selected_rows(custom_messages_list_widget)) {
        prompt(this, {QMessageBox::Information, QStringLiteral("No Selection"),
                      QStringLiteral("Please select message(s) to remove.")});
    }
}

// The one place that changes editing_, so the flag and the buttons cannot disagree: Add Message
// shows outside editing, Save Changes and Cancel during it.
void AutoMessageTab::set_editing(bool editing) {
    editing_ = editing;
    add_message_button->setVisible(!editing);
    save_changes_button->setVisible(editing);
    cancel_button->setVisible(editing);
}

void AutoMessageTab::bind_settings(SettingRowList<AutoMessageTab>& rows) {
    rows.check_box(browser::settings::KEY_ENABLE_AUTO_MESSAGING, SaveGroup::Filters,
                   [](const AutoMessageTab& tab) { return tab.enable_auto_messaging_check; });
    rows.list(
        browser::settings::KEY_CUSTOM_MESSAGES, SaveGroup::Filters,
        [](const AutoMessageTab& tab) { return tab.custom_messages(); },
        [](AutoMessageTab& tab) { tab.set_custom_messages({}); },
        [](AutoMessageTab& tab, const QString& message) {
            tab.append_stored_custom_message(message);
        });
}

}  // namespace ui
