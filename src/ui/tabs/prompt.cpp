#include "ui/tabs/prompt.h"

#include <QPushButton>

namespace ui {

bool show_message_box(QWidget* parent, const Prompt& box) {
    QMessageBox message(box.icon, box.title, box.text, QMessageBox::NoButton, parent);
    message.setTextFormat(box.text_format);
    if (!box.accept_button.isEmpty()) {
        QPushButton* accept = message.addButton(box.accept_button, QMessageBox::AcceptRole);
        message.exec();
        return message.clickedButton() == accept;
    }
    if (box.icon == QMessageBox::Question || box.yes_no) {
        message.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        message.setDefaultButton(box.default_button == QMessageBox::Yes ? QMessageBox::Yes
                                                                        : QMessageBox::No);
        return message.exec() == QMessageBox::Yes;
    }
    message.setStandardButtons(QMessageBox::Ok);
    message.exec();
    return true;
}

}  // namespace ui
