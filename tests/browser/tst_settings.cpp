#include <QtTest>

#include <functional>
#include <limits>
#include "common/metatypes.h"
#include "common/test_main.h"

#include "browser/settings.h"
#include "browser/settings_schema.h"

using browser::SettingsRecord;
namespace settings = browser::settings;

// A named reader, with its result as JSON so every reader fits one table (nullopt -> null).
using Reader = std::function<nlohmann::ordered_json(const SettingsRecord&)>;
// Lets a std::function travel through QVariant, which Qt Test uses to store table cells. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(Reader)

namespace {

// The JSON library does not know Qt's string type, so text goes in as UTF-8 by way of std::string.
nlohmann::ordered_json to_json(const QString& s) {
    return s.toStdString();
}
nlohmann::ordered_json to_json(const QStringList& list) {
    auto array = nlohmann::ordered_json::array();
    for (const auto& s : list) {
        array.push_back(s.toStdString());
    }
    return array;
}
// An empty optional becomes JSON null, so "no value" can be written as J() in the table and
// compared like any other result.
nlohmann::ordered_json to_json(const std::optional<QString>& s) {
    return s ? to_json(*s) : nlohmann::ordered_json();
}
// Takes the plain numbers and booleans. For the Qt types above, the overloads win because a
// non-template function is preferred when both match equally well.
template <typename T>
nlohmann::ordered_json to_json(T value) {
    return value;
}

// The reader function is a template argument, so the lambda captures nothing and each reader gets
// its own instance. Its return type is settled inside that instance and hidden behind Reader.
template <auto Fn>
Reader reader() {
    return [](const SettingsRecord& r) { return to_json(Fn(r)); };
}

// The fallback of the sponsor cap: with no usable cap stored, the reader gives an amount that no
// price exceeds.
const double INFINITE_AMOUNT = std::numeric_limits<double>::infinity();

}  // namespace

class TestSettings : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void runner_defaults();
    void schema_rows_are_consistent();
    void readers_data();
    void readers();
    void chrome_channel_has_no_fallback();
    void typed_getter_rules();
};

// A key written twice would have its later row silently ignored; a window default outside its
// range is one the box cannot show.
void TestSettings::schema_rows_are_consistent() {
    QSet<QString> seen;
    for (const browser::settings::SchemaRow& row : browser::settings::schema()) {
        const QString key = QString::fromLatin1(row.key);
        QVERIFY2(!seen.contains(key), qPrintable(key + " has two rows"));
        seen << key;
        if (row.range && row.window_default.is_number()) {
            const double value = row.window_default.get<double>();
            QVERIFY2(value >= row.range->low && value <= row.range->high, qPrintable(key));
        }
    }
    for (const char* key : browser::settings::ALL_KEYS) {
        QVERIFY2(!browser::settings::schema_row(key).runner_default.is_null(), key);
    }
}

void TestSettings::runner_defaults() {
    const SettingsRecord defaults = browser::runner_default_settings();

    // All keys, in table order.
    std::vector<std::string> keys;
    // The record is an ordered_json, which keeps its keys in the order of insertion, so this loop
    // sees the table order; the library's default JSON type would sort them by name.
    for (const auto& item : defaults.items()) {
        keys.push_back(item.key());
    }
    // Comparing whole vectors catches a missing, additional or swapped key.
    QCOMPARE(keys, std::vector<std::string>(settings::ALL_KEYS.begin(), settings::ALL_KEYS.end()));

    const auto expected = nlohmann::ordered_json::parse(R"({
        "min_deadline_text": "Any Deadline", "min_budget": 10.0, "delay_refresh": 10,
        "pay_after_percentage": 0.5, "downpayment_percentage": 0.5, "notify_after_bid": false,
        "debug_mode": false, "clear_processed_on_start": false, "enable_avoid_clients": false,
        "avoid_clients_list": [], "enable_subject_filtering": true,
        "ignored_subject_url_fragments": [], "enable_keyword_filtering": true,
        "ignored_keywords_list": [], "ignore_deadline_filter": true,
        "min_deadline_hours_for_bot": 0, "ignore_min_budget_filter": false,
        "enable_sponsor_bids": false, "sponsor_bid_mode": "Percentage of Question Price",
        "sponsor_bid_percentage": 1.5, "fixed_sponsor_amount": 0.5,
        "enable_min_question_price_for_sponsor": false, "min_question_price_for_sponsor": 20.0,
        "enable_max_sponsor_cap": false, "max_sponsor_cap_amount": 5.0, "headless_mode": false,
        "user_data_path": ".", "chrome_channel_or_path": "chrome", "enable_auto_messaging": false,
        "custom_messages": []})");
    // Compares text, not values, because the text also shows key order and number type: 10.0 is
    // written "10.0" and 10 is written "10", while == on JSON numbers treats them as equal.
    QCOMPARE(QString::fromStdString(defaults.dump()), QString::fromStdString(expected.dump()));

    // Where the runner's defaults differ from the window's starting values, as seen by readers:
    // avoided clients not tested, browser maximised, file not cleared, profile directory ".".
    QCOMPARE(settings::enable_avoid_clients(defaults), false);
    QCOMPARE(settings::headless_mode(defaults), false);
    QCOMPARE(settings::clear_processed_on_start(defaults), false);
    QCOMPARE(settings::user_data_path(defaults), QStringLiteral("."));
    QCOMPARE(settings::chrome_channel_or_path(defaults), std::optional<QString>("chrome"));
}

