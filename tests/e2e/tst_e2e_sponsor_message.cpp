// Sponsoring a confirmed bid and messaging the client, against the sandbox marketplace in real
// Chromium: every way the pop-over and the message form can end, checked in the returned
// reasons and statuses, in what the marketplace recorded, in messaged_clients.json and in the
// messaged_client_event.
#include <QtTest>

#include "common/metatypes.h"
#include "common/test_main.h"

#include <memory>
#include <tuple>
#include <vector>

#include "async/pacing.h"
#include "browser/bid_placement.h"
#include "browser/history_files.h"
#include "browser/marketplace.h"
#include "browser/messaging.h"
#include "browser/settings.h"
#include "browser/testing/recording_status.h"
#include "marketplace.h"
#include "run.h"

using Json = nlohmann::ordered_json;
using test_common::run_task;

namespace {

// Serves as both input and expectation: it goes into the settings as the custom message and is
// later compared with the text the marketplace recorded.
const QString MESSAGE = QStringLiteral("Hello! I can help with this question today.");

Json base_settings(const QString& profile_dir) {
    return e2e::messaging_settings(profile_dir, MESSAGE);
}

// The values are picked so that single rows can trip each limit: 1.5 % of $40 gives the 0.60 most
// rows expect, a question under $20 is not sponsored, and the cap of 5.03 is no multiple of 0.05,
// so rounding shows in the result.
Json sponsor_settings(const QString& profile_dir) {
    Json s = base_settings(profile_dir);
    s["enable_sponsor_bids"] = true;
    s["sponsor_bid_mode"] = "Percentage of Question Price";
    s["sponsor_bid_percentage"] = 1.5;
    s["enable_min_question_price_for_sponsor"] = true;
    s["min_question_price_for_sponsor"] = 20.0;
    s["enable_max_sponsor_cap"] = true;
    s["max_sponsor_cap_amount"] = 5.03;
    return s;
}

// What the marketplace recorded for one question's sponsorships and messages.
using Sponsorship = std::pair<std::string, std::string>;  // amount, status
// Keeps the order of the server's record and returns an empty list for a question without
// sponsorships. Rejected and unconfirmed attempts are included, so callers must look at the status
// as well.
std::vector<Sponsorship> sponsorships_of(const sandbox::Server& server, const std::string& id) {
    std::vector<Sponsorship> found;
    for (const auto& s : server.record().sponsorships) {
        if (s.question_id == id) {
            // The amount stays text, so a comparison also covers its format: "0.60" and "0.6"
            // would differ.
            found.emplace_back(s.amount, s.status);
        }
    }
    return found;
}

using Message = std::tuple<std::string, bool, std::string>;  // text, honesty, outcome
// Returns what reached the marketplace, not only what succeeded: a refused message or one that
// drew no notice is listed too, told apart by its outcome.
std::vector<Message> messages_of(const sandbox::Server& server, const std::string& id) {
    std::vector<Message> found;
    for (const auto& m : server.record().messages) {
        if (m.question_id == id) {
            found.emplace_back(m.text, m.honesty, m.outcome);
        }
    }
    return found;
}

}  // namespace

// The slots share one signed-in page, one profile folder and one status recorder, and Qt Test runs
// them in the order declared here. That order matters:
// confirmed_messages_are_logged_and_reported() reads what the rows of message() left behind, so it
// must come after them and cannot pass when run alone.
class TestE2eSponsorMessage : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void sponsor_data();
    void sponsor();
    void message_data();
    void message();
    void confirmed_messages_are_logged_and_reported();
    void unreadable_clients_file_is_kept_and_new_records_are_saved_data();
    void unreadable_clients_file_is_kept_and_new_records_are_saved();

  private:
    browser::BidResult bid_on(const std::string& id, const Json& settings);

    e2e::SignedInMarketplace marketplace_;
    QTemporaryDir profile_;
    // Declared before pacing_, which is built from it, so that it is destroyed after the override.
    // At 1 the engine would keep its own pauses.
    async::ScaledPacing fast_{0.5};
    // Held by pointer because the override is to begin and end at chosen moments, not with the
    // test object's own lifetime.
    std::unique_ptr<async::PacingOverride> pacing_;
    // Collects the events of every message() row; nothing clears it between rows, so the later
    // check sees them all in sending order.
    browser::testing::RecordingStatus status_;
};

