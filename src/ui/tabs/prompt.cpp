#include "ui/tabs/prompt.h"

namespace ui {

bool show_message_box(QWidget* parent, const Prompt& box) {
    if (box.icon == QMessageBox::Question) {
        QMessageBox question(box.icon, box.title, box.text, QMessageBox::Yes | QMessageBox::No,
                             parent);
        question.setDefaultButton(box.default_button == QMessageBox::Yes ? QMessageBox::Yes
                                                                         : QMessageBox::No);
        return question.exec() == QMessageBox::Yes;
    }
    QMessageBox message(box.icon, box.title, box.text, QMessageBox::Ok, parent);
    message.exec();
    return true;
}

}  // namespace ui
