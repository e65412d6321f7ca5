#pragma once

// Every settings key, once: what it holds, the range a number is held in, and its three defaults
// side by side. The engine's readers, the runner's default record, the window's settings table
// and the window's boxes all take their defaults and ranges from here, so a changed default or
// range is one edit. The columns differ on purpose in a few keys (a record from an older window
// that lacks a key must not start bidding more widely than the tutor chose).

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>
#include <vector>

namespace browser::settings {

// Keys of the window's settings.json that the engine's record never carries (the engine's own
// keys are in browser/settings.h).
inline constexpr char KEY_USERNAME[] = "username";
// Only read: a saved password lives in the credential store.
inline constexpr char KEY_PASSWORD[] = "password";
inline constexpr char KEY_MIN_DEADLINE_TEXT_SAVED[] = "min_deadline_text_saved";
// Written for older readers; the text above is what a load uses.
inline constexpr char KEY_MIN_DEADLINE_INDEX[] = "min_deadline_index";
inline constexpr char KEY_IGNORE_MIN_BUDGET[] = "ignore_min_budget";
// The browser program the tutor chose (empty: the installed browser).
inline constexpr char KEY_BROWSER_PATH[] = "browser_path";
// The update check's address when the tutor set one (empty: the usual address).
inline constexpr char KEY_UPDATE_INFO_URL[] = "update_info_url";
inline constexpr char KEY_DESKTOP_NOTIFICATIONS[] = "desktop_notifications";
// Read by the window placement as well as written by every save.
inline constexpr char KEY_WINDOW_POSITION[] = "window_position";
inline constexpr char KEY_IGNORED_SUBJECTS_LIST[] = "ignored_subjects_list";
inline constexpr char KEY_AUTO_CLEAR_INTERVAL[] = "auto_clear_interval";
inline constexpr char KEY_ENABLE_AUTO_CLEAR[] = "enable_auto_clear";

enum class ValueType {
    Boolean,
    Number,       // any finite number, held in the key's range
    WholeNumber,  // a fraction truncated, held in the key's range
    Text,
    Choice,    // a text that must name one of a box's choices
    TextList,  // entries that are not texts are left out
    Position,  // an object with whole-number x and y
    Object,    // an object the row's binding reads itself (the weekly schedule)
};

struct NumberRange {
    double low;
    double high;
};

struct SchemaRow {
    const char* key;
    ValueType type;
    std::optional<NumberRange> range;
    // What the engine's reader gives when a record lacks the key (null: no reader, or the
    // reader has no fallback).
    nlohmann::ordered_json reader_fallback;
    // What runner_default_settings() holds (null: not in that record).
    nlohmann::ordered_json runner_default;
    // What a window with no settings file shows (null: the key is not in settings.json, or has
    // nothing to show).
    nlohmann::ordered_json window_default;
};

const std::vector<SchemaRow>& schema();

// The key's row; a key that has none is a programming error (std::logic_error).
const SchemaRow& schema_row(std::string_view key);

}  // namespace browser::settings
