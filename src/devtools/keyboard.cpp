/*
 * Answers key lookups from one table of the US layout and splits chord strings into modifiers and
 * a final key. The table is filled on the first lookup and only read afterwards; a key or
 * character the layout lacks gives an empty optional. Chord parsing checks the modifier names but
 * not the final key, so an unknown key shows up only when it is looked up. The modifier bits also
 * form the mask by which macOS editing commands are chosen.
 */
#include "devtools/keyboard.h"

#include <QHash>

#include "devtools/page.h"

namespace devtools {

QString select_all_chord() {
#ifdef Q_OS_MACOS
    return QStringLiteral("Meta+A");
#else
    return QStringLiteral("Control+A");
#endif
}

namespace keys {

namespace {

// Four indexes over copies of the same definitions. by_key also receives the shifted keys from
// add_pair, so "A" and "!" are found by name without asking for Shift.
struct Layout {
    QHash<QString, KeyDefinition> by_key;      // unshifted and named keys
    QHash<QString, KeyDefinition> shifted;     // unshifted key -> shifted definition
    QHash<QString, KeyDefinition> by_code;     // "KeyA" -> unshifted definition
    QHash<QChar, KeyDefinition> by_character;  // every printable character of the layout

    void add(const QString& key, const QString& code, int key_code, const QString& text = {},
             int location = 0) {
        KeyDefinition def{key, code, key_code, text, location};
        by_key.insert(key, def);
        if (!by_code.contains(code)) {
            by_code.insert(code, def);
        }
        // Keys without text stay out of by_character, so no character leads to Tab or Backspace.
        // Enter is in it under its text "\r".
        if (text.size() == 1) {
            by_character.insert(text.at(0), def);
        }
    }

