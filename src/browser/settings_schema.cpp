/*
 * Builds the table of settings keys once and looks rows up in it by name. build_schema() lists the
 * rows, schema() keeps the result for the life of the program, and schema_row() searches it from
 * the top. The table only describes values: nothing here reads a settings file, clamps a number to
 * its range or applies a default, so that work falls to the callers. As the rows never change
 * after the first call, references to them stay valid and can be held.
 */
#include "browser/settings_schema.h"

#include <limits>
#include <stdexcept>
#include <string>

#include "browser/active_hours.h"
#include "browser/settings.h"

namespace browser::settings {

namespace {

using Json = nlohmann::ordered_json;

// The three default columns are independent, so check each one when editing a row. KEY_MIN_BUDGET,
// for example, has 0.0, 10.0 and 10.0: a record without the key is read as 0, while a fresh runner
// record and a fresh window both start at 10. Units can differ too: the two pay percentages have a
// range of 0 to 100 and a window default of 50, but 0.5 in the other columns. Each key should have
// one row, since a lookup stops at the first match.
std::vector<SchemaRow> build_schema() {
    using T = ValueType;
    const Json none;  // null: "no such default" in that column
    // Must be an explicit array: a default-constructed value is null, which in these columns means
    // there is no default, not an empty list.
    const Json empty_list = Json::array();
    // An empty optional, so the row carries no limits. Number rows such as KEY_DELAY_REFRESH use
    // it as well as texts and switches.
    const std::optional<NumberRange> any;
    // No finite amount exceeds infinity, so as a cap it never bites. JSON has no infinity and the
    // library writes it out as null, so this value is only good in memory.
    const double no_cap = std::numeric_limits<double>::infinity();

    // key, type, range, reader fallback, runner default, window default
    return {
        // The window's own keys.
        {KEY_USERNAME, T::Text, any, none, none, ""},
        {KEY_PASSWORD, T::Text, any, none, none, none},  // only read: kept in the credential store
        {KEY_MIN_DEADLINE_TEXT_SAVED, T::Choice, any, none, none, "Any Deadline"},
        {KEY_MIN_DEADLINE_INDEX, T::WholeNumber, any, none, none, 0},
        {KEY_IGNORE_MIN_BUDGET, T::Boolean, any, none, none, false},
        {KEY_BROWSER_PATH, T::Text, any, none, none, ""},
        {KEY_UPDATE_INFO_URL, T::Text, any, none, none, ""},
        {KEY_DESKTOP_NOTIFICATIONS, T::Boolean, any, none, none, true},
        {KEY_WINDOW_POSITION, T::Position, any, none, none, none},
        {KEY_IGNORED_SUBJECTS_LIST, T::TextList, any, none, none, empty_list},
        {KEY_AUTO_CLEAR_INTERVAL, T::Choice, any, none, none, "12 hours"},
        {KEY_ENABLE_AUTO_CLEAR, T::Boolean, any, none, none, false},

        // The engine's record, in its order.
        {KEY_MIN_DEADLINE_TEXT, T::Text, any, none, "Any Deadline", none},
        {KEY_MIN_BUDGET, T::Number, NumberRange{0, 1000}, 0.0, 10.0, 10.0},
        {KEY_DELAY_REFRESH, T::WholeNumber, any, 10, 10, none},
        // The window's file holds whole percents; the record a fraction of the price.
        {KEY_PAY_AFTER_PERCENTAGE, T::WholeNumber, NumberRange{0, 100}, 0.5, 0.5, 50},
        {KEY_DOWNPAYMENT_PERCENTAGE, T::WholeNumber, NumberRange{0, 100}, 0.5, 0.5, 50},
        {KEY_NOTIFY_AFTER_BID, T::Boolean, any, none, false, false},
        {KEY_DEBUG_MODE, T::Boolean, any, false, false, false},
        {KEY_CLEAR_PROCESSED_ON_START, T::Boolean, any, false, false, true},
        {KEY_ENABLE_AVOID_CLIENTS, T::Boolean, any, false, false, true},
        {KEY_AVOID_CLIENTS_LIST, T::TextList, any, empty_list, empty_list, empty_list},
        {KEY_ENABLE_SUBJECT_FILTERING, T::Boolean, any, false, true, true},
        {KEY_IGNORED_SUBJECT_URL_FRAGMENTS, T::TextList, any, empty_list, empty_list, none},
        {KEY_ENABLE_KEYWORD_FILTERING, T::Boolean, any, false, true, true},
        {KEY_IGNORED_KEYWORDS_LIST, T::TextList, any, empty_list, empty_list, empty_list},
        {KEY_IGNORE_DEADLINE_FILTER, T::Boolean, any, false, true, none},
        {KEY_MIN_DEADLINE_HOURS_FOR_BOT, T::WholeNumber, any, 0, 0, none},
        {KEY_IGNORE_MIN_BUDGET_FILTER, T::Boolean, any, false, false, none},
        {KEY_ENABLE_SPONSOR_BIDS, T::Boolean, any, false, false, none},
        {KEY_SPONSOR_BID_MODE, T::Choice, any, SPONSOR_MODE_PERCENTAGE, SPONSOR_MODE_PERCENTAGE,
         SPONSOR_MODE_PERCENTAGE},
        {KEY_SPONSOR_BID_PERCENTAGE, T::Number, NumberRange{0.1, 25.0}, 1.5, 1.5, 1.5},
        {KEY_FIXED_SPONSOR_AMOUNT, T::Number, NumberRange{0.05, 100.0}, 0.5, 0.5, 0.5},
        {KEY_ENABLE_MIN_QUESTION_PRICE_FOR_SPONSOR, T::Boolean, any, false, false, false},
        {KEY_MIN_QUESTION_PRICE_FOR_SPONSOR, T::Number, NumberRange{0.0, 1000.0}, 0.0, 20.0, 20.0},
        {KEY_ENABLE_MAX_SPONSOR_CAP, T::Boolean, any, false, false, false},
        // The reader's fallback is no cap at all.
        {KEY_MAX_SPONSOR_CAP_AMOUNT, T::Number, NumberRange{0.05, 200.0}, no_cap, 5.0, 5.0},
        {KEY_HEADLESS_MODE, T::Boolean, any, true, false, true},
        {KEY_USER_DATA_PATH, T::Text, any, ".", ".", none},
        // No fallback: a record without a browser is refused (chrome_channel_or_path).
        {KEY_CHROME_CHANNEL_OR_PATH, T::Text, any, none, CHROME_CHANNEL, none},
        {KEY_ENABLE_AUTO_MESSAGING, T::Boolean, any, false, false, false},
        {KEY_CUSTOM_MESSAGES, T::TextList, any, empty_list, empty_list, empty_list},
        {KEY_ENABLE_DAILY_SPONSOR_BUDGET, T::Boolean, any, false, none, false},
        {KEY_DAILY_SPONSOR_BUDGET_AMOUNT, T::Number, NumberRange{0.05, 1000.0}, 10.0, none, 10.0},
        // Absent or unusable: always active (the reader has no single value to fall back on).
        {KEY_ACTIVE_HOURS, T::Object, any, none, none, active_hours_to_json(ActiveHours{})},
        {KEY_ENABLE_REVIEW_LANE, T::Boolean, any, false, none, false},
        // 0: every bid asks. The reader holds it at the low end only.
        {KEY_REVIEW_MIN_PRICE, T::Number, NumberRange{0.0, 1000.0}, 0.0, none, 0.0},
        {KEY_REVIEW_TIMEOUT_MINUTES, T::WholeNumber, NumberRange{1, 1440}, 30, none, 30},
        {KEY_REVIEW_TIMEOUT_ACTION, T::Choice, any, REVIEW_TIMEOUT_SKIP, none, REVIEW_TIMEOUT_SKIP},
        {KEY_OPEN_DEBUGGING_PORT, T::Boolean, any, false, none, false},
    };
}

}  // namespace

const std::vector<SchemaRow>& schema() {
    // A function-local static is built on the first call, and the language guarantees that this
    // happens once even if several threads arrive together.
    static const std::vector<SchemaRow> rows = build_schema();
    return rows;
}

const SchemaRow& schema_row(std::string_view key) {
    for (const SchemaRow& row : schema()) {
        // `key` is a string_view, so this compares the characters and not the addresses; a key
        // read from a file matches as well as a KEY_ constant.
        if (key == row.key) {
            return row;
        }
    }
    // Throws instead of returning an empty row, so a mistyped key shows up at its first use. Text
    // that may not be a known key needs a check before it is passed here.
    throw std::logic_error("no settings key '" + std::string(key) + "'");
}

}  // namespace browser::settings
