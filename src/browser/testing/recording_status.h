#pragma once

// A status channel for tests: records every message, event and request in order, and answers
// settings requests only when given a source for them (like the window's channel).

#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

#include "browser/status.h"

namespace browser::testing {

class RecordingStatus {
  public:
    enum class Kind { Message, Event, SettingsRequest, ResetUiState };

    struct Entry {
        Kind kind;
        QString message;               // Kind::Message only
        nlohmann::ordered_json event;  // Kind::Event only
    };

    // A channel that only records and does not answer settings requests.
    RecordingStatus() = default;
    // A channel that answers each "get_settings" with a fresh call to settings_source.
    explicit RecordingStatus(std::function<SettingsRecord()> settings_source)
        : settings_source_(std::move(settings_source)) {}

    RecordingStatus(const RecordingStatus&) = delete;
    RecordingStatus& operator=(const RecordingStatus&) = delete;

    // The channel to hand to the engine; it refers to this recorder, which must outlive it.
    StatusCallback callback() {
        StatusCallback::Handlers handlers;
        handlers.on_message = [this](const QString& message) {
            entries_.push_back({Kind::Message, message, {}});
        };
        handlers.on_event = [this](const nlohmann::ordered_json& event) {
            entries_.push_back({Kind::Event, {}, event});
        };
        if (settings_source_) {
            handlers.on_get_settings = [this] {
                entries_.push_back({Kind::SettingsRequest, {}, {}});
                return settings_source_();
            };
        }
        handlers.on_reset_ui_state = [this] { entries_.push_back({Kind::ResetUiState, {}, {}}); };
        return StatusCallback(std::move(handlers));
    }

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

  private:
    std::function<SettingsRecord()> settings_source_;
    std::vector<Entry> entries_;
};

}  // namespace browser::testing
