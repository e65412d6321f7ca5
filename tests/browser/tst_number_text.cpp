/*
 * Checks how numbers become text in two styles: the shortest digits that identify a double, and a
 * fixed number of decimals. The same values also go through the functions for hours, money and
 * settings, so these have to agree with the basic ones. Settings values come from JSON, where the
 * stored type matters as well as the value.
 */
#include <QtTest>

#include <cmath>
#include <limits>
#include "common/metatypes.h"
#include "common/test_main.h"

#include "browser/filters.h"
#include "browser/number_text.h"

using Json = nlohmann::ordered_json;

class TestNumberText : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void number_texts_data();
    void number_texts();
    void rounded_texts_data();
    void rounded_texts();
    void shortest_texts_data();
    void shortest_texts();
};

void TestNumberText::number_texts_data() {
    QTest::addColumn<Json>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("integer") << Json(24) << "24";
    QTest::newRow("unsigned") << Json(168u) << "168";
    QTest::newRow("negative integer") << Json(-3) << "-3";
    QTest::newRow("fraction") << Json(24.5) << "24.5";
    // A float keeps its ".0" while the integer 24 prints bare, so the two JSON types stay
    // distinguishable.
    QTest::newRow("whole float") << Json(24.0) << "24.0";
    QTest::newRow("zero float") << Json(0.0) << "0.0";
    QTest::newRow("shortest form") << Json(0.1) << "0.1";
    QTest::newRow("small") << Json(0.0001) << "0.0001";
    // Below 0.0001 the text switches to an exponent of at least two digits; at the upper end, 1e15
    // is still written out and 1e16 is not.
    QTest::newRow("smaller") << Json(1.5e-5) << "1.5e-05";
    QTest::newRow("large") << Json(1e15) << "1000000000000000.0";
    QTest::newRow("larger") << Json(1e16) << "1e+16";
    QTest::newRow("long") << Json(123456.789012) << "123456.789012";
    // Values that are not numbers give "0", and so does a boolean, which is not read as 1.
    QTest::newRow("text") << Json("24") << "0";
    QTest::newRow("boolean") << Json(true) << "0";
    QTest::newRow("missing") << Json() << "0";
}

void TestNumberText::number_texts() {
    QFETCH(Json, value);
    QFETCH(QString, expected);
    Json settings = Json::object();
    // A null row leaves the key out altogether, so "missing" tests an absent setting, not one
    // stored as null.
    if (!value.is_null()) {
        settings["min_deadline_hours_for_bot"] = value;
    }
    QCOMPARE(browser::min_deadline_hours_text(settings), expected);
}

void TestNumberText::rounded_texts_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("expected");
    // Correctly rounded from the binary value: a "half" that is stored just below rounds down,
    // an exact binary half goes to the even digit.
    QTest::newRow("0.05 is stored above") << 0.05 << 1 << "0.1";
    // The stored double is about 0.34999999999999998, under the half, hence 0.3.
    QTest::newRow("0.35 is stored below") << 0.35 << 1 << "0.3";
    QTest::newRow("exact half to even, down") << 0.25 << 1 << "0.2";
    // 0.375 is exact in binary and lies midway between 0.37 and 0.38; 8 is the even digit.
    QTest::newRow("exact half to even, up") << 0.375 << 2 << "0.38";
    QTest::newRow("0.125 to even") << 0.125 << 2 << "0.12";
    QTest::newRow("2.675 money") << 2.675 << 2 << "2.67";
    QTest::newRow("1.005 money") << 1.005 << 2 << "1.00";
    QTest::newRow("carry into a new digit") << 99.995 << 2 << "100.00";
    QTest::newRow("negative rounds away") << -3.45 << 1 << "-3.5";
    QTest::newRow("negative to zero keeps the sign") << -0.04 << 1 << "-0.0";
    QTest::newRow("large") << 1e20 << 2 << "100000000000000000000.00";
    // Also an exact half: 2 is even, and no decimal point is printed.
    QTest::newRow("no decimals") << 2.5 << 0 << "2";
    QTest::newRow("inf") << std::numeric_limits<double>::infinity() << 1 << "inf";
    QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << 2 << "-inf";
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << 1 << "nan";
}

void TestNumberText::rounded_texts() {
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, expected);
    QCOMPARE(browser::fixed_number_text(value, decimals), expected);
    // The hours and money functions must match one and two decimals; the row with none has no such
    // counterpart here.
    if (decimals == 1) {
        QCOMPARE(browser::format_hours(value), expected);
    } else if (decimals == 2) {
        QCOMPARE(browser::format_money(value), expected);
    }
}

void TestNumberText::shortest_texts_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("sum that is not 0.3") << 0.1 + 0.2 << "0.30000000000000004";
    QTest::newRow("just below 1e-4") << 9.999e-5 << "9.999e-05";
    QTest::newRow("2.5e-7") << 2.5e-7 << "2.5e-07";
    // Doubles of this size are 0.25 apart, so the value is held as 1234567890123456.75; one
    // decimal is enough to identify it.
    QTest::newRow("sixteen digits, positional") << 1234567890123456.7 << "1234567890123456.8";
    QTest::newRow("1e22") << 1e22 << "1e+22";
    QTest::newRow("three-digit exponent") << -1e100 << "-1e+100";
    QTest::newRow("largest") << std::numeric_limits<double>::max() << "1.7976931348623157e+308";
    // A single digit identifies this value, and a three-digit exponent needs no padding.
    QTest::newRow("smallest subnormal") << std::numeric_limits<double>::denorm_min() << "5e-324";
    QTest::newRow("negative zero") << -0.0 << "-0.0";
    QTest::newRow("whole") << 123.0 << "123.0";
    QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << "-inf";
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "nan";
}

void TestNumberText::shortest_texts() {
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(browser::shortest_number_text(value), expected);
    // What the settings record holds prints the same way.
    const Json settings = {{"min_deadline_hours_for_bot", value}};
    // No row expects "?", so a fallback to it would fail. Infinity and NaN work here because the
    // record stays in memory; written out as JSON text they would become null.
    QCOMPARE(browser::settings_number_text(settings, "min_deadline_hours_for_bot", "?"), expected);
}

QBB_TEST_GUILESS_MAIN(TestNumberText)
#include "tst_number_text.moc"
