#pragma once

// Desktop notifications: the run's state in the tray icon's tooltip, one notice per batch for the
// bids placed and messages sent in it ("3 bids placed, 1 messaged"), and a notice for each stop
// that needs the tutor. What shows them is a backend of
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
    // Whether the desktop can show notices at all (it has a tray).
    bool available() const { return static_cast<bool>(backend_.notify); }

    // "Quillory Bidding Bot: Running" / "... Stopped", given to the tray once per change. The
    // end of a run also gives the notice of its last batch.
    void run_state_changed(bool running);
    // A structured event of the engine, kept for the batch's notice: a question_event of a placed
    // bid, or a messaged_client_event. Alone in its batch, a bid reads "Bid placed: {title} —
    // ${amount}" and a message "Message sent to {client}: {title}"; together, "3 bids placed, 1
    // messaged". Events while switched off do not count.
    void engine_event(const nlohmann::ordered_json& event);
    // A text message of the engine: the end of a batch (the initial scan or a cycle) gives the
    // batch's notice; a verification page that did not clear is a stop that needs the tutor.
    void engine_message(const QString& message);
    // A question the engine parked for the tutor's review: a notice of its own at once, as it
    // waits for the tutor (within the time-out).
    void question_parked(const QString& title, double price);
    // A stop that needs the tutor (rejected credentials, no browser): notified even when switched
    // off, as the run has ended and only the tutor can go on.
    void stop_needing_tutor(const QString& title, const QString& text);

  private:
    void notify(const QString& title, const QString& text);
    void flush_batch();
    void show_tooltip();

    NotificationBackend backend_;
    bool enabled_ = true;
    bool running_ = false;
    // The batch so far: the one bid's notice text when there was one, and the counts.
    QString single_bid_text_;
    QString single_message_text_;
    int bids_ = 0;
    int messages_ = 0;
};

}  // namespace ui
