// A busy marketplace, against the sandbox in real Chromium: every answer to the bid, the
// sponsorship's Pay and "Yes" and the message comes 3 s late. The engine reads each outcome from
// what the page shows once the marketplace has answered, at full pacing and at the fixtures'
// shortest, and gives up only after its budget when no answer comes at all.
#include <QElapsedTimer>
#include <QtTest>

#include "common/metatypes.h"
#include "common/test_main.h"

#include <memory>
#include <tuple>
#include <vector>

#include "async/pacing.h"
#include "browser/bid_placement.h"
#include "browser/messaging.h"
#include "browser/outcome_wait.h"
#include "browser/settings.h"
#include "marketplace.h"
#include "run.h"

using Json = nlohmann::ordered_json;
using test_common::run_task;

namespace {

const QString MESSAGE = QStringLiteral("Hello! I can help with this question today.");

// Sponsoring at 1.5 % (0.60 on $40) and one message, every other check off.
Json busy_evening_settings(const QString& profile_dir) {
    Json s = e2e::messaging_settings(profile_dir, MESSAGE);
    s["enable_sponsor_bids"] = true;
    s["sponsor_bid_mode"] = "Percentage of Question Price";
    s["sponsor_bid_percentage"] = 1.5;
    s["enable_min_question_price_for_sponsor"] = false;
    s["enable_max_sponsor_cap"] = false;
    return s;
}

}  // namespace

class TestE2eSlowAnswers : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void slow_answers_are_waited_for_data();
    void slow_answers_are_waited_for();
    void no_answer_is_unknown_after_the_budget();

  private:
    e2e::SignedInMarketplace marketplace_;
    QTemporaryDir profile_;
};

void TestE2eSlowAnswers::initTestCase() {
    QVERIFY(profile_.isValid());
    const QString error = marketplace_.start(E2E_SCENARIO_DIR "/slow_answers.json");
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestE2eSlowAnswers::cleanupTestCase() {
    marketplace_.stop();
}

void TestE2eSlowAnswers::slow_answers_are_waited_for_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<double>("pace");  // 1: the engine's own pauses; 0.05: the runner fixture's
    QTest::newRow("full pacing") << "3301" << 1.0;
    QTest::newRow("short pauses") << "3302" << 0.05;
}

void TestE2eSlowAnswers::slow_answers_are_waited_for() {
    QFETCH(QString, id);
    QFETCH(double, pace);

    async::ScaledPacing pacing(pace);
    async::PacingOverride installed(pacing);
    const Json settings = busy_evening_settings(profile_.path());
    const browser::QuestionRecord question = marketplace_.question_record(id.toStdString());
    QVERIFY(!question.empty());

    const browser::BidResult bid =
        run_task(browser::place_bid(marketplace_.page(), question, 0, 0, settings), 120000);
    QCOMPARE(bid.bid_status_reason, QStringLiteral("bid_successful_sponsored"));
    QVERIFY(bid.regular_bid_attempted);
    QVERIFY(bid.sponsor_successful);
    QCOMPARE(bid.sponsor_cents, std::int64_t(60));

    browser::MessageDetails details;
    details.title = QString::fromStdString(question["title"].get<std::string>());
    details.price = 40;
    details.client_name = QString::fromStdString(question["client_name"].get<std::string>());
    details.url = QString::fromStdString(question["url"].get<std::string>());
    QCOMPARE(run_task(browser::send_custom_message(marketplace_.page(), settings, details), 120000),
             QStringLiteral("message_sent"));

    // The marketplace's side, complete by the time the engine has told its outcomes: nothing of
    // it is still on its way.
    const sandbox::Record record = marketplace_.server().record();
    std::vector<std::tuple<std::string, std::string, bool>> bids;
    for (const auto& b : record.bids) {
        if (b.question_id == id.toStdString()) {
            bids.emplace_back(b.pay_now, b.pay_when_done, b.accepted);
        }
    }
    QVERIFY(bids ==
            (std::vector<std::tuple<std::string, std::string, bool>>{{"20.00", "20.00", true}}));
    std::vector<std::pair<std::string, std::string>> sponsorships;
    for (const auto& s : record.sponsorships) {
        if (s.question_id == id.toStdString()) {
            sponsorships.emplace_back(s.amount, s.status);
        }
    }
    QVERIFY(sponsorships ==
            (std::vector<std::pair<std::string, std::string>>{{"0.60", "confirmed"}}));
    std::vector<std::pair<std::string, std::string>> messages;
    for (const auto& m : record.messages) {
        if (m.question_id == id.toStdString()) {
            messages.emplace_back(m.text, m.outcome);
        }
    }
    QVERIFY(messages ==
            (std::vector<std::pair<std::string, std::string>>{{MESSAGE.toStdString(), "sent"}}));
}

// The bid request is taken but its answer never arrives: the page keeps showing the filled form,
// so the outcome stays unknown, and only once the whole budget has passed.
void TestE2eSlowAnswers::no_answer_is_unknown_after_the_budget() {
    async::ScaledPacing pacing(0.05);
    async::PacingOverride installed(pacing);
    Json settings = busy_evening_settings(profile_.path());
    settings["enable_sponsor_bids"] = false;
    const browser::QuestionRecord question = marketplace_.question_record("3303");
    QVERIFY(!question.empty());

    QElapsedTimer clock;
    clock.start();
    const browser::BidResult bid =
        run_task(browser::place_bid(marketplace_.page(), question, 0, 0, settings), 120000);
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(bid.bid_status_reason, QStringLiteral("bid_outcome_unknown"));
    QVERIFY(bid.regular_bid_attempted);
    QVERIFY(!bid.sponsor_successful);
    QVERIFY2(elapsed >= browser::OUTCOME_BUDGET_MS,
             qPrintable(QStringLiteral("gave up after %1 ms").arg(elapsed)));
}

QBB_TEST_GUILESS_MAIN(TestE2eSlowAnswers)
#include "tst_e2e_slow_answers.moc"