void TestE2eSponsorMessage::initTestCase() {
    QVERIFY(profile_.isValid());
    const QString error = marketplace_.start(E2E_SCENARIO_DIR "/sponsor_message.json");
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Installed once start() has returned, so it covers the bids and messages of the tests but not
    // the start itself. When start() fails, the check above returns first and pacing_ stays null.
    pacing_ = std::make_unique<async::PacingOverride>(fast_);
}

void TestE2eSponsorMessage::cleanupTestCase() {
    // Ends the override before the marketplace stops. After a failed start the pointer is null and
    // reset() does nothing.
    pacing_.reset();
    marketplace_.stop();
}

// Places the bid for both the sponsoring and the messaging tests. Whether it is also sponsored
// depends only on the settings passed in, which is why the message rows expect the plain
// "bid_successful".
browser::BidResult TestE2eSponsorMessage::bid_on(const std::string& id, const Json& settings) {
    return run_task(
        browser::place_bid(marketplace_.page(), marketplace_.question_record(id), 0, 0, settings),
        120000);
}

// Each row has a question of its own, so the record looked up by id holds that row's sponsorships
// and no others.
void TestE2eSponsorMessage::sponsor_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<Json>("settings_patch");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("sponsored");
    // The sponsorships the marketplace recorded for the question: amount as typed, status.
    QTest::addColumn<Json>("recorded");

    // An explicit empty object, because update() accepts only objects: a default-constructed Json
    // is null and would make it throw.
    const Json none = Json::object();
    // Json::array is spelled out because nlohmann turns a braced list of pairs that start with a
    // string into an object: {{"0.60", "confirmed"}} would become {"0.60": "confirmed"}.
    QTest::newRow("bought") << "3101" << none << "bid_successful_sponsored" << true
                            << Json::array({Json::array({"0.60", "confirmed"})});
    // A failed sponsorship does not undo the bid: the reason keeps its "bid_successful" start and
    // names the sponsoring failure after it. The marketplace still records the attempt, as
    // rejected.
    QTest::newRow("validation notice")
        << "3102" << none
        << "bid_successful_sponsor_failed_(sponsor_amount_validation_error_(amount_must_be_greater_"
           "than_$0))"
        << false << Json::array({Json::array({"0.60", "rejected"})});
    QTest::newRow("no sponsor button")
        << "3103" << none << "bid_successful_sponsor_failed_(sponsor_button_not_found)" << false
        << Json::array();
    QTest::newRow("other notice")
        << "3104" << none << "bid_successful_sponsor_failed_(sponsor_unknown_validation_error)"
        << false << Json::array({Json::array({"0.60", "rejected"})});
    // Sponsoring that the settings rule out is not a failure, so the reason carries no suffix and
    // nothing is recorded. The next row expects the same for a fixed amount of 0.
    QTest::newRow("price below the sponsoring minimum")
        << "3105" << none << "bid_successful" << false << Json::array();
    QTest::newRow("amount too low")
        << "3106" << Json{{"sponsor_bid_mode", "Fixed Sponsor Amount"}, {"fixed_sponsor_amount", 0}}
        << "bid_successful" << false << Json::array();
    // 1.5 % of 500 is 7.50, capped at 5.03, rounded up to 5.05 and brought back to 5.00.
    QTest::newRow("capped") << "3107" << none << "bid_successful_sponsored" << true
                            << Json::array({Json::array({"5.00", "confirmed"})});
    // Pay is taken, but no "Yes" comes within its 10 s.
    QTest::newRow("no confirming button")
        << "3108" << none
        << "bid_successful_sponsor_failed_(sponsor_confirmation_yes_button_issue_(TimeoutError))"
        << false << Json::array({Json::array({"0.60", "awaiting_confirmation"})});
    // The reload meets a verification page that does not clear: the hand-off gives up.
    QTest::newRow("verification on the reload")
        << "3109" << none
        << "bid_successful_sponsor_failed_(sponsor_general_error_(SessionRefreshRequired))" << false
        << Json::array();
}

