#include <QtTest>

#include "common/test_main.h"

#include <QSignalSpy>

#include <memory>

#include "async/shield.h"
#include "async/sleep.h"
#include "browser/bot_run.h"
#include "browser/errors.h"
#include "browser/status.h"
#include "browser/testing/recording_status.h"
#include "common/wait_for.h"

using browser::SettingsRecord;
using browser::StatusCallback;
using browser::testing::RecordingStatus;
using Kind = RecordingStatus::Kind;

class TestStatus : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void no_channel_skips_everything();
    void kinds_stay_apart();
    void recording_channel_does_not_answer_settings();
    void each_request_builds_a_fresh_record();
    void signals_are_independent();
    void stats_reach_the_file_and_the_run();
    void run_ends_once_data();
    void run_ends_once();
    void stop_and_a_second_start();
    void destroyed_run_reports_nothing();
};

void TestStatus::no_channel_skips_everything() {
    const StatusCallback none;
    QVERIFY(!none);
    QVERIFY(!none.answers_settings());
    QVERIFY(!none.request_settings().has_value());
    none.report(QStringLiteral("ignored"));  // must be harmless
    none.send_event({{"type", browser::QUESTION_EVENT_TYPE}});

    // A handle whose run has gone is no channel either.
    StatusCallback orphan;
    {
        browser::BotRun run;
        orphan = run.channel();
        QVERIFY(orphan);
    }
    QVERIFY(!orphan);
    QVERIFY(!orphan.request_settings().has_value());
    orphan.report(QStringLiteral("ignored"));
}

// A message whose text looks like an event type and an event are still told apart by kind.
void TestStatus::kinds_stay_apart() {
    RecordingStatus recorder;
    const StatusCallback status = recorder.callback();
    QVERIFY(status);

    status.report(QStringLiteral("question_event"));
    nlohmann::ordered_json event = {{"type", browser::MESSAGED_CLIENT_EVENT_TYPE},
                                    {"client", "Ann"}};
    status.send_event(event);
    status.report(QStringLiteral("Login successful! ✓"));
    // An event of no known type reaches no one.
    status.send_event({{"type", "something_else"}});
    status.send_event(nlohmann::ordered_json::array());

    const auto& entries = recorder.entries();
    QCOMPARE(entries.size(), size_t(3));
    QCOMPARE(entries[0].kind, Kind::Message);
    QCOMPARE(entries[0].message, QStringLiteral("question_event"));
    QCOMPARE(entries[1].kind, Kind::Event);
    QCOMPARE(entries[1].event.dump(), event.dump());
    QCOMPARE(entries[2].kind, Kind::Message);
    QCOMPARE(recorder.messages(),
             QStringList({"question_event", QString::fromUtf8("Login successful! ✓")}));
    QCOMPARE(recorder.events().size(), size_t(1));
}

void TestStatus::recording_channel_does_not_answer_settings() {
    RecordingStatus recorder;
    const StatusCallback status = recorder.callback();
    QVERIFY(!status.answers_settings());
    QVERIFY(!status.request_settings().has_value());
    // A request that nobody answers is not recorded either, so the count stays 0.
    QCOMPARE(recorder.count(Kind::SettingsRequest), 0);
}

// Like the window: the record is built from the current controls at every request.
void TestStatus::each_request_builds_a_fresh_record() {
    double window_min_budget = 15.0;
    // The lambda captures by reference, so a later change of window_min_budget shows up in the
    // next record it builds.
    RecordingStatus recorder([&] {
        SettingsRecord record = browser::runner_default_settings();
        record[browser::settings::KEY_MIN_BUDGET] = window_min_budget;
        return record;
    });
    const StatusCallback status = recorder.callback();
    QVERIFY(status.answers_settings());

    auto first = status.request_settings();
    QVERIFY(first.has_value());
    window_min_budget = 40.0;  // the tutor edits the window between the two requests
    auto second = status.request_settings();
    QVERIFY(second.has_value());

    // The first record still says 15.0 after the edit and the second says 40.0: a record is a
    // snapshot, and it is not kept for the next request.
    QCOMPARE(browser::settings::min_budget(*first), 15.0);
    QCOMPARE(browser::settings::min_budget(*second), 40.0);
    (*first)[browser::settings::KEY_MIN_BUDGET] = 99.0;  // separate records, not one shared
    QCOMPARE(browser::settings::min_budget(*second), 40.0);
    // Asking whether settings are answered does not count as a request; the two real requests do.
    QCOMPARE(recorder.count(Kind::SettingsRequest), 2);
}

