// The runner's refresh cycle against the sandbox in real Chromium: questions that the listing
// filter rejects are stored with their reason before the cycle's batch starts and are never
// opened; the question that passes is opened and bid on.
#include <QtTest>

#include "common/test_main.h"

#include <memory>

#include "async/cancellation.h"
#include "async/pacing.h"
#include "borrowed_session.h"
#include "browser/bid_stats.h"
#include "browser/history_files.h"
#include "browser/runner.h"
#include "browser/session.h"
#include "browser/settings.h"
#include "browser/testing/recording_status.h"
#include "browser/testing/session_override.h"
#include "marketplace.h"
#include "run.h"

using Json = nlohmann::ordered_json;

namespace {

// Builds a listing entry from its texts. deadline_in_hours is 72 for each question, whatever
// time_text says, so the "5 hours" question below can be rejected as 5.0h only from its listed
// text.
sandbox::Question listed(const std::string& id, const std::string& slug, const std::string& title,
                         const std::string& price_text, const std::string& time_text) {
    sandbox::Question q;
    q.id = id;
    q.slug = slug;
    q.title = title;
    q.price_text = price_text;
    q.time_text = time_text;
    q.deadline_in_hours = 72;
    return q;
}

// Matches on the end of the event's URL, because question URLs end in the id, as in
// /questions/welcome-question-3304. Events of other types are passed over, and a missing "type" or
// "url" reads as an empty string instead of throwing.
bool has_event_for(const browser::testing::RecordingStatus& status, const std::string& id) {
    for (const auto& event : status.events()) {
        if (event.value("type", "") == "question_event" &&
            QString::fromStdString(event.value("url", "")).endsWith(QString::fromStdString(id))) {
            return true;
        }
    }
    return false;
}

}  // namespace

class TestE2eRefreshCycle : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void listing_rejections_are_stored_at_once_and_never_opened();

  private:
    e2e::SignedInMarketplace marketplace_;
    QTemporaryDir profile_;
    // Declared ahead of pacing_, so it is destroyed after the override built from it.
    async::ScaledPacing fast_{0.5};
    std::unique_ptr<async::PacingOverride> pacing_;
};

// A failed check returns at once, and Qt Test then skips the test function but still runs
// cleanupTestCase. The pacing override comes last, so the marketplace starts under the ordinary
// pacing.
void TestE2eRefreshCycle::initTestCase() {
    QVERIFY(profile_.isValid());
    const QString error = marketplace_.start(E2E_SCENARIO_DIR "/refresh_cycle.json");
    QVERIFY2(error.isEmpty(), qPrintable(error));
    pacing_ = std::make_unique<async::PacingOverride>(fast_);
}

void TestE2eRefreshCycle::cleanupTestCase() {
    pacing_.reset();
    marketplace_.stop();
}

