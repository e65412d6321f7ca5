/*
 * Checks the verdict that browser::meets_filter_criteria gives on a listing record under given
 * settings, and the log lines it writes on the way. Most checks are table rows: filtered_question
 * builds the record, small helpers build the settings, and filter_verdicts compares the pass flag
 * and the exact reason text. The rows also fix the order of the tests, which is client, then
 * budget, then deadline. Both test functions put a fake clock in force before the call, because
 * deadlines given as dates are measured against the current time.
 */
#include <QtTest>

#include "common/metatypes.h"
#include "common/test_main.h"
#include "support/dates.h"

#include "async/pacing.h"
#include "browser/filters.h"
#include "browser/log.h"
#include "browser/testing/log_capture.h"

using Json = nlohmann::ordered_json;

using browser::testing::new_year_noon;

namespace {

// Price and client default to null, which leaves the key present without a value; the "bare
// record" row covers keys that are absent altogether.
Json filtered_question(const Json& deadline, const Json& price = nullptr,
                       const Json& client = nullptr) {
    Json record = Json::object();
    record["title"] = "Essay help";
    record["url"] = "https://www.quillory.com/questions/essay-help-1";
    record["bid_count"] = "0";
    // A deadline that is not a text, such as 7 or null, leaves the timestamp as an empty text and
    // appears unchanged under "deadline" only.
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
    void filter_verdicts_data();
    void filter_verdicts();
    void filter_log_lines();

  private:
    async::FakePacing fake_{new_year_noon()};
};

void TestFilters::filter_verdicts_data() {
    QTest::addColumn<Json>("record");
    QTest::addColumn<Json>("settings");
    QTest::addColumn<bool>("passes");
    QTest::addColumn<QString>("reason");
    const Json none = Json::object();
    // nlohmann reads a braced list as an object only if every element is a pair starting with a
    // text, so the two plain names here become an array.
    const Json avoid = {{"enable_avoid_clients", true}, {"avoid_clients_list", {"x", "jane doe"}}};
    // The minimum is taken as Json to keep its number type: 24 and 24.0 are equal as numbers but
    // appear as "24h" and "24.0h" in the reason.
    auto budget = [](const Json& min) { return Json{{"min_budget", min}}; };
    auto hours = [](const Json& min) { return Json{{"min_deadline_hours_for_bot", min}}; };
    const QString meets = browser::REASON_MEETS_LISTING_CRITERIA;
    const QString pending = browser::REASON_CRITERIA_PENDING_DETAIL_PAGE;
    const QString parse_error = browser::REASON_CRITERIA_PENDING_DETAIL_PAGE_PARSE_ERROR;

    // The comparison ignores case, while the reason repeats the name as the record spells it, not
    // as the list does.
    QTest::newRow("avoided client") << filtered_question("3 days", 50, "Jane Doe") << avoid << false
                                    << "client_on_avoid_list (Jane Doe)";
    QTest::newRow("avoided, other case") << filtered_question("3 days", 50, "JANE DOE") << avoid
                                         << false << "client_on_avoid_list (JANE DOE)";
    // Only a whole name matches: "jane doe" on the list does not catch a longer name that contains
    // it.
    QTest::newRow("part of a name")
        << filtered_question("3 days", 50, "Jane Doe Smith") << avoid << true << meets;
    QTest::newRow("avoid list off")
        << filtered_question("3 days", 50, "Jane Doe")
        << Json{{"enable_avoid_clients", false}, {"avoid_clients_list", {"jane doe"}}} << true
        << meets;
    QTest::newRow("no client") << filtered_question("3 days", 50, nullptr) << avoid << true
                               << meets;
    // An empty name is no match even when the list itself holds an empty entry.
    QTest::newRow("empty client") << filtered_question("3 days", 50, "")
                                  << Json{{"enable_avoid_clients", true},
                                          {"avoid_clients_list", {""}}}
                                  << true << meets;

    QTest::newRow("price equals minimum")
        << filtered_question("3 days", 10) << budget(10) << true << meets;
    // The test is a strict "less than", so 10 against 10 passes in the row above and 9.99 fails
    // here.
    QTest::newRow("price below minimum") << filtered_question("3 days", 9.99) << budget(10) << false
                                         << "budget_too_low_listing ($9.99 < $10.00)";
    // The raw values are compared and rounding happens only in the text: 4.125 is an exact tie and
    // goes to the even digit, 4.12, while 4.1299 becomes 4.13.
    QTest::newRow("rounded amounts") << filtered_question("3 days", 4.125) << budget(4.1299)
                                     << false << "budget_too_low_listing ($4.12 < $4.13)";
    QTest::newRow("any amount") << filtered_question("3 days", 1)
                                << Json{{"min_budget", 10}, {"ignore_min_budget_filter", true}}
                                << true << meets;
    // Without a price there is nothing to compare, so the budget test neither fails the record nor
    // changes the reason.
    QTest::newRow("no price") << filtered_question("3 days") << budget(10) << true << meets;

    QTest::newRow("too soon") << filtered_question("20 hours") << hours(24) << false
                              << "deadline_too_soon_listing (20.0h < 24h)";
    QTest::newRow("float minimum") << filtered_question("20 hours") << hours(24.5) << false
                                   << "deadline_too_soon_listing (20.0h < 24.5h)";
    QTest::newRow("whole float minimum") << filtered_question("20 hours") << hours(24.0) << false
                                         << "deadline_too_soon_listing (20.0h < 24.0h)";
    // 24.0 is below 24.5, so the minimum must not be cut down to whole hours before the
    // comparison.
    QTest::newRow("fraction of a minimum") << filtered_question("24 hours") << hours(24.5) << false
                                           << "deadline_too_soon_listing (24.0h < 24.5h)";
    QTest::newRow("equal to minimum") << filtered_question("1 day") << hours(24) << true << meets;
    // Three minutes before the fake noon is -0.05 hours, shown with one decimal as -0.1; a
    // deadline already past gives a negative number and fails like any other short one.
    QTest::newRow("past ISO deadline") << filtered_question("2026-01-01T11:57:00Z") << hours(1)
                                       << false << "deadline_too_soon_listing (-0.1h < 1h)";
    QTest::newRow("dotted, ten years ahead")
        << filtered_question("12.06.2036") << hours(168) << true << meets;
    QTest::newRow("deadline filter off")
        << filtered_question("20 hours")
        << Json{{"min_deadline_hours_for_bot", 24}, {"ignore_deadline_filter", true}} << true
        << meets;
    // The same text gives the parse error reason in the "capital T" row, so the plain reason here
    // shows that a switched-off filter does not even read it.
    QTest::newRow("off, unreadable not read")
        << filtered_question("Tomorrow") << Json{{"ignore_deadline_filter", true}} << true << meets;
    // A deadline that cannot be judged never rejects the record: it passes, and the reason says
    // whether the text was merely not understood or reading it raised an error.
    QTest::newRow("unreadable") << filtered_question("30 minutes") << hours(24) << true << pending;
    QTest::newRow("empty text") << filtered_question("") << hours(24) << true << pending;
    QTest::newRow("capital T") << filtered_question("Tomorrow") << hours(24) << true << parse_error;
    QTest::newRow("31.02") << filtered_question("31.02.2026") << hours(24) << true << parse_error;
    QTest::newRow("deadline not a text")
        << filtered_question(7) << hours(24) << true << parse_error;
    // Null means that no deadline was given, unlike the number 7 above, which counts as an error.
    QTest::newRow("null deadline") << filtered_question(nullptr) << hours(24) << true << meets;

    // The first failing test decides.
    Json all = avoid;
    // update merges by key, so after both calls the settings hold the avoid list, a minimum of 10
    // and a minimum of 24 hours together.
    all.update(budget(10));
    all.update(hours(24));
    QTest::newRow("client before budget") << filtered_question("20 hours", 5, "jane doe") << all
                                          << false << "client_on_avoid_list (jane doe)";
    // Bob is not on the list, so the budget is the first test to fail, although 20 hours would
    // also be too short.
    QTest::newRow("budget before deadline") << filtered_question("20 hours", 5, "Bob") << all
                                            << false << "budget_too_low_listing ($5.00 < $10.00)";
    // With empty settings neither the client nor the low price is held against the record, but the
    // deadline is still read and sets the reason.
    QTest::newRow("missing keys") << filtered_question("Tomorrow", 0.5, "Jane Doe") << none << true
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
    // The reason is compared first because QCOMPARE leaves the function on a mismatch, and the
    // text says more about a failed row than a bare true or false.
    QCOMPARE(verdict.reason, reason);
    QCOMPARE(verdict.passes, passes);
}

void TestFilters::filter_log_lines() {
    async::PacingOverride use(fake_);
    browser::testing::LogCapture log;
    Json untitled = filtered_question("20 hours");
    // Without a title the log line has to fall back on "Unknown question".
    untitled.erase("title");
    browser::meets_filter_criteria(untitled, {{"min_deadline_hours_for_bot", 24}});
    QVERIFY(log.contains(
        "- INFO - Filter fail: Unknown question - deadline_too_soon_listing (20.0h < 24h)"));

    // Each call's lines are checked on their own; lines left from an earlier call could otherwise
    // satisfy a later check.
    log.clear();
    // One call leaves both lines below: the deadline text is not understood, and the price
    // defaults to null.
    browser::meets_filter_criteria(filtered_question("30 minutes"), Json::object());
    QVERIFY(
        log.contains("- WARNING - Could not parse deadline string '30 minutes' for 'Essay "
                     "help' on listing. Will check on detail page."));
    QVERIFY(
        log.contains("Budget filter: Price not on listing for 'Essay help'. Will check on "
                     "detail page (unless 'Any Amount' is selected)."));

    log.clear();
    browser::meets_filter_criteria(filtered_question("31.02.2026"), Json::object());
    QVERIFY(
        log.contains("Error parsing deadline for 'Essay help' on listing: day is out of range "
                     "for month. Deadline: '31.02.2026'. Will check on detail page."));

    log.clear();
    // A price of 1 and 20 hours are harmless here because both filters are switched off, and each
    // says so in its own line.
    browser::meets_filter_criteria(
        filtered_question("20 hours", 1),
        {{"ignore_min_budget_filter", true}, {"ignore_deadline_filter", true}});
    QVERIFY(log.contains(
        "Budget filter (listing) ignored for 'Essay help' as 'Bid on any amount' is active."));
    QVERIFY(
        log.contains("Deadline filter ignored for 'Essay help' on listing page as per settings."));
    // This holds only because the log was cleared: the first call above did write a "Filter fail"
    // line.
    QVERIFY(!log.contains("Filter fail"));
}

QBB_TEST_GUILESS_MAIN(TestFilters)
#include "tst_filters.moc"