// The fallback column is what a reader gives without a usable value, which is not the runner's
// default: min_budget falls back to 0.0 but defaults to 10.0, and headless_mode falls back to true
// but defaults to false. Keep the two apart when adding a row.
void TestSettings::readers_data() {
    using J = nlohmann::ordered_json;
    QTest::addColumn<QString>("key");
    QTest::addColumn<Reader>("read");
    QTest::addColumn<J>("fallback");
    QTest::addColumn<J>("present");    // a stored value different from the fallback
    QTest::addColumn<J>("wrongType");  // a value of the wrong JSON type

    // The key doubles as the row's name, so a failure names the setting. Values convert to JSON by
    // their C++ type: 0.0 becomes a float and 10 an integer, and the text comparison in the test
    // depends on that.
    auto row = [](const char* key, Reader read, J fallback, J present, J wrong) {
        QTest::newRow(key) << QString(key) << read << fallback << present << wrong;
    };
    using namespace settings;
    const J list = J::array({"a", "b"});
    row(KEY_MIN_BUDGET, reader<min_budget>(), 0.0, 12.5, "12.5");
    // A JSON boolean is not accepted as a number, although C++ would convert true to 1.
    row(KEY_DELAY_REFRESH, reader<delay_refresh>(), 10, 7, true);
    row(KEY_PAY_AFTER_PERCENTAGE, reader<pay_after_percentage>(), 0.5, 0.3, "0.3");
    // J() stores null, so the key exists but holds nothing usable; that has to count as ill-typed.
    row(KEY_DOWNPAYMENT_PERCENTAGE, reader<downpayment_percentage>(), 0.5, 0.7, J());
    // The reverse of the case above: the number 1 is not taken for true.
    row(KEY_DEBUG_MODE, reader<debug_mode>(), false, true, 1);
    row(KEY_CLEAR_PROCESSED_ON_START, reader<clear_processed_on_start>(), false, true, "true");
    row(KEY_ENABLE_AVOID_CLIENTS, reader<enable_avoid_clients>(), false, true, 1);
    row(KEY_AVOID_CLIENTS_LIST, reader<avoid_clients_list>(), J::array(), list, "a");
    row(KEY_ENABLE_SUBJECT_FILTERING, reader<enable_subject_filtering>(), false, true, 1);
    row(KEY_IGNORED_SUBJECT_URL_FRAGMENTS, reader<ignored_subject_url_fragments>(), J::array(),
        list, J::object());
    row(KEY_ENABLE_KEYWORD_FILTERING, reader<enable_keyword_filtering>(), false, true, "yes");
    row(KEY_IGNORED_KEYWORDS_LIST, reader<ignored_keywords_list>(), J::array(), list, 3);
    row(KEY_IGNORE_DEADLINE_FILTER, reader<ignore_deadline_filter>(), false, true, 1);
    // Numbers written as text are not parsed: "24" gives 0, not 24.
    row(KEY_MIN_DEADLINE_HOURS_FOR_BOT, reader<min_deadline_hours_for_bot>(), 0, 24, "24");
    row(KEY_IGNORE_MIN_BUDGET_FILTER, reader<ignore_min_budget_filter>(), false, true, 1);
    row(KEY_ENABLE_SPONSOR_BIDS, reader<enable_sponsor_bids>(), false, true, 1);
    row(KEY_SPONSOR_BID_MODE, reader<sponsor_bid_mode>(), SPONSOR_MODE_PERCENTAGE,
        SPONSOR_MODE_FIXED, 1);
    row(KEY_SPONSOR_BID_PERCENTAGE, reader<sponsor_bid_percentage>(), 1.5, 2.5, false);
    row(KEY_FIXED_SPONSOR_AMOUNT, reader<fixed_sponsor_amount>(), 0.5, 1.25, "1.25");
    row(KEY_ENABLE_MIN_QUESTION_PRICE_FOR_SPONSOR, reader<enable_min_question_price_for_sponsor>(),
        false, true, 1);
    row(KEY_MIN_QUESTION_PRICE_FOR_SPONSOR, reader<min_question_price_for_sponsor>(), 0.0, 20.0,
        "20");
    row(KEY_ENABLE_MAX_SPONSOR_CAP, reader<enable_max_sponsor_cap>(), false, true, 1);
    // This fallback has no JSON text of its own, so the test compares it by value as well.
    row(KEY_MAX_SPONSOR_CAP_AMOUNT, reader<max_sponsor_cap_amount>(), INFINITE_AMOUNT, 5.0, "5");
    row(KEY_HEADLESS_MODE, reader<headless_mode>(), true, false, 0);
    row(KEY_USER_DATA_PATH, reader<user_data_path>(), ".", "/profiles/Default", J::array());
    // The null fallback stands for an empty optional: no channel is made up when none is stored.
    row(KEY_CHROME_CHANNEL_OR_PATH, reader<chrome_channel_or_path>(), J(), "msedge", true);
    row(KEY_ENABLE_AUTO_MESSAGING, reader<enable_auto_messaging>(), false, true, 1);
    // A lone string is not wrapped into a list of one; the reader gives the empty list.
    row(KEY_CUSTOM_MESSAGES, reader<custom_messages>(), J::array(), list, "hello");
}

