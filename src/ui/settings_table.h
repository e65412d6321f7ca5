#pragma once

// The keys of a profile's settings.json, one row each. A row says what the key holds, which save
// box covers it, what the window shows when the key is absent, the range a number is held in, and
// how the key is bound to the window: what a save writes and what a load applies. Load applies
// the rows in table order and a save appends new keys in the same order, so a new key is one row
// at the place it belongs.

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <vector>

namespace ui {

class MainWindow;

// Read by the window placement as well as written by every save.
inline constexpr char SETTINGS_KEY_WINDOW_POSITION[] = "window_position";
// The browser program the tutor chose (empty: the installed browser).
inline constexpr char SETTINGS_KEY_BROWSER_PATH[] = "browser_path";
// The update check's address when the tutor set one (empty: the usual address).
inline constexpr char SETTINGS_KEY_UPDATE_INFO_URL[] = "update_info_url";

enum class SettingType {
    Boolean,
    Number,       // any finite number, held in the row's range
    WholeNumber,  // a fraction truncated, held in the row's range
    Text,
    Choice,    // a text that must name one of a box's choices
    TextList,  // entries that are not texts are left out
    Position,  // an object with whole-number x and y
    Object,    // an object the row's binding reads itself (the weekly schedule)
};

// Which box decides whether a save writes the key: "Save credentials", "Save filter settings",
// or none (read only, as a key older versions wrote).
enum class SaveGroup { Credentials, Filters, Never };

struct SettingRange {
    double low;
    double high;
};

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

}  // namespace ui
