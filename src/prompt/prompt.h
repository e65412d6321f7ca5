#pragma once

// The one seam for the modal boxes the program answers the tutor with: the tabs, the window, the
// profile dashboard, the profile dialog and the start-up all hold one PromptFunction, by default
// the real box; tests put in a recorder so no modal loop has to be answered, and compare the
// boxes shown.

#include <QMessageBox>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace prompt {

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

    // A text question (a name to type): the line's text when the box opens. Absent for a box of
    // buttons only.
    std::optional<QString> text_field{};
    // Where the typed text goes once the text question is accepted.
    QString* text_answer = nullptr;
    // What the box adds under `text` while the line holds the given text (empty: nothing), so
    // the tutor sees what the answer will become before accepting it.
    std::function<QString(const QString& typed)> text_note{};

    // Whether the tutor's answer decides something: Yes or No, the accept button or not, or a
    // text accepted or cancelled.
    bool asks() const {
        return icon == QMessageBox::Question || yes_no || !accept_button.isEmpty() ||
               text_field.has_value();
    }

    // What the tutor sees: the answer's place and the note's function are not compared.
    bool operator==(const Prompt& other) const {
        return icon == other.icon && title == other.title && text == other.text &&
               default_button == other.default_button && yes_no == other.yes_no &&
               accept_button == other.accept_button && text_format == other.text_format &&
               text_field == other.text_field;
    }
};

// Shows one box and returns whether Yes (or the accept button, or the text) was chosen for a box
// that asks; true once dismissed otherwise.
using PromptFunction = std::function<bool(QWidget* parent, const Prompt& box)>;

// The real box: a message box, or for a text question a line to type in.
bool show_message_box(QWidget* parent, const Prompt& box);

}  // namespace prompt