    void add_pair(const QString& plain, const QString& shift, const QString& code, int key_code) {
        add(plain, code, key_code, plain);
        // The shifted definition stays out of by_code, so "KeyA" means "a" until Shift is applied
        // through `shifted`. `shift` must not be empty, because its first character is read below.
        KeyDefinition up{shift, code, key_code, shift, 0};
        shifted.insert(plain, up);
        by_key.insert(shift, up);
        by_character.insert(shift.at(0), up);
    }
};

Layout build_us_layout() {
    Layout layout;
    for (int i = 0; i < 26; ++i) {
        const QString lower(QChar('a' + i));
        const QString upper(QChar('A' + i));
        layout.add_pair(lower, upper, QStringLiteral("Key") + upper, 65 + i);
    }
    // Indexed by digit: position 0 is ")" and position 1 is "!", so digit 1 becomes "1", "!",
    // "Digit1" and 49.
    const QString digit_shift = QStringLiteral(")!@#$%^&*(");
    for (int i = 0; i < 10; ++i) {
        const QString digit = QString::number(i);
        layout.add_pair(digit, QString(digit_shift.at(i)), QStringLiteral("Digit") + digit, 48 + i);
    }
    struct Punct {
        const char* plain;
        const char* shift;
        const char* code;
        int key_code;
    };
    static const Punct punctuation[] = {
        {";", ":", "Semicolon", 186},  {"=", "+", "Equal", 187},
        {",", "<", "Comma", 188},      {"-", "_", "Minus", 189},
        {".", ">", "Period", 190},     {"/", "?", "Slash", 191},
        {"`", "~", "Backquote", 192},  {"[", "{", "BracketLeft", 219},
        {"\\", "|", "Backslash", 220}, {"]", "}", "BracketRight", 221},
        {"'", "\"", "Quote", 222},
    };
    for (const auto& p : punctuation) {
        layout.add_pair(QString::fromLatin1(p.plain), QString::fromLatin1(p.shift),
                        QString::fromLatin1(p.code), p.key_code);
    }
    layout.add(QStringLiteral(" "), QStringLiteral("Space"), 32, QStringLiteral(" "));
    layout.add(QStringLiteral("Enter"), QStringLiteral("Enter"), 13, QStringLiteral("\r"));
    layout.add(QStringLiteral("Backspace"), QStringLiteral("Backspace"), 8);
    layout.add(QStringLiteral("Tab"), QStringLiteral("Tab"), 9);
    layout.add(QStringLiteral("Escape"), QStringLiteral("Escape"), 27);
    layout.add(QStringLiteral("Delete"), QStringLiteral("Delete"), 46);
    layout.add(QStringLiteral("Insert"), QStringLiteral("Insert"), 45);
    layout.add(QStringLiteral("Home"), QStringLiteral("Home"), 36);
    layout.add(QStringLiteral("End"), QStringLiteral("End"), 35);
    layout.add(QStringLiteral("PageUp"), QStringLiteral("PageUp"), 33);
    layout.add(QStringLiteral("PageDown"), QStringLiteral("PageDown"), 34);
    layout.add(QStringLiteral("ArrowLeft"), QStringLiteral("ArrowLeft"), 37);
    layout.add(QStringLiteral("ArrowUp"), QStringLiteral("ArrowUp"), 38);
    layout.add(QStringLiteral("ArrowRight"), QStringLiteral("ArrowRight"), 39);
    layout.add(QStringLiteral("ArrowDown"), QStringLiteral("ArrowDown"), 40);
    layout.add(QStringLiteral("Shift"), QStringLiteral("ShiftLeft"), 16, {}, 1);
    layout.add(QStringLiteral("Control"), QStringLiteral("ControlLeft"), 17, {}, 1);
    layout.add(QStringLiteral("Alt"), QStringLiteral("AltLeft"), 18, {}, 1);
    layout.add(QStringLiteral("Meta"), QStringLiteral("MetaLeft"), 91, {}, 1);
    layout.add(QStringLiteral("CapsLock"), QStringLiteral("CapsLock"), 20);
    layout.add(QStringLiteral("ContextMenu"), QStringLiteral("ContextMenu"), 93);
    for (int i = 1; i <= 12; ++i) {
        const QString name = QStringLiteral("F") + QString::number(i);
        layout.add(name, name, 111 + i);
    }
    return layout;
}

// Built once, on the first call, even with several threads. The table is const from then on, so
// iterators into it stay valid during the lookups below.
const Layout& us_layout() {
    static const Layout layout = build_us_layout();
    return layout;
}

}  // namespace

std::optional<KeyDefinition> key_for_name(const QString& name, bool shift) {
    const Layout& layout = us_layout();
    QString key = name;
    if (key == QLatin1String("Space")) {
        key = QStringLiteral(" ");
    }
    // Key names win over codes, and both are case-sensitive: "a" and "A" are separate keys, while
    // "KeyA" is found only in the second table.
    auto it = layout.by_key.constFind(key);
    if (it == layout.by_key.constEnd()) {
        auto by_code = layout.by_code.constFind(key);
        if (by_code == layout.by_code.constEnd()) {
            return std::nullopt;
        }
        it = by_code;
    }
    // `shifted` is searched by the key just found: "KeyA" leads to "a" and then to "A". Keys
    // without an entry there, such as "Enter" or an already shifted "A", are returned unchanged.
    if (shift) {
        auto up = layout.shifted.constFind(it->key);
        if (up != layout.shifted.constEnd()) {
            return *up;
        }
    }
    return *it;
}

std::optional<KeyDefinition> key_for_char(QChar ch) {
    // '\n' is in no table, so both line breaks go to Enter before the search, and the text is "\r"
    // either way.
    if (ch == QLatin1Char('\n') || ch == QLatin1Char('\r')) {
        return key_for_name(QStringLiteral("Enter"));
    }
    const Layout& layout = us_layout();
    auto it = layout.by_character.constFind(ch);
    if (it == layout.by_character.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

// The match is exact, and parse_chord relies on 0 to reject whatever is not a modifier.
int modifier_bit(const QString& name) {
    if (name == QLatin1String("Alt")) {
        return kAlt;
    }
    if (name == QLatin1String("Control")) {
        return kControl;
    }
    if (name == QLatin1String("Meta")) {
        return kMeta;
    }
    if (name == QLatin1String("Shift")) {
        return kShift;
    }
    return 0;
}

std::optional<Chord> parse_chord(const QString& chord) {
    // A chord's last part may itself be "+", as in "Shift++".
    QStringList parts;
    QString current;
    for (int i = 0; i < chord.size(); ++i) {
        const QChar c = chord.at(i);
        // A plus separates only after a part has begun; otherwise it counts as text. In "Shift++"
        // the first plus ends "Shift" and the second becomes the key.
        if (c == QLatin1Char('+') && !current.isEmpty()) {
            parts << current;
            current.clear();
        } else {
            current += c;
        }
    }
    // Nothing is left over for an empty chord or one that ends in a separator, such as "Control+",
    // so there is no key to press.
    if (current.isEmpty()) {
        return std::nullopt;
    }
    parts << current;
    Chord result;
    result.key = parts.takeLast();
    for (QString part : parts) {
        if (part == QLatin1String("ControlOrMeta")) {
#ifdef Q_OS_MACOS
            part = QStringLiteral("Meta");
#else
            part = QStringLiteral("Control");
#endif
        }
        // One unknown modifier rejects the whole chord: "A+B" gives nothing. The test follows the
        // translation above because "ControlOrMeta" has no bit of its own.
        if (modifier_bit(part) == 0) {
            return std::nullopt;
        }
        result.modifiers << part;
    }
    if (result.key == QLatin1String("ControlOrMeta")) {
#ifdef Q_OS_MACOS
        result.key = QStringLiteral("Meta");
#else
        result.key = QStringLiteral("Control");
#endif
    }
    return result;
}

QStringList editing_commands(int modifiers, const QString& key) {
#ifdef Q_OS_MACOS
    // The browser leaves these chords to the platform's text system on macOS, which is not
    // involved for synthesized events: name the editing command instead.
    struct Binding {
        int modifiers;
        const char* key;
        const char* command;
    };
    static const Binding bindings[] = {
        {kMeta, "a", "selectAll"},
        {0, "Backspace", "deleteBackward"},
        {0, "Delete", "deleteForward"},
        {kAlt, "Backspace", "deleteWordBackward"},
        {kMeta, "Backspace", "deleteToBeginningOfLine"},
        {0, "Enter", "insertNewline"},
        {0, "Tab", "insertTab"},
        {0, "ArrowLeft", "moveLeft"},
        {0, "ArrowRight", "moveRight"},
        {0, "ArrowUp", "moveUp"},
        {0, "ArrowDown", "moveDown"},
        {kMeta, "c", "copy"},
        {kMeta, "x", "cut"},
        {kMeta, "v", "paste"},
        {kMeta, "z", "undo"},
        {0, "Escape", "cancelOperation"},
    };
    // The table lists letters in lower case, so "A" must be lowered to match; longer names such as
    // "Enter" keep their case.
    const QString lowered = key.size() == 1 ? key.toLower() : key;
    for (const auto& b : bindings) {
        if (b.modifiers == (modifiers & ~kShift) && lowered == QLatin1String(b.key)) {
            return {QString::fromLatin1(b.command)};
        }
    }
    return {};
#else
    Q_UNUSED(modifiers);
    Q_UNUSED(key);
    return {};
#endif
}

}  // namespace keys
}  // namespace devtools