// Each report is a signal of its own: a listener of one kind hears only that kind, and only a
// listener of settingsWanted makes the run answer settings requests.
void TestStatus::signals_are_independent() {
    QStringList seen;
    browser::BotRun events_only;
    QObject::connect(&events_only, &browser::BotRun::questionEvent,
                     [&](const nlohmann::ordered_json& e) {
                         seen << QString::fromStdString(e.value("type", ""));
                     });
    const StatusCallback events = events_only.channel();
    QVERIFY(events);
    QVERIFY(!events.answers_settings());
    QVERIFY(!events.request_settings().has_value());
    events.report(QStringLiteral("dropped"));
    events.send_event({{"type", browser::MESSAGED_CLIENT_EVENT_TYPE}});
    events.send_event({{"type", browser::QUESTION_EVENT_TYPE}});
    QCOMPARE(seen, QStringList({"question_event"}));

    browser::BotRun settings_only;
    QObject::connect(&settings_only, &browser::BotRun::settingsWanted, [&] {
        settings_only.answer_settings(SettingsRecord{{"k", 1}});
    });
    const StatusCallback settings = settings_only.channel();
    QVERIFY(settings.answers_settings());
    QCOMPARE(settings.request_settings()->dump(), std::string(R"({"k":1})"));

    // A listener that does not answer gives no record, not the previous one.
    browser::BotRun silent;
    bool asked = false;
    QObject::connect(&silent, &browser::BotRun::settingsWanted, [&] { asked = true; });
    QVERIFY(silent.channel().answers_settings());
    QVERIFY(!silent.channel().request_settings().has_value());
    QVERIFY(asked);
}

// The run hears of a write to the results file after it: the file holds the change, and the
// counts come with the bid in its local hour.
void TestStatus::stats_reach_the_file_and_the_run() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QString::fromLatin1(browser::BID_STATS_FILE));
    browser::BotRun run;
    std::vector<std::pair<browser::BidCounts, QDateTime>> seen;
    QObject::connect(&run, &browser::BotRun::statsRecorded,
                     [&](const browser::BidCounts& delta, const QDateTime& when) {
                         QCOMPARE(browser::load_bid_stats(path).at(when.toLocalTime().date()).bid,
                                  delta.bid);
                         seen.emplace_back(delta, when);
                     });
    const QDateTime moment(QDate(2026, 12, 21), QTime(8, 30), Qt::LocalTime);
    browser::BidCounts delta;
    delta.opened = 1;
    delta.bid = 1;
    delta.sponsor_spent_cents = 15;
    delta.bids_by_hour[3] = 5;  // ignored: the moment decides the hour
    QVERIFY(run.channel().record_stats(path, delta, moment).isEmpty());
    QCOMPARE(seen.size(), std::size_t(1));
    QCOMPARE(seen.front().first.opened, qint64(1));
    QCOMPARE(seen.front().first.sponsor_spent_cents, qint64(15));
    QCOMPARE(seen.front().first.bids_by_hour[8], qint64(1));
    QCOMPARE(seen.front().first.bids_by_hour[3], qint64(0));
    QCOMPARE(seen.front().second, moment);

    // Without a channel the file is still written.
    QVERIFY(StatusCallback().record_stats(path, delta, moment).isEmpty());
    QCOMPARE(browser::load_bid_stats(path).at(moment.date()).bid, qint64(2));
    QCOMPARE(seen.size(), std::size_t(1));
}

namespace {

enum class Ending { Returns, Throws, RejectsLogin, Launch };

async::Task<void> engine_that(Ending ending) {
    co_await async::yield_now();
    switch (ending) {
        case Ending::Returns:
            co_return;
        case Ending::Throws:
            throw std::runtime_error("the page went away");
        case Ending::RejectsLogin:
            throw browser::InvalidCredentialsError();
        case Ending::Launch:
            throw browser::BrowserLaunchError("no browser");
    }
}

// Waits in pauses until cancelled, then takes a moment to wind down, as closing a browser does.
// `alive` lives as long as the task's frame, so a test can wait until the task is gone.
async::Task<void> engine_until_stopped(std::shared_ptr<bool> winding_down,
                                       [[maybe_unused]] std::shared_ptr<int> alive = {}) {
    try {
        for (;;) {
            co_await async::sleep_ms(5);
        }
    } catch (const async::Cancelled&) {
        *winding_down = true;
    }
    co_await async::shielded([] { return async::sleep_ms(50); });
    throw async::Cancelled{};
}

}  // namespace

