#pragma once

// The engine's side of the one channel from engine to window: a handle on the run object
// (browser/bot_run.h), whose signals carry every report to whoever connected to them.
//
// It is optional everywhere: a default-constructed StatusCallback is "no channel", on which every
// report is skipped and no settings are requested; so is a handle whose run object has gone (the
// runner may outlive its window by a suspension or two). One call carries one kind of report: a
// text message for the tutor, a structured event (a JSON object whose "type" is
// QUESTION_EVENT_TYPE or MESSAGED_CLIENT_EVENT_TYPE), a write of the results file, or a request
// for fresh settings. All calls are synchronous on the caller's thread and must return promptly.

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "browser/bid_stats.h"
#include "browser/settings.h"

namespace browser {

inline constexpr char QUESTION_EVENT_TYPE[] = "question_event";
inline constexpr char MESSAGED_CLIENT_EVENT_TYPE[] = "messaged_client_event";

class BotRun;

class StatusCallback {
  public:
    StatusCallback() = default;  // no channel
    explicit StatusCallback(BotRun* run);

    // True while there is a run to report to, so engine code reads `if (status) status.report(..)`.
    // Every operation below is also safe without one.
    explicit operator bool() const { return !run_.isNull(); }

    // A text message for the tutor.
    void report(const QString& message) const;
    // A structured event (question_event, messaged_client_event).
    void send_event(const nlohmann::ordered_json& event) const;
    // Whether anyone answers settings requests.
    bool answers_settings() const;
    // A freshly built record from a run whose listener answers, else nullopt. Every call asks
    // again and returns a record of its own.
    std::optional<SettingsRecord> request_settings() const;
    // Adds `delta` to the results file at `path` (record_bid_stats) and tells the run what was
    // counted. Returns the error text of a failed write, or an empty string.
    QString record_stats(const QString& path, const BidCounts& delta, const QDateTime& when) const;

  private:
    QPointer<BotRun> run_;
};

}  // namespace browser
