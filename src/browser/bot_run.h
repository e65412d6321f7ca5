#pragma once

// One run of the engine as an object: it starts the engine's task, carries everything the engine
// reports as signals, and tells once how the run ended. The window (or a test, the soak run, the
// rehearsal) connects to the signals; the engine reaches the object only through its
// StatusCallback handle.

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "async/cancellation.h"
#include "async/task.h"
#include "browser/bid_stats.h"
#include "browser/settings.h"
#include "browser/status.h"

namespace browser {

// How a run ended.
struct RunEnd {
    enum class Kind {
        Cancelled,           // Stop
        Returned,            // the engine's task returned by itself
        InvalidCredentials,  // the marketplace refused the tutor's login
        Error,               // any other error that ended the run
    };
    Kind kind = Kind::Cancelled;
    QString message;     // the error's text (not for Cancelled)
    QString error_kind;  // the error's class name, e.g. "BrowserLaunchError" (Error only)
};

class BotRun : public QObject {
    Q_OBJECT

  public:
    // The engine's task, handed the channel to report through.
    using Body = std::function<async::Task<void>(StatusCallback status)>;

    explicit BotRun(QObject* parent = nullptr);
    // Cancels a run still going: its task stops touching this object at its next suspension.
    ~BotRun() override;

    // Starts `body` under a token of its own; runEnded follows exactly once, however the task
    // ends. Refused (false) while a run is active.
    bool start(Body body);
    // Cancels the active run; runEnded follows once the engine has wound down.
    void stop();
    // True from start() until runEnded.
    bool active() const { return active_; }

    // The engine's handle on this object.
    StatusCallback channel() { return StatusCallback(this); }

    // ---- the engine's side (through StatusCallback) ----
    void report(const QString& message);
    // Emits questionEvent, clientMessaged, pageHealth or reviewQueueChanged by the event's
    // "type"; other events are dropped.
    void send_event(const nlohmann::ordered_json& event);
    bool answers_settings() const;
    // Emits settingsWanted; a listener answers within it through answer_settings.
    std::optional<SettingsRecord> request_settings();
    void stats_recorded(const BidCounts& delta, const QDateTime& when);

    // A settingsWanted listener's answer.
    void answer_settings(SettingsRecord record) { answer_ = std::move(record); }

  Q_SIGNALS:
    void statusMessage(const QString& message);
    void questionEvent(const nlohmann::ordered_json& event);
    void clientMessaged(const nlohmann::ordered_json& event);
    // A marketplace element that stopped showing on pages that loaded, or showed again
    // (browser/page_health.h).
    void pageHealth(const nlohmann::ordered_json& event);
    // The engine parked or settled a question of the review lane (browser/review_queue.h).
    void reviewQueueChanged();
    // After each write of the results file: the counts added (bids_by_hour filled in), and when.
    void statsRecorded(const browser::BidCounts& delta, const QDateTime& when);
    // The engine wants the tutor's settings as they stand now: answer with answer_settings.
    void settingsWanted();
    void runEnded(const browser::RunEnd& end);

  private:
    static async::Task<void> drive(QPointer<BotRun> self, Body body);

    async::TokenPtr token_;
    bool destroying_ = false;
    std::optional<async::Task<void>> task_;
    bool active_ = false;
    std::optional<SettingsRecord> answer_;
};

}  // namespace browser

// For signal spies; the JSON events need none, as every connection is direct.
Q_DECLARE_METATYPE(browser::RunEnd)
Q_DECLARE_METATYPE(browser::BidCounts)
