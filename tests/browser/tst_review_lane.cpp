// The review lane in the engine: which bids park and with what proposal, what an approval makes
// the placement type, and how the next cycle settles the tutor's decisions (bid, skip, time-out
// either way, a question gone) on the recording clock.

#include <QTemporaryDir>
#include <QtTest>

#include "common/metatypes.h"
#include "common/test_main.h"

#include "async/pacing.h"
#include "browser/batch.h"
#include "browser/bid_placement.h"
#include "browser/history_files.h"
#include "browser/review_queue.h"
#include "browser/selectors.h"
#include "browser/sponsor.h"
#include "browser/testing/recording_status.h"
#include "common/run_task.h"
#include "support/scripted_page.h"

using browser::SELECTORS;
using browser::testing::ScriptedPage;
using Json = nlohmann::ordered_json;

namespace {

const QString QUESTION_URL = QStringLiteral("https://www.quillory.com/questions/essay-help-7");

// The id goes in as the last hyphen-separated part of the URL, and
// next_cycle_settles_the_decisions() cuts it out again with section('-', -1), so an id with a
// hyphen of its own would come back shortened. A null listed_price leaves the scripted bid form as
// the only source of a price.
Json question(const QString& id, const Json& listed_price) {
    return Json{{"title", "Essay " + id.toStdString()},
                {"url", ("https://www.quillory.com/questions/essay-help-" + id).toStdString()},
                {"bid_count", "0"},
                {"timestamp", ""},
                {"field", "Writing"},
                {"price", listed_price},
                {"deadline", "2 days"},
                {"client_name", "client_" + id.toStdString()}};
}

// Only the lane switch, its threshold and the sponsor switch vary; the expected amounts in the
// tables rest on the fixed shares. A $45 question splits into 27.00 now and 18.00 later, and 5
// percent sponsoring of $40 gives 2.00.
Json lane_settings(bool lane_on, double min_price, bool sponsoring) {
    return Json{{"min_budget", 0},
                {"downpayment_percentage", 0.6},
                {"pay_after_percentage", 0.4},
                {"enable_sponsor_bids", sponsoring},
                {"sponsor_bid_mode", "Percentage of Question Price"},
                {"sponsor_bid_percentage", 5.0},
                {"enable_review_lane", lane_on},
                {"review_min_price", min_price},
                {"review_timeout_minutes", 30}};
}

// The amounts agree with the price (30 + 20 = 50) and no sponsor amount is set. Expiry counts from
// the given time, so a test decides with minutes alone which entries run out when it advances the
// clock.
browser::ReviewItem parked(const QString& id, const QDateTime& at, int minutes) {
    browser::ReviewItem item;
    item.id = id;
    item.url = QStringLiteral("https://www.quillory.com/questions/essay-help-") + id;
    item.title = "Essay " + id;
    item.price = 50;
    item.pay_now = 30;
    item.pay_when_done = 20;
    item.parked_at = at;
    item.expires_at = at.addSecs(minutes * 60);
    return item;
}

}  // namespace

