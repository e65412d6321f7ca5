#pragma once

// What the window says when a run ends by itself, in words the tutor can act on: the status line,
// and the critical box's title and text (what happened, then what to do).

#include <QString>
#include <QTime>

#include <optional>

namespace ui {

struct RunFailure {
    QString status;  // the status line, e.g. "Stopped: no Chrome, Edge or Chromium found"
    QString title;   // the box's title
    QString text;    // the box's text: the error, then what to do about it
};

// `kind`: the error's kind (async::error_kind); `message`: its text.
RunFailure describe_run_failure(const QString& kind, const QString& message);

// The status line while the engine waits out an outage: "Offline — trying again at 14:02", the
// next try being `seconds` after `now` ("HH:mm" in the local time).
QString offline_status(const QTime& now, int seconds);

// The status line between two checks: "🟢 Bidding — next check at 14:02:31".
QString next_check_status(const QTime& now, int seconds);

// The pause the engine's "Cycle complete. Waiting 9s (jitter applied)..." announces, in seconds;
// none for any other message.
std::optional<int> cycle_wait_seconds(const QString& message);

}  // namespace ui