void TestE2eSponsorMessage::sponsor() {
    QFETCH(QString, id);
    QFETCH(Json, settings_patch);
    QFETCH(QString, reason);
    QFETCH(bool, sponsored);
    QFETCH(Json, recorded);

    Json settings = sponsor_settings(profile_.path());
    // Replaces only the keys the row names; the rest of the freshly built settings stays, and no
    // patch carries over to the next row.
    settings.update(settings_patch);
    const browser::BidResult result = bid_on(id.toStdString(), settings);
    QCOMPARE(result.bid_status_reason, reason);
    // Holds in every row, since sponsoring only follows a bid that was placed.
    QVERIFY(result.regular_bid_attempted);
    QCOMPARE(result.sponsor_successful, sponsored);

    Json seen = Json::array();
    auto current = [&] {
        // Starts from an empty array on each call, so that repeated calls do not pile up entries
        // and a question without sponsorships dumps as "[]", not "null".
        seen = Json::array();
        for (const auto& [amount, status] :
             sponsorships_of(marketplace_.server(), id.toStdString())) {
            seen.push_back(Json::array({amount, status}));
        }
        return QString::fromStdString(seen.dump());
    };
    // The engine reports a sponsorship only once the marketplace has answered its "Yes": the
    // record is complete when the bid's outcome is.
    QCOMPARE(current(), QString::fromStdString(recorded.dump()));
}

// Rows that bid use a question each. The three on 3207 can share one because none of them bids or
// gets a message through.
void TestE2eSponsorMessage::message_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("bid_first");
    QTest::addColumn<Json>("settings_patch");
    QTest::addColumn<QString>("status");
    // What the marketplace recorded as sent for the question: "" none, else its outcome.
    QTest::addColumn<QString>("recorded_outcome");

    const Json none = Json::object();
    QTest::newRow("sent") << "3201" << true << none << "message_sent"
                          << "sent";
    QTest::newRow("sent, other notice") << "3202" << true << none << "message_sent"
                                        << "sent_alt";
    // The refusal comes from the marketplace after sending, so a message is recorded here, unlike
    // in the rows where the engine stops before it sends.
    QTest::newRow("refused") << "3203" << true << none << "messaging_not_allowed"
                             << "refused";
    QTest::newRow("send button inactive")
        << "3204" << true << none << "messaging_failed_send_button_inactive"
        << "";
    QTest::newRow("form only after going back") << "3205" << true << none << "message_sent"
                                                << "sent";
    // The marketplace has the message, but the page says nothing about it, so the engine may claim
    // neither success nor failure.
    QTest::newRow("no notice") << "3206" << true << none << "outcome_unknown"
                               << "no_notice";
    QTest::newRow("no bid to go to")
        << "3207" << false << none << "messaging_failed_goto_bid_button_not_found"
        << "";
    // The question is the one from the row above, where the missing button ends the attempt. The
    // different status shows that the settings are checked before the page is searched.
    QTest::newRow("no messages configured")
        << "3207" << false << Json{{"custom_messages", Json::array()}}
        << "messaging_failed_no_messages"
        << "";
    QTest::newRow("messaging off")
        << "3207" << false << Json{{"enable_auto_messaging", false}} << "auto_messaging_disabled"
        << "";
    QTest::newRow("no form on either visit")
        << "3208" << true << none << "messaging_failed_honesty_box_not_found"
        << "";
    QTest::newRow("honesty box does not tick")
        << "3209" << true << none << "messaging_failed_honesty_box_unchecked"
        << "";
    // Ticked already: another click would untick it and the message would be refused.
    QTest::newRow("honesty box already ticked") << "3210" << true << none << "message_sent"
                                                << "sent";
    QTest::newRow("verification on the bid page")
        << "3211" << true << none << "messaging_error_(SessionRefreshRequired)"
        << "";
}

