#pragma once

// "Avoid Clients": the names of clients whose questions are never bid on. Names are kept as
// typed and compared without regard to case.

#include <QStringList>

#include "ui/tabs/word_list_tab.h"

namespace ui {

template <typename Owner>
class SettingRowList;

class AvoidClientsTab : public WordListTab {
    Q_OBJECT

  public:
    explicit AvoidClientsTab(QWidget* parent = nullptr);

    // The tab's settings rows, in the order the settings table applies them.
    static void bind_settings(SettingRowList<AvoidClientsTab>& rows);

    QStringList avoided_clients() const { return rows(); }
    void set_avoided_clients(const QStringList& names) { set_rows(names); }
    void append_stored_avoided_client(const QString& name) { append_stored_row(name); }

    // The widgets under the names the window and the settings file use.
    QLineEdit*& new_avoid_client_edit = edit;
    QPushButton*& add_avoid_client_button = add_button;
    QListWidget*& avoid_clients_list_widget = list_widget;
    QPushButton*& remove_avoid_client_button = remove_button;
    QCheckBox*& enable_avoid_clients_check = enable_check;
};

}  // namespace ui
