/*
 * Turns a run's state and the engine's reports into calls on the backend's two functions. The
 * tooltip follows running_, which run_state_changed sets; notices come from engine_event,
 * engine_message and stop_needing_tutor, which end in notify(), where enabled_ decides. Either
 * backend function may be empty, and its call is then skipped, so a default-constructed backend
 * shows nothing.
 */
#include "ui/desktop_notifications.h"

namespace ui {

namespace {

using Json = nlohmann::ordered_json;

// A missing key and a value that is not a string both give a null QString, so callers need no
// check of their own.
QString text_of(const Json& event, const char* key) {
    const auto it = event.find(key);
    return it != event.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                : QString();
}

// The question_event's status texts of a bid that went through (sponsored or not, messaged or
// not); "Skipped (Already Bid)" and "Bid Failed/Skipped" are no new bid.
bool is_placed_bid(const QString& status_text) {
    return status_text.startsWith(QLatin1String("Bid Successful")) ||
           status_text.startsWith(QLatin1String("Bid & Sponsor Successful"));
}

}  // namespace

DesktopNotifications::DesktopNotifications(NotificationBackend backend)
    : backend_(std::move(backend)) {
    // running_ starts false and run_state_changed(false) would return early, so the first
    // "Stopped" has to be set here.
    show_tooltip();
}

void DesktopNotifications::run_state_changed(bool running) {
    // A run's end is reported more than once (the runner's reset and the task's end).
    if (running == running_) {
        return;
    }
    running_ = running;
    show_tooltip();
}

void DesktopNotifications::show_tooltip() {
    const bool running = running_;
    if (backend_.set_tooltip) {
        backend_.set_tooltip(running ? QStringLiteral("Quillory Bidding Bot: Running")
                                     : QStringLiteral("Quillory Bidding Bot: Stopped"));
    }
}

void DesktopNotifications::engine_event(const Json& event) {
    if (!event.is_object()) {
        return;
    }
    const QString type = text_of(event, "type");
    if (type == QLatin1String("question_event")) {
        if (!is_placed_bid(text_of(event, "status_text"))) {
            return;
        }
        // amount_str already reads "$40.00" (or "N/A" without a price).
        QString amount = text_of(event, "amount_str");
        // The notice's text supplies its own dollar sign: "$40.00" is cut to "40.00" and shown as
        // "$40.00", not "$$40.00".
        if (amount.startsWith(QLatin1Char('$'))) {
            amount.remove(0, 1);
        }
        notify(QStringLiteral("Bid placed"),
               QStringLiteral("Bid placed: %1 — $%2").arg(text_of(event, "title"), amount));
    } else if (type == QLatin1String("messaged_client_event")) {
        notify(QStringLiteral("Message sent"),
               QStringLiteral("Message sent to %1: %2")
                   .arg(text_of(event, "client_name"), text_of(event, "question_title")));
    }
}

void DesktopNotifications::engine_message(const QString& message) {
    // The words may stand anywhere in the text; a message without them raises no notice.
    if (message.contains(QLatin1String("SECURITY BLOCK"))) {
        notify(QStringLiteral("Verification needed"),
               QStringLiteral("A security verification did not clear: the bot restarts its "
                              "browser session. Please check the browser window."));
    }
}

void DesktopNotifications::stop_needing_tutor(const QString& title, const QString& text) {
    notify(title, text);
}

void DesktopNotifications::notify(const QString& title, const QString& text) {
    if (enabled_ && backend_.notify) {
        backend_.notify(title, text);
    }
}

}  // namespace ui
