#pragma once

// "Auto-Message": the tutor's custom messages, one of which the engine may send to the client
// after a successful bid, with an add / edit-in-place / save / cancel / remove flow.

#include <QStringList>
#include <QWidget>

#include "ui/tabs/prompt.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace ui {

template <typename Owner>
class SettingRowList;

class AutoMessageTab : public QWidget {
    Q_OBJECT

  public:
    explicit AutoMessageTab(QWidget* parent = nullptr);

    // The tab's settings rows, in the order the settings table applies them.
    static void bind_settings(SettingRowList<AutoMessageTab>& rows);

    // Every message, in list order.
    QStringList custom_messages() const;
    // Replaces the list with stored messages: each trimmed, blanks skipped.
    void set_custom_messages(const QStringList& messages);
    // Appends one stored message the same way (for a load that stops at a bad entry).
    void append_stored_custom_message(const QString& message);
    // True between a successful Edit and a successful Save or Cancel.
    bool is_editing() const;

    void on_add_custom_message_clicked();
    void on_edit_custom_message_clicked();
    void on_save_changes_clicked();
    void on_cancel_edit_clicked();
    void on_remove_custom_message_clicked();

    QCheckBox* enable_auto_messaging_check = nullptr;
    QLineEdit* new_message_edit = nullptr;
    QPushButton* add_message_button = nullptr;
    QPushButton* save_changes_button = nullptr;
    QPushButton* cancel_button = nullptr;
    QListWidget* custom_messages_list_widget = nullptr;
    QPushButton* edit_message_button = nullptr;
    QPushButton* remove_message_button = nullptr;
    QLabel* auto_message_description_label = nullptr;

    PromptFunction prompt = show_message_box;

  private:
    void set_editing(bool editing);

    bool editing_ = false;
};

}  // namespace ui
