/*
 * Calls the decision functions behind a bid with literal inputs and compares what they return, so
 * no page or task is involved. The larger cases are table-driven: a _data slot fills named rows,
 * and the slot of the same name fetches one row per run, calls a function and compares the result.
 * The rows follow a bid from the price in a text, through the two amounts or a refusal, to the
 * reason string, the sponsor decision and amount, and the record of a sent message. Reason strings
 * and JSON are compared as exact text, so a change of wording, rounding or key order fails here.
 * The slots share no state and can run in any order.
 */
#include <QtTest>

#include "common/metatypes.h"
#include "common/test_main.h"

#include <optional>
#include <stdexcept>

#include "browser/bid_placement.h"
#include "browser/errors.h"
#include "browser/messaging.h"
#include "browser/number_text.h"
#include "browser/sponsor.h"
#include "devtools/errors.h"

using browser::SponsorDecision;
using Json = nlohmann::ordered_json;

// Test tables keep their cells as QVariant, so the enum has to be a metatype before it can be a
// column.
Q_DECLARE_METATYPE(browser::SponsorDecision)

// The pure rules of bid placement, sponsoring and client messaging: what the page's texts and
// the tutor's settings make of a bid.
class TestBidRules : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Qt Test pairs a slot with its table by name: X_data() runs before X() and is not run as a
    // test itself. Rename the two together, or the test loses its rows.
    void price_is_the_last_amount_data();
    void price_is_the_last_amount();
    void price_and_budget_decision_data();
    void price_and_budget_decision();
    void reasons();
    void unknown_failure_names_the_error_kind();
    void sponsor_decision_cases_data();
    void sponsor_decision_cases();
    void sponsor_amount_data();
    void sponsor_amount();
    void sponsor_validation_reason_cases_data();
    void sponsor_validation_reason_cases();
    void message_record_and_event();
};

void TestBidRules::price_is_the_last_amount_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<double>>("price");

    // The optional is spelled out because Qt Test checks that a cell has exactly the column's
    // type; a bare 40 would be an int.
    QTest::newRow("whole dollars") << "$40" << std::optional<double>(40);
    QTest::newRow("cents") << "$25.50" << std::optional<double>(25.5);
    QTest::newRow("thousands separator") << "$1,200" << std::optional<double>(1200);
    QTest::newRow("thousands and cents") << "$1,200.75" << std::optional<double>(1200.75);
    QTest::newRow("two separators") << "$12,345,678" << std::optional<double>(12345678);
    // The full stop that ends the sentence is not taken into the number: 25.50 is read, not a
    // broken "25.50.".
    QTest::newRow("cents in a sentence") << "Budget: $25.50." << std::optional<double>(25.5);
    // Digits that no separator or point joins stay separate amounts.
    QTest::newRow("count after the amount") << "Budget: $40 (2 bids)" << std::optional<double>(2);
    // A comma joins digits only when they follow it directly. The blank ends the first amount, so
    // 1 and 2 are separate and the last one, 2, is the result.
    QTest::newRow("comma and blank") << "$1, 2 pages" << std::optional<double>(2);
    // A thousands group has exactly three digits. With four after the comma the text splits into 1
    // and 2345, and the later one counts.
    QTest::newRow("group of four is no group") << "$1,2345" << std::optional<double>(2345);
    QTest::newRow("words around") << "Budget: $35 (fixed)" << std::optional<double>(35);
    QTest::newRow("two amounts") << "from $12 to $30 " << std::optional<double>(30);
    QTest::newRow("arabic-indic digits") << "$٤٥" << std::optional<double>(45);
    // No amount gives an empty optional, not 0. The difference matters later, where a missing
    // price allows the listed one to stand in and a price of 0 does not.
    QTest::newRow("no digits") << "Open budget" << std::optional<double>();
    QTest::newRow("empty") << "" << std::optional<double>();
}

void TestBidRules::price_is_the_last_amount() {
    QFETCH(QString, text);
    QFETCH(std::optional<double>, price);
    QCOMPARE(browser::price_from_entry_text(text), price);
}

