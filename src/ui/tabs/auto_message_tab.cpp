#include "ui/tabs/auto_message_tab.h"

namespace ui {
AutoMessageTab::AutoMessageTab(QWidget* parent) : QWidget(parent) {}
QStringList AutoMessageTab::custom_messages() const {
    return {};
}
void AutoMessageTab::set_custom_messages(const QStringList&) {}
void AutoMessageTab::append_stored_custom_message(const QString&) {}
bool AutoMessageTab::is_editing() const {
    return editing_;
}
void AutoMessageTab::on_add_custom_message_clicked() {}
void AutoMessageTab::on_edit_custom_message_clicked() {}
void AutoMessageTab::on_save_changes_clicked() {}
void AutoMessageTab::on_cancel_edit_clicked() {}
void AutoMessageTab::on_remove_custom_message_clicked() {}
void AutoMessageTab::set_editing(bool editing) {
    editing_ = editing;
}
}  // namespace ui
