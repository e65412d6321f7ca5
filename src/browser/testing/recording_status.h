#pragma once

// A status channel for tests: a run object of its own whose reports are recorded in order
// (messages, events, settings requests); it answers settings requests only when given a source
// for them (like the window).

#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

#include "browser/bot_run.h"
#include "browser/status.h"

namespace browser::testing {

class RecordingStatus {
  public:
    enum class Kind { Message, Event, SettingsRequest };

    struct Entry {
        Kind kind;
        QString message;               // Kind::Message only
        nlohmann::ordered_json event;  // Kind::Event only
    };

    // A channel that only records and does not answer settings requests.
    RecordingStatus() { connect_run(); }
    // A channel that answers each settings request with a fresh call to settings_source.
    explicit RecordingStatus(std::function<SettingsRecord()> settings_source)
        : settings_source_(std::move(settings_source)) {
        connect_run();
    }

    RecordingStatus(const RecordingStatus&) = delete;
    RecordingStatus& operator=(const RecordingStatus&) = delete;

    // The channel to hand to the engine; it refers to this recorder's run object, and reports
    // nothing once the recorder is gone.
    StatusCallback callback() { return run_.channel(); }
    // The run object itself, for tests that watch its signals.
    BotRun& run() { return run_; }

    const std::vector<Entry>& entries() const { return entries_; }

    QStringList messages() const {
        QStringList result;
        for (const auto& entry : entries_) {
            if (entry.kind == Kind::Message) {
                result.append(entry.message);
            }
        }
        return result;
    }

    // How often the engine said the review queue changed.
    int review_queue_changes() const { return review_queue_changes_; }

    std::vector<nlohmann::ordered_json> events() const {
        std::vector<nlohmann::ordered_json> result;
        for (const auto& entry : entries_) {
            if (entry.kind == Kind::Event) {
                result.push_back(entry.event);
            }
        }
        return result;
    }

    int count(Kind kind) const {
        int n = 0;
        for (const auto& entry : entries_) {
            n += entry.kind == kind ? 1 : 0;
        }
        return n;
    }

    void clear() { entries_.clear(); }

    // What the engine counted into its results file, in order.
    const std::vector<BidCounts>& stats() const { return stats_; }

  private:
    void connect_run() {
        QObject::connect(&run_, &BotRun::statusMessage, [this](const QString& message) {
            entries_.push_back({Kind::Message, message, {}});
        });
        const auto on_event = [this](const nlohmann::ordered_json& event) {
            entries_.push_back({Kind::Event, {}, event});
        };
        QObject::connect(&run_, &BotRun::questionEvent, on_event);
        QObject::connect(&run_, &BotRun::clientMessaged, on_event);
        QObject::connect(&run_, &BotRun::pageHealth, on_event);
        QObject::connect(&run_, &BotRun::reviewQueueChanged, [this] { ++review_queue_changes_; });
        QObject::connect(&run_, &BotRun::statsRecorded,
                         [this](const BidCounts& delta) { stats_.push_back(delta); });
        if (settings_source_) {
            QObject::connect(&run_, &BotRun::settingsWanted, [this] {
                entries_.push_back({Kind::SettingsRequest, {}, {}});
                run_.answer_settings(settings_source_());
            });
        }
    }

    std::function<SettingsRecord()> settings_source_;
    std::vector<Entry> entries_;
    std::vector<BidCounts> stats_;
    int review_queue_changes_ = 0;
    // Last: destroyed first, so no signal reaches the members above once they are gone.
    BotRun run_;
};

}  // namespace browser::testing
