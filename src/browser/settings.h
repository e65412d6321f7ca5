#pragma once

// The bot settings record: the tutor's preferences as the window sends them to the engine.
//
// The record is a plain ordered JSON object with the 30 keys below, in this order. Readers never
// index it directly: each key has one named reader here that knows that key's fallback, so a record
// lacking a key (or carrying a value of the wrong JSON type) behaves the same everywhere.

#include <QString>
#include <QStringList>
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "browser/active_hours.h"

namespace browser {

using SettingsRecord = nlohmann::ordered_json;

namespace settings {

inline constexpr char KEY_MIN_DEADLINE_TEXT[] = "min_deadline_text";
inline constexpr char KEY_MIN_BUDGET[] = "min_budget";
inline constexpr char KEY_DELAY_REFRESH[] = "delay_refresh";
inline constexpr char KEY_PAY_AFTER_PERCENTAGE[] = "pay_after_percentage";
inline constexpr char KEY_DOWNPAYMENT_PERCENTAGE[] = "downpayment_percentage";
inline constexpr char KEY_NOTIFY_AFTER_BID[] = "notify_after_bid";
inline constexpr char KEY_DEBUG_MODE[] = "debug_mode";
inline constexpr char KEY_CLEAR_PROCESSED_ON_START[] = "clear_processed_on_start";
inline constexpr char KEY_ENABLE_AVOID_CLIENTS[] = "enable_avoid_clients";
inline constexpr char KEY_AVOID_CLIENTS_LIST[] = "avoid_clients_list";
inline constexpr char KEY_ENABLE_SUBJECT_FILTERING[] = "enable_subject_filtering";
inline constexpr char KEY_IGNORED_SUBJECT_URL_FRAGMENTS[] = "ignored_subject_url_fragments";
inline constexpr char KEY_ENABLE_KEYWORD_FILTERING[] = "enable_keyword_filtering";
inline constexpr char KEY_IGNORED_KEYWORDS_LIST[] = "ignored_keywords_list";
inline constexpr char KEY_IGNORE_DEADLINE_FILTER[] = "ignore_deadline_filter";
inline constexpr char KEY_MIN_DEADLINE_HOURS_FOR_BOT[] = "min_deadline_hours_for_bot";
inline constexpr char KEY_IGNORE_MIN_BUDGET_FILTER[] = "ignore_min_budget_filter";
inline constexpr char KEY_ENABLE_SPONSOR_BIDS[] = "enable_sponsor_bids";
inline constexpr char KEY_SPONSOR_BID_MODE[] = "sponsor_bid_mode";
inline constexpr char KEY_SPONSOR_BID_PERCENTAGE[] = "sponsor_bid_percentage";
inline constexpr char KEY_FIXED_SPONSOR_AMOUNT[] = "fixed_sponsor_amount";
inline constexpr char KEY_ENABLE_MIN_QUESTION_PRICE_FOR_SPONSOR[] =
    "enable_min_question_price_for_sponsor";
inline constexpr char KEY_MIN_QUESTION_PRICE_FOR_SPONSOR[] = "min_question_price_for_sponsor";
inline constexpr char KEY_ENABLE_MAX_SPONSOR_CAP[] = "enable_max_sponsor_cap";
inline constexpr char KEY_MAX_SPONSOR_CAP_AMOUNT[] = "max_sponsor_cap_amount";
inline constexpr char KEY_HEADLESS_MODE[] = "headless_mode";
inline constexpr char KEY_USER_DATA_PATH[] = "user_data_path";
inline constexpr char KEY_CHROME_CHANNEL_OR_PATH[] = "chrome_channel_or_path";
inline constexpr char KEY_ENABLE_AUTO_MESSAGING[] = "enable_auto_messaging";
inline constexpr char KEY_CUSTOM_MESSAGES[] = "custom_messages";
// Sent after the 30 keys above: the daily sponsoring budget.
inline constexpr char KEY_ENABLE_DAILY_SPONSOR_BUDGET[] = "enable_daily_sponsor_budget";
inline constexpr char KEY_DAILY_SPONSOR_BUDGET_AMOUNT[] = "daily_sponsor_budget_amount";
// Sent after those: the weekly schedule of active hours (browser/active_hours.h).
inline constexpr char KEY_ACTIVE_HOURS[] = "active_hours";
// The review lane (browser/review_queue.h): ask before bidding on questions of at least the
// minimum price; what a question nobody decided on in time gets ("skip" or "bid").
inline constexpr char KEY_ENABLE_REVIEW_LANE[] = "enable_review_lane";
inline constexpr char KEY_REVIEW_MIN_PRICE[] = "review_min_price";
inline constexpr char KEY_REVIEW_TIMEOUT_MINUTES[] = "review_timeout_minutes";
inline constexpr char KEY_REVIEW_TIMEOUT_ACTION[] = "review_timeout_action";
inline constexpr char REVIEW_TIMEOUT_SKIP[] = "skip";
inline constexpr char REVIEW_TIMEOUT_BID[] = "bid";
// Sent when the tutor wants to attach a debugger: the browser opens a debugging port on
// 127.0.0.1 (which any local user can reach) instead of the private DevTools pipe.
inline constexpr char KEY_OPEN_DEBUGGING_PORT[] = "open_debugging_port";

// Every key, in the record's order.
inline constexpr std::array<const char*, 30> ALL_KEYS = {
    KEY_MIN_DEADLINE_TEXT,
    KEY_MIN_BUDGET,
    KEY_DELAY_REFRESH,
    KEY_PAY_AFTER_PERCENTAGE,
    KEY_DOWNPAYMENT_PERCENTAGE,
    KEY_NOTIFY_AFTER_BID,
    KEY_DEBUG_MODE,
    KEY_CLEAR_PROCESSED_ON_START,
    KEY_ENABLE_AVOID_CLIENTS,
    KEY_AVOID_CLIENTS_LIST,
    KEY_ENABLE_SUBJECT_FILTERING,
    KEY_IGNORED_SUBJECT_URL_FRAGMENTS,
    KEY_ENABLE_KEYWORD_FILTERING,
    KEY_IGNORED_KEYWORDS_LIST,
    KEY_IGNORE_DEADLINE_FILTER,
    KEY_MIN_DEADLINE_HOURS_FOR_BOT,
    KEY_IGNORE_MIN_BUDGET_FILTER,
    KEY_ENABLE_SPONSOR_BIDS,
    KEY_SPONSOR_BID_MODE,
    KEY_SPONSOR_BID_PERCENTAGE,
    KEY_FIXED_SPONSOR_AMOUNT,
    KEY_ENABLE_MIN_QUESTION_PRICE_FOR_SPONSOR,
    KEY_MIN_QUESTION_PRICE_FOR_SPONSOR,
    KEY_ENABLE_MAX_SPONSOR_CAP,
    KEY_MAX_SPONSOR_CAP_AMOUNT,
    KEY_HEADLESS_MODE,
    KEY_USER_DATA_PATH,
    KEY_CHROME_CHANNEL_OR_PATH,
    KEY_ENABLE_AUTO_MESSAGING,
    KEY_CUSTOM_MESSAGES,
};

// The two values of `sponsor_bid_mode`.
inline constexpr char SPONSOR_MODE_PERCENTAGE[] = "Percentage of Question Price";
inline constexpr char SPONSOR_MODE_FIXED[] = "Fixed Sponsor Amount";

// The channel value that means "find Google Chrome"; anything else names the executable itself.
inline constexpr char CHROME_CHANNEL[] = "chrome";

// Typed getters. The rule for all of them: a record that is not an object, a missing key, or a
// value of the wrong JSON type gives the fallback. Numbers are numbers whether stored as integer
// or floating point (get_int truncates toward zero; a non-finite or out-of-range value falls
// back); booleans are never numbers and numbers never booleans. get_string_list takes an array
// and keeps its string elements, skipping any others.
bool get_bool(const SettingsRecord& record, std::string_view key, bool fallback);
double get_double(const SettingsRecord& record, std::string_view key, double fallback);
int get_int(const SettingsRecord& record, std::string_view key, int fallback);
QString get_string(const SettingsRecord& record, std::string_view key, const QString& fallback);
QStringList get_string_list(const SettingsRecord& record, std::string_view key,
                            const QStringList& fallback = {});

// Named readers: one per key the engine reads, each with that key's reader fallback from the
// settings schema (browser/settings_schema.h), which also shows where it differs from the runner's
// default record (the runner starts from runner_default_settings(), which always holds the key).
double min_budget(const SettingsRecord& record);
int delay_refresh(const SettingsRecord& record);
double pay_after_percentage(const SettingsRecord& record);
double downpayment_percentage(const SettingsRecord& record);
bool debug_mode(const SettingsRecord& record);
bool clear_processed_on_start(const SettingsRecord& record);
bool enable_avoid_clients(const SettingsRecord& record);
QStringList avoid_clients_list(const SettingsRecord& record);
bool enable_subject_filtering(const SettingsRecord& record);
QStringList ignored_subject_url_fragments(const SettingsRecord& record);
bool enable_keyword_filtering(const SettingsRecord& record);
QStringList ignored_keywords_list(const SettingsRecord& record);
bool ignore_deadline_filter(const SettingsRecord& record);
int min_deadline_hours_for_bot(const SettingsRecord& record);
bool ignore_min_budget_filter(const SettingsRecord& record);
bool enable_sponsor_bids(const SettingsRecord& record);
QString sponsor_bid_mode(const SettingsRecord& record);
double sponsor_bid_percentage(const SettingsRecord& record);
double fixed_sponsor_amount(const SettingsRecord& record);
bool enable_min_question_price_for_sponsor(const SettingsRecord& record);
double min_question_price_for_sponsor(const SettingsRecord& record);
bool enable_max_sponsor_cap(const SettingsRecord& record);
double max_sponsor_cap_amount(const SettingsRecord& record);
bool headless_mode(const SettingsRecord& record);
bool open_debugging_port(const SettingsRecord& record);
QString user_data_path(const SettingsRecord& record);
bool enable_auto_messaging(const SettingsRecord& record);
QStringList custom_messages(const SettingsRecord& record);
bool enable_daily_sponsor_budget(const SettingsRecord& record);
double daily_sponsor_budget_amount(const SettingsRecord& record);
// The schedule; anything that is not one reads as "always" (each part left out is logged once
// per distinct problem).
ActiveHours active_hours(const SettingsRecord& record);
bool enable_review_lane(const SettingsRecord& record);
// Never below the low end of its range.
double review_min_price(const SettingsRecord& record);
// Held in its range.
int review_timeout_minutes(const SettingsRecord& record);
// True for "bid"; anything else skips.
bool review_timeout_bids(const SettingsRecord& record);

// No fallback: a missing, empty or non-text value gives nullopt, and the caller raises
// BrowserLaunchError(BROWSER_CHANNEL_MISSING_MESSAGE) (see browser/errors.h).
std::optional<QString> chrome_channel_or_path(const SettingsRecord& record);

}  // namespace settings

// The record the runner works with when it is started without one: all 30 keys, in order.
SettingsRecord runner_default_settings();

}  // namespace browser