void TestE2eSponsorMessage::message() {
    QFETCH(QString, id);
    QFETCH(bool, bid_first);
    QFETCH(Json, settings_patch);
    QFETCH(QString, status);
    QFETCH(QString, recorded_outcome);

    Json settings = base_settings(profile_.path());
    settings.update(settings_patch);
    const browser::QuestionRecord question = marketplace_.question_record(id.toStdString());
    if (bid_first) {
        QCOMPARE(bid_on(id.toStdString(), settings).bid_status_reason, "bid_successful");
    } else {
        // Without a bid, nothing else would bring the shared page to this question; it would still
        // show whatever the previous row left.
        run_task(
            marketplace_.page().goto_url(QString::fromStdString(question["url"].get<std::string>()),
                                         devtools::WaitUntil::Load, 15000));
    }

    browser::MessageDetails details;
    details.title = QString::fromStdString(question["title"].get<std::string>());
    // Reappears as "amount" 40.0 in the clients log, where
    // confirmed_messages_are_logged_and_reported() checks it.
    details.price = 40;
    details.client_name = QString::fromStdString(question["client_name"].get<std::string>());
    details.url = QString::fromStdString(question["url"].get<std::string>());
    const QString result = run_task(
        browser::send_custom_message(marketplace_.page(), settings, details, status_.callback()),
        120000);
    QCOMPARE(result, status);

    const auto sent = messages_of(marketplace_.server(), id.toStdString());
    if (recorded_outcome.isEmpty()) {
        QVERIFY(sent.empty());
    } else {
        // Exactly one message, with the tutor's text and the honesty box ticked, also when the
        // form showed only on the second attempt.
        QCOMPARE(sent.size(), std::size_t(1));
        QCOMPARE(std::get<0>(sent.front()), MESSAGE.toStdString());
        QVERIFY(std::get<1>(sent.front()));
        QCOMPARE(QString::fromStdString(std::get<2>(sent.front())), recorded_outcome);
    }
}

// Only confirmed messages reach the log file and the window, in the order they were sent, and
// the event carries the record's fields in the record's order.
void TestE2eSponsorMessage::confirmed_messages_are_logged_and_reported() {
    const Json log = e2e::read_json_file(
        QDir(profile_.path()).filePath(QString::fromLatin1(browser::MESSAGED_CLIENTS_FILE)));
    QVERIFY(log.is_array());
    const std::vector<nlohmann::ordered_json> events = status_.events();
    // Four rows of message() end in "message_sent": 3201, 3202, 3205 and 3210. Refused and unknown
    // outcomes must leave neither a record nor an event.
    QCOMPARE(log.size(), std::size_t(4));
    QCOMPARE(events.size(), std::size_t(4));

    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Ana Lima", "Essay outline review"},
        {"Ben Okafor", "Statistics homework"},
        {"Eli Stone", "Algebra word problems"},
        {"Gia Park", "Chemistry flashcards"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Json& record = log.at(i);
        QCOMPARE(record["client_name"].get<std::string>(), expected[i].first);
        QCOMPARE(record["question_title"].get<std::string>(), expected[i].second);
        QCOMPARE(record["amount"].get<double>(), 40.0);
        QVERIFY(QString::fromStdString(record["url"].get<std::string>())
                    .startsWith(browser::marketplace_base_url()));
        // Accepts UTC only, with whole seconds or exactly six decimals: 10:20:30+00:00 and
        // 10:20:30.123456+00:00 match, while a trailing Z or three decimals do not.
        static const QRegularExpression stamp(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d{6})?\\+00:00$"));
        QVERIFY(
            stamp.match(QString::fromStdString(record["timestamp"].get<std::string>())).hasMatch());

        // "type" goes in first and update() appends the record's fields behind it. Comparing the
        // dumped text therefore checks the order of the fields as well as their values.
        Json expected_event = {{"type", "messaged_client_event"}};
        expected_event.update(record);
        QCOMPARE(QString::fromStdString(events.at(i).dump()),
                 QString::fromStdString(expected_event.dump()));
    }
}

