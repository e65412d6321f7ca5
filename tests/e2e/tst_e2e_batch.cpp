// A batch over the sandbox's open-question list in real Chromium, one question per outcome of
// bid placement: the question_event of every question, the processed-question file and the
// store, and the bids the marketplace recorded.
#include <QtTest>

#include "common/test_main.h"

#include <tuple>
#include <vector>

#include "batch_scenario.h"
#include "browser/bid_stats.h"
#include "browser/history_files.h"
#include "browser/question_ids.h"
#include "browser/question_list.h"
#include "browser/settings.h"
#include "browser/testing/recording_status.h"
#include "marketplace.h"

using Json = nlohmann::ordered_json;

namespace {

// One question's expected event and stored entry.
struct Expected {
    // The question id, used three ways: matched against the id taken from the listed address, as
    // the key into the store, and as the key expected in the processed-question file.
    std::string id;
    std::string subject;
    // The event's price text. It is the page's price where one was read, so 3007 shows $8.00.
    std::string amount;
    std::string client;
    std::string reason;  // the stored status_reason
    // Compared with the stored entry's bid_successful. It is therefore true for 3006, which
    // already carried a bid, and for the unconfirmed 3010, not just for confirmed bids.
    bool attempted;
    bool already_bid;
    // Follows the two flags: "Skipped (Already Bid)" when already_bid is set, else "Bid
    // Successful" when attempted is set, else "Bid Failed/Skipped".
    std::string status_text;
};

// One row per question, in the order the batch handles them. The order matters: the batch case
// pairs rows with listing and events by index, and the file case takes the last ten rows as the
// newest. A new question needs its row at the matching place, and the literal counts and bid
// amounts in the cases below have to follow.
const std::vector<Expected>& expectations() {
    static const std::vector<Expected> all = {
        {"3001", "Mathematics", "$40.00", "Jane Doe", "keyword_on_ignore_list (plagiarism)", false,
         false, "Bid Failed/Skipped"},
        {"3002", "Science", "$40.00", "Jane Doe", "subject_on_ignore_list (science/chemistry)",
         false, false, "Bid Failed/Skipped"},
        {"3003", "Mathematics", "$40.00", "Blocked Client",
         "client_on_avoid_list_detail_page (Blocked Client)", false, false, "Bid Failed/Skipped"},
        {"3004", "Mathematics", "$40.00", "JANE FALLBACK",
         "client_on_avoid_list_detail_page_fallback (JANE FALLBACK)", false, false,
         "Bid Failed/Skipped"},
        {"3005", "Mathematics", "$40.00", "Jane Doe", "filter_deadline_page (20.0h < 24h)", false,
         false, "Bid Failed/Skipped"},
        {"3006", "Mathematics", "$5.00", "Jane Doe", "already_bid_on_page", true, true,
         "Skipped (Already Bid)"},
        {"3007", "Mathematics", "$8.00", "Jane Doe", "filter_budget_page ($8.00 < $10.00)", false,
         false, "Bid Failed/Skipped"},
        {"3008", "Mathematics", "$40.00", "Jane Doe", "bid_failed_no_submit", false, false,
         "Bid Failed/Skipped"},
        {"3009", "Mathematics", "$40.00", "Jane Doe", "bid_failed_form_error", false, false,
         "Bid Failed/Skipped"},
        // Unconfirmed, yet attempted: the success wording with the reason beside it.
        {"3010", "Mathematics", "$40.00", "Jane Doe", "bid_outcome_unknown", true, false,
         "Bid Successful"},
        {"3011", "Mathematics", "$40.00", "Jane Doe", "bid_successful", true, false,
         "Bid Successful"},
        {"3012", "Mathematics", "$40.00", "Jane Doe", "bid_successful", true, false,
         "Bid Successful"},
        // No price on the page: the listed one is shown.
        {"3013", "Mathematics", "$40.00", "Jane Doe", "bid_successful", true, false,
         "Bid Successful"},
        {"3021", "Mathematics", "$30.00", "Jane Doe", "bid_successful", true, false,
         "Bid Successful"},
        {"3022", "Mathematics", "$30.00", "Jane Doe", "bid_successful", true, false,
         "Bid Successful"},
        {"3023", "Mathematics", "$30.00", "Jane Doe", "bid_successful", true, false,
         "Bid Successful"},
    };
    return all;
}

}  // namespace

