#pragma once

// The status channel: how the engine reports to the window and asks it for fresh settings.
//
// It is optional everywhere: a default-constructed StatusCallback is "no channel", on which every
// report is skipped and no settings are requested. One argument goes through per call, of exactly
// one kind: a text message for the tutor, a structured event (a JSON object whose "type" is
// QUESTION_EVENT_TYPE or MESSAGED_CLIENT_EVENT_TYPE), or a request ("get_settings",
// "reset_ui_state"). Each kind has its own handler, so a receiver never has to guess which it got.
// All calls are synchronous on the caller's thread and must return promptly.

#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "browser/settings.h"

namespace browser {

inline constexpr char STATUS_REQUEST_GET_SETTINGS[] = "get_settings";
inline constexpr char STATUS_REQUEST_RESET_UI_STATE[] = "reset_ui_state";
inline constexpr char QUESTION_EVENT_TYPE[] = "question_event";
inline constexpr char MESSAGED_CLIENT_EVENT_TYPE[] = "messaged_client_event";

class StatusCallback {
  public:
    using MessageHandler = std::function<void(const QString& message)>;
    using EventHandler = std::function<void(const nlohmann::ordered_json& event)>;
    // Answers "get_settings" with a newly built record.
    using SettingsHandler = std::function<SettingsRecord()>;
    using ResetHandler = std::function<void()>;

    // Any handler may be left empty: that kind of argument is then dropped, and a channel without
    // on_get_settings does not answer settings requests. Designated initializers work:
    // StatusCallback({.on_message = ..., .on_get_settings = ...}).
    struct Handlers {
        MessageHandler on_message{};
        EventHandler on_event{};
        SettingsHandler on_get_settings{};
        ResetHandler on_reset_ui_state{};
    };

    StatusCallback() = default;  // no channel
    explicit StatusCallback(Handlers handlers) : handlers_(std::move(handlers)) {}

    // True when there is a channel at all, so engine code reads `if (status) status.report(..)`.
    // Every operation below is also safe on an empty channel.
    explicit operator bool() const {
        return handlers_.on_message || handlers_.on_event || handlers_.on_get_settings ||
               handlers_.on_reset_ui_state;
    }

    // A text message for the tutor.
    void report(const QString& message) const {
        if (handlers_.on_message) {
            handlers_.on_message(message);
        }
    }

    // A structured event (question_event, messaged_client_event).
    void send_event(const nlohmann::ordered_json& event) const {
        if (handlers_.on_event) {
            handlers_.on_event(event);
        }
    }

    bool answers_settings() const { return static_cast<bool>(handlers_.on_get_settings); }

    // "get_settings": a freshly built record from a channel that answers, else nullopt. Every call
    // asks again and returns a record of its own.
    std::optional<SettingsRecord> request_settings() const {
        if (!handlers_.on_get_settings) {
            return std::nullopt;
        }
        return handlers_.on_get_settings();
    }

    // "reset_ui_state": the window returns its controls to the stopped state.
    void request_reset_ui_state() const {
        if (handlers_.on_reset_ui_state) {
            handlers_.on_reset_ui_state();
        }
    }

  private:
    Handlers handlers_;
};

}  // namespace browser
