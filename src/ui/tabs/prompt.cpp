#include "ui/tabs/prompt.h"

#include <QMessageBox>

namespace ui {

bool show_message_box(QWidget* parent, PromptKind kind, const QString& title, const QString& text) {
    switch (kind) {
        case PromptKind::Information:
            QMessageBox::information(parent, title, text);
            return true;
        case PromptKind::Warning:
            QMessageBox::warning(parent, title, text);
            return true;
        case PromptKind::Question:
            return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                         QMessageBox::No) == QMessageBox::Yes;
    }
    return false;
}

}  // namespace ui
