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
    // Yes and No under another icon (an Information box that offers a download).
    bool yes_no = false;
    // The one button of a box that leads somewhere ("Go to Download Page"), instead of Ok.
    QString accept_button{};
    Qt::TextFormat text_format = Qt::AutoText;

    // Whether the tutor's answer decides something: Yes or No, or the accept button or not.
    bool asks() const {
        return icon == QMessageBox::Question || yes_no || !accept_button.isEmpty();
    }

    bool operator==(const Prompt& other) const {
        return icon == other.icon && title == other.title && text == other.text &&
               default_button == other.default_button && yes_no == other.yes_no &&
               accept_button == other.accept_button && text_format == other.text_format;
    }
};

// Shows one box and returns whether Yes (or the accept button) was chosen for a box that asks;
// true once dismissed otherwise.
using PromptFunction = std::function<bool(QWidget* parent, const Prompt& box)>;

bool show_message_box(QWidget* parent, const Prompt& box);

}  // namespace ui
