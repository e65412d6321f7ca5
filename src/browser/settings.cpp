#include "browser/settings.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "browser/log.h"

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
    return get_double(r, KEY_MIN_BUDGET, 0.0);
}
int delay_refresh(const SettingsRecord& r) {
    return get_int(r, KEY_DELAY_REFRESH, 10);
}
double pay_after_percentage(const SettingsRecord& r) {
    return get_double(r, KEY_PAY_AFTER_PERCENTAGE, 0.5);
}
double downpayment_percentage(const SettingsRecord& r) {
    return get_double(r, KEY_DOWNPAYMENT_PERCENTAGE, 0.5);
}
bool debug_mode(const SettingsRecord& r) {
    return get_bool(r, KEY_DEBUG_MODE, false);
}
bool clear_processed_on_start(const SettingsRecord& r) {
    return get_bool(r, KEY_CLEAR_PROCESSED_ON_START, false);
}
bool enable_avoid_clients(const SettingsRecord& r) {
    return get_bool(r, KEY_ENABLE_AVOID_CLIENTS, false);
}
QStringList avoid_clients_list(const SettingsRecord& r) {
    return get_string_list(r, KEY_AVOID_CLIENTS_LIST);
}
bool enable_subject_filtering(const SettingsRecord& r) {
    return get_bool(r, KEY_ENABLE_SUBJECT_FILTERING, false);
}
QStringList ignored_subject_url_fragments(const SettingsRecord& r) {
    return get_string_list(r, KEY_IGNORED_SUBJECT_URL_FRAGMENTS);
}
bool enable_keyword_filtering(const SettingsRecord& r) {
    return get_bool(r, KEY_ENABLE_KEYWORD_FILTERING, false);
}
QStringList ignored_keywords_list(const SettingsRecord& r) {
    return get_string_list(r, KEY_IGNORED_KEYWORDS_LIST);
}
bool ignore_deadline_filter(const SettingsRecord& r) {
    return get_bool(r, KEY_IGNORE_DEADLINE_FILTER, false);
}
int min_deadline_hours_for_bot(const SettingsRecord& r) {
    return get_int(r, KEY_MIN_DEADLINE_HOURS_FOR_BOT, 0);
}
bool ignore_min_budget_filter(const SettingsRecord& r) {
    return get_bool(r, KEY_IGNORE_MIN_BUDGET_FILTER, false);
}
bool enable_sponsor_bids(const SettingsRecord& r) {
    return get_bool(r, KEY_ENABLE_SPONSOR_BIDS, false);
}
QString sponsor_bid_mode(const SettingsRecord& r) {
    return get_string(r, KEY_SPONSOR_BID_MODE, QString::fromLatin1(SPONSOR_MODE_PERCENTAGE));
}
double sponsor_bid_percentage(const SettingsRecord& r) {
    return get_double(r, KEY_SPONSOR_BID_PERCENTAGE, 1.5);
}
double fixed_sponsor_amount(const SettingsRecord& r) {
    return get_double(r, KEY_FIXED_SPONSOR_AMOUNT, 0.5);
}
bool enable_min_question_price_for_sponsor(const SettingsRecord& r) {
    return get_bool(r, KEY_ENABLE_MIN_QUESTION_PRICE_FOR_SPONSOR, false);
}
double min_question_price_for_sponsor(const SettingsRecord& r) {
    return get_double(r, KEY_MIN_QUESTION_PRICE_FOR_SPONSOR, 0.0);
}
bool enable_max_sponsor_cap(const SettingsRecord& r) {
    return get_bool(r, KEY_ENABLE_MAX_SPONSOR_CAP, false);
}
double max_sponsor_cap_amount(const SettingsRecord& r) {
    return get_double(r, KEY_MAX_SPONSOR_CAP_AMOUNT, std::numeric_limits<double>::infinity());
}
bool headless_mode(const SettingsRecord& r) {
    return get_bool(r, KEY_HEADLESS_MODE, true);
}
bool open_debugging_port(const SettingsRecord& r) {
    return get_bool(r, KEY_OPEN_DEBUGGING_PORT, false);
}
QString user_data_path(const SettingsRecord& r) {
    return get_string(r, KEY_USER_DATA_PATH, QStringLiteral("."));
}
bool enable_auto_messaging(const SettingsRecord& r) {
    return get_bool(r, KEY_ENABLE_AUTO_MESSAGING, false);
}
QStringList custom_messages(const SettingsRecord& r) {
    return get_string_list(r, KEY_CUSTOM_MESSAGES);
}

