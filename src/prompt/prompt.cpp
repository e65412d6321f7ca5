#include "prompt/prompt.h"

#include <QInputDialog>
#include <QPushButton>

namespace prompt {

namespace {

bool ask_text(QWidget* parent, const Prompt& box) {
    QInputDialog dialog(parent);
    dialog.setWindowTitle(box.title);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setLabelText(box.text);
    dialog.setTextValue(box.text_field.value_or(QString()));
    if (box.text_note) {
        QObject::connect(
            &dialog, &QInputDialog::textValueChanged, &dialog,
            [&dialog, &box](const QString& typed) {
                const QString note = box.text_note(typed);
                dialog.setLabelText(note.isEmpty() ? box.text : box.text + '\n' + note);
            });
    }
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    if (box.text_answer != nullptr) {
        *box.text_answer = dialog.textValue();
    }
    return true;
}

}  // namespace

bool show_message_box(QWidget* parent, const Prompt& box) {
    if (box.text_field) {
        return ask_text(parent, box);
    }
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

}  // namespace prompt
