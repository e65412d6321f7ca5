/*
 * Builds the settings record for runs against the replica: it takes the runner's defaults and
 * overwrites single keys, so a key not named here keeps its default.
 */
#include "browser/testing/sandbox_settings.h"

namespace browser::testing {

SettingsRecord bid_on_everything_settings(const QString& profile_dir) {
    namespace s = browser::settings;
    SettingsRecord settings = browser::runner_default_settings();
    settings[s::KEY_USER_DATA_PATH] = profile_dir.toStdString();
    settings[s::KEY_CHROME_CHANNEL_OR_PATH] = "chrome";
    settings[s::KEY_HEADLESS_MODE] = true;
    settings[s::KEY_CLEAR_PROCESSED_ON_START] = false;
    settings[s::KEY_ENABLE_AVOID_CLIENTS] = false;
    settings[s::KEY_ENABLE_SUBJECT_FILTERING] = false;
    settings[s::KEY_ENABLE_KEYWORD_FILTERING] = false;
    // The ignore keys work the other way round from the enable keys: true here switches the filter
    // off, as false does above.
    settings[s::KEY_IGNORE_DEADLINE_FILTER] = true;
    settings[s::KEY_IGNORE_MIN_BUDGET_FILTER] = true;
    settings[s::KEY_ENABLE_SPONSOR_BIDS] = false;
    settings[s::KEY_ENABLE_AUTO_MESSAGING] = false;
    return settings;
}

}  // namespace browser::testing
