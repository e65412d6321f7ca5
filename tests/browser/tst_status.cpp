/*
 * Checks the callback object that carries messages, events and requests to a listener, with all,
 * some or none of its handlers set. A recorder hands out such a callback and keeps a list of what
 * came through, tagged by kind, which the cases read back in call order. Given a function that
 * builds settings, the recorder also answers settings requests; without one it leaves them
 * unanswered. The last case sets single handlers by hand to show that they do not need each other.
 */
#include <QtTest>

#include "common/test_main.h"

#include "browser/status.h"
#include "browser/testing/recording_status.h"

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
    void handlers_are_independent();
};

void TestStatus::no_channel_skips_everything() {
    const StatusCallback none;
    QVERIFY(!none);
    QVERIFY(!none.answers_settings());
    // An empty optional tells the caller that nobody answered, which a record without keys would
    // not.
    QVERIFY(!none.request_settings().has_value());
    none.report(QStringLiteral("ignored"));  // must be harmless
    none.send_event({{"type", browser::QUESTION_EVENT_TYPE}});
    none.request_reset_ui_state();
}

// A message whose text looks like an event type and an event are still told apart by kind.
void TestStatus::kinds_stay_apart() {
    RecordingStatus recorder;
    const StatusCallback status = recorder.callback();
    QVERIFY(status);

    // The text equals the type name of a question event, so a recorder that judged by content
    // would file it wrongly.
    status.report(QStringLiteral("question_event"));
    nlohmann::ordered_json event = {{"type", browser::MESSAGED_CLIENT_EVENT_TYPE},
                                    {"client", "Ann"}};
    status.send_event(event);
    status.report(QStringLiteral("Login successful! ✓"));
    status.request_reset_ui_state();

    const auto& entries = recorder.entries();
    // Four calls give four entries in the order of the calls. The size_t cast is there because
    // QCOMPARE wants both sides to have the same type.
    QCOMPARE(entries.size(), size_t(4));
    QCOMPARE(entries[0].kind, Kind::Message);
    QCOMPARE(entries[0].message, QStringLiteral("question_event"));
    QCOMPARE(entries[1].kind, Kind::Event);
    // Comparing the dumped text also checks that the keys kept their order on the way through.
    QCOMPARE(entries[1].event.dump(), event.dump());
    QCOMPARE(entries[2].kind, Kind::Message);
    QCOMPARE(entries[3].kind, Kind::ResetUiState);
    // The list is filtered by kind: two of the four entries are messages.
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

void TestStatus::handlers_are_independent() {
    QStringList seen;
    StatusCallback::Handlers handlers;
    handlers.on_event = [&](const nlohmann::ordered_json& e) {
        // value() gives the empty default if the event has no type, so the handler does not throw
        // on such an event.
        seen << QString::fromStdString(e.value("type", ""));
    };
    const StatusCallback events_only(std::move(handlers));
    // One handler of any kind is enough for the callback to count as present.
    QVERIFY(events_only);
    QVERIFY(!events_only.answers_settings());
    // No message handler is set, so nothing happens; the list checked below holds the event alone.
    events_only.report(QStringLiteral("dropped"));
    events_only.send_event({{"type", browser::QUESTION_EVENT_TYPE}});
    QCOMPARE(seen, QStringList({"question_event"}));

    // Names one handler and leaves the others empty. The doubled braces make an object with one
    // member, {"k":1}.
    const StatusCallback settings_only(StatusCallback::Handlers{.on_get_settings = [] {
        return SettingsRecord{{"k", 1}};
    }});
    QVERIFY(settings_only.answers_settings());
    QCOMPARE(settings_only.request_settings()->dump(), std::string(R"({"k":1})"));
}

QBB_TEST_GUILESS_MAIN(TestStatus)
#include "tst_status.moc"