void TestStatus::run_ends_once_data() {
    QTest::addColumn<int>("ending");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("error_kind");
    using K = browser::RunEnd::Kind;
    QTest::newRow("returns") << int(Ending::Returns) << int(K::Returned) << QString() << QString();
    QTest::newRow("throws") << int(Ending::Throws) << int(K::Error)
                            << QStringLiteral("the page went away") << QStringLiteral("Exception");
    QTest::newRow("login rejected")
        << int(Ending::RejectsLogin) << int(K::InvalidCredentials)
        << QString::fromLatin1(browser::INVALID_CREDENTIALS_MESSAGE) << QString();
    QTest::newRow("browser launch")
        << int(Ending::Launch) << int(K::Error) << QStringLiteral("no browser")
        << QStringLiteral("BrowserLaunchError");
}

// However the engine's task ends, the run says so once, with the error, and is inactive when it
// does.
void TestStatus::run_ends_once() {
    QFETCH(int, ending);
    browser::BotRun run;
    std::vector<browser::RunEnd> ends;
    bool active_at_end = true;
    QObject::connect(&run, &browser::BotRun::runEnded, [&](const browser::RunEnd& end) {
        ends.push_back(end);
        active_at_end = run.active();
    });
    QVERIFY(run.start([ending](StatusCallback) { return engine_that(Ending(ending)); }));
    QVERIFY(run.active());
    QVERIFY(test_common::wait_for([&] { return !ends.empty(); }, 10000));
    QCoreApplication::processEvents();
    QCOMPARE(ends.size(), std::size_t(1));
    QVERIFY(!active_at_end);
    QTEST(int(ends.front().kind), "kind");
    QTEST(ends.front().message, "message");
    QTEST(ends.front().error_kind, "error_kind");
}

// Stop cancels the task; the run ends once, after the engine has wound down, however often Stop
// is pressed; a start while it winds down is refused, one after it goes through.
void TestStatus::stop_and_a_second_start() {
    browser::BotRun run;
    int ended = 0;
    browser::RunEnd last;
    QObject::connect(&run, &browser::BotRun::runEnded, [&](const browser::RunEnd& end) {
        ++ended;
        last = end;
    });
    auto winding_down = std::make_shared<bool>(false);
    QVERIFY(
        run.start([winding_down](StatusCallback) { return engine_until_stopped(winding_down); }));
    run.stop();
    QVERIFY(test_common::wait_for([&] { return *winding_down; }, 10000));
    QVERIFY(run.active());
    run.stop();
    QVERIFY(!run.start([](StatusCallback) { return engine_that(Ending::Returns); }));
    QVERIFY(test_common::wait_for([&] { return ended > 0; }, 10000));
    QCOMPARE(ended, 1);
    QCOMPARE(last.kind, browser::RunEnd::Kind::Cancelled);
    QVERIFY(!run.active());

    QVERIFY(run.start([](StatusCallback) { return engine_that(Ending::Returns); }));
    QVERIFY(test_common::wait_for([&] { return ended > 1; }, 10000));
    QCOMPARE(ended, 2);
    QCOMPARE(last.kind, browser::RunEnd::Kind::Returned);
}

// A run destroyed while its engine still runs cancels it; the engine's later reports and its end
// reach no one.
void TestStatus::destroyed_run_reports_nothing() {
    auto winding_down = std::make_shared<bool>(false);
    auto alive = std::make_shared<int>(0);
    const std::weak_ptr<int> engine_frame = alive;
    StatusCallback channel;
    int heard = 0;
    {
        browser::BotRun run;
        QObject::connect(&run, &browser::BotRun::runEnded, [&] { ++heard; });
        QObject::connect(&run, &browser::BotRun::statusMessage, [&] { ++heard; });
        QVERIFY(
            run.start([winding_down, &channel, alive = std::move(alive)](StatusCallback status) {
                channel = status;
                return engine_until_stopped(winding_down, alive);
            }));
        QVERIFY(channel);
    }
    QVERIFY(test_common::wait_for([&] { return *winding_down; }, 10000));
    // The engine winds down by itself; the test ends once its task is gone.
    QVERIFY(test_common::wait_for([&] { return engine_frame.expired(); }, 10000));
    QVERIFY(!channel);
    channel.report(QStringLiteral("after the run"));
    QCOMPARE(heard, 0);
}

QBB_TEST_GUILESS_MAIN(TestStatus)
#include "tst_status.moc"
