#pragma once

// The one seam for the modal boxes the program answers the tutor with: the tabs, the window, the
// profile dashboard and the start-up all hold one PromptFunction, by default the real message box;
// tests put in a recorder so no modal loop has to be answered, and compare the boxes shown.

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

namespace ui {

// One box as the tutor sees it.
struct Prompt {
    QMessageBox::Icon icon = QMessageBox::Information;
    QString title;
    QString text;
    // A Question offers Yes and No; this is its default button (No unless Yes).
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;

    bool operator==(const Prompt& other) const {
        return icon == other.icon && title == other.title && text == other.text &&
               default_button == other.default_button;
    }
};

// Shows one box and returns whether Yes was chosen for a Question; true once dismissed otherwise.
using PromptFunction = std::function<bool(QWidget* parent, const Prompt& box)>;

bool show_message_box(QWidget* parent, const Prompt& box);

}  // namespace ui
