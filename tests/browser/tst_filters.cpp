#include <QtTest>
#include <cmath>
#include <ctime>
#include <limits>

#include "async/pacing.h"
#include "browser/filters.h"
#include "browser/log.h"
#include "browser/testing/log_capture.h"

using browser::DeadlineContext;
using browser::DeadlineHours;
using Outcome = browser::DeadlineHours::Outcome;
using Json = nlohmann::ordered_json;

Q_DECLARE_METATYPE(browser::DeadlineContext)
Q_DECLARE_METATYPE(browser::DeadlineHours::Outcome)
Q_DECLARE_METATYPE(nlohmann::ordered_json)

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// 2026-01-01 12:00 UTC: the same year locally and in UTC.
QDateTime new_year_noon() {
    return QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
}

// Hours from `now` to 16:00 UTC of a date, computed through Qt's calendar.
double hours_to_four_pm(const QDateTime& now, int year, int month, int day) {
    const QDateTime deadline(QDate(year, month, day), QTime(16, 0), Qt::UTC);
    return static_cast<double>(now.msecsTo(deadline)) / 3'600'000.0;
}

Json question(const Json& deadline, const Json& price = nullptr, const Json& client = nullptr) {
    Json record = Json::object();
    record["title"] = "Essay help";
    record["url"] = "https://www.quillory.com/questions/essay-help-1";
    record["bid_count"] = "0";
    record["timestamp"] = deadline.is_string() ? deadline : Json("");
    record["field"] = "";
    record["price"] = price;
    record["deadline"] = deadline;
    record["client_name"] = client;
    return record;
}

}  // namespace

class TestFilters : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void deadline_rules_data();
    void deadline_rules();
    void year_window_follows_the_local_calendar_data();
    void year_window_follows_the_local_calendar();
    void reads_the_engine_clock();
    void number_texts_data();
    void number_texts();
    void filter_verdicts_data();
    void filter_verdicts();
    void filter_log_lines();

  private:
    async::FakePacing fake_{new_year_noon()};
};

void TestFilters::initTestCase() {
    // Nine hours ahead of UTC, so a year window read from the UTC calendar instead of the local
    // one shows (year_window_follows_the_local_calendar).
    qputenv("TZ", "QBB-09");
    tzset();
    QCOMPARE(QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).toLocalTime().time(), QTime(9, 0));
}