class TestReviewLane : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // An expected reason of review_parked goes with empty typed amounts, and bid_successful with
    // both amounts filled in. The rows sit on either side of the threshold to pin that it is
    // inclusive: $39.99 is bid at once, $40 parks.
    void placement_data() {
        QTest::addColumn<QString>("price_text");
        QTest::addColumn<Json>("settings");
        QTest::addColumn<Json>("approval");  // null: none
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("pay_now");  // typed; empty: the form stays closed
        QTest::addColumn<QString>("pay_later");
        QTest::addColumn<double>("proposed_sponsor");  // below 0: none
        const Json none = nullptr;
        QTest::newRow("lane off") << "$45" << lane_settings(false, 40, false) << none
                                  << "bid_successful"
                                  << "27.00"
                                  << "18.00" << -1.0;
        // 60 percent of 39.99 is 23.994, typed as 23.99; with the 16.00 for later the two parts
        // still add up to the full price.
        QTest::newRow("below the threshold")
            << "$39.99" << lane_settings(true, 40, false) << none << "bid_successful"
            << "23.99"
            << "16.00" << -1.0;
        QTest::newRow("at the threshold parks")
            << "$40" << lane_settings(true, 40, true) << none << "review_parked"
            << ""
            << "" << 2.0;
        // Zero is a real threshold and does not switch the lane off: even $3 is at or above it.
        // With sponsoring disabled the proposal carries no sponsor amount, hence -1.
        QTest::newRow("threshold 0 asks for every bid")
            << "$3" << lane_settings(true, 0, false) << none << "review_parked"
            << ""
            << "" << -1.0;
        // The price is above the threshold, yet the bid is placed, because an approved record must
        // not park a second time. The settings would have split $45 into 27.00 and 18.00, so 12.50
        // and 0.00 can only come from the approval; the zero is typed out, not left blank.
        QTest::newRow("approved amounts are typed as approved")
            << "$45" << lane_settings(true, 40, false)
            << Json{{"pay_now", 12.5}, {"pay_when_done", 0}, {"sponsor", nullptr}}
            << "bid_successful"
            << "12.50"
            << "0.00" << -1.0;
    }
    // Runs one bid against a scripted form and reads the two amount inputs afterwards. They show
    // whether anything was typed, which the returned reason alone would not prove.
    void placement() {
        QFETCH(QString, price_text);
        QFETCH(Json, settings);
        QFETCH(Json, approval);
        QFETCH(QString, reason);
        QFETCH(QString, pay_now);
        QFETCH(QString, pay_later);
        QFETCH(double, proposed_sponsor);
        // The override takes a reference to the fake clock, so the clock is declared first and
        // outlives it.
        async::FakePacing pacing;
        async::PacingOverride use(pacing);
        ScriptedPage page;
        browser::testing::script_bid_form(
            page, QStringLiteral("https://www.quillory.com/tutor/bids/7"), price_text);
        Json record = question("7", nullptr);
        // A null row leaves the key out altogether, so the record looks like one that was never
        // reviewed.
        if (approval.is_object()) {
            record[browser::REVIEW_APPROVED_KEY] = approval;
        }
        const browser::BidResult result =
            test_common::run_task(browser::place_bid(page, record, 0, 0, settings));
        QCOMPARE(result.bid_status_reason, reason);
        QCOMPARE(page.element(SELECTORS["bid_pay_now_input"])->value, pay_now);
        QCOMPARE(page.element(SELECTORS["bid_pay_later_input"])->value, pay_later);
        QCOMPARE(result.parked, reason == "review_parked");
        if (result.parked) {
            // A parked result has to propose the whole price, for $40 that is 24 + 16. The
            // fallback of -1 makes a result without a price fail here, since the proposed amounts
            // cannot add up to it.
            QCOMPARE(result.proposed_pay_now + result.proposed_pay_when_done,
                     result.price.value_or(-1));
            // Both sides use -1 for no sponsoring, so a missing proposal matches a row that
            // expects none.
            QCOMPARE(result.proposed_sponsor.value_or(-1.0), proposed_sponsor);
        }
    }

    // An approved sponsor amount is bought as it stands: no percentage, minimum or cap of the
    // settings applies to it.
    void approved_sponsoring_buys_the_approved_amount() {
        // Each setting would change the outcome if it still applied: 5 percent of 45 is 2.25, the
        // cap would cut the amount to 0.50, and the minimum question price of 1000 would rule out
        // sponsoring a $45 question.
        Json settings = lane_settings(true, 0, true);
        settings["enable_max_sponsor_cap"] = true;
        settings["max_sponsor_cap_amount"] = 0.5;
        settings["enable_min_question_price_for_sponsor"] = true;
        settings["min_question_price_for_sponsor"] = 1000;
        // The amount comes out as whole cents, 1.75 as 175, and the decision is still to attempt
        // it.
        const Json fixed = browser::with_fixed_sponsor(settings, 1.75);
        QCOMPARE(browser::compute_sponsor_amount(45, fixed).cents, std::int64_t(175));
        QCOMPARE(browser::sponsor_decision(45.0, fixed), browser::SponsorDecision::Attempt);
    }

    // The two rows differ only in what becomes of question 3, the one entry whose time runs out
    // undecided.
    void next_cycle_settles_the_decisions_data() {
        QTest::addColumn<bool>("timeout_bids");
        QTest::newRow("time-out skips") << false;
        QTest::newRow("time-out bids") << true;
    }
    // Parks five questions, one for each way an entry can end, decides three of them, moves the
    // clock and settles once. The checks then follow each question to the one place it may end up:
    // the list to bid, the processed store or the queue.
    void next_cycle_settles_the_decisions() {
        QFETCH(bool, timeout_bids);
        QTemporaryDir profile;
        async::FakePacing pacing;
        async::PacingOverride use(pacing);
        const QDateTime t0 = pacing.now();
        // The queue and the processed store are shared by the whole process. Both are replaced
        // here, or the second data row would meet the entries and reasons of the first.
        auto& queue = browser::review_queue();
        queue = browser::ReviewQueue(profile.filePath("review_queue.json"));
        browser::processed_question_store() = browser::ProcessedQuestionStore{};
        QVERIFY(queue.park(parked("1", t0, 30)));  // approved with edits
        QVERIFY(queue.park(parked("2", t0, 30)));  // skipped
        QVERIFY(queue.park(parked("3", t0, 5)));   // runs out of time
        QVERIFY(queue.park(parked("4", t0, 30)));  // approved, then gone from the list
        QVERIFY(queue.park(parked("5", t0, 30)));  // still waiting
        QVERIFY(queue.approve("1", 40, 5.5, 2.25));
        QVERIFY(queue.skip("2"));
        QVERIFY(queue.approve("4", 30, 20, std::nullopt));
        // Ten minutes is past the 5-minute limit of question 3 but well within the 30 minutes of
        // question 5.
        pacing.advance(10 * 60);

        Json settings = lane_settings(true, 40, false);
        settings["user_data_path"] = profile.path().toStdString();
        settings["review_timeout_action"] = timeout_bids ? "bid" : "skip";
        browser::testing::RecordingStatus status;
        // Question 4 is left out on purpose: its approval finds no listed record to bid on.
        const std::vector<Json> listed = {question("1", 50), question("2", 50), question("3", 50),
                                          question("5", 50)};
        const auto to_bid = browser::settle_review_decisions(listed, settings, status.callback());

        QStringList bid_ids;
        for (const Json& record : to_bid) {
            bid_ids << QString::fromStdString(record["url"].get<std::string>()).section('-', -1);
        }
        // Question 3 joins the bids only when the time-out action is to bid. The order matters
        // too, because front() below has to be question 1.
        QCOMPARE(bid_ids, timeout_bids ? QStringList({"1", "3"}) : QStringList({"1"}));
        const browser::ReviewPlan plan = browser::review_plan(settings, to_bid.front());
        QVERIFY(plan.approved);
        QCOMPARE(plan.approved->pay_now, 40.0);
        QCOMPARE(plan.approved->pay_when_done, 5.5);
        QCOMPARE(plan.approved->sponsor, std::optional<double>(2.25));
        // An approved record gets a plan without a threshold, so place_bid() will not park it
        // again.
        QVERIFY(!plan.park_at_or_above);

        // The waiting one stays; the others are settled in the store with their reasons.
        QCOMPARE(queue.items().size(), std::size_t(1));
        QCOMPARE(queue.items().front().id, QString("5"));
        // An empty string means the store has no entry. That is the expected answer for a question
        // that is about to be bid on, as settling must not mark it processed beforehand.
        const auto reason_of = [](const char* id) {
            const auto* entry = browser::processed_question_store().find(id);
            return entry ? QString::fromStdString((*entry)["status_reason"].get<std::string>())
                         : QString();
        };
        QCOMPARE(reason_of("2"), QString("review_skipped"));
        QCOMPARE(reason_of("4"), QString("review_question_gone"));
        QCOMPARE(reason_of("3"), timeout_bids ? QString() : QString("review_timed_out"));
        QCOMPARE(reason_of("1"), QString());
        // Four entries left the queue, but the change is announced once for the whole settlement.
        QCOMPARE(status.review_queue_changes(), 1);
        QCOMPARE(status.stats().size(), std::size_t(1));
        // A time-out counts on the side its action takes: question 3 raises the approved count to
        // 2 when it is bid, or the skipped count to 2 when it is not. Question 4, gone from the
        // list, is in neither count.
        QCOMPARE(status.stats()[0].review_approved, timeout_bids ? 2 : 1);
        QCOMPARE(status.stats()[0].review_skipped, timeout_bids ? 1 : 2);
        // A restart reads the same queue back.
        QCOMPARE(browser::ReviewQueue::load(queue.path()).items().size(), std::size_t(1));
        // Lets go of the path inside the temporary directory, which is removed when this function
        // returns, while the queue itself lives on.
        queue = browser::ReviewQueue();
    }
};

QBB_TEST_GUILESS_MAIN(TestReviewLane)
#include "tst_review_lane.moc"
