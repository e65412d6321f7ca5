#pragma once

// Desktop notifications: the run's state in the tray icon's tooltip, and a notice for each bid
// placed, each message sent and each stop that needs the tutor. What shows them is a backend of
// two functions, so the window uses the system tray where the desktop has one (and nothing where
// it has none) and tests record what would be shown.

#include <QString>

#include <functional>
#include <nlohmann/json.hpp>

namespace ui {

struct NotificationBackend {
    // A notice: title and text. Empty: the desktop has no tray, nothing is shown.
    std::function<void(const QString& title, const QString& text)> notify;
    // The tray icon's tooltip.
    std::function<void(const QString& tooltip)> set_tooltip;
};

class DesktopNotifications {
  public:
    explicit DesktopNotifications(NotificationBackend backend = {});

    // The Login tab's "Desktop notifications": off, no notices (the tooltip still follows the
    // run, it shows only when the tutor points at the icon).
    void set_enabled(bool enabled) { enabled_ = enabled; }
    bool enabled() const { return enabled_; }

    // "Quillory Bidding Bot: Running" / "... Stopped", given to the tray once per change.
    void run_state_changed(bool running);
    // A structured event of the engine: a question_event of a placed bid gives
    // "Bid placed: {title} — ${amount}", a messaged_client_event "Message sent to {client}:
    // {title}"; any other event nothing.
    void engine_event(const nlohmann::ordered_json& event);
    // A text message of the engine: a verification page that did not clear is a stop that needs
    // the tutor.
    void engine_message(const QString& message);
    // A stop that needs the tutor (rejected credentials, no browser).
    void stop_needing_tutor(const QString& title, const QString& text);

  private:
    void notify(const QString& title, const QString& text);
    void show_tooltip();

    NotificationBackend backend_;
    bool enabled_ = true;
    bool running_ = false;
};

}  // namespace ui