void TestFilters::deadline_rules_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<DeadlineContext>("context");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<double>("hours");
    const auto listing = DeadlineContext::Listing;
    const auto detail = DeadlineContext::Detail;
    const QDateTime now = new_year_noon();

    // Durations: the first "<n> hour|day|week" counts; words around it do not.
    QTest::newRow("3 days") << "3 days" << listing << Outcome::Hours << 72.0;
    QTest::newRow("in 2 weeks") << "in 2 weeks" << listing << Outcome::Hours << 336.0;
    QTest::newRow("5 hours ago") << "5 hours ago" << listing << Outcome::Hours << 5.0;
    QTest::newRow("1 hour") << "Due in 1 hour" << listing << Outcome::Hours << 1.0;
    QTest::newRow("capitals") << "2 DAYS" << listing << Outcome::Hours << 48.0;
    // Any capital T makes the text a date and time.
    QTest::newRow("capital T elsewhere") << "2 DAYS LEFT" << listing << Outcome::Error << 0.0;
    QTest::newRow("1.5 days is 5 days") << "1.5 days" << listing << Outcome::Hours << 120.0;
    QTest::newRow("first match") << "3 hours or 2 days" << listing << Outcome::Hours << 3.0;
    QTest::newRow("line break") << "4\nweeks" << listing << Outcome::Hours << 672.0;
    QTest::newRow("30 minutes") << "30 minutes" << listing << Outcome::Unreadable << 0.0;
    QTest::newRow("2 hrs") << "2 hrs" << listing << Outcome::Unreadable << 0.0;
    QTest::newRow("a day") << "a day" << listing << Outcome::Unreadable << 0.0;
    QTest::newRow("no space") << "12hours" << listing << Outcome::Unreadable << 0.0;
    QTest::newRow("empty") << "" << listing << Outcome::Unreadable << 0.0;
    QTest::newRow("four dotted pieces") << "1.2.3.4" << listing << Outcome::Unreadable << 0.0;

    // ISO 8601 date and time; no offset means UTC.
    QTest::newRow("Z") << "2026-01-02T12:00:00Z" << listing << Outcome::Hours << 24.0;
    QTest::newRow("no offset") << "2026-01-02T12:00:00" << listing << Outcome::Hours << 24.0;
    QTest::newRow("no seconds") << "2026-01-02T12:00" << listing << Outcome::Hours << 24.0;
    QTest::newRow("fraction") << "2026-01-02T12:00:01.800000Z" << listing << Outcome::Hours
                              << 24.0 + 1.8 / 3600;
    QTest::newRow("long fraction")
        << "2026-01-01T12:00:00.0000019Z" << listing << Outcome::Hours << 0.000001 / 3600;
    QTest::newRow("positive offset")
        << "2026-01-02T14:00:00+02:00" << listing << Outcome::Hours << 24.0;
    QTest::newRow("negative offset")
        << "2026-01-01T06:00:00-05:30" << listing << Outcome::Hours << -0.5;
    QTest::newRow("past") << "2026-01-01T11:00:00.000Z" << listing << Outcome::Hours << -1.0;
    QTest::newRow("basic form") << "20260102T120000+0000" << listing << Outcome::Hours << 24.0;
    QTest::newRow("Tomorrow") << "Tomorrow" << listing << Outcome::Error << 0.0;
    QTest::newRow("Today 5 PM") << "Today 5 PM" << listing << Outcome::Error << 0.0;
    QTest::newRow("date without time") << "2026-01-02T" << listing << Outcome::Error << 0.0;
    QTest::newRow("30 February") << "2026-02-30T10:00:00Z" << listing << Outcome::Error << 0.0;
    QTest::newRow("hour 24") << "2026-01-02T24:00:00Z" << listing << Outcome::Error << 0.0;
    QTest::newRow("offset of a day")
        << "2026-01-02T10:00+24:00" << listing << Outcome::Error << 0.0;
    QTest::newRow("trailing text")
        << "2026-01-02T10:00:00Z soon" << listing << Outcome::Error << 0.0;

    // Dotted dates: 16:00 UTC; on the listing only from last year to five years ahead.
    QTest::newRow("12.06 this year")
        << "12.06.2026" << listing << Outcome::Hours << hours_to_four_pm(now, 2026, 6, 12);
    QTest::newRow("blanks around parts")
        << " 1. 3 .2026" << listing << Outcome::Hours << hours_to_four_pm(now, 2026, 3, 1);
    QTest::newRow("last year") << "12.06.2025" << listing << Outcome::Hours
                               << hours_to_four_pm(now, 2025, 6, 12);
    QTest::newRow("five years ahead")
        << "29.02.2028" << listing << Outcome::Hours << hours_to_four_pm(now, 2028, 2, 29);
    QTest::newRow("ten years ahead") << "12.06.2036" << listing << Outcome::Hours << INF;
    QTest::newRow("six years ahead") << "12.06.2032" << listing << Outcome::Hours << INF;
    QTest::newRow("two years back") << "12.06.2024" << listing << Outcome::Hours << INF;
    QTest::newRow("far year, no such date") << "31.02.2040" << listing << Outcome::Hours << INF;
    QTest::newRow("31.02") << "31.02.2026" << listing << Outcome::Error << 0.0;
    QTest::newRow("29.02 of a common year") << "29.02.2027" << listing << Outcome::Error << 0.0;
    QTest::newRow("month 13") << "01.13.2026" << listing << Outcome::Error << 0.0;
    QTest::newRow("not a number") << "Due 12.06.2026" << listing << Outcome::Error << 0.0;
    QTest::newRow("empty part") << "12..2026" << listing << Outcome::Error << 0.0;

    // The detail page: no year window, and an unreadable text is an error.
    QTest::newRow("detail ten years ahead")
        << "12.06.2036" << detail << Outcome::Hours << hours_to_four_pm(now, 2036, 6, 12);
    QTest::newRow("detail 31.02") << "31.02.2036" << detail << Outcome::Error << 0.0;
    QTest::newRow("detail year 10000") << "01.01.10000" << detail << Outcome::Error << 0.0;
    QTest::newRow("detail 20 hours") << "in 20 hours" << detail << Outcome::Hours << 20.0;
    QTest::newRow("detail ISO") << "2026-01-04T12:00:00Z" << detail << Outcome::Hours << 72.0;
    QTest::newRow("detail unreadable") << "soon" << detail << Outcome::Error << 0.0;
}

void TestFilters::deadline_rules() {
    QFETCH(QString, text);
    QFETCH(DeadlineContext, context);
    QFETCH(Outcome, outcome);
    QFETCH(double, hours);
    const DeadlineHours result = browser::read_deadline_hours(text, context, new_year_noon());
    QCOMPARE(result.outcome, outcome);
    if (outcome == Outcome::Hours) {
        QCOMPARE(result.hours, hours);
    } else if (outcome == Outcome::Error) {
        QVERIFY(!result.error.isEmpty());
    }
    if (context == DeadlineContext::Detail && text == QLatin1String("soon")) {
        QCOMPARE(result.error, QStringLiteral("Unparseable deadline string on detail page: soon"));
    }
}

