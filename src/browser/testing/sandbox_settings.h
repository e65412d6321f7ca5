#pragma once

// Settings for a run of the engine against the local marketplace replica (tests, benchmarks,
// soak): the defaults with every filter off, so every question is bid on, in a headless browser.
// For the test harness and the benchmarks only: the shipped program never includes this.

#include <QString>

#include "browser/settings.h"

namespace browser::testing {

// The defaults, the profile in `profile_dir`, the installed browser headless, no subject,
// keyword, client, deadline or budget filter, no sponsoring and no messages.
SettingsRecord bid_on_everything_settings(const QString& profile_dir);

}  // namespace browser::testing
