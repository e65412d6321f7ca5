/*
 * Puts the engine's failures and waits into words for the user. describe_run_failure() chooses a
 * short status, a heading and a full explanation from the error's kind and then from how its
 * message begins. The remaining functions show a wait as a time of day and read its length back
 * out of the engine's message.
 */
#include "ui/run_failures.h"

#include <QTime>

#include "browser/errors.h"

namespace ui {

namespace {

const QString INSTALL_HINT = QStringLiteral(
    "Install Google Chrome, Microsoft Edge or Chromium, or choose the browser's program under "
    "Login > Browser program, then press Start Bot again.");

// The path of "No browser found at '<path>': ...".
QString named_path(const QString& message, const QString& prefix) {
    // The search starts after the prefix, which the callers have already matched, and wants quote,
    // colon and space together, so a lone apostrophe inside the path does not end it. "No browser
    // found at '/opt/x': ..." gives /opt/x; without the closing mark the whole rest is returned.
    const int end = message.indexOf(QStringLiteral("': "), prefix.size());
    return end < 0 ? message.mid(prefix.size()) : message.mid(prefix.size(), end - prefix.size());
}

}  // namespace

RunFailure describe_run_failure(const QString& kind, const QString& message) {
    const QString error = QStringLiteral("An error occurred: %1").arg(message);
    // Other kinds get the general text. The status keeps only the first 30 characters of the
    // message; the explanation has it in full.
    if (kind != QLatin1String("BrowserLaunchError")) {
        return {QStringLiteral("Status: Error (%1...)").arg(message.left(30)),
                QStringLiteral("Bot Error"), error};
    }
    const QString at_path = QString::fromLatin1(browser::NO_BROWSER_AT_PATH_PREFIX);
    const QString not_startable = QString::fromLatin1(browser::BROWSER_NOT_STARTABLE_PREFIX);
    // Launch failures share one kind and are told apart by their opening words alone, so these
    // constants must stay the ones the engine's messages begin with.
    if (message.startsWith(QLatin1String(browser::NO_BROWSER_FOUND_MESSAGE))) {
        return {QStringLiteral("Stopped: no Chrome, Edge or Chromium found"),
                QStringLiteral("Browser Not Found"), error + QStringLiteral("\n\n") + INSTALL_HINT};
    }
    if (message.startsWith(at_path)) {
        const QString path = named_path(message, at_path);
        return {QStringLiteral("Stopped: no browser found at %1").arg(path),
                QStringLiteral("Browser Not Found"),
                error + QStringLiteral("\n\nChoose the browser's program again under Login > "
                                       "Browser program (or clear the field to use the "
                                       "installed browser), then press Start Bot again.")};
    }
    if (message.startsWith(not_startable)) {
        return {QStringLiteral("Stopped: the browser at %1 cannot be run")
                    .arg(named_path(message, not_startable)),
                QStringLiteral("Browser Cannot Start"),
                error + QStringLiteral("\n\nCheck that the file is the browser's program and may "
                                       "be run, or choose another under Login > Browser "
                                       "program.")};
    }
    // Any launch failure that matched none of the openings above ends here.
    return {QStringLiteral("Stopped: the browser could not be started"),
            QStringLiteral("Bot Error"),
            error + QStringLiteral("\n\nClose other copies of the browser that use this profile "
                                   "and press Start Bot again. If it fails again, "
                                   "\"chrome_debug.log\" in the profile's folder holds the "
                                   "browser's own messages; reinstalling the browser may help.")};
}

QString offline_status(const QTime& now, int seconds) {
    return QStringLiteral("Offline — trying again at %1")
        .arg(now.addSecs(seconds).toString(QStringLiteral("HH:mm")));
}

// QTime wraps at midnight: 60 seconds after 23:59:30 shows as 00:00:30.
QString next_check_status(const QTime& now, int seconds) {
    return QStringLiteral("🟢 Bidding — next check at %1")
        .arg(now.addSecs(seconds).toString(QStringLiteral("HH:mm:ss")));
}

std::optional<int> cycle_wait_seconds(const QString& message) {
    static const QLatin1String prefix("Cycle complete. Waiting ");
    if (!message.startsWith(prefix)) {
        return std::nullopt;
    }
    bool whole = false;
    // Takes the text up to the first "s", which must be a whole number: "Cycle complete. Waiting
    // 45s" gives 45, while "4.5s" gives no value.
    const int seconds = message.mid(prefix.size()).section(QLatin1Char('s'), 0, 0).toInt(&whole);
    return whole ? std::optional<int>(seconds) : std::nullopt;
}

}  // namespace ui