void TestFilters::year_window_follows_the_local_calendar_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("limited");
    // 2025-12-31 20:00 UTC is already 2026 locally: the window runs from 2025 to 2031.
    QTest::newRow("local year + 5") << "12.06.2031" << true;
    QTest::newRow("local year - 2") << "12.06.2024" << false;
}

void TestFilters::year_window_follows_the_local_calendar() {
    QFETCH(QString, text);
    QFETCH(bool, limited);
    const QDateTime now(QDate(2025, 12, 31), QTime(20, 0), Qt::UTC);
    const auto result = browser::read_deadline_hours(text, DeadlineContext::Listing, now);
    QCOMPARE(result.outcome, Outcome::Hours);
    QCOMPARE(std::isfinite(result.hours), limited);
}

void TestFilters::reads_the_engine_clock() {
    async::FakePacing clock(new_year_noon());
    async::PacingOverride use(clock);
    const QString text = QStringLiteral("2026-01-02T12:00:00Z");
    QCOMPARE(browser::read_deadline_hours(text, DeadlineContext::Listing).hours, 24.0);
    clock.advance(1800);
    QCOMPARE(browser::read_deadline_hours(text, DeadlineContext::Listing).hours, 23.5);
}

void TestFilters::number_texts_data() {
    QTest::addColumn<Json>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("integer") << Json(24) << "24";
    QTest::newRow("unsigned") << Json(168u) << "168";
    QTest::newRow("negative integer") << Json(-3) << "-3";
    QTest::newRow("fraction") << Json(24.5) << "24.5";
    QTest::newRow("whole float") << Json(24.0) << "24.0";
    QTest::newRow("zero float") << Json(0.0) << "0.0";
    QTest::newRow("shortest form") << Json(0.1) << "0.1";
    QTest::newRow("small") << Json(0.0001) << "0.0001";
    QTest::newRow("smaller") << Json(1.5e-5) << "1.5e-05";
    QTest::newRow("large") << Json(1e15) << "1000000000000000.0";
    QTest::newRow("larger") << Json(1e16) << "1e+16";
    QTest::newRow("long") << Json(123456.789012) << "123456.789012";
    QTest::newRow("text") << Json("24") << "0";
    QTest::newRow("boolean") << Json(true) << "0";
    QTest::newRow("missing") << Json() << "0";
}

void TestFilters::number_texts() {
    QFETCH(Json, value);
    QFETCH(QString, expected);
    Json settings = Json::object();
    if (!value.is_null()) {
        settings["min_deadline_hours_for_bot"] = value;
    }
    QCOMPARE(browser::min_deadline_hours_text(settings), expected);
}

