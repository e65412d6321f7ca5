// Bid placement against the sandbox marketplace in real Chromium: one question per outcome of
// the bid placement (detail page rejections, already bid, budget, form failures, unconfirmed and
// confirmed bids), checked in the result and in what the marketplace recorded.
#include <QtTest>

#include "common/metatypes.h"
#include "common/test_main.h"

#include <memory>
#include <tuple>
#include <vector>

#include "async/pacing.h"
#include "browser/bid_placement.h"
#include "browser/settings.h"
#include "marketplace.h"
#include "run.h"

using Json = nlohmann::ordered_json;
using test_common::run_task;

using e2e::BidTexts;
using e2e::recorded_bids;

class TestE2eBidPlacement : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void outcome_data();
    void outcome();
    void confirmations_at_full_pacing_data();
    void confirmations_at_full_pacing();
    void record_shows_exactly_the_expected_bids();

  private:
    void add_outcome_columns();
    void check_outcome();

    e2e::SignedInMarketplace marketplace_;
    async::ScaledPacing fast_{0.5};
    std::unique_ptr<async::PacingOverride> pacing_;
};

void TestE2eBidPlacement::initTestCase() {
    const QString error = marketplace_.start(E2E_SCENARIO_DIR "/bid_outcomes.json");
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestE2eBidPlacement::cleanupTestCase() {
    pacing_.reset();
    marketplace_.stop();
}

void TestE2eBidPlacement::add_outcome_columns() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("attempted");
    QTest::addColumn<bool>("already_bid");
    // detail_page_data as expected: {"price", "client_name", "subject"}
    QTest::addColumn<Json>("detail");
}

// Runs place_bid on the row's question and compares the whole result.
void TestE2eBidPlacement::check_outcome() {
    QFETCH(QString, id);
    QFETCH(QString, reason);
    QFETCH(bool, attempted);
    QFETCH(bool, already_bid);
    QFETCH(Json, detail);

    const browser::QuestionRecord question = marketplace_.question_record(id.toStdString());
    QVERIFY(!question.empty());
    const browser::BidResult result = run_task(
        browser::place_bid(marketplace_.page(), question, 0, 0, e2e::detail_check_settings()),
        120000);
    QCOMPARE(result.bid_status_reason, reason);
    QCOMPARE(result.regular_bid_attempted, attempted);
    QCOMPARE(result.was_already_bid, already_bid);
    QCOMPARE(result.sponsor_successful, false);
    QCOMPARE(QString::fromStdString(result.detail_page_data.dump()),
             QString::fromStdString(detail.dump()));
}

void TestE2eBidPlacement::outcome_data() {
    add_outcome_columns();
    auto detail = [](Json price, Json client, Json subject) {
        return Json{{"price", price}, {"client_name", client}, {"subject", subject}};
    };
    const Json none = nullptr;
    const Json jane = "Jane Doe";
    const Json maths = "Mathematics";

    // Keywords come first: nothing else has been read yet.
    QTest::newRow("keyword") << "3001"
                             << "keyword_on_ignore_list (plagiarism)" << false << false
                             << detail(none, none, none);
    // The subject name is the first named subject link of the trail.
    QTest::newRow("subject") << "3002"
                             << "subject_on_ignore_list (science/chemistry)" << false << false
                             << detail(none, none, "Science");
    QTest::newRow("client element") << "3003"
                                    << "client_on_avoid_list_detail_page (Blocked Client)" << false
                                    << false << detail(none, "Blocked Client", maths);
    QTest::newRow("client from the page source")
        << "3004"
        << "client_on_avoid_list_detail_page_fallback (JANE FALLBACK)" << false << false
        << detail(none, "JANE FALLBACK", maths);
    QTest::newRow("deadline") << "3005"
                              << "filter_deadline_page (20.0h < 24h)" << false << false
                              << detail(none, jane, maths);
    // The listed price ($5) is below the minimum, but the existing bid is recognised first.
    QTest::newRow("already bid") << "3006"
                                 << "already_bid_on_page" << true << true
                                 << detail(none, jane, maths);
    QTest::newRow("budget") << "3007"
                            << "filter_budget_page ($8.00 < $10.00)" << false << false
                            << detail(8, jane, maths);
    QTest::newRow("no submit control")
        << "3008"
        << "bid_failed_no_submit" << false << false << detail(40, jane, maths);
    QTest::newRow("form never opens")
        << "3009"
        << "bid_failed_form_error" << false << false << detail(40, jane, maths);
    QTest::newRow("no sign of success")
        << "3010"
        << "bid_outcome_unknown" << true << false << detail(40, jane, maths);
    QTest::newRow("address change") << "3011"
                                    << "bid_successful" << true << false << detail(40, jane, maths);
    QTest::newRow("success message")
        << "3012"
        << "bid_successful" << true << false << detail(40, jane, maths);
    QTest::newRow("hidden form, no price readable, listed price used")
        << "3013"
        << "bid_successful" << true << false << detail(none, jane, maths);
}

void TestE2eBidPlacement::outcome() {
    if (!pacing_) {
        pacing_ = std::make_unique<async::PacingOverride>(fast_);
    }
    check_outcome();
}

// The confirmation tests rely on the engine's own pauses after the submit; at their real length
// the success signs must be read the same way.
void TestE2eBidPlacement::confirmations_at_full_pacing_data() {
    add_outcome_columns();
    const Json detail = {{"price", 30}, {"client_name", "Jane Doe"}, {"subject", "Mathematics"}};
    QTest::newRow("address change") << "3021"
                                    << "bid_successful" << true << false << detail;
    QTest::newRow("success message") << "3022"
                                     << "bid_successful" << true << false << detail;
    QTest::newRow("hidden form") << "3023"
                                 << "bid_successful" << true << false << detail;
}

void TestE2eBidPlacement::confirmations_at_full_pacing() {
    pacing_.reset();
    check_outcome();
}

void TestE2eBidPlacement::record_shows_exactly_the_expected_bids() {
    // Amounts are typed with two decimals: 40 x 0.6 and 40 x 0.4 (from the listed $40 when the
    // page shows no price), 30 x 0.6 and 30 x 0.4.
    const std::vector<BidTexts> expected = {
        {"3010", "24.00", "16.00", true}, {"3011", "24.00", "16.00", true},
        {"3012", "24.00", "16.00", true}, {"3013", "24.00", "16.00", true},
        {"3021", "18.00", "12.00", true}, {"3022", "18.00", "12.00", true},
        {"3023", "18.00", "12.00", true},
    };
    // The unconfirmed bid's request may still be on its way when its attempt ends.
    QTRY_COMPARE_WITH_TIMEOUT(recorded_bids(marketplace_.server()).size(), expected.size(), 10000);
    QVERIFY(recorded_bids(marketplace_.server()) == expected);
}

QBB_TEST_GUILESS_MAIN(TestE2eBidPlacement)
#include "tst_e2e_bid_placement.moc"
