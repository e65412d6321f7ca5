#pragma once

#include <QString>
#include "async/task.h"

#include <optional>

#include "browser/settings.h"
#include "browser/status.h"

namespace browser {

inline constexpr int MAX_LOGIN_ATTEMPTS = 3;
inline constexpr int MAX_CONSECUTIVE_FAILURES = 5;
// The offline wait's pause before each try to reach the home page again.
inline constexpr int OFFLINE_RETRY_SECONDS = 10;

// Whether an automation error's text names a network failure or a time-out ("Timeout").
bool is_network_error(const QString& error_text);

// The engine's entry point: sessions, login, the initial scan and the monitoring loop, until the
// task is cancelled (Stop) or it ends with InvalidCredentialsError or BrowserLaunchError.
// `down` and `pay_after` are the fallback bid amounts for a question whose price cannot be read.
// Without `bot_settings` the runner's default record is used.
async::Task<void> run_bot(QString username, QString password, double down, double pay_after,
                          StatusCallback status = {},
                          std::optional<SettingsRecord> bot_settings = std::nullopt);

}  // namespace browser
