#include "ui/tabs/avoid_clients_tab.h"

namespace ui {
AvoidClientsTab::AvoidClientsTab(QWidget* parent) : QWidget(parent) {}
QStringList AvoidClientsTab::avoided_clients() const {
    return {};
}
void AvoidClientsTab::set_avoided_clients(const QStringList&) {}
void AvoidClientsTab::append_stored_avoided_client(const QString&) {}
void AvoidClientsTab::on_add_avoid_client_clicked() {}
void AvoidClientsTab::on_remove_avoid_client_clicked() {}
}  // namespace ui
