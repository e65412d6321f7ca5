#include "browser/settings.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "browser/log.h"
#include "browser/settings_schema.h"

namespace browser::settings {

namespace {

// The value under key, or null when the record is not an object or lacks the key.
const SettingsRecord* find_value(const SettingsRecord& record, std::string_view key) {
    if (!record.is_object()) {
        return nullptr;
    }
    const auto it = record.find(key);
    return it == record.end() ? nullptr : &*it;
}

// The reader's fallback for key, from the settings schema.
template <typename Value>
Value fallback(const char* key) {
    return schema_row(key).reader_fallback.get<Value>();
}

QString text_fallback(const char* key) {
    return QString::fromStdString(fallback<std::string>(key));
}

QStringList list_fallback(const char* key) {
    QStringList list;
    for (const auto& entry : schema_row(key).reader_fallback) {
        list.append(QString::fromStdString(entry.get<std::string>()));
    }
    return list;
}

NumberRange range_of(const char* key) {
    return *schema_row(key).range;
}

}  // namespace

bool get_bool(const SettingsRecord& record, std::string_view key, bool fallback) {
    const auto* value = find_value(record, key);
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

double get_double(const SettingsRecord& record, std::string_view key, double fallback) {
    const auto* value = find_value(record, key);
    return value && value->is_number() ? value->get<double>() : fallback;
}

int get_int(const SettingsRecord& record, std::string_view key, int fallback) {
    const auto* value = find_value(record, key);
    if (!value || !value->is_number()) {
        return fallback;
    }
    const double number = std::trunc(value->get<double>());
    if (!std::isfinite(number) || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max()) {
        return fallback;
    }
    return static_cast<int>(number);
}

QString get_string(const SettingsRecord& record, std::string_view key, const QString& fallback) {
    const auto* value = find_value(record, key);
    return value && value->is_string() ? QString::fromStdString(value->get<std::string>())
                                       : fallback;
}

QStringList get_string_list(const SettingsRecord& record, std::string_view key,
                            const QStringList& fallback) {
    const auto* value = find_value(record, key);
    if (!value || !value->is_array()) {
        return fallback;
    }
    QStringList result;
    for (const auto& element : *value) {
        if (element.is_string()) {
            result.append(QString::fromStdString(element.get<std::string>()));
        }
    }
    return result;
}

double min_budget(const SettingsRecord& r) {
    return get_double(r, KEY_MIN_BUDGET, fallback<double>(KEY_MIN_BUDGET));
}
int delay_refresh(const SettingsRecord& r) {
    return get_int(r, KEY_DELAY_REFRESH, fallback<int>(KEY_DELAY_REFRESH));
}
double pay_after_percentage(const SettingsRecord& r) {
    return get_double(r, KEY_PAY_AFTER_PERCENTAGE, fallback<double>(KEY_PAY_AFTER_PERCENTAGE));
}
double downpayment_percentage(const SettingsRecord& r) {
    return get_double(r, KEY_DOWNPAYMENT_PERCENTAGE, fallback<double>(KEY_DOWNPAYMENT_PERCENTAGE));
}
bool debug_mode(const SettingsRecord& r) {
    return get_bool(r, KEY_DEBUG_MODE, fallback<bool>(KEY_DEBUG_MODE));
}
bool clear_processed_on_start(const SettingsRecord& r) {
    return get_bool(r, KEY_CLEAR_PROCESSED_ON_START, fallback<bool>(KEY_CLEAR_PROCESSED_ON_START));
}
bool enable_avoid_clients(const SettingsRecord& r) {
    return get_bool(r, KEY_ENABLE_AVOID_CLIENTS, fallback<bool>(KEY_ENABLE_AVOID_CLIENTS));
}
QStringList avoid_clients_list(const SettingsRecord& r) {
    return get_string_list(r, KEY_AVOID_CLIENTS_LIST, list_fallback(KEY_AVOID_CLIENTS_LIST));
}
bool enable_subject_filtering(const SettingsRecord& r) {
    return get_bool(r, KEY_ENABLE_SUBJECT_FILTERING, fallback<bool>(KEY_ENABLE_SUBJECT_FILTERING));
}
QStringList ignored_subject_url_fragments(const SettingsRecord& r) {
    return get_string_list(r, KEY_IGNORED_SUBJECT_URL_FRAGMENTS,
                           list_fallback(KEY_IGNORED_SUBJECT_URL_FRAGMENTS));
}
bool enable_keyword_filtering(const SettingsRecord& r) {
    return get_bool(r, KEY_ENABLE_KEYWORD_FILTERING, fallback<bool>(KEY_ENABLE_KEYWORD_FILTERING));
}
QStringList ignored_keywords_list(const SettingsRecord& r) {
    return get_string_list(r, KEY_IGNORED_KEYWORDS_LIST, list_fallback(KEY_IGNORED_KEYWORDS_LIST));
}
bool ignore_deadline_filter(const SettingsRecord& r) {
    return get_bool(r, KEY_IGNORE_DEADLINE_FILTER, fallback<bool>(KEY_IGNORE_DEADLINE_FILTER));
}
int min_deadline_hours_for_bot(const SettingsRecord& r) {
    return get_int(r, KEY_MIN_DEADLINE_HOURS_FOR_BOT,
                   fallback<int>(KEY_MIN_DEADLINE_HOURS_FOR_BOT));
}
bool ignore_min_budget_filter(const SettingsRecord& r) {
    return get_bool(r, KEY_IGNORE_MIN_BUDGET_FILTER, fallback<bool>(KEY_IGNORE_MIN_BUDGET_FILTER));
}
bool enable_sponsor_bids(const SettingsRecord& r) {
    return get_bool(r, KEY_ENABLE_SPONSOR_BIDS, fallback<bool>(KEY_ENABLE_SPONSOR_BIDS));
}
QString sponsor_bid_mode(const SettingsRecord& r) {
    return get_string(r, KEY_SPONSOR_BID_MODE, text_fallback(KEY_SPONSOR_BID_MODE));
}
double sponsor_bid_percentage(const SettingsRecord& r) {
    return get_double(r, KEY_SPONSOR_BID_PERCENTAGE, fallback<double>(KEY_SPONSOR_BID_PERCENTAGE));
}
double fixed_sponsor_amount(const SettingsRecord& r) {
    return get_double(r, KEY_FIXED_SPONSOR_AMOUNT, fallback<double>(KEY_FIXED_SPONSOR_AMOUNT));
}
bool enable_min_question_price_for_sponsor(const SettingsRecord& r) {
    return get_bool(r, KEY_ENABLE_MIN_QUESTION_PRICE_FOR_SPONSOR,
                    fallback<bool>(KEY_ENABLE_MIN_QUESTION_PRICE_FOR_SPONSOR));
}
double min_question_price_for_sponsor(const SettingsRecord& r) {
    return get_double(r, KEY_MIN_QUESTION_PRICE_FOR_SPONSOR,
                      fallback<double>(KEY_MIN_QUESTION_PRICE_FOR_SPONSOR));
}
bool enable_max_sponsor_cap(const SettingsRecord& r) {
    return get_bool(r, KEY_ENABLE_MAX_SPONSOR_CAP, fallback<bool>(KEY_ENABLE_MAX_SPONSOR_CAP));
}
double max_sponsor_cap_amount(const SettingsRecord& r) {
    return get_double(r, KEY_MAX_SPONSOR_CAP_AMOUNT, fallback<double>(KEY_MAX_SPONSOR_CAP_AMOUNT));
}
bool headless_mode(const SettingsRecord& r) {
    return get_bool(r, KEY_HEADLESS_MODE, fallback<bool>(KEY_HEADLESS_MODE));
}
bool open_debugging_port(const SettingsRecord& r) {
    return get_bool(r, KEY_OPEN_DEBUGGING_PORT, fallback<bool>(KEY_OPEN_DEBUGGING_PORT));
}
QString user_data_path(const SettingsRecord& r) {
    return get_string(r, KEY_USER_DATA_PATH, text_fallback(KEY_USER_DATA_PATH));
}
bool enable_auto_messaging(const SettingsRecord& r) {
    return get_bool(r, KEY_ENABLE_AUTO_MESSAGING, fallback<bool>(KEY_ENABLE_AUTO_MESSAGING));
}
QStringList custom_messages(const SettingsRecord& r) {
    return get_string_list(r, KEY_CUSTOM_MESSAGES, list_fallback(KEY_CUSTOM_MESSAGES));
}

bool enable_daily_sponsor_budget(const SettingsRecord& r) {
    return get_bool(r, KEY_ENABLE_DAILY_SPONSOR_BUDGET,
                    fallback<bool>(KEY_ENABLE_DAILY_SPONSOR_BUDGET));
}

double daily_sponsor_budget_amount(const SettingsRecord& r) {
    return get_double(r, KEY_DAILY_SPONSOR_BUDGET_AMOUNT,
                      fallback<double>(KEY_DAILY_SPONSOR_BUDGET_AMOUNT));
}

bool enable_review_lane(const SettingsRecord& r) {
    return get_bool(r, KEY_ENABLE_REVIEW_LANE, fallback<bool>(KEY_ENABLE_REVIEW_LANE));
}

double review_min_price(const SettingsRecord& r) {
    return std::max(range_of(KEY_REVIEW_MIN_PRICE).low,
                    get_double(r, KEY_REVIEW_MIN_PRICE, fallback<double>(KEY_REVIEW_MIN_PRICE)));
}

int review_timeout_minutes(const SettingsRecord& r) {
    const NumberRange range = range_of(KEY_REVIEW_TIMEOUT_MINUTES);
    return std::clamp(
        get_int(r, KEY_REVIEW_TIMEOUT_MINUTES, fallback<int>(KEY_REVIEW_TIMEOUT_MINUTES)),
        static_cast<int>(range.low), static_cast<int>(range.high));
}

bool review_timeout_bids(const SettingsRecord& r) {
    return get_string(r, KEY_REVIEW_TIMEOUT_ACTION, text_fallback(KEY_REVIEW_TIMEOUT_ACTION)) ==
           QLatin1String(REVIEW_TIMEOUT_BID);
}

ActiveHours active_hours(const SettingsRecord& r) {
    if (!r.is_object() || !r.contains(KEY_ACTIVE_HOURS)) {
        return {};
    }
    ActiveHoursReading reading = active_hours_from_json(r[KEY_ACTIVE_HOURS]);
    // The settings are read at every cycle: a problem is worth one line, not one per cycle.
    static QStringList logged;
    for (const QString& problem : reading.problems) {
        if (!logged.contains(problem)) {
            logged << problem;
            log_warning(
                QStringLiteral("Setting '%1': %2").arg(QLatin1String(KEY_ACTIVE_HOURS), problem));
        }
    }
    return reading.hours;
}

std::optional<QString> chrome_channel_or_path(const SettingsRecord& r) {
    const QString channel = get_string(r, KEY_CHROME_CHANNEL_OR_PATH, QString());
    if (channel.isEmpty()) {
        return std::nullopt;
    }
    return channel;
}

}  // namespace browser::settings

namespace browser {

SettingsRecord runner_default_settings() {
    SettingsRecord record = SettingsRecord::object();
    for (const char* key : settings::ALL_KEYS) {
        record[key] = settings::schema_row(key).runner_default;
    }
    return record;
}

}  // namespace browser
