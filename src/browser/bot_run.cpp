/*
 * Runs the engine's task under a cancellation token and turns what it reports into Qt signals. The
 * engine calls a StatusCallback, which forwards to the BotRun and does nothing when it has none.
 * Whatever way the task ends, drive turns it into one RunEnd and emits it, unless the object is
 * gone or being destroyed by then.
 */
#include "browser/bot_run.h"

#include <QMetaMethod>

#include <exception>
#include <utility>

#include "async/errors.h"
#include "browser/errors.h"
#include "browser/page_health.h"
#include "browser/review_queue.h"

namespace browser {

StatusCallback::StatusCallback(BotRun* run) : run_(run) {}

void StatusCallback::report(const QString& message) const {
    if (run_) {
        run_->report(message);
    }
}

void StatusCallback::send_event(const nlohmann::ordered_json& event) const {
    if (run_) {
        run_->send_event(event);
    }
}

bool StatusCallback::answers_settings() const {
    return run_ && run_->answers_settings();
}

std::optional<SettingsRecord> StatusCallback::request_settings() const {
    if (!run_) {
        return std::nullopt;
    }
    return run_->request_settings();
}

QString StatusCallback::record_stats(const QString& path, const BidCounts& delta,
                                     const QDateTime& when) const {
    // The file is written first, then the run is told the same hour-adjusted counts that went into
    // it. That happens whatever the write returned; the error goes to the caller.
    const QString error = record_bid_stats(path, delta, when);
    if (run_) {
        run_->stats_recorded(counted_in_hour(delta, when), when);
    }
    return error;
}

BotRun::BotRun(QObject* parent) : QObject(parent) {
    static const int registered = [] {
        qRegisterMetaType<RunEnd>();
        qRegisterMetaType<BidCounts>();
        return 0;
    }();
    (void)registered;
}

BotRun::~BotRun() {
    // A task woken by the cancellation below must not report from a half-destroyed object.
    destroying_ = true;
    if (token_) {
        token_->cancel();
    }
}

bool BotRun::start(Body body) {
    if (active_) {
        return false;
    }
    // Set before the task is spawned: should the body end at once, drive clears the flag, and
    // setting it afterwards would leave the run marked active for good.
    active_ = true;
    token_ = async::CancellationToken::create();
    QPointer<BotRun> self(this);
    task_.reset();
    task_.emplace(
        async::spawn(token_, [self, body = std::move(body)] { return drive(self, body); }));
    return true;
}

void BotRun::stop() {
    if (active_ && token_) {
        // Only asks for the end. active_ stays true until drive has seen the task finish, so start
        // still refuses in between.
        token_->cancel();
    }
}

void BotRun::report(const QString& message) {
    Q_EMIT statusMessage(message);
}

void BotRun::send_event(const nlohmann::ordered_json& event) {
    if (!event.is_object()) {
        return;
    }
    const std::string type = event.value("type", "");
    if (type == QUESTION_EVENT_TYPE) {
        Q_EMIT questionEvent(event);
    } else if (type == MESSAGED_CLIENT_EVENT_TYPE) {
        Q_EMIT clientMessaged(event);
    } else if (type == PAGE_HEALTH_EVENT_TYPE) {
        Q_EMIT pageHealth(event);
    } else if (type == REVIEW_QUEUE_EVENT_TYPE) {
        Q_EMIT reviewQueueChanged();
    }
}

bool BotRun::answers_settings() const {
    return isSignalConnected(QMetaMethod::fromSignal(&BotRun::settingsWanted));
}

std::optional<SettingsRecord> BotRun::request_settings() {
    // Clears an answer given outside a request, so that only one given during the emission below
    // counts. The listener must therefore be connected directly; a queued one would answer after
    // this has returned.
    answer_.reset();
    Q_EMIT settingsWanted();
    return std::exchange(answer_, std::nullopt);
}

void BotRun::stats_recorded(const BidCounts& delta, const QDateTime& when) {
    Q_EMIT statsRecorded(delta, when);
}

// Static and given a QPointer, so the coroutine can outlive the object. The body is a parameter
// held in the coroutine's frame, which keeps its captures alive while the task it made is running.
async::Task<void> BotRun::drive(QPointer<BotRun> self, Body body) {
    RunEnd end;
    try {
        async::Task<void> runner = body(self ? self->channel() : StatusCallback());
        co_await runner;
        end.kind = RunEnd::Kind::Returned;
    } catch (const async::Cancelled&) {
        end.kind = RunEnd::Kind::Cancelled;
    } catch (const InvalidCredentialsError& error) {
        end.kind = RunEnd::Kind::InvalidCredentials;
        end.message = error_text(error);
    } catch (const std::exception& error) {
        // Handlers are tried in order, so this general one must stay last, or it would take the
        // more specific errors derived from it.
        end.kind = RunEnd::Kind::Error;
        end.message = error_text(error);
        end.error_kind = QString::fromLatin1(async::error_kind(error));
    }
    if (!self || self->destroying_) {
        co_return;
    }
    // Cleared before the signal, because a listener that starts a new run from it would otherwise
    // be refused.
    self->active_ = false;
    // A listener may start a new run or show a box from here: what it starts takes only the
    // token it is given, never this run's.
    Q_EMIT self->runEnded(end);
}

}  // namespace browser