// Each reader reads its own key, and gives its fallback when the key is missing or ill-typed.
void TestSettings::readers() {
    QFETCH(QString, key);
    QFETCH(Reader, read);
    QFETCH(nlohmann::ordered_json, fallback);
    QFETCH(nlohmann::ordered_json, present);
    QFETCH(nlohmann::ordered_json, wrongType);
    const std::string k = key.toStdString();
    auto show = [](const nlohmann::ordered_json& j) { return QString::fromStdString(j.dump()); };

    // Every other key present, so a reader looking at the wrong key is caught.
    SettingsRecord record = browser::runner_default_settings();
    // First state: the key is missing while all the others are there.
    record.erase(k);
    // The text tells 0 from 0.0, which the comparison by value in the next line does not.
    QCOMPARE(show(read(record)), show(fallback));
    QVERIFY(read(record) == fallback);  // +infinity dumps as null, so compare the values too

    // Second state: a proper value. Since it differs from the fallback, a reader that ignored the
    // record would fail here.
    record[k] = present;
    QCOMPARE(show(read(record)), show(present));

    // Third state: the key is there but its type is wrong, which must give the same result as a
    // missing key.
    record[k] = wrongType;
    QCOMPARE(show(read(record)), show(fallback));
    QVERIFY(read(record) == fallback);

    // Not even an object: still the fallback, never an exception.
    QVERIFY(read(SettingsRecord()) == fallback);
    // An array has no keys to look up, so a reader that indexed by name without checking the type
    // would throw here.
    QVERIFY(read(SettingsRecord::array({1, 2})) == fallback);
}

// The reader gives an optional, so that a caller can see that no channel is set and report it
// instead of starting some other browser.
void TestSettings::chrome_channel_has_no_fallback() {
    SettingsRecord record = browser::runner_default_settings();
    record[settings::KEY_CHROME_CHANNEL_OR_PATH] = "";
    QCOMPARE(settings::chrome_channel_or_path(record), std::optional<QString>());
    // A full path is handed back unchanged, in the same way as a channel name.
    record[settings::KEY_CHROME_CHANNEL_OR_PATH] = "/opt/browser/bin/chrome";
    QCOMPARE(settings::chrome_channel_or_path(record),
             std::optional<QString>("/opt/browser/bin/chrome"));
}

void TestSettings::typed_getter_rules() {
    const auto record = nlohmann::ordered_json::parse(R"({
        "float_whole": 10.0, "float_part": 7.9, "negative": -2.5, "huge": 1e300,
        "mixed_list": ["a", 1, null, "b", ["c"]], "unicode": "Gr\u00fc\u00dfe \u2713"})");
    // The fallback -1 differs from each converted value expected below, so falling back cannot
    // pass for a conversion.
    QCOMPARE(settings::get_int(record, "float_whole", -1), 10);
    // The fraction is cut off, not rounded: rounding 7.9 would give 8.
    QCOMPARE(settings::get_int(record, "float_part", -1), 7);
    // Cutting goes towards zero: -2.5 gives -2, where rounding down would give -3.
    QCOMPARE(settings::get_int(record, "negative", -1), -2);
    // 1e300 does not fit an int, and converting it in C++ would be undefined behaviour, so the
    // getter has to check the range first and give the fallback.
    QCOMPARE(settings::get_int(record, "huge", -1), -1);
    QCOMPARE(settings::get_double(record, "float_part", -1), 7.9);
    // The elements 1, null and ["c"] are dropped one by one and the strings keep their order. The
    // fallback is for a value that is no list at all.
    QCOMPARE(settings::get_string_list(record, "mixed_list", {"fallback"}),
             QStringList({"a", "b"}));
    // Reading the UTF-8 bytes as Latin-1 would garble these characters, so this line checks the
    // conversion to QString.
    QCOMPARE(settings::get_string(record, "unicode", {}), QString::fromUtf8("Grüße ✓"));
}

QBB_TEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
