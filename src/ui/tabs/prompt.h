#pragma once

// The modal boxes the tabs answer the tutor with. Each tab holds one PromptFunction, by default
// the real message box; tests put in a recorder so no modal loop has to be answered.

#include <QString>
#include <functional>

class QWidget;

namespace ui {

enum class PromptKind { Information, Warning, Question };

// Shows one box. A Question offers Yes and No (No the default) and returns whether Yes was
// chosen; the other kinds return true once dismissed.
using PromptFunction = std::function<bool(QWidget* parent, PromptKind kind, const QString& title,
                                          const QString& text)>;

bool show_message_box(QWidget* parent, PromptKind kind, const QString& title, const QString& text);

}  // namespace ui
