// Input: key events with the modifiers held, text insertion and the mouse's click.
#include <QStringList>

#include <vector>

#include "devtools/cdp_page.h"
#include "devtools/errors.h"
#include "devtools/page_common.h"

namespace devtools::detail {

namespace {

// Builds the parameters of one Input.dispatchKeyEvent. The caller passes the modifier state the
// event should report, so it must update modifiers_ first. A key with text "a" goes down as
// keyDown with that text, also under Shift; with Control held it becomes a rawKeyDown without
// text.
Json key_event(bool down, const keys::KeyDefinition& key, int modifiers) {
    Json params = Json::object();
    if (down) {
        // With a modifier other than Shift held the key produces no text.
        const bool text = !key.text.isEmpty() && (modifiers & ~keys::kShift) == 0;
        params["type"] = text ? "keyDown" : "rawKeyDown";
        if (text) {
            params["text"] = str(key.text);
            params["unmodifiedText"] = str(key.text);
        }
        params["autoRepeat"] = false;
        const QStringList commands = keys::editing_commands(modifiers, key.key);
        // The commands field is added only when this key and these modifiers map to an editing
        // command. A key-up never carries one.
        if (!commands.isEmpty()) {
            Json list = Json::array();
            for (const QString& command : commands) {
                list.push_back(str(command));
            }
            params["commands"] = list;
        }
    } else {
        params["type"] = "keyUp";
    }
    params["modifiers"] = modifiers;
    params["key"] = str(key.key);
    params["code"] = str(key.code);
    params["windowsVirtualKeyCode"] = key.key_code;
    params["location"] = key.location;
    return params;
}

}  // namespace

// The bit is set before the event is built, so pressing Shift itself already reports Shift as
// held. It stays in modifiers_ for later keys and clicks until key_up clears it.
async::Task<void> CdpPage::key_down(keys::KeyDefinition key) {
    modifiers_ |= keys::modifier_bit(key.key);
    co_await send("Input.dispatchKeyEvent", key_event(true, key, modifiers_));
}

async::Task<void> CdpPage::key_up(keys::KeyDefinition key) {
    // Cleared before the event is built: the key-up of a modifier no longer reports that modifier.
    modifiers_ &= ~keys::modifier_bit(key.key);
    co_await send("Input.dispatchKeyEvent", key_event(false, key, modifiers_));
}

async::Task<void> CdpPage::insert_text(QString text) {
    Json params = Json::object();
    params["text"] = str(text);
    co_await send("Input.insertText", params);
}

async::Task<void> CdpPage::press(QString chord) {
    // Holds a reference to the page for as long as this coroutine is suspended.
    auto self = shared_from_this();
    co_await press_chord(chord);
}

// Presses the chord's modifiers in order, then the key down and up, then releases the modifiers in
// reverse. Control and Shift with one key give Control down, Shift down, key down, key up, Shift
// up, Control up.
async::Task<void> CdpPage::press_chord(QString chord) {
    check_open();
    const auto parsed = keys::parse_chord(chord);
    if (!parsed) {
        throw Error("Unknown key chord: \"" + str(chord) + "\"");
    }
    std::vector<keys::KeyDefinition> modifiers;
    // Shift counts when an earlier key_down left it held or when the chord names it. The main key
    // is looked up with this flag, so the modifiers have to be walked first.
    bool shift = (modifiers_ & keys::kShift) != 0;
    for (const QString& name : parsed->modifiers) {
        auto key = keys::key_for_name(name);
        if (!key) {
            throw Error("Unknown key: \"" + str(name) + "\"");
        }
        shift = shift || name == QLatin1String("Shift");
        modifiers.push_back(*key);
    }
    // The last lookup that can throw. Every name is resolved before the first event goes out, so
    // an unknown key leaves nothing pressed and modifiers_ unchanged.
    const auto key = keys::key_for_name(parsed->key, shift);
    if (!key) {
        throw Error("Unknown key: \"" + str(parsed->key) + "\"");
    }
    // Sent back to back: the browser handles input events in order.
    std::vector<async::Pending<Json>> replies;
    for (const auto& modifier : modifiers) {
        modifiers_ |= keys::modifier_bit(modifier.key);
        replies.push_back(send("Input.dispatchKeyEvent", key_event(true, modifier, modifiers_)));
    }
    modifiers_ |= keys::modifier_bit(key->key);
    replies.push_back(send("Input.dispatchKeyEvent", key_event(true, *key, modifiers_)));
    modifiers_ &= ~keys::modifier_bit(key->key);
    replies.push_back(send("Input.dispatchKeyEvent", key_event(false, *key, modifiers_)));
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
        modifiers_ &= ~keys::modifier_bit(it->key);
        replies.push_back(send("Input.dispatchKeyEvent", key_event(false, *it, modifiers_)));
    }
    // Awaited only after all events are sent and the chord's bits are cleared, so a failed reply
    // cannot stop the releases from going out.
    for (const auto& reply : replies) {
        co_await reply;
    }
}

async::Task<void> CdpPage::click_at(double x, double y) {
    Json moved = Json::object();
    moved["type"] = "mouseMoved";
    moved["x"] = x;
    moved["y"] = y;
    moved["modifiers"] = modifiers_;
    // Each event is a copy of the one before, which keeps position and modifiers the same for all
    // three. Modifiers held through key_down therefore apply to the click.
    Json pressed = moved;
    pressed["type"] = "mousePressed";
    pressed["button"] = "left";
    pressed["buttons"] = 1;
    pressed["clickCount"] = 1;
    Json released = pressed;
    released["type"] = "mouseReleased";
    // buttons is the set still held after the event: 1 (left) at the press, 0 once released. The
    // button field stays "left", naming the one that changed.
    released["buttons"] = 0;
    // All three are sent before the first await, so no reply has to arrive between move, press and
    // release.
    auto a = send("Input.dispatchMouseEvent", moved);
    auto b = send("Input.dispatchMouseEvent", pressed);
    auto c = send("Input.dispatchMouseEvent", released);
    co_await a;
    co_await b;
    co_await c;
}

}  // namespace devtools::detail