void TestBidRules::price_and_budget_decision_data() {
    QTest::addColumn<std::optional<double>>("detail");
    // Json rather than a number, because a listing's price may also be null or text, and the rows
    // cover all three.
    QTest::addColumn<Json>("listed");
    QTest::addColumn<double>("fallback");  // down and pay_after passed in
    QTest::addColumn<Json>("settings");
    QTest::addColumn<QString>("reason");   // empty: a bid
    QTest::addColumn<QString>("amounts");  // "down/pay_after" with two decimals, or the explanation

    using D = std::optional<double>;
    const Json none = nullptr;
    // These shares are fractions of the price, so 0.6 means 60 %. A price of 30 splits into 18.00
    // down and 12.00 after.
    const Json split = {
        {"min_budget", 10}, {"downpayment_percentage", 0.6}, {"pay_after_percentage", 0.4}};
    // Works on a copy: update() overwrites the patched keys and keeps the others, so split stays
    // the same for the later rows.
    auto with = [&split](Json patch) {
        Json s = split;
        s.update(patch);
        return s;
    };
    const QString no_price = QStringLiteral("bid_failed_no_price");

    // 25.5 x 0.6 = 15.30 and 25.5 x 0.4 = 10.20; the listed 30 has no influence once the detail
    // page gave a price.
    QTest::newRow("detail price wins") << D(25.5) << Json(30.0) << 0.0 << split << ""
                                       << "15.30/10.20";
    QTest::newRow("listed price stands in") << D() << Json(30.0) << 0.0 << split << ""
                                            << "18.00/12.00";
    // Text is not converted, even when it reads like a number. The row therefore counts as having
    // no price, and the amounts passed in are used unsplit.
    QTest::newRow("listed text is no price") << D() << Json("30") << 5.0 << split << ""
                                             << "5.00/5.00";
    QTest::newRow("no price, fallback amounts") << D() << none << 5.0 << split << ""
                                                << "5.00/5.00";
    QTest::newRow("no price, no fallback")
        << D() << none << 0.0 << split << no_price
        << "No price on the detail page or in the listing, and the amounts are $0.00 and $0.00: "
           "no bid of nothing";
    // The amounts are above zero but less than a cent, so they would be shown as $0.00. Being
    // non-zero is not enough for a bid.
    QTest::newRow("fallback below a cent") << D() << none << 0.004 << split << no_price
                                           << "No price on the detail page or in the listing, and "
                                              "the amounts are $0.00 and $0.00: no bid of nothing";
    // The comparison is strict: 10 is not below 10, so the bid goes ahead.
    QTest::newRow("price equal to the minimum") << D(10) << none << 0.0 << split << ""
                                                << "6.00/4.00";
    // The detail price also rules the budget filter: 9 is refused although the listed 50 would
    // have passed.
    QTest::newRow("price below the minimum")
        << D(9) << Json(50.0) << 0.0 << split << "filter_budget_page ($9.00 < $10.00)"
        << "filter_budget_page ($9.00 < $10.00)";
    QTest::newRow("listed price below the minimum")
        << D() << Json(5.0) << 0.0 << split << "filter_budget_page ($5.00 < $10.00)"
        << "filter_budget_page ($5.00 < $10.00)";
    QTest::newRow("minimum ignored")
        << D(1) << none << 0.0 << with({{"ignore_min_budget_filter", true}}) << ""
        << "0.60/0.40";
    // Found, and said so: the price is there, it only leaves nothing to bid.
    QTest::newRow("zero on the detail page")
        << D(0) << Json(30.0) << 5.0 << with({{"min_budget", 0}}) << no_price
        << "Price $0.00 read on the detail page: no bid of nothing";
    // 0.0 is a number, so it counts as a price that was found. The minimum is set to 0 so that the
    // budget filter, 0 < 0, cannot be what refuses the bid.
    QTest::newRow("zero in the listing")
        << D() << Json(0.0) << 0.0 << with({{"min_budget", 0}}) << no_price
        << "Price $0.00 read in the listing: no bid of nothing";
    // The price itself is fine and above the minimum; both shares come to 0, and that alone
    // refuses the bid.
    QTest::newRow("shares of nothing")
        << D(40) << none << 0.0
        << with({{"downpayment_percentage", 0}, {"pay_after_percentage", 0}}) << no_price
        << "Price $40.00 read on the detail page: no bid of nothing";
    QTest::newRow("one share is enough")
        << D(40) << none << 0.0 << with({{"downpayment_percentage", 0}}) << ""
        << "0.00/16.00";
    // A single cent on one side is worth a bid.
    QTest::newRow("a cent is enough")
        << D(0.02) << none << 0.0
        << with({{"min_budget", 0}, {"downpayment_percentage", 0}, {"pay_after_percentage", 0.5}})
        << ""
        << "0.00/0.01";
}

