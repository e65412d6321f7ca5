#pragma once

// "Avoid Clients": the names of clients whose questions are never bid on.

#include <QStringList>
#include <QWidget>

#include "ui/tabs/prompt.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace ui {

class AvoidClientsTab : public QWidget {
    Q_OBJECT

  public:
    explicit AvoidClientsTab(QWidget* parent = nullptr);

    // Every row, in list order.
    QStringList avoided_clients() const;
    // Replaces the rows with stored ones: each trimmed, blanks skipped, otherwise as stored.
    void set_avoided_clients(const QStringList& names);
    // Appends one stored row the same way (for a load that stops at a bad entry).
    void append_stored_avoided_client(const QString& name);

    void on_add_avoid_client_clicked();
    void on_remove_avoid_client_clicked();

    QLineEdit* new_avoid_client_edit = nullptr;
    QPushButton* add_avoid_client_button = nullptr;
    QListWidget* avoid_clients_list_widget = nullptr;
    QPushButton* remove_avoid_client_button = nullptr;
    QCheckBox* enable_avoid_clients_check = nullptr;

    PromptFunction prompt = show_message_box;
};

}  // namespace ui
