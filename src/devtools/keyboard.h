#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace devtools::keys {

// Modifier bits of Input.dispatchKeyEvent / dispatchMouseEvent.
enum Modifier : int { kAlt = 1, kControl = 2, kMeta = 4, kShift = 8 };

// One key of the US layout as the browser's input events describe it.
struct KeyDefinition {
    QString key;       // KeyboardEvent.key, e.g. "a", "A", "Enter"
    QString code;      // KeyboardEvent.code, e.g. "KeyA", "Enter"
    int key_code = 0;  // Windows virtual key code
    QString text;      // text the key produces ("" for keys without text)
    int location = 0;  // 1 for the left modifier keys
};

// A key by its name ("Enter", "Backspace", "a", "Control", "Space", "KeyA"). With Shift held,
// the shifted key of the layout ("A" for "a", "!" for "1").
std::optional<KeyDefinition> key_for_name(const QString& name, bool shift = false);

// The layout key that produces `ch` ('A' gives KeyA with text "A"; '\n' gives Enter), or nothing
// for characters outside the layout.
std::optional<KeyDefinition> key_for_char(QChar ch);

// Modifier bit of a modifier key name ("Control", "Shift", ...), 0 for other keys.
int modifier_bit(const QString& name);

struct Chord {
    QStringList modifiers;  // in the order they are pressed
    QString key;
};

// "Control+Shift+A" -> {{"Control", "Shift"}, "A"}; "Shift++" -> {{"Shift"}, "+"}.
// "ControlOrMeta" becomes "Meta" on macOS and "Control" elsewhere. Empty parts are rejected.
std::optional<Chord> parse_chord(const QString& chord);

// macOS editing commands the browser needs with a key event there ("selectAll" for Meta+A);
// empty elsewhere, where the browser maps the keys itself.
QStringList editing_commands(int modifiers, const QString& key);

}  // namespace devtools::keys