void TestBidRules::price_and_budget_decision() {
    QFETCH(std::optional<double>, detail);
    QFETCH(Json, listed);
    QFETCH(double, fallback);
    QFETCH(Json, settings);
    QFETCH(QString, reason);
    QFETCH(QString, amounts);
    const Json question = {{"title", "Essay"}, {"price", listed}};
    const browser::AmountDecision decision =
        browser::decide_bid_amounts(detail, question, fallback, fallback, settings);
    QCOMPARE(decision.reason, reason);
    // Ties the two outputs together: the verdict is Bid exactly when the reason is empty, so
    // callers may test either.
    QCOMPARE(decision.verdict == browser::AmountDecision::Verdict::Bid, reason.isEmpty());
    if (reason.isEmpty()) {
        QCOMPARE(browser::format_money(decision.down) + QLatin1Char('/') +
                     browser::format_money(decision.pay_after),
                 amounts);
        // The amounts come from a price exactly when one was found.
        QCOMPARE(decision.price.has_value(), detail.has_value() || listed.is_number());
        // The listed price is marked as such (the log says so); the detail page's is not.
        if (decision.price) {
            // Checked only when there is a price, since rows bidding the fallback amounts have
            // none to dereference.
            QCOMPARE(decision.price->from_listing, !detail.has_value());
        }
    } else {
        QCOMPARE(decision.explanation, amounts);
    }
}

void TestBidRules::reasons() {
    QCOMPARE(browser::budget_rejection_reason(9, 10), "filter_budget_page ($9.00 < $10.00)");
    // Amounts are rounded to two decimals, not cut off: 9.999 prints as $10.00.
    QCOMPARE(browser::budget_rejection_reason(9.999, 10.5), "filter_budget_page ($10.00 < $10.50)");
    QCOMPARE(browser::budget_rejection_reason(9.5, 10), "filter_budget_page ($9.50 < $10.00)");

    QCOMPARE(browser::confirmed_bid_reason(true, "sponsored_successfully"),
             "bid_successful_sponsored");
    // Too low an amount is no failure of sponsoring: the bid simply stays unsponsored.
    QCOMPARE(browser::confirmed_bid_reason(false, "sponsor_amount_too_low_after_adjustment"),
             "bid_successful");
    // Other sponsoring failures still leave the bid successful; their reason is carried along in
    // parentheses.
    QCOMPARE(browser::confirmed_bid_reason(false, "sponsor_button_not_found"),
             "bid_successful_sponsor_failed_(sponsor_button_not_found)");
}

// The reason keeps the kind of error and drops its message, so the same failure gives the same
// text whatever its details.
void TestBidRules::unknown_failure_names_the_error_kind() {
    QCOMPARE(browser::unknown_failure_reason(devtools::TimeoutError("Timeout 15000ms exceeded.")),
             "bid_failed_unknown (TimeoutError)");
    QCOMPARE(browser::unknown_failure_reason(browser::SessionRefreshRequired()),
             "bid_failed_unknown (SessionRefreshRequired)");
    QCOMPARE(browser::unknown_failure_reason(devtools::Error("net::ERR_CONNECTION_REFUSED")),
             "bid_failed_unknown (Error)");
    // A standard exception is reported under the general name "Exception", not its C++ class name.
    QCOMPARE(browser::unknown_failure_reason(std::runtime_error("boom")),
             "bid_failed_unknown (Exception)");
}