bool enable_daily_sponsor_budget(const SettingsRecord& r) {
    return get_bool(r, KEY_ENABLE_DAILY_SPONSOR_BUDGET, false);
}

double daily_sponsor_budget_amount(const SettingsRecord& r) {
    return get_double(r, KEY_DAILY_SPONSOR_BUDGET_AMOUNT, 10.0);
}

bool enable_review_lane(const SettingsRecord& r) {
    return get_bool(r, KEY_ENABLE_REVIEW_LANE, false);
}

double review_min_price(const SettingsRecord& r) {
    return std::max(0.0, get_double(r, KEY_REVIEW_MIN_PRICE, 0.0));
}

int review_timeout_minutes(const SettingsRecord& r) {
    return std::clamp(get_int(r, KEY_REVIEW_TIMEOUT_MINUTES, 30), 1, 1440);
}

bool review_timeout_bids(const SettingsRecord& r) {
    return get_string(r, KEY_REVIEW_TIMEOUT_ACTION, QString::fromLatin1(REVIEW_TIMEOUT_SKIP)) ==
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
    using namespace settings;
    SettingsRecord record = SettingsRecord::object();
    record[KEY_MIN_DEADLINE_TEXT] = "Any Deadline";
    record[KEY_MIN_BUDGET] = 10.0;
    record[KEY_DELAY_REFRESH] = 10;
    record[KEY_PAY_AFTER_PERCENTAGE] = 0.5;
    record[KEY_DOWNPAYMENT_PERCENTAGE] = 0.5;
    record[KEY_NOTIFY_AFTER_BID] = false;
    record[KEY_DEBUG_MODE] = false;
    record[KEY_CLEAR_PROCESSED_ON_START] = false;
    record[KEY_ENABLE_AVOID_CLIENTS] = false;
    record[KEY_AVOID_CLIENTS_LIST] = SettingsRecord::array();
    record[KEY_ENABLE_SUBJECT_FILTERING] = true;
    record[KEY_IGNORED_SUBJECT_URL_FRAGMENTS] = SettingsRecord::array();
    record[KEY_ENABLE_KEYWORD_FILTERING] = true;
    record[KEY_IGNORED_KEYWORDS_LIST] = SettingsRecord::array();
    record[KEY_IGNORE_DEADLINE_FILTER] = true;
    record[KEY_MIN_DEADLINE_HOURS_FOR_BOT] = 0;
    record[KEY_IGNORE_MIN_BUDGET_FILTER] = false;
    record[KEY_ENABLE_SPONSOR_BIDS] = false;
    record[KEY_SPONSOR_BID_MODE] = SPONSOR_MODE_PERCENTAGE;
    record[KEY_SPONSOR_BID_PERCENTAGE] = 1.5;
    record[KEY_FIXED_SPONSOR_AMOUNT] = 0.5;
    record[KEY_ENABLE_MIN_QUESTION_PRICE_FOR_SPONSOR] = false;
    record[KEY_MIN_QUESTION_PRICE_FOR_SPONSOR] = 20.0;
    record[KEY_ENABLE_MAX_SPONSOR_CAP] = false;
    record[KEY_MAX_SPONSOR_CAP_AMOUNT] = 5.0;
    record[KEY_HEADLESS_MODE] = false;
    record[KEY_USER_DATA_PATH] = ".";
    record[KEY_CHROME_CHANNEL_OR_PATH] = CHROME_CHANNEL;
    record[KEY_ENABLE_AUTO_MESSAGING] = false;
    record[KEY_CUSTOM_MESSAGES] = SettingsRecord::array();
    return record;
}

}  // namespace browser