void TestE2eRefreshCycle::listing_rejections_are_stored_at_once_and_never_opened() {
    Json settings = browser::runner_default_settings();
    // The history and statistics files read back at the end are looked for in this folder.
    settings["user_data_path"] = profile_.path().toStdString();
    settings["clear_processed_on_start"] = true;
    // The limits that decide this test: a price under $10 or a deadline under 24 hours is
    // rejected. Both ignore flags must be off for the limits to count.
    settings["min_budget"] = 10.0;
    settings["ignore_min_budget_filter"] = false;
    settings["ignore_deadline_filter"] = false;
    settings["min_deadline_hours_for_bot"] = 24;
    // Switched off so that no keyword or subject rule, sponsorship or message mixes with the
    // budget and deadline results.
    settings["enable_keyword_filtering"] = false;
    settings["enable_subject_filtering"] = false;
    settings["enable_sponsor_bids"] = false;
    settings["enable_auto_messaging"] = false;

    // Each session the runner opens wraps the page marketplace_ already holds, instead of one from
    // a browser of its own.
    browser::testing::SessionOpenerOverride opener(
        [this](browser::SettingsRecord, QString,
               browser::StatusCallback) -> async::Task<browser::SessionPtr> {
            co_return std::make_unique<e2e::BorrowedSession>(marketplace_.page());
        });
    browser::testing::RecordingStatus status([&] { return settings; });

    auto token = async::CancellationToken::create();
    devtools_test::Outcome outcome;
    // The run goes on while the QTRY waits below spin the event loop. Spawning it on the token
    // lets the test end it, and outcome keeps how it ended.
    auto run = async::spawn(token, [&] {
        return devtools_test::record(outcome, [&] {
            return browser::run_bot(QStringLiteral("tutor"), QStringLiteral("secret"), 0, 0,
                                    status.callback(), settings);
        });
    });

    // The initial scan handles what is listed at the start; the rest arrives during monitoring.
    QTRY_VERIFY_WITH_TIMEOUT(has_event_for(status, "3301"), 90000);
    // Fails on price alone: $5 is under $10, while 3 days is 72 hours and clears the 24-hour
    // limit.
    marketplace_.server().add_question(
        listed("3302", "cheap-question", "Cheap question", "$5", "3 days"));
    // Fails on deadline alone: $40 clears the budget, 5 hours does not reach 24.
    marketplace_.server().add_question(
        listed("3303", "rushed-question", "Rushed question", "$40", "5 hours"));
    // Passes both limits and is added last, so its event is the one to wait for.
    marketplace_.server().add_question(
        listed("3304", "welcome-question", "Welcome question", "$40", "3 days"));
    QTRY_VERIFY_WITH_TIMEOUT(has_event_for(status, "3304"), 90000);

    // Monitoring is ended from here; outcome.cancelled then tells this stop from a run that ended
    // with an error.
    token->cancel();
    QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 30000);
    QVERIFY(outcome.cancelled);

    const Json& entries = browser::processed_question_store().entries;
    // Copies, with a null default: an id that was never stored fails the is_object check below
    // instead of throwing.
    const Json cheap = entries.value("3302", Json());
    const Json rushed = entries.value("3303", Json());
    const Json welcome = entries.value("3304", Json());
    QVERIFY(cheap.is_object() && rushed.is_object() && welcome.is_object());
    QCOMPARE(cheap.value("status_reason", ""),
             std::string("budget_too_low_listing ($5.00 < $10.00)"));
    QCOMPARE(rushed.value("status_reason", ""),
             std::string("deadline_too_soon_listing (5.0h < 24h)"));
    QCOMPARE(welcome.value("status_reason", ""), std::string("bid_successful"));
    // A listing rejection is the runner's four-field entry, written before the cycle's batch.
    QCOMPARE(cheap.size(), std::size_t(4));
    QCOMPARE(rushed.size(), std::size_t(4));
    // Timestamps are compared as text and strictly, so this relies on a format that sorts by time,
    // and equal stamps would fail.
    QVERIFY(cheap.value("timestamp", "") < welcome.value("timestamp", ""));
    QVERIFY(rushed.value("timestamp", "") < welcome.value("timestamp", ""));

    const Json file = e2e::read_json_file(
        QDir(profile_.path()).filePath(QString::fromLatin1(browser::PROCESSED_QUESTIONS_FILE)));
    QVERIFY(file.is_object());
    // The file must agree with the store in memory. ordered_json keeps insertion order, so
    // comparing dumps checks the order of the fields as well as their values.
    QCOMPARE(QString::fromStdString(file.value("3302", Json()).dump()),
             QString::fromStdString(cheap.dump()));
    QCOMPARE(QString::fromStdString(file.value("3303", Json()).dump()),
             QString::fromStdString(rushed.dump()));

    const sandbox::Record record = marketplace_.server().record();
    // A path that was never requested has no entry in page_views and counts as 0.
    auto views = [&](const std::string& path) {
        const auto it = record.page_views.find(path);
        return it == record.page_views.end() ? 0 : it->second;
    };
    QCOMPARE(views("/questions/cheap-question-3302"), 0);
    QCOMPARE(views("/questions/rushed-question-3303"), 0);
    QVERIFY(views("/questions/welcome-question-3304") >= 1);
    std::vector<std::string> bids;
    for (const auto& bid : record.bids) {
        bids.push_back(bid.question_id);
    }
    // Exact comparison: a second bid on either question, a bid on a rejected one or the reverse
    // order would fail.
    QVERIFY(bids == std::vector<std::string>({"3301", "3304"}));

    // Today's results: the four new questions seen, the two listing rejections under their
    // reasons' names, the other two opened and bid on.
    const browser::BidStatsDays days = browser::load_bid_stats(
        QDir(profile_.path()).filePath(QString::fromLatin1(browser::BID_STATS_FILE)));
    // Checked before begin() is dereferenced, which needs at least one day.
    QCOMPARE(days.size(), std::size_t(1));
    const browser::BidCounts& today = days.begin()->second;
    QCOMPARE(today.seen, qint64(4));
    QCOMPARE(today.passed_filters, qint64(2));
    QCOMPARE(today.opened, qint64(2));
    QCOMPARE(today.bid, qint64(2));
    const std::map<QString, qint64> reasons = {{"budget_too_low_listing", 1},
                                               {"deadline_too_soon_listing", 1}};
    // Whole maps are compared, so an additional reason fails too. The two rejections account for
    // the gap between 4 seen and 2 passed.
    QCOMPARE(today.reasons, reasons);
}

QBB_TEST_GUILESS_MAIN(TestE2eRefreshCycle)
#include "tst_e2e_refresh_cycle.moc"