void TestBidRules::sponsor_decision_cases_data() {
    QTest::addColumn<Json>("settings");
    QTest::addColumn<std::optional<double>>("price");
    QTest::addColumn<SponsorDecision>("decision");

    const Json on = {{"enable_sponsor_bids", true}};
    const Json minimum = {{"enable_sponsor_bids", true},
                          {"enable_min_question_price_for_sponsor", true},
                          {"min_question_price_for_sponsor", 20}};
    // A missing switch means off, whatever the price.
    QTest::newRow("off by fallback")
        << Json::object() << std::optional<double>(50) << SponsorDecision::NotConfigured;
    QTest::newRow("on") << on << std::optional<double>(50) << SponsorDecision::Attempt;
    // Without a price there is nothing to take a share of, so the answer is NotConfigured even
    // with sponsoring on; a price of 0 is treated the same way.
    QTest::newRow("no price read")
        << on << std::optional<double>() << SponsorDecision::NotConfigured;
    QTest::newRow("price 0") << on << std::optional<double>(0) << SponsorDecision::NotConfigured;
    QTest::newRow("price equal to the minimum")
        << minimum << std::optional<double>(20) << SponsorDecision::Attempt;
    QTest::newRow("price below the minimum")
        << minimum << std::optional<double>(19) << SponsorDecision::BelowMinimum;
    // The amount of 20 stays in the settings, but without its switch it has no effect and a price
    // of 5 is still sponsored.
    Json minimum_off = minimum;
    minimum_off["enable_min_question_price_for_sponsor"] = false;
    QTest::newRow("minimum switched off")
        << minimum_off << std::optional<double>(5) << SponsorDecision::Attempt;
}

void TestBidRules::sponsor_decision_cases() {
    QFETCH(Json, settings);
    QFETCH(std::optional<double>, price);
    QFETCH(SponsorDecision, decision);
    QCOMPARE(browser::sponsor_decision(price, settings), decision);
}

void TestBidRules::sponsor_amount_data() {
    QTest::addColumn<Json>("settings");
    QTest::addColumn<double>("price");
    QTest::addColumn<QString>("typed");  // empty: too low to sponsor

    // Here the percentage is in percent, unlike the bid's shares, which are fractions: 1.5 means
    // 0.015 of the price.
    auto percent = [](double percentage) {
        return Json{{"sponsor_bid_mode", "Percentage of Question Price"},
                    {"sponsor_bid_percentage", percentage}};
    };
    auto capped = [&](double percentage, double cap) {
        Json s = percent(percentage);
        s["enable_max_sponsor_cap"] = true;
        s["max_sponsor_cap_amount"] = cap;
        return s;
    };
    auto fixed = [](double amount) {
        return Json{{"sponsor_bid_mode", "Fixed Sponsor Amount"}, {"fixed_sponsor_amount", amount}};
    };

    QTest::newRow("100 at 1.5 %") << percent(1.5) << 100.0 << "1.50";
    // 37 x 0.015 = 0.555, which goes up to the next multiple of $0.05, 0.60.
    QTest::newRow("37 at 1.5 % rounds up") << percent(1.5) << 37.0 << "0.60";
    QTest::newRow("20 at 1.5 %") << percent(1.5) << 20.0 << "0.30";
    QTest::newRow("10 at 0.1 % rounds up to the least") << percent(0.1) << 10.0 << "0.05";
    QTest::newRow("fallbacks: 1.5 % of the price") << Json::object() << 100.0 << "1.50";
    // Exact decimals: in binary 3 x 0.05 and 12 x 0.1 lie just above a multiple of $0.05.
    QTest::newRow("3 at 5 % stays 0.15") << percent(5) << 3.0 << "0.15";
    QTest::newRow("12 at 10 % stays 1.20") << percent(10) << 12.0 << "1.20";
    QTest::newRow("500 at 1.5 % uncapped") << percent(1.5) << 500.0 << "7.50";
    QTest::newRow("500 at 1.5 % capped at 5.00") << capped(1.5, 5.0) << 500.0 << "5.00";
    // The 7.50 is cut to 5.03; rounding that up would give 5.05, over the cap, so the multiple
    // below, 5.00, is taken.
    QTest::newRow("cap 5.03 rounds past it and comes down") << capped(1.5, 5.03) << 500.0 << "5.00";
    QTest::newRow("under the cap") << capped(1.5, 5.0) << 100.0 << "1.50";
    // A missing cap amount must not be read as 0, which would leave nothing to sponsor with.
    Json cap_without_amount = percent(1.5);
    cap_without_amount["enable_max_sponsor_cap"] = true;
    QTest::newRow("cap on without an amount is no cap") << cap_without_amount << 500.0 << "7.50";
    QTest::newRow("fixed is never capped") << [&] {
        Json s = fixed(0.5);
        s["enable_max_sponsor_cap"] = true;
        s["max_sponsor_cap_amount"] = 0.1;
        return s;
    }() << 100.0 << "0.50";
    QTest::newRow("fixed rounds up") << fixed(0.07) << 100.0 << "0.10";
    QTest::newRow("fixed multiple stays") << fixed(0.05) << 100.0 << "0.05";
    // Rounding up lifts 0.01 to 0.05 but leaves 0 at 0, and that is the too-low case.
    QTest::newRow("fixed 0 is too low") << fixed(0) << 100.0 << "";
    // The mode is matched by its exact text. Anything else still computes the percentage, 1.50,
    // but skips the cap of 1.00.
    QTest::newRow("unknown mode: percentage, uncapped") << [&] {
        Json s = capped(1.5, 1.0);
        s["sponsor_bid_mode"] = "percentage";
        return s;
    }() << 100.0 << "1.50";
}

