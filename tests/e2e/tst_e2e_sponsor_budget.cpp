// The daily sponsoring budget against the sandbox marketplace in real Chromium: a batch of three
// questions, each sponsored for $0.40 under a $1.00 budget. The spend is read back from
// bid_stats.json before every sponsorship, so the third would go past the budget: it is left out,
// its bid still goes through, and the results file holds what was bought.
#include <QtTest>

#include "common/test_main.h"

#include <vector>

#include "batch_scenario.h"
#include "browser/bid_stats.h"
#include "browser/history_files.h"
#include "browser/question_list.h"
#include "browser/settings.h"
#include "browser/testing/log_capture.h"
#include "browser/testing/recording_status.h"
#include "marketplace.h"

using Json = nlohmann::ordered_json;

class TestE2eSponsorBudget : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void budget_leaves_out_the_sponsorship_that_would_pass_it();

  private:
    e2e::BatchScenario scenario_;
};

void TestE2eSponsorBudget::initTestCase() {
    const QString error = scenario_.start(E2E_SCENARIO_DIR "/sponsor_budget.json");
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestE2eSponsorBudget::cleanupTestCase() {
    scenario_.stop();
}

void TestE2eSponsorBudget::budget_leaves_out_the_sponsorship_that_would_pass_it() {
    const std::vector<browser::QuestionRecord> questions = scenario_.open_questions();
    QCOMPARE(questions.size(), std::size_t(3));

    Json settings = e2e::detail_check_settings();
    settings["enable_keyword_filtering"] = false;
    settings["enable_subject_filtering"] = false;
    settings["enable_avoid_clients"] = false;
    settings["ignore_deadline_filter"] = true;
    settings["enable_sponsor_bids"] = true;
    settings["sponsor_bid_mode"] = "Fixed Sponsor Amount";
    settings["fixed_sponsor_amount"] = 0.40;
    settings["enable_daily_sponsor_budget"] = true;
    settings["daily_sponsor_budget_amount"] = 1.00;

    browser::testing::LogCapture log;
    scenario_.process_batch(questions, settings, 300000);

    // All three bids are placed; the reasons stay those of a plain successful bid.
    const std::vector<Json> events = scenario_.status().events();
    QCOMPARE(events.size(), std::size_t(3));
    const auto& entries = browser::processed_question_store().entries;
    const std::vector<std::pair<std::string, std::string>> expected_reasons = {
        {"3301", "bid_successful_sponsored"},
        {"3302", "bid_successful_sponsored"},
        {"3303", "bid_successful"}};
    for (const auto& [id, reason] : expected_reasons) {
        QVERIFY2(entries.contains(id), id.c_str());
        QCOMPARE(entries.at(id).at("status_reason").get<std::string>(), reason);
    }
    const auto bids = e2e::recorded_bids(scenario_.marketplace().server());
    QCOMPARE(bids.size(), std::size_t(3));
    for (const auto& bid : bids) {
        QVERIFY(std::get<3>(bid));
    }

    // Two sponsorships reach the marketplace; the third is never attempted. "Yes" is answered
    // once the engine has moved on, so its request may still be under way.
    const auto sponsorships = [&] {
        QStringList seen;
        for (const auto& s : scenario_.marketplace().server().record().sponsorships) {
            seen << QString::fromStdString(s.question_id + " " + s.amount + " " + s.status);
        }
        return seen.join(QLatin1String(", "));
    };
    QTRY_COMPARE_WITH_TIMEOUT(sponsorships(),
                              QStringLiteral("3301 0.40 confirmed, 3302 0.40 confirmed"), 10000);
    QVERIFY2(log.contains(QStringLiteral(
                 "Sponsor bid skipped for 'Macroeconomics essay': daily sponsoring budget $1.00 "
                 "reached (spent $0.80 today).")),
             qPrintable(log.records().join(QLatin1Char('\n'))));

    // Today's results: three opened and bid on, two sponsored for $0.80 in all.
    const browser::BidStatsDays days = browser::load_bid_stats(
        QDir(scenario_.profile_path()).filePath(QString::fromLatin1(browser::BID_STATS_FILE)));
    QCOMPARE(days.size(), std::size_t(1));
    const browser::BidCounts& today = days.begin()->second;
    QCOMPARE(today.opened, qint64(3));
    QCOMPARE(today.bid, qint64(3));
    QCOMPARE(today.sponsored, qint64(2));
    QCOMPARE(today.sponsor_spent_cents, qint64(80));
    QVERIFY(today.reasons.empty());
}

QBB_TEST_GUILESS_MAIN(TestE2eSponsorBudget)
#include "tst_e2e_sponsor_budget.moc"