void TestFilters::filter_verdicts_data() {
    QTest::addColumn<Json>("record");
    QTest::addColumn<Json>("settings");
    QTest::addColumn<bool>("passes");
    QTest::addColumn<QString>("reason");
    const Json none = Json::object();
    const Json avoid = {{"enable_avoid_clients", true}, {"avoid_clients_list", {"x", "jane doe"}}};
    auto budget = [](const Json& min) { return Json{{"min_budget", min}}; };
    auto hours = [](const Json& min) { return Json{{"min_deadline_hours_for_bot", min}}; };
    const QString meets = browser::REASON_MEETS_LISTING_CRITERIA;
    const QString pending = browser::REASON_CRITERIA_PENDING_DETAIL_PAGE;
    const QString parse_error = browser::REASON_CRITERIA_PENDING_DETAIL_PAGE_PARSE_ERROR;

    QTest::newRow("avoided client") << question("3 days", 50, "Jane Doe") << avoid << false
                                    << "client_on_avoid_list (Jane Doe)";
    QTest::newRow("avoided, other case") << question("3 days", 50, "JANE DOE") << avoid << false
                                         << "client_on_avoid_list (JANE DOE)";
    QTest::newRow("part of a name")
        << question("3 days", 50, "Jane Doe Smith") << avoid << true << meets;
    QTest::newRow("avoid list off")
        << question("3 days", 50, "Jane Doe")
        << Json{{"enable_avoid_clients", false}, {"avoid_clients_list", {"jane doe"}}} << true
        << meets;
    QTest::newRow("no client") << question("3 days", 50, nullptr) << avoid << true << meets;
    QTest::newRow("empty client") << question("3 days", 50, "")
                                  << Json{{"enable_avoid_clients", true},
                                          {"avoid_clients_list", {""}}}
                                  << true << meets;

    QTest::newRow("price equals minimum") << question("3 days", 10) << budget(10) << true << meets;
    QTest::newRow("price below minimum") << question("3 days", 9.99) << budget(10) << false
                                         << "budget_too_low_listing ($9.99 < $10.00)";
    QTest::newRow("rounded amounts") << question("3 days", 4.125) << budget(4.1299) << false
                                     << "budget_too_low_listing ($4.12 < $4.13)";
    QTest::newRow("any amount") << question("3 days", 1)
                                << Json{{"min_budget", 10}, {"ignore_min_budget_filter", true}}
                                << true << meets;
    QTest::newRow("no price") << question("3 days") << budget(10) << true << meets;

    QTest::newRow("too soon") << question("20 hours") << hours(24) << false
                              << "deadline_too_soon_listing (20.0h < 24h)";
    QTest::newRow("float minimum") << question("20 hours") << hours(24.5) << false
                                   << "deadline_too_soon_listing (20.0h < 24.5h)";
    QTest::newRow("whole float minimum") << question("20 hours") << hours(24.0) << false
                                         << "deadline_too_soon_listing (20.0h < 24.0h)";
    QTest::newRow("fraction of a minimum") << question("24 hours") << hours(24.5) << false
                                           << "deadline_too_soon_listing (24.0h < 24.5h)";
    QTest::newRow("equal to minimum") << question("1 day") << hours(24) << true << meets;
    QTest::newRow("past ISO deadline") << question("2026-01-01T11:57:00Z") << hours(1) << false
                                       << "deadline_too_soon_listing (-0.1h < 1h)";
    QTest::newRow("dotted, ten years ahead")
        << question("12.06.2036") << hours(168) << true << meets;
    QTest::newRow("deadline filter off")
        << question("20 hours")
        << Json{{"min_deadline_hours_for_bot", 24}, {"ignore_deadline_filter", true}} << true
        << meets;
    QTest::newRow("off, unreadable not read")
        << question("Tomorrow") << Json{{"ignore_deadline_filter", true}} << true << meets;
    QTest::newRow("unreadable") << question("30 minutes") << hours(24) << true << pending;
    QTest::newRow("empty text") << question("") << hours(24) << true << pending;
    QTest::newRow("capital T") << question("Tomorrow") << hours(24) << true << parse_error;
    QTest::newRow("31.02") << question("31.02.2026") << hours(24) << true << parse_error;
    QTest::newRow("deadline not a text") << question(7) << hours(24) << true << parse_error;
    QTest::newRow("null deadline") << question(nullptr) << hours(24) << true << meets;

    // The first failing test decides.
    Json all = avoid;
    all.update(budget(10));
    all.update(hours(24));
    QTest::newRow("client before budget")
        << question("20 hours", 5, "jane doe") << all << false << "client_on_avoid_list (jane doe)";
    QTest::newRow("budget before deadline") << question("20 hours", 5, "Bob") << all << false
                                            << "budget_too_low_listing ($5.00 < $10.00)";
    QTest::newRow("missing keys") << question("Tomorrow", 0.5, "Jane Doe") << none << true
                                  << parse_error;
    Json bare = Json::object();
    bare["title"] = "Essay";
    QTest::newRow("bare record") << bare << all << true << meets;
}

void TestFilters::filter_verdicts() {
    QFETCH(Json, record);
    QFETCH(Json, settings);
    QFETCH(bool, passes);
    QFETCH(QString, reason);
    async::PacingOverride use(fake_);
    const auto verdict = browser::meets_filter_criteria(record, settings);
    QCOMPARE(verdict.reason, reason);
    QCOMPARE(verdict.passes, passes);
}

void TestFilters::filter_log_lines() {
    async::PacingOverride use(fake_);
    browser::testing::LogCapture log;
    Json untitled = question("20 hours");
    untitled.erase("title");
    browser::meets_filter_criteria(untitled, {{"min_deadline_hours_for_bot", 24}});
    QVERIFY(log.contains(
        "- INFO - Filter fail: Unknown question - deadline_too_soon_listing (20.0h < 24h)"));

    log.clear();
    browser::meets_filter_criteria(question("30 minutes"), Json::object());
    QVERIFY(
        log.contains("- WARNING - Could not parse deadline string '30 minutes' for 'Essay "
                     "help' on listing. Will check on detail page."));
    QVERIFY(
        log.contains("Budget filter: Price not on listing for 'Essay help'. Will check on "
                     "detail page (unless 'Any Amount' is selected)."));

    log.clear();
    browser::meets_filter_criteria(question("31.02.2026"), Json::object());
    QVERIFY(
        log.contains("Error parsing deadline for 'Essay help' on listing: day is out of range "
                     "for month. Deadline: '31.02.2026'. Will check on detail page."));

    log.clear();
    browser::meets_filter_criteria(question("20 hours", 1), {{"ignore_min_budget_filter", true},
                                                             {"ignore_deadline_filter", true}});
    QVERIFY(log.contains(
        "Budget filter (listing) ignored for 'Essay help' as 'Bid on any amount' is active."));
    QVERIFY(
        log.contains("Deadline filter ignored for 'Essay help' on listing page as per settings."));
    QVERIFY(!log.contains("Filter fail"));
}

QTEST_GUILESS_MAIN(TestFilters)
#include "tst_filters.moc"
