/*
 * Turns page-health events into one warning label. apply() updates two parallel lists, and
 * refresh() then rebuilds the text from them or hides the label once no key is left.
 */
#include "ui/page_health_banner.h"

#include "browser/page_health.h"

namespace ui {

PageHealthBanner::PageHealthBanner(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("page_health_banner"));
    setWordWrap(true);
    // Plain text keeps any markup in an event's message from being rendered.
    setTextFormat(Qt::PlainText);
    setStyleSheet(
        QStringLiteral("QLabel { background: #fff3cd; color: #664d03; border: 1px solid #ffda6a; "
                       "border-radius: 4px; padding: 6px; }"));
    setAccessibleName(QStringLiteral("Marketplace page warning"));
    hide();
}

void PageHealthBanner::apply(const nlohmann::ordered_json& event) {
    if (!event.is_object() || event.value("type", "") != browser::PAGE_HEALTH_EVENT_TYPE) {
        return;
    }
    const QString key = QString::fromStdString(event.value("selector", ""));
    const qsizetype at = keys_.indexOf(key);
    if (event.value("state", "") == "found") {
        if (at >= 0) {
            // Both lists drop the same index, because messages_[i] belongs to keys_[i].
            keys_.removeAt(int(at));
            messages_.removeAt(int(at));
        }
    } else if (at < 0) {
        // Reached only for a key not yet listed, so a repeated event neither adds a second line
        // nor replaces the first message.
        keys_ << key;
        messages_ << QString::fromStdString(event.value("message", ""));
    }
    refresh();
}

void PageHealthBanner::refresh() {
    if (keys_.isEmpty()) {
        hide();
        clear();
        return;
    }
    setText(messages_.join(QLatin1Char('\n')) +
            QStringLiteral("\nBids on these pages may fail until the bot is updated. \"Check "
                           "pages...\" on the Login tab shows every element it looks for."));
    show();
}

}  // namespace ui
