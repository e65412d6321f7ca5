// Desktop notices through a recording backend: which engine events and messages give a notice
// and with what text, one notice per batch, the switch, and a desktop without a tray.
#include <QtTest>

#include "common/metatypes.h"
#include "common/test_main.h"

#include "ui/desktop_notifications.h"

using Json = nlohmann::ordered_json;

namespace {

const QString CYCLE_END = QStringLiteral("Cycle complete. Waiting 9s (jitter applied)...");

// Builds a question event that differs between rows just in title, amount, status and reason; the
// other fields are fixed, so a wrong notice text can be traced to one of these four.
Json question_event(const std::string& title, const std::string& amount,
                    const std::string& status_text, const std::string& reason = "") {
    return Json{{"type", "question_event"},
                {"title", title},
                {"url", "u"},
                {"subject", "Math"},
                {"amount_str", amount},
                {"client", "Ann"},
                {"reason", reason},
                {"status_text", status_text}};
}

// Stands in for the desktop. Both callbacks returned by backend() hold a raw this, so a Recorder
// must stay at its address for as long as the backend can be called; the tests declare it before
// the notifications object, which is therefore destroyed first. Title and text are joined as
// "title | text", so one string comparison covers both.
struct Recorder {
    QStringList notices;
    QStringList tooltips;
    ui::NotificationBackend backend() {
        return {[this](const QString& title, const QString& text) {
                    notices << title + QStringLiteral(" | ") + text;
                },
                [this](const QString& text) { tooltips << text; }};
    }
};

}  // namespace

class TestDesktopNotifications : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void engine_events_data();
    void engine_events();
    void one_notice_per_batch();
    void messages_and_stops();
    void switched_off_shows_nothing_but_stops_and_the_tooltip();
    void without_a_tray_nothing_happens();
};

void TestDesktopNotifications::engine_events_data() {
    QTest::addColumn<Json>("event");
    QTest::addColumn<QString>("notice");  // empty: none
    QTest::newRow("bid placed") << question_event("Chain rule drill", "$40.00", "Bid Successful")
                                << QStringLiteral(
                                       "Bid placed | Bid placed: Chain rule drill — $40.00");
    // The extra parts of the status leave the notice as it is for a plain bid: sponsoring and
    // messaging add no words.
    QTest::newRow("bid placed and sponsored, messaged")
        << question_event("Essay", "$25.50", "Bid & Sponsor Successful, Messaged")
        << QStringLiteral("Bid placed | Bid placed: Essay — $25.50");
    // A filled reason does not by itself suppress the notice, since the bid was placed and just
    // the sponsoring failed.
    QTest::newRow("bid placed, sponsoring failed")
        << question_event("Essay", "$25.50", "Bid Successful, Sponsor Issue",
                          "bid_successful_sponsor_failed_(sponsor_button_not_found)")
        << QStringLiteral("Bid placed | Bid placed: Essay — $25.50");
    QTest::newRow("already bid") << question_event("Essay", "$5.00", "Skipped (Already Bid)",
                                                   "already_bid_on_page")
                                 << QString();
    QTest::newRow("filtered out") << question_event("Essay", "$8.00", "Bid Failed/Skipped",
                                                    "filter_budget_page")
                                  << QString();
    QTest::newRow("message sent")
        << Json{{"type", "messaged_client_event"},
                {"timestamp", "2026-12-21T10:00:00+00:00"},
                {"client_name", "Ana Lima"},
                {"question_title", "Essay outline review"},
                {"amount", 40.0},
                {"url", "u"}}
        << QStringLiteral("Message sent | Message sent to Ana Lima: Essay outline review");
    QTest::newRow("unknown event") << Json{{"type", "other_event"}} << QString();
    // Looking up a string key in a JSON array throws in nlohmann::json, so the shape has to be
    // checked before "type" is read. The row expects silence, not an exception.
    QTest::newRow("not an object") << Json::array({1}) << QString();
}

