// The money of a bid and where its submit may lead, against the sandbox marketplace in real
// Chromium: prices with cents and thousands separators, a detail page without a price, a
// question without any price, and submits that land on the sign-in page, off the marketplace, on
// a page that never goes quiet, or a question page that never loads. Checked in the result and
// in what the marketplace recorded.
#include <QtTest>

#include "common/metatypes.h"
#include "common/test_main.h"

#include <memory>
#include <tuple>
#include <vector>

#include "async/pacing.h"
#include "browser/bid_placement.h"
#include "browser/filters.h"
#include "browser/marketplace.h"
#include "browser/question_ids.h"
#include "browser/question_list.h"
#include "marketplace.h"
#include "run.h"

using Json = nlohmann::ordered_json;
using test_common::run_task;

using e2e::BidTexts;
using e2e::recorded_bids;

class TestE2eBidAmounts : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void listed_prices_are_read_whole();
    void outcome_data();
    void outcome();
    void record_shows_exactly_the_expected_bids();

  private:
    e2e::SignedInMarketplace marketplace_;
    async::ScaledPacing fast_{0.5};
    std::unique_ptr<async::PacingOverride> pacing_;
    std::vector<browser::QuestionRecord> listed_;
};

void TestE2eBidAmounts::initTestCase() {
    const QString error = marketplace_.start(E2E_SCENARIO_DIR "/bid_amounts.json");
    QVERIFY2(error.isEmpty(), qPrintable(error));
    pacing_ = std::make_unique<async::PacingOverride>(fast_);
}

void TestE2eBidAmounts::cleanupTestCase() {
    pacing_.reset();
    marketplace_.stop();
}

// The home page's list as the engine reads it: "$1,200" is 1200 and passes a $10 minimum.
void TestE2eBidAmounts::listed_prices_are_read_whole() {
    auto& page = marketplace_.page();
    run_task(page.goto_url(browser::marketplace_url(QStringLiteral("/")), devtools::WaitUntil::Load,
                           15000));
    run_task(page.wait_for_load_state(devtools::WaitUntil::NetworkIdle, 10000));
    listed_ = run_task(browser::get_open_questions(page));
    QCOMPARE(listed_.size(), std::size_t(8));

    std::vector<std::pair<std::string, Json>> prices;
    for (const auto& q : listed_) {
        prices.emplace_back(
            browser::extract_question_id(QString::fromStdString(q["url"].get<std::string>()))
                .toStdString(),
            q["price"]);
    }
    const std::vector<std::pair<std::string, Json>> expected = {
        {"3301", 25.5}, {"3302", 1200.0}, {"3303", 30.0}, {"3304", nullptr},
        {"3305", 40.0}, {"3306", 40.0},   {"3307", 40.0}, {"3308", 40.0},
    };
    QCOMPARE(QString::fromStdString(Json(prices).dump()),
             QString::fromStdString(Json(expected).dump()));

    const browser::FilterVerdict verdict =
        browser::meets_filter_criteria(listed_.at(1), e2e::detail_check_settings());
    QVERIFY2(verdict.passes, qPrintable(verdict.reason));
}

void TestE2eBidAmounts::outcome_data() {
    QTest::addColumn<int>("index");  // in the listing read above
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("attempted");
    QTest::addColumn<Json>("price");  // detail_page_data's price

    QTest::newRow("cents on the detail page") << 0 << "bid_successful" << true << Json(25.5);
    QTest::newRow("thousands separator") << 1 << "bid_successful" << true << Json(1200);
    QTest::newRow("listed price stands in") << 2 << "bid_successful" << true << Json(nullptr);
    QTest::newRow("no price at all") << 3 << "bid_failed_no_price" << false << Json(nullptr);
    // These three keep a verification title until the page changes, so the hand-off after the
    // submit waits for the new page before the confirmation looks at it.
    QTest::newRow("submit lands on the sign-in page")
        << 4 << "bid_outcome_unknown" << true << Json(40);
    QTest::newRow("submit leaves the marketplace")
        << 5 << "bid_failed_navigated_away" << false << Json(40);
    // A verification title while the bid is sent, then the tutor's bid page, which never goes
    // quiet: the address confirms the bid, however busy the page stays.
    QTest::newRow("bid page that never goes quiet") << 6 << "bid_successful" << true << Json(40);
    // The question page never finishes loading: the navigation's 15 s run out.
    QTest::newRow("page time-out")
        << 7 << "bid_failed_unknown (TimeoutError)" << false << Json(nullptr);
}

void TestE2eBidAmounts::outcome() {
    QFETCH(int, index);
    QFETCH(QString, reason);
    QFETCH(bool, attempted);
    QFETCH(Json, price);
    QVERIFY(std::size_t(index) < listed_.size());

    const browser::BidResult result =
        run_task(browser::place_bid(marketplace_.page(), listed_.at(std::size_t(index)), 0, 0,
                                    e2e::detail_check_settings()),
                 120000);
    QCOMPARE(result.bid_status_reason, reason);
    QCOMPARE(result.regular_bid_attempted, attempted);
    QCOMPARE(result.was_already_bid, false);
    QCOMPARE(QString::fromStdString(result.detail_page_data["price"].dump()),
             QString::fromStdString(price.dump()));
}

void TestE2eBidAmounts::record_shows_exactly_the_expected_bids() {
    // 60/40 of 25.50, of 1200 and of the listed 30; the three landings were taken as 40. The
    // question without a price and the page that never loaded got no bid.
    const std::vector<BidTexts> expected = {
        {"3301", "15.30", "10.20", true}, {"3302", "720.00", "480.00", true},
        {"3303", "18.00", "12.00", true}, {"3305", "24.00", "16.00", true},
        {"3306", "24.00", "16.00", true}, {"3307", "24.00", "16.00", true},
    };
    QTRY_COMPARE_WITH_TIMEOUT(recorded_bids(marketplace_.server()).size(), expected.size(), 10000);
    QVERIFY(recorded_bids(marketplace_.server()) == expected);
}

QBB_TEST_GUILESS_MAIN(TestE2eBidAmounts)
#include "tst_e2e_bid_amounts.moc"
