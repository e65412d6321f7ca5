#include "ui/tabs/clients_log_tab.h"

namespace ui {
bool NumericTableWidgetItem::operator<(const QTableWidgetItem& other) const {
    return QTableWidgetItem::operator<(other);
}
ClientsLogTab::ClientsLogTab(LogFunction log, QString data_path, QWidget* parent)
    : QWidget(parent), log_(std::move(log)), data_path_(std::move(data_path)) {}
QString ClientsLogTab::messaged_clients_file_path() const {
    return {};
}
bool ClientsLogTab::set_auto_clear_interval(const QString&) {
    return false;
}
std::optional<int> ClientsLogTab::auto_clear_interval_hours(const QString&) {
    return {};
}
void ClientsLogTab::load_messaged_clients_from_file() {}
void ClientsLogTab::add_row_to_messaged_clients_table(const nlohmann::ordered_json&) {}
void ClientsLogTab::on_clear_log_clicked() {}
void ClientsLogTab::setup_messaged_clients_tab() {}
}  // namespace ui
