// The review lane in a whole run against the sandbox in real Chromium: a question at or above
// the tutor's review price is parked instead of bid, the tutor approves it with amounts of their
// own, and the next cycle bids it with exactly those amounts (as the marketplace recorded them).
#include <QtTest>

#include "common/test_main.h"

#include <memory>

#include "async/cancellation.h"
#include "async/pacing.h"
#include "borrowed_session.h"
#include "browser/bid_stats.h"
#include "browser/history_files.h"
#include "browser/review_queue.h"
#include "browser/runner.h"
#include "browser/session.h"
#include "browser/settings.h"
#include "browser/testing/recording_status.h"
#include "browser/testing/session_override.h"
#include "marketplace.h"
#include "run.h"

using Json = nlohmann::ordered_json;

namespace {

bool pending(const QString& id) {
    const browser::ReviewItem* item = browser::review_queue().find(id);
    return item != nullptr && item->decision == browser::ReviewDecision::Pending;
}

}  // namespace

class TestE2eReviewLane : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void parked_question_is_bid_with_the_approved_amounts();

  private:
    e2e::SignedInMarketplace marketplace_;
    QTemporaryDir profile_;
    async::ScaledPacing fast_{0.5};
    std::unique_ptr<async::PacingOverride> pacing_;
};

void TestE2eReviewLane::initTestCase() {
    QVERIFY(profile_.isValid());
    // One question listed, at $40.
    const QString error = marketplace_.start(E2E_SCENARIO_DIR "/refresh_cycle.json");
    QVERIFY2(error.isEmpty(), qPrintable(error));
    pacing_ = std::make_unique<async::PacingOverride>(fast_);
}

void TestE2eReviewLane::cleanupTestCase() {
    pacing_.reset();
    marketplace_.stop();
}

void TestE2eReviewLane::parked_question_is_bid_with_the_approved_amounts() {
    namespace s = browser::settings;
    Json settings = browser::runner_default_settings();
    settings[s::KEY_USER_DATA_PATH] = profile_.path().toStdString();
    settings[s::KEY_CLEAR_PROCESSED_ON_START] = true;
    settings[s::KEY_MIN_BUDGET] = 10.0;
    settings[s::KEY_IGNORE_MIN_BUDGET_FILTER] = false;
    settings[s::KEY_ENABLE_KEYWORD_FILTERING] = false;
    settings[s::KEY_ENABLE_SUBJECT_FILTERING] = false;
    settings[s::KEY_ENABLE_SPONSOR_BIDS] = false;
    settings[s::KEY_ENABLE_AUTO_MESSAGING] = false;
    settings[s::KEY_ENABLE_REVIEW_LANE] = true;
    settings[s::KEY_REVIEW_MIN_PRICE] = 40.0;  // the $40 question is at the threshold
    settings[s::KEY_REVIEW_TIMEOUT_MINUTES] = 60;
    settings[s::KEY_REVIEW_TIMEOUT_ACTION] = s::REVIEW_TIMEOUT_SKIP;

    browser::testing::SessionOpenerOverride opener(
        [this](browser::SettingsRecord, QString,
               browser::StatusCallback) -> async::Task<browser::SessionPtr> {
            co_return std::make_unique<e2e::BorrowedSession>(marketplace_.page());
        });
    browser::testing::RecordingStatus status([&] { return settings; });

    auto token = async::CancellationToken::create();
    devtools_test::Outcome outcome;
    auto run = async::spawn(token, [&] {
        return devtools_test::record(outcome, [&] {
            return browser::run_bot(QStringLiteral("tutor"), QStringLiteral("secret"), 0, 0,
                                    status.callback(), settings);
        });
    });

    // Parked with the amounts it would get, and no bid placed.
    QTRY_VERIFY_WITH_TIMEOUT(pending("3301"), 90000);
    const browser::ReviewItem parked = *browser::review_queue().find("3301");
    QCOMPARE(parked.price, 40.0);
    QCOMPARE(parked.pay_now + parked.pay_when_done, 40.0);
    QVERIFY(marketplace_.server().record().bids.empty());
    QVERIFY(!browser::processed_question_store().contains("3301"));

    // The tutor's own amounts, as the Review tab hands them on.
    QVERIFY(browser::review_queue().approve("3301", 31.0, 8.5, std::nullopt));

    // Stored once its outcome is known.
    QTRY_VERIFY_WITH_TIMEOUT(browser::processed_question_store().contains("3301"), 90000);
    token->cancel();
    QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 30000);
    QVERIFY(outcome.cancelled);

    const std::vector<e2e::BidTexts> expected = {{"3301", "31.00", "8.50", true}};
    QVERIFY(e2e::recorded_bids(marketplace_.server()) == expected);
    QVERIFY(!browser::review_queue().contains("3301"));
    const Json entry = browser::processed_question_store().entries.value("3301", Json::object());
    QCOMPARE(entry.value("status_reason", ""), std::string("bid_successful"));
    const browser::BidStatsDays days = browser::load_bid_stats(
        QDir(profile_.path()).filePath(QString::fromLatin1(browser::BID_STATS_FILE)));
    QCOMPARE(days.size(), std::size_t(1));
    QCOMPARE(days.begin()->second.parked, qint64(1));
    QCOMPARE(days.begin()->second.review_approved, qint64(1));
    QCOMPARE(days.begin()->second.bid, qint64(1));
}

QBB_TEST_GUILESS_MAIN(TestE2eReviewLane)
#include "tst_e2e_review_lane.moc"