void TestE2eSponsorMessage::unreadable_clients_file_is_kept_and_new_records_are_saved_data() {
    QTest::addColumn<QByteArray>("old_bytes");
    QTest::newRow("not json") << QByteArray("{not json");
    // The brackets balance, so this is well-formed JSON: what makes it unreadable is its depth,
    // not its syntax.
    QTest::newRow("nested 100 000 deep") << QByteArray(100000, '[') + QByteArray(100000, ']');
}

// A messaged-clients file that cannot be read is moved aside untouched, the window is told where
// it went, and the confirmed message's record starts a new file instead of being dropped.
void TestE2eSponsorMessage::unreadable_clients_file_is_kept_and_new_records_are_saved() {
    QFETCH(QByteArray, old_bytes);

    // A separate profile keeps the damaged file away from the log that the other tests share.
    QTemporaryDir profile;
    QVERIFY(profile.isValid());
    const QDir dir(profile.path());
    const QString log_path = dir.filePath(QString::fromLatin1(browser::MESSAGED_CLIENTS_FILE));
    {
        // The inner scope closes the file, so the bytes are on disk before the engine opens it.
        QFile file(log_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(old_bytes), qint64(old_bytes.size()));
    }

    // A question of its own for every row, so that the bid and the message are new each time.
    sandbox::Question fresh;
    // The row's tag makes the title unique, and the same title is expected in the new log's record
    // below.
    fresh.title = "Unreadable log " + std::string(QTest::currentDataTag());
    fresh.price_text = "$40";
    fresh.client = "Hana Ito";
    const std::string id = marketplace_.server().add_question(fresh);
    const Json settings = base_settings(profile.path());
    QCOMPARE(bid_on(id, settings).bid_status_reason, "bid_successful");

    const browser::QuestionRecord question = marketplace_.question_record(id);
    browser::MessageDetails details;
    details.title = QString::fromStdString(question["title"].get<std::string>());
    details.price = 40;
    details.client_name = QString::fromStdString(question["client_name"].get<std::string>());
    details.url = QString::fromStdString(question["url"].get<std::string>());
    // A recorder of its own, so that the messages searched below come from this row alone.
    browser::testing::RecordingStatus status;
    QCOMPARE(run_task(browser::send_custom_message(marketplace_.page(), settings, details,
                                                   status.callback()),
                      120000),
             "message_sent");

    // The end of the name is not known beforehand, hence the wildcard. Exactly one match means the
    // file was set aside once, not again on a later access.
    const QStringList kept = dir.entryList({QStringLiteral("messaged_clients.json.unreadable-*")});
    QCOMPARE(kept.size(), 1);
    const QString kept_path = dir.filePath(kept.front());
    QFile copy(kept_path);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QVERIFY(copy.readAll() == old_bytes);
    const QStringList messages = status.messages();
    QVERIFY2(messages.contains(QStringLiteral("Could not read messaged_clients.json: it was kept "
                                              "as %1 and a new file was started.")
                                   .arg(kept_path)),
             qPrintable(messages.join(QLatin1Char('\n'))));

    // The original name now holds the new file, with the one record from this run and nothing
    // taken over from the old bytes.
    const Json log = e2e::read_json_file(log_path);
    QVERIFY(log.is_array());
    QCOMPARE(log.size(), std::size_t(1));
    QCOMPARE(log[0]["client_name"].get<std::string>(), std::string("Hana Ito"));
    QCOMPARE(log[0]["question_title"].get<std::string>(), fresh.title);
    QCOMPARE(QString::fromStdString(log[0]["url"].get<std::string>()), details.url);
    // Recovering the log must not send the message a second time.
    QCOMPARE(messages_of(marketplace_.server(), id).size(), std::size_t(1));
}

QBB_TEST_GUILESS_MAIN(TestE2eSponsorMessage)
#include "tst_e2e_sponsor_message.moc"
