#pragma once

// The keys of a profile's settings.json, one row each. A row says what the key holds, which save
// box covers it, what the window shows when the key is absent and the range a number is held in
// (those three from the settings schema, browser/settings_schema.h), and how the key is bound to
// the window: what a save writes and what a load applies. Each tab lists its own rows (its
// bind_settings, ui/tabs/setting_bindings.h); the table joins them in order. Load applies the rows
// in table order and a save appends new keys in the same order, so a new key is one row at the
// place it belongs.

#include <nlohmann/json.hpp>

#include "browser/settings_schema.h"
#include "ui/tabs/setting_bindings.h"

#include <functional>
#include <optional>
#include <vector>

namespace ui {

class MainWindow;

using SettingType = browser::settings::ValueType;

using SettingRange = browser::settings::NumberRange;

struct SettingRow {
    const char* key;
    SettingType type;
    SaveGroup group;
    // What the window shows when the key is absent (null: nothing to show, e.g. a position).
    nlohmann::ordered_json default_value;
    std::optional<SettingRange> range;
    // The binding. `get`: the value a save writes (empty: never written). `set`: applies a loaded
    // value of the row's type (empty: never read); a Choice answers false for a text none of the
    // box's choices has.
    std::function<nlohmann::ordered_json(const MainWindow&)> get;
    std::function<bool(MainWindow&, const nlohmann::ordered_json&)> set;
    // A Choice whose saved value cannot be used selects the default instead of keeping the
    // current choice.
    bool bad_choice_selects_default = false;
    // Runs after the row's load, whether or not the key was there.
    std::function<void(MainWindow&)> after_load;
};

const std::vector<SettingRow>& settings_table();

// The rows of the window's own widgets and fields. They reach the window's private widgets: this
// is the window's friend.
struct SettingRows {
    // The login and filters tab (login_filters_tabs.cpp).
    static void login_tab(SettingRowList<MainWindow>& rows);
    // The options the window keeps beside the tabs: run flags, the browser, the update address,
    // notifications and the placement (main_window.cpp).
    static void options(SettingRowList<MainWindow>& rows);
    // The filters tab's weekly schedule (login_filters_tabs.cpp).
    static void active_hours(SettingRowList<MainWindow>& rows);
    // Every row, in table order (settings_file.cpp).
    static std::vector<SettingRow> table();
};

}  // namespace ui