void TestDesktopNotifications::engine_events() {
    QFETCH(Json, event);
    QFETCH(QString, notice);
    Recorder recorder;
    ui::DesktopNotifications notifications(recorder.backend());
    notifications.engine_event(event);
    // The notice waits for the end of the batch.
    QVERIFY(recorder.notices.isEmpty());
    notifications.engine_message(CYCLE_END);
    QCOMPARE(recorder.notices, notice.isEmpty() ? QStringList() : QStringList{notice});
}

void TestDesktopNotifications::one_notice_per_batch() {
    Recorder recorder;
    ui::DesktopNotifications notifications(recorder.backend());
    const Json message = {{"type", "messaged_client_event"},
                          {"client_name", "Ana Lima"},
                          {"question_title", "Essay"}};
    notifications.run_state_changed(true);
    for (const char* title : {"A", "B", "C"}) {
        notifications.engine_event(question_event(title, "$40.00", "Bid Successful"));
    }
    notifications.engine_event(question_event("D", "$9.00", "Bid Failed/Skipped"));
    notifications.engine_event(message);
    notifications.engine_message(QStringLiteral("Initial scan complete. Monitoring..."));
    QCOMPARE(recorder.notices, QStringList{"Bidding results | 3 bids placed, 1 messaged"});
    // An empty cycle says nothing; the next batch starts from nothing.
    notifications.engine_message(CYCLE_END);
    QCOMPARE(recorder.notices.size(), 1);
    notifications.engine_event(question_event("E", "$40.00", "Bid Successful"));
    notifications.engine_event(message);
    // A run that ends mid-batch still tells of it.
    notifications.run_state_changed(false);
    QCOMPARE(recorder.notices.last(), QStringLiteral("Bidding results | 1 bid placed, 1 messaged"));
    QCOMPARE(recorder.notices.size(), 2);
}

void TestDesktopNotifications::messages_and_stops() {
    Recorder recorder;
    ui::DesktopNotifications notifications(recorder.backend());
    notifications.engine_message(QStringLiteral("Refresh: Found 3 questions."));
    QVERIFY(recorder.notices.isEmpty());
    // The text opens with an emoji, so the words that matter are not at its start. The list was
    // empty just before, which ties the one notice to this message.
    notifications.engine_message(QStringLiteral("🔄 SECURITY BLOCK: Restarting browser session..."));
    QCOMPARE(recorder.notices.size(), 1);
    QVERIFY(recorder.notices.front().startsWith(QLatin1String("Verification needed | ")));
    notifications.stop_needing_tutor(QStringLiteral("Login Failed"),
                                     QStringLiteral("Invalid username or password"));
    QCOMPARE(recorder.notices.back(),
             QStringLiteral("Login Failed | Invalid username or password"));
}

void TestDesktopNotifications::switched_off_shows_nothing_but_stops_and_the_tooltip() {
    Recorder recorder;
    ui::DesktopNotifications notifications(recorder.backend());
    notifications.set_enabled(false);
    notifications.engine_event(question_event("Essay", "$40.00", "Bid Successful"));
    notifications.set_enabled(true);  // switched on again before the batch ended
    notifications.engine_message(CYCLE_END);
    QVERIFY(recorder.notices.isEmpty());
    // A stop that needs the tutor is told all the same.
    notifications.set_enabled(false);
    notifications.stop_needing_tutor(QStringLiteral("Login Failed"), QStringLiteral("x"));
    QCOMPARE(recorder.notices, QStringList{"Login Failed | x"});
    notifications.run_state_changed(true);
    notifications.run_state_changed(false);
    notifications.run_state_changed(false);  // a second report of the same end
    QCOMPARE(recorder.tooltips,
             (QStringList{"Quillory Bidding Bot: Stopped", "Quillory Bidding Bot: Running",
                          "Quillory Bidding Bot: Stopped"}));
}

void TestDesktopNotifications::without_a_tray_nothing_happens() {
    ui::DesktopNotifications notifications;
    notifications.run_state_changed(true);
    notifications.engine_event(question_event("Essay", "$40.00", "Bid Successful"));
    notifications.stop_needing_tutor(QStringLiteral("Bot Error"), QStringLiteral("no browser"));
    QVERIFY(notifications.enabled());
    QVERIFY(!notifications.available());
}

QBB_TEST_GUILESS_MAIN(TestDesktopNotifications)
#include "tst_desktop_notifications.moc"
