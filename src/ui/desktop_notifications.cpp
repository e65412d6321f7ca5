#include "ui/desktop_notifications.h"

#include <QStringList>

#include <utility>

#include "browser/number_text.h"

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
    if (!running) {
        flush_batch();
    }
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
        if (amount.startsWith(QLatin1Char('$'))) {
            amount.remove(0, 1);
        }
        if (!enabled_) {
            return;
        }
        ++bids_;
        single_bid_text_ =
            QStringLiteral("Bid placed: %1 — $%2").arg(text_of(event, "title"), amount);
    } else if (type == QLatin1String("messaged_client_event")) {
        if (!enabled_) {
            return;
        }
        ++messages_;
        single_message_text_ =
            QStringLiteral("Message sent to %1: %2")
                .arg(text_of(event, "client_name"), text_of(event, "question_title"));
    }
}

void DesktopNotifications::flush_batch() {
    const int bids = std::exchange(bids_, 0);
    const int messages = std::exchange(messages_, 0);
    if (bids == 1 && messages == 0) {
        notify(QStringLiteral("Bid placed"), single_bid_text_);
    } else if (bids == 0 && messages == 1) {
        notify(QStringLiteral("Message sent"), single_message_text_);
    } else if (bids > 0 || messages > 0) {
        QStringList parts;
        if (bids > 0) {
            parts << (bids == 1 ? QStringLiteral("1 bid placed")
                                : QStringLiteral("%1 bids placed").arg(bids));
        }
        if (messages > 0) {
            parts << QStringLiteral("%1 messaged").arg(messages);
        }
        notify(QStringLiteral("Bidding results"), parts.join(QStringLiteral(", ")));
    }
}

void DesktopNotifications::engine_message(const QString& message) {
    if (message.startsWith(QLatin1String("Cycle complete.")) ||
        message.startsWith(QLatin1String("Initial scan complete."))) {
        flush_batch();
        return;
    }
    if (message.contains(QLatin1String("SECURITY BLOCK"))) {
        notify(QStringLiteral("Verification needed"),
               QStringLiteral("A security verification did not clear: the bot restarts its "
                              "browser session. Please check the browser window."));
    }
}

void DesktopNotifications::question_parked(const QString& title, double price) {
    notify(QStringLiteral("Question waits for your review"),
           QStringLiteral("%1 — $%2: approve or skip it on the Review tab.")
               .arg(title, browser::format_money(price)));
}

void DesktopNotifications::stop_needing_tutor(const QString& title, const QString& text) {
    flush_batch();
    if (backend_.notify) {
        backend_.notify(title, text);
    }
}

void DesktopNotifications::notify(const QString& title, const QString& text) {
    if (enabled_ && backend_.notify) {
        backend_.notify(title, text);
    }
}

}  // namespace ui
