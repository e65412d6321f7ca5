#include "ui/tabs/prompt.h"

#include "async/cancellation.h"

namespace ui {

bool show_message_box(QWidget* parent, const Prompt& box) {
    // The box's nested event loop runs whatever is due meanwhile: none of it may take the token
    // of a task that happens to be showing the box.
    async::TokenScope no_task(nullptr);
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