// Qt Test runs the slots in declaration order, and the three later cases only read what the first
// one's batch left behind in the store, the profile files and the marketplace's record. They
// cannot be run on their own or moved ahead of it.
class TestE2eBatch : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void batch_over_every_outcome();
    void file_keeps_the_ten_newest_entries();
    void record_shows_exactly_the_expected_bids();
    void results_file_counts_every_outcome();

  private:
    // Shared by all cases, so one batch over one profile and one marketplace serves every check.
    e2e::BatchScenario scenario_;
};

void TestE2eBatch::initTestCase() {
    const QString error = scenario_.start(E2E_SCENARIO_DIR "/bid_outcomes.json");
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestE2eBatch::cleanupTestCase() {
    scenario_.stop();
}

void TestE2eBatch::batch_over_every_outcome() {
    const std::vector<browser::QuestionRecord> questions = scenario_.open_questions();
    // Stops the case here on a mismatch, which keeps the indexing of questions and rows in the
    // loop below within bounds.
    QCOMPARE(questions.size(), expectations().size());

    Json settings = e2e::detail_check_settings();
    scenario_.process_batch(questions, settings, 600000);

    const QStringList messages = scenario_.status().messages();
    // The 16 is the number of rows in expectations(), written out because the whole message is
    // compared.
    QCOMPARE(messages.first(), QStringLiteral("Processing batch of 16 new questions from initial "
                                              "scan..."));
    QCOMPARE(messages.last(), QStringLiteral("Finished processing batch from initial scan."));

    const std::vector<Json> events = scenario_.status().events();
    // Exactly one event per question; this also bounds the index used for the rows and the
    // listing.
    QCOMPARE(events.size(), expectations().size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        const Expected& e = expectations()[i];
        const browser::QuestionRecord& listed = questions[i];
        // Confirms that the listing runs in the table's order before row i is used to judge event
        // i.
        QCOMPARE(
            browser::extract_question_id(QString::fromStdString(listed["url"].get<std::string>())),
            QString::fromStdString(e.id));
        // A fresh confirmed bid shows no reason; every other outcome shows its reason.
        const std::string shown_reason = e.reason == "bid_successful" ? "" : e.reason;
        const Json expected_event = {
            {"type", "question_event"}, {"title", listed["title"]},     {"url", listed["url"]},
            {"subject", e.subject},     {"amount_str", e.amount},       {"client", e.client},
            {"reason", shown_reason},   {"status_text", e.status_text},
        };
        // Compared as text: the JSON type keeps insertion order, so the order of the keys counts
        // as well as their values, and an extra key fails. A failure prints both objects in full.
        QCOMPARE(QString::fromStdString(events[i].dump()),
                 QString::fromStdString(expected_event.dump()));

        // A missing id yields a null value, which the object check turns into a failure naming the
        // question.
        const Json stored = browser::processed_question_store().entries.value(e.id, Json());
        QVERIFY2(stored.is_object(), e.id.c_str());
        QCOMPARE(stored.value("title", ""), listed["title"].get<std::string>());
        QCOMPARE(stored.value("url", ""), listed["url"].get<std::string>());
        QCOMPARE(stored.value("status_reason", ""), e.reason);
        // The default is the opposite of the expected value, so an entry that lacks the key fails
        // instead of passing by accident. The two checks below work the same way.
        QCOMPARE(stored.value("bid_successful", !e.attempted), e.attempted);
        QCOMPARE(stored.value("was_already_bid", !e.already_bid), e.already_bid);
        QCOMPARE(stored.value("sponsor_successful", true), false);
        QCOMPARE(stored.value("messaging_status", ""), std::string("not_attempted"));
    }
    // With every row's entry found above, the equal count shows that no id beyond the listed ones
    // was marked as seen.
    QCOMPARE(browser::processed_question_store().seen_ids.size(), int(expectations().size()));
}

void TestE2eBatch::file_keeps_the_ten_newest_entries() {
    const Json file =
        e2e::read_json_file(QDir(scenario_.profile_path())
                                .filePath(QString::fromLatin1(browser::PROCESSED_QUESTIONS_FILE)));
    QVERIFY(file.is_object());
    // The last ten questions handled, newest first, each as the store holds it.
    std::vector<std::string> expected_ids;
    // Walks the table backwards from 3023 to 3007. The loop tests only the count, so it relies on
    // the table holding at least ten rows.
    for (auto it = expectations().rbegin(); expected_ids.size() < 10; ++it) {
        expected_ids.push_back(it->id);
    }
    std::vector<std::string> ids;
    // Iteration follows the order of the keys in the parsed object, which is what lets the ids
    // show newest first.
    for (const auto& [id, entry] : file.items()) {
        ids.push_back(id);
        // An id the store does not know would give "null" here and fail the comparison.
        QCOMPARE(QString::fromStdString(entry.dump()),
                 QString::fromStdString(
                     browser::processed_question_store().entries.value(id, Json()).dump()));
    }
    // Covers number, ids and order at once: an eleventh entry or a swapped pair fails.
    QVERIFY(ids == expected_ids);
}

// Amounts are a 60/40 split of the price: $40 gives 24.00 and 16.00, $30 gives 18.00 and 12.00.
// The unconfirmed 3010 is in the record because its bid did arrive, while 3006, though marked
// attempted, adds no bid here.
void TestE2eBatch::record_shows_exactly_the_expected_bids() {
    using e2e::BidTexts;
    const std::vector<BidTexts> bids = e2e::recorded_bids(scenario_.marketplace().server());
    const std::vector<BidTexts> expected = {
        {"3010", "24.00", "16.00", true}, {"3011", "24.00", "16.00", true},
        {"3012", "24.00", "16.00", true}, {"3013", "24.00", "16.00", true},
        {"3021", "18.00", "12.00", true}, {"3022", "18.00", "12.00", true},
        {"3023", "18.00", "12.00", true},
    };
    QVERIFY(bids == expected);
}

// Today's results after the batch: every question opened, the confirmed bids counted as bids, and
// every other outcome under its reason's name.
void TestE2eBatch::results_file_counts_every_outcome() {
    const browser::BidStatsDays days = browser::load_bid_stats(
        QDir(scenario_.profile_path()).filePath(QString::fromLatin1(browser::BID_STATS_FILE)));
    // Must hold before the first day is read, since begin() of an empty map cannot be
    // dereferenced.
    QCOMPARE(days.size(), std::size_t(1));
    const browser::BidCounts& today = days.begin()->second;
    QCOMPARE(today.opened, qint64(16));
    // The rows with reason bid_successful: 3011 to 3013 and 3021 to 3023. The unconfirmed 3010
    // counts under its reason instead, so 6 bids and 10 reasons of one each add up to the 16
    // opened.
    QCOMPARE(today.bid, qint64(6));
    QCOMPARE(today.sponsored, qint64(0));
    QCOMPARE(today.messaged, qint64(0));
    // Keys are the reasons without their bracketed detail: "filter_budget_page ($8.00 < $10.00)"
    // counts as filter_budget_page. The whole map is compared, so an unexpected reason,
    // bid_successful included, fails too.
    const std::map<QString, qint64> reasons = {
        {"already_bid_on_page", 1},
        {"bid_failed_form_error", 1},
        {"bid_failed_no_submit", 1},
        {"bid_outcome_unknown", 1},
        {"client_on_avoid_list_detail_page", 1},
        {"client_on_avoid_list_detail_page_fallback", 1},
        {"filter_budget_page", 1},
        {"filter_deadline_page", 1},
        {"keyword_on_ignore_list", 1},
        {"subject_on_ignore_list", 1},
    };
    QCOMPARE(today.reasons, reasons);
}

QBB_TEST_GUILESS_MAIN(TestE2eBatch)
#include "tst_e2e_batch.moc"