void TestBidRules::sponsor_amount() {
    QFETCH(Json, settings);
    QFETCH(double, price);
    QFETCH(QString, typed);
    // The text is compared rather than a number, so the two decimals count: "1.5" would fail where
    // "1.50" is expected. It is read only for amounts that are not too low.
    const browser::SponsorAmount amount = browser::compute_sponsor_amount(price, settings);
    QCOMPARE(amount.too_low(), typed.isEmpty());
    if (!typed.isEmpty()) {
        QCOMPARE(amount.text(), typed);
    }
}

void TestBidRules::sponsor_validation_reason_cases_data() {
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("reason");

    // The notice is lowercased, its blanks become underscores, and it is cut to 30 characters,
    // which is why $0.25 ends as $0.
    QTest::newRow("greater than")
        << "Amount must be greater than $0.25"
        << "sponsor_amount_validation_error_(amount_must_be_greater_than_$0)";
    QTest::newRow("multiple") << "Sponsor price must be a multiple of $0.05"
                              << "sponsor_amount_validation_error_(sponsor_price_must_be_a_multip)";
    // This notice is exactly 30 characters long, so it is kept whole.
    QTest::newRow("short lowest price")
        << "Lowest sponsor price is now $1"
        << "sponsor_amount_validation_error_(lowest_sponsor_price_is_now_$1)";
    // An unrecognised notice is not quoted; it gets one fixed reason.
    QTest::newRow("other notice") << "Sponsoring is not available for this question."
                                  << "sponsor_unknown_validation_error";
}

void TestBidRules::sponsor_validation_reason_cases() {
    QFETCH(QString, notice);
    QFETCH(QString, reason);
    QCOMPARE(browser::sponsor_validation_reason(notice), reason);
}

void TestBidRules::message_record_and_event() {
    browser::MessageDetails details;
    details.title = QStringLiteral("Macbeth theme essay");
    details.price = 30;
    details.client_name = QStringLiteral("Lena Fischer");
    details.url = QStringLiteral("https://www.quillory.com/questions/macbeth-theme-essay-2003");
    const auto record = browser::make_message_record(details, "2026-01-01T12:00:00+00:00");
    const auto event = browser::make_messaged_client_event(record);
    // Compared as dumps: the order of the keys is part of the format.
    const Json expected_event = {
        {"type", "messaged_client_event"},
        {"timestamp", "2026-01-01T12:00:00+00:00"},
        {"client_name", "Lena Fischer"},
        {"question_title", "Macbeth theme essay"},
        {"amount", 30.0},
        {"url", "https://www.quillory.com/questions/macbeth-theme-essay-2003"},
    };
    // The event is the record's five keys with the type in front. The amount has to stay a
    // floating-point number, because an integer would dump as 30 instead of 30.0.
    QCOMPARE(event.dump(), expected_event.dump());

    // With default details the gaps are filled in two ways: name and amount become null, while
    // title and url get the placeholder texts "N/A" and "#".
    const auto bare = browser::make_message_record({}, "2026-01-01T12:00:00+00:00");
    const Json expected_bare = {
        {"timestamp", "2026-01-01T12:00:00+00:00"},
        {"client_name", nullptr},
        {"question_title", "N/A"},
        {"amount", nullptr},
        {"url", "#"},
    };
    QCOMPARE(bare.dump(), expected_bare.dump());
}

QBB_TEST_GUILESS_MAIN(TestBidRules)
#include "tst_bid_rules.moc"
