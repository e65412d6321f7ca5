// The sandbox server over HTTP, as the page scripts use it: sign-in and its cookie, the record of
// bids, sponsorships and messages, the faults (outage, verification, hanging and slow paths),
// questions added while running, scenario files and the executable.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <thread>

#include "sandbox/server.h"
#include "sandbox_client.h"

using nlohmann::json;
using sandbox::Question;
using sandbox::Scenario;
using sandbox::Server;
using sandbox::testing::Visitor;

namespace {

// Fills in a minimal question. The slug is left unset, and the server then builds the address from
// the title: id 1001 has the title "Question 1001" and the page /questions/question-1001-1001.
Question make_question(const std::string& id) {
    Question q;
    q.id = id;
    q.title = "Question " + id;
    q.price_text = "$40";
    q.client = "Jane Doe";
    return q;
}

// Two accounts, so a test can check that what one of them does or suffers leaves the other alone.
Scenario scenario_with(std::vector<Question> questions) {
    Scenario s;
    s.accounts = {{"tutor", "secret"}, {"second", "other-pass"}};
    s.questions = std::move(questions);
    return s;
}

// Question ids in the order the home page lists them.
QStringList listed_ids(Visitor& visitor) {
    QStringList ids;
    const json list = visitor.get_json("/api/questions");
    // Keeps the order of the answer, which questionsAddedWhileRunning compares as a list.
    for (const auto& q : list["questions"]) {
        ids << QString::fromStdString(q["id"].get<std::string>());
    }
    return ids;
}

// Tells whether the server takes requests right now. It needs no sign-in, since /api/me answers
// 200 to a visitor without a session as well, and so it can be polled with
// QTRY_VERIFY_WITH_TIMEOUT.
bool answers(Server& server) {
    // A new visitor with a short timeout for each probe, so one attempt during an outage neither
    // lasts long nor leaves a half-open connection for the next.
    Visitor probe(server, 1000);
    const auto res = probe.get("/api/me");
    // The result is null when no answer came, so it is tested before the status is read.
    return res && res->status == 200;
}

}  // namespace

// The tests share nothing: those that need a server build one from a scenario of their own, so
// they can run alone or in another order. A function ending in _data supplies the rows for the
// test of the same name.
class ServerTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void signIn_data();
    void signIn();
    void recordKeepsBidAmountsAsTyped_data();
    void recordKeepsBidAmountsAsTyped();
    void bidNeedsSessionAndIsTakenOnce();
    void sponsoring_data();
    void sponsoring();
    void messaging_data();
    void messaging();
    void unreadableBodiesAreRefused_data();
    void unreadableBodiesAreRefused();
    void recordSurvivesConcurrentVisitors();
    void outageStopsListenerAndComesBackOnSamePort();
    void scenarioOutageAndControlOutage();
    void verificationServedThenCleared();
    void verificationFromLaterVisitAndNeverClearing();
    void hangingAndSlowPaths();
    void slowPathsAddedWhileRunning();
    void refusedVisitsMeetAPortThatRefusesConnections();
    void questionsAddedWhileRunning();
    void pageFaultsReachThePageScript();
    void shippedScenariosLoad_data();
    void shippedScenariosLoad();
    void badScenarioNamesTheProblem_data();
    void badScenarioNamesTheProblem();
    void executableServesScenarioAndWritesRecord();
    void executableRefusesBadScenario();
};

void ServerTest::signIn_data() {
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    // The error text of the sign-in fault; an empty text means the scenario has no such fault.
    QTest::addColumn<QString>("generalError");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("outcome");

    QTest::newRow("correct") << "tutor"
                             << "secret"
                             << "" << 200 << "accepted";
    QTest::newRow("second account") << "second"
                                    << "other-pass"
                                    << "" << 200 << "accepted";
    QTest::newRow("wrong password") << "tutor"
                                    << "secret!"
                                    << "" << 401 << "rejected";
    // The password exists, but it belongs to the other account, so a check against the password
    // list alone would wrongly accept it.
    QTest::newRow("password of another account") << "tutor"
                                                 << "other-pass"
                                                 << "" << 401 << "rejected";
    QTest::newRow("unknown user") << "nobody"
                                  << "secret"
                                  << "" << 401 << "rejected";
    // The username and password are right: the fault must win over a correct sign-in.
    QTest::newRow("general error") << "tutor"
                                   << "secret"
                                   << "Service unavailable, try later" << 500 << "error";
    // Here the fault is limited to "second", so the tutor still gets in. The row after it signs in
    // as "second" and meets the error.
    QTest::newRow("general error of another account")
        << "tutor"
        << "secret"
        << "Service unavailable, try later" << 200 << "accepted";
    QTest::newRow("general error of this account")
        << "second"
        << "other-pass"
        << "Service unavailable, try later" << 500 << "error";
}

void ServerTest::signIn() {
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QString, generalError);
    QFETCH(int, status);
    QFETCH(QString, outcome);

    Scenario scenario = scenario_with({make_question("1001")});
    scenario.faults.sign_in_error = generalError.toStdString();
    // Rows whose name ends in "account" limit the error to the account "second".
    if (QByteArray(QTest::currentDataTag()).endsWith(" account")) {
        // Two more tags end in " account", "second account" and "password of another account".
        // They have no error text, so the limit makes no difference to them.
        scenario.faults.sign_in_error_accounts = {"second"};
    }
    // The server is built after the faults are set, so they are in force from the first request.
    Server server(scenario);
    server.start();
    Visitor visitor(server);
    QVERIFY(visitor.get_json("/api/me")["username"].is_null());

    // Posted by hand and not through sign_in(), because the test needs the body and the headers of
    // the answer. The cookie therefore has to be handed to the visitor by hand further down.
    const auto res = visitor.post("/api/session", {{"username", username.toStdString()},
                                                   {"password", password.toStdString()}});
    QVERIFY(res);
    QCOMPARE(res->status, status);
    const json body = json::parse(res->body);
    const std::string set_cookie = res->get_header_value("Set-Cookie");
    if (status == 200) {
        QCOMPARE(body["next"].get<std::string>(), std::string("/dashboard"));
        // rfind with position 0 can match only at the start, so this asks whether the header
        // begins with the cookie's name.
        QVERIFY(set_cookie.rfind("qsid=", 0) == 0);
        QVERIFY(set_cookie.find("HttpOnly") != std::string::npos);
        // Keeps the name=value part and drops the attributes after the first ';', since a browser
        // sends only that part back.
        visitor.set_cookie(set_cookie.substr(0, set_cookie.find(';')));
        QCOMPARE(visitor.get_json("/api/me")["username"].get<std::string>(),
                 username.toStdString());
    } else {
        // A failed sign-in must not hand out a session, whether it was rejected or met the fault.
        QVERIFY(set_cookie.empty());
        // A 401 has a fixed text that does not say whether the name or the password was wrong; a
        // 500 repeats the text given in the scenario.
        const std::string expected = status == 401 ? std::string("Invalid username or password")
                                                   : generalError.toStdString();
        QCOMPARE(body["error"].get<std::string>(), expected);
    }
    // Another visitor's cookie jar is its own.
    Visitor stranger(server);
    QVERIFY(stranger.get_json("/api/me")["username"].is_null());

    const auto record = server.record();
    // Failed attempts are recorded as well, so there is one entry whatever the outcome.
    QCOMPARE(record.sign_ins.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(record.sign_ins[0].username), username);
    // Only the length is kept, so "secret" shows up as 6.
    QCOMPARE(record.sign_ins[0].password_length, std::size_t(password.size()));
    QCOMPARE(QString::fromStdString(record.sign_ins[0].outcome), outcome);
    // The record never holds a password, in process or as served.
    const std::string served = visitor.get("/__sandbox/record")->body;
    QVERIFY(served.find(password.toStdString()) == std::string::npos);
    // The copy was taken before the record was fetched over HTTP, so this also shows that reading
    // the record adds nothing to it.
    QCOMPARE(json::parse(served), record.to_json());
}

void ServerTest::recordKeepsBidAmountsAsTyped_data() {
    QTest::addColumn<QString>("payNow");
    QTest::addColumn<QString>("payWhenDone");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("two decimals") << "24.00"
                                  << "16.00" << true;
    // Valid without two decimals, and the record must say "24" and "16.5" and not "24.00" and
    // "16.50".
    QTest::newRow("whole and one decimal") << "24"
                                           << "16.5" << true;
    // Zero is an accepted amount, unlike an empty field.
    QTest::newRow("zeros") << "0.00"
                           << "0.00" << true;
    QTest::newRow("comma") << "12,50"
                           << "3.00" << false;
    QTest::newRow("empty") << ""
                           << "16.00" << false;
    // One bad amount is enough to refuse the bid, even when the other one is fine.
    QTest::newRow("letters") << "24.00"
                             << "abc" << false;
}

void ServerTest::recordKeepsBidAmountsAsTyped() {
    QFETCH(QString, payNow);
    QFETCH(QString, payWhenDone);
    QFETCH(bool, accepted);

    // The second question receives the bid and the first one does not, so a bid booked on the
    // wrong question would show.
    Server server(scenario_with({make_question("1001"), make_question("1002")}));
    server.start();
    Visitor tutor(server);
    QCOMPARE(tutor.sign_in("tutor", "secret"), 200);

    const auto res = tutor.post(
        "/api/questions/1002/bids",
        {{"pay_now", payNow.toStdString()}, {"pay_when_done", payWhenDone.toStdString()}});
    QVERIFY(res);
    QCOMPARE(res->status, accepted ? 200 : 422);

    const auto record = server.record();
    // A bid refused for its amounts is recorded too, marked as not accepted, so the record shows
    // what was sent and not only what was taken.
    QCOMPARE(record.bids.size(), std::size_t(1));
    const auto& bid = record.bids[0];
    QCOMPARE(bid.question_id, std::string("1002"));
    QCOMPARE(bid.username, std::string("tutor"));
    // Compared as text, so an amount that was parsed and written out again in another form would
    // fail here.
    QCOMPARE(QString::fromStdString(bid.pay_now), payNow);
    QCOMPARE(QString::fromStdString(bid.pay_when_done), payWhenDone);
    QCOMPARE(bid.accepted, accepted);
    QCOMPARE(json::parse(tutor.get("/__sandbox/record")->body), record.to_json());

    // Only an accepted bid shows on the question page and in the list's bid count.
    const json detail = tutor.get_json("/api/questions/1002");
    // my_bid is null exactly when the bid was refused.
    QCOMPARE(detail["my_bid"].is_null(), !accepted);
    if (accepted) {
        QCOMPARE(QString::fromStdString(detail["my_bid"]["pay_now"].get<std::string>()), payNow);
    }
    const json list = tutor.get_json("/api/questions");
    for (const auto& q : list["questions"]) {
        // Reads as (the id is 1002 and the bid was accepted) ? 1 : 0, so the other question stays
        // at 0 in each row.
        QCOMPARE(q["bid_count"].get<int>(), q["id"] == "1002" && accepted ? 1 : 0);
    }
}

void ServerTest::bidNeedsSessionAndIsTakenOnce() {
    Question marked = make_question("1002");
    // Counts as a bid by either account: further down both the tutor and "second" find a bid on
    // this question without having sent one.
    marked.already_bid = true;
    Server server(scenario_with({make_question("1001"), marked}));
    server.start();
    const json amounts = {{"pay_now", "10.00"}, {"pay_when_done", "10.00"}};

    Visitor anonymous(server);
    // Without a session the request is turned away before it counts as a bid, so nothing may be
    // recorded.
    QCOMPARE(anonymous.post("/api/questions/1001/bids", amounts)->status, 401);
    QVERIFY(server.record().bids.empty());

    Visitor tutor(server);
    QCOMPARE(tutor.sign_in("tutor", "secret"), 200);
    // The order matters: the first bid is taken, and the same one again is a conflict. So is a bid
    // on the question that was marked in the scenario, while a question that does not exist gives
    // 404.
    QCOMPARE(tutor.post("/api/questions/1001/bids", amounts)->status, 200);
    QCOMPARE(tutor.post("/api/questions/1001/bids", amounts)->status, 409);
    QCOMPARE(tutor.post("/api/questions/1002/bids", amounts)->status, 409);
    QCOMPARE(tutor.post("/api/questions/9999/bids", amounts)->status, 404);

    const auto bids = server.record().bids;
    // The accepted bid and the two conflicts. The request without a session and the one for the
    // unknown question leave no entry.
    QCOMPARE(bids.size(), std::size_t(3));
    QVERIFY(bids[0].accepted);
    QVERIFY(!bids[1].accepted);
    QVERIFY(!bids[2].accepted);
    // The other account has not bid: its page offers the place-bid button again.
    Visitor second(server);
    QCOMPARE(second.sign_in("second", "other-pass"), 200);
    QVERIFY(second.get_json("/api/questions/1001")["my_bid"].is_null());
    QVERIFY(!second.get_json("/api/questions/1002")["my_bid"].is_null());
}

void ServerTest::sponsoring_data() {
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<double>("minAmount");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("error");

    // 0.30 is six times 0.05, but not exactly so in binary: a plain fmod on doubles leaves almost
    // 0.05 and not 0. The row therefore also guards the multiple check against rounding.
    QTest::newRow("confirmed") << "success" << 0.05 << "0.30" << true << "confirmed"
                               << "";
    // The amount is valid and payment goes through; only the answer to the confirmation differs
    // from the row above.
    QTest::newRow("declined") << "success" << 0.05 << "0.30" << false << "declined"
                              << "";
    QTest::newRow("not a multiple") << "success" << 0.05 << "0.33" << true << "rejected"
                                    << "Sponsor price must be a multiple of $0.05";
    // 0.10 is a multiple of 0.05, so what makes this amount fail is the minimum of 0.25 and not
    // the step.
    QTest::newRow("below minimum") << "success" << 0.25 << "0.10" << true << "rejected"
                                   << "Amount must be greater than $0.25";
    // The minimum itself is accepted, although the message for smaller amounts says "greater
    // than".
    QTest::newRow("minimum itself") << "success" << 0.25 << "0.25" << true << "confirmed"
                                    << "";
    QTest::newRow("empty") << "success" << 0.05 << "" << true << "rejected"
                           << "Enter a sponsor price.";
    // 1.00 would pass both amount checks, so the rejection comes from the scenario alone.
    QTest::newRow("scenario error") << "error" << 0.05 << "1.00" << true << "rejected"
                                    << "The lowest sponsor price is now $1.20";
    // Pay is taken, but the page is told not to ask for the confirmation.
    QTest::newRow("no confirmation asked")
        << "no_confirmation" << 0.05 << "0.30" << true << "confirmed"
        << "";
}

void ServerTest::sponsoring() {
    QFETCH(QString, outcome);
    QFETCH(double, minAmount);
    QFETCH(QString, amount);
    QFETCH(bool, confirm);
    QFETCH(QString, status);
    QFETCH(QString, error);

    Question q = make_question("1001");
    // With a bid in place the question page offers the sponsor button, which is checked before
    // anything is paid.
    q.already_bid = true;
    // Translates the column into the enum; any text other than the two named here means Success.
    q.sponsor.outcome = outcome == "error"             ? sandbox::SponsorOutcome::Error
                        : outcome == "no_confirmation" ? sandbox::SponsorOutcome::NoConfirmation
                                                       : sandbox::SponsorOutcome::Success;
    // Set in each row, though only the Error outcome may show it. The other rows would catch it if
    // it appeared in their record.
    q.sponsor.error_text = "The lowest sponsor price is now $1.20";
    q.sponsor.min_amount = minAmount;
    Server server(scenario_with({q}));
    server.start();
    Visitor tutor(server);
    QCOMPARE(tutor.sign_in("tutor", "secret"), 200);
    QVERIFY(tutor.get_json("/api/questions/1001")["sponsor_button"].get<bool>());

    const auto pay = tutor.post("/api/questions/1001/sponsor", {{"amount", amount.toStdString()}});
    QVERIFY(pay);
    if (status == "rejected") {
        QCOMPARE(pay->status, 422);
        // The page shows this text to the tutor, so it is compared in full, and the record has to
        // hold the same one.
        QCOMPARE(QString::fromStdString(json::parse(pay->body)["error"].get<std::string>()), error);
        // Nothing waits for a confirmation after a rejected amount.
        QCOMPARE(tutor.post("/api/questions/1001/sponsor/confirm", {{"confirm", true}})->status,
                 409);
    } else {
        // An accepted amount is only the first of two steps. The sponsorship takes effect with the
        // confirm request below.
        QCOMPARE(pay->status, 200);
        // This flag only tells the page whether to ask. Even when it is false the sponsorship
        // waits for the confirm request.
        QCOMPARE(json::parse(pay->body)["ask_confirmation"].get<bool>(),
                 outcome != "no_confirmation");
        // Has to be read between the two requests, because the confirmation replaces this status
        // with the final one.
        QCOMPARE(server.record().sponsorships.back().status, std::string("awaiting_confirmation"));
        QCOMPARE(tutor.post("/api/questions/1001/sponsor/confirm", {{"confirm", confirm}})->status,
                 200);
    }
    const auto record = server.record();
    // Still a single entry: the confirmation updates the one made by the payment, and a
    // confirmation with nothing to confirm adds none.
    QCOMPARE(record.sponsorships.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(record.sponsorships[0].amount), amount);
    QCOMPARE(QString::fromStdString(record.sponsorships[0].status), status);
    QCOMPARE(QString::fromStdString(record.sponsorships[0].error), error);
    // Paying is not enough: a declined sponsorship leaves the question unsponsored, just as a
    // rejected one does.
    QCOMPARE(tutor.get_json("/api/questions/1001")["sponsored"].get<bool>(), status == "confirmed");
}

void ServerTest::messaging_data() {
    // The enum travels as an int, a type that the test table can hold without registration, and
    // the test casts it back.
    QTest::addColumn<int>("outcome");
    QTest::addColumn<bool>("formOnFirstVisit");
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<QString>("answer");

    using sandbox::MessageOutcome;
    QTest::newRow("sent") << int(MessageOutcome::Sent) << true << 200 << "sent";
    QTest::newRow("sent, second notice")
        << int(MessageOutcome::SentAlt) << true << 200 << "sent_alt";
    QTest::newRow("refused") << int(MessageOutcome::Refused) << true << 200 << "refused";
    QTest::newRow("no notice") << int(MessageOutcome::NoNotice) << true << 200 << "no_notice";
    // The first visit has no form and the next one has it; after that the message is sent like any
    // other, so the answer is "sent".
    QTest::newRow("form after going back")
        << int(MessageOutcome::FormAfterBack) << false << 200 << "sent";
    // The page shows the button as disabled, and the server refuses a message that is posted all
    // the same.
    QTest::newRow("send disabled")
        << int(MessageOutcome::SendDisabled) << true << 409 << "send_disabled";
}

void ServerTest::messaging() {
    QFETCH(int, outcome);
    QFETCH(bool, formOnFirstVisit);
    QFETCH(int, httpStatus);
    QFETCH(QString, answer);

    Question q = make_question("1001");
    q.client = "Maria Lopez";
    q.already_bid = true;
    q.messaging.outcome = static_cast<sandbox::MessageOutcome>(outcome);
    Server server(scenario_with({q}));
    server.start();
    Visitor tutor(server);
    QCOMPARE(tutor.sign_in("tutor", "secret"), 200);

    // The first visit to the bid page is itself part of the test: for the form that comes after
    // going back it must say false here, while the second request below must say true for each
    // outcome.
    const json first = tutor.get_json("/api/bids/1001");
    QCOMPARE(first["form"].get<bool>(), formOnFirstVisit);
    QCOMPARE(first["client"].get<std::string>(), std::string("Maria Lopez"));
    QCOMPARE(first["send_disabled"].get<bool>(), answer == "send_disabled");
    QVERIFY(tutor.get_json("/api/bids/1001")["form"].get<bool>());

    // Has a line break in it, so the comparison with the record also shows that the text arrives
    // whole and unchanged.
    const std::string text = "Hello Maria,\nI can start today.";
    const auto res = tutor.post("/api/bids/1001/messages", {{"text", text}, {"honesty", true}});
    QVERIFY(res);
    QCOMPARE(res->status, httpStatus);
    if (httpStatus == 200) {
        // For a status of 200 the outcome is in the body. Even a refused message is answered with
        // 200, since it is the page that shows the refusal.
        QCOMPARE(QString::fromStdString(json::parse(res->body)["outcome"].get<std::string>()),
                 answer);
    }
    // Without the honesty box the message is not taken.
    QCOMPARE(tutor.post("/api/bids/1001/messages", {{"text", text}, {"honesty", false}})->status,
             httpStatus == 200 ? 422 : httpStatus);

    const auto record = server.record();
    // Both attempts are recorded, in the order they were sent, including the one that was turned
    // down for the missing honesty box.
    QCOMPARE(record.messages.size(), std::size_t(2));
    QCOMPARE(record.messages[0].text, text);
    QCOMPARE(record.messages[0].client, std::string("Maria Lopez"));
    QCOMPARE(record.messages[0].question_id, std::string("1001"));
    QVERIFY(record.messages[0].honesty);
    // The record uses the same word as the answer to the page, "send_disabled" included, where no
    // message got through.
    QCOMPARE(QString::fromStdString(record.messages[0].outcome), answer);
    QVERIFY(!record.messages[1].honesty);

    // The bid page is the tutor's own: a visitor who has not bid is told so.
    Visitor second(server);
    QCOMPARE(second.sign_in("second", "other-pass"), 200);
    // Question 1001 is marked as already bid on, which holds for each account. A question without
    // any bid is needed to see the answer for a visitor who has none.
    Question fresh = make_question("1002");
    server.add_question(fresh);
    QCOMPARE(second.get("/api/bids/1002")->status, 404);
    Visitor anonymous(server);
    // No session gives 401 and a session without a bid gives 404, so the page can tell the two
    // apart.
    QCOMPARE(anonymous.get("/api/bids/1001")->status, 401);
}

void ServerTest::unreadableBodiesAreRefused_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("body");

    // As many brackets closed as opened, so the text is well-formed JSON and its depth is the only
    // ground for refusing it.
    const QString deep = QString(100000, '[') + QString(100000, ']');
    QTest::newRow("sign-in, not JSON") << "/api/session"
                                       << "{not json";
    QTest::newRow("sign-in, nested 100 000 deep") << "/api/session" << deep;
    QTest::newRow("bid") << "/api/questions/1002/bids" << deep;
    // Question 1001 has a bid by the time this is sent, so the request is not turned away for lack
    // of one.
    QTest::newRow("sponsor") << "/api/questions/1001/sponsor" << deep;
    QTest::newRow("sponsor confirmation") << "/api/questions/1001/sponsor/confirm" << deep;
    QTest::newRow("message") << "/api/bids/1001/messages" << deep;
    QTest::newRow("control") << "/__sandbox/control" << deep;
}

// A body that does not parse, or is nested deeper than any document the system reads, is
// answered 400 with the reason, whatever the route, and nothing is recorded for it.
void ServerTest::unreadableBodiesAreRefused() {
    QFETCH(QString, path);
    QFETCH(QString, body);

    Server server(scenario_with({make_question("1001"), make_question("1002")}));
    server.start();
    Visitor tutor(server);
    QCOMPARE(tutor.sign_in("tutor", "secret"), 200);
    // Gives question 1001 the bid that the sponsor and message routes need, and leaves one known
    // entry in the record.
    QCOMPARE(
        tutor.post("/api/questions/1001/bids", {{"pay_now", "10.00"}, {"pay_when_done", "10.00"}})
            ->status,
        200);

    // A plain HTTP client, because the visitor's post() is given a JSON value and so cannot send a
    // body that is not JSON.
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(5, 0);
    // The tutor's cookie goes along, so the request cannot be turned away as coming from someone
    // who is not signed in.
    const auto res = client.Post(path.toStdString().c_str(), {{"Cookie", tutor.cookie()}},
                                 body.toStdString(), "application/json");
    QVERIFY(res);
    QCOMPARE(res->status, 400);
    // With false as the third argument parse() does not throw but returns a discarded value. The
    // object check below then fails and prints the body that was received.
    const json answer = json::parse(res->body, nullptr, false);
    QVERIFY2(answer.is_object(), res->body.c_str());
    QVERIFY2(QString::fromStdString(answer.value("error", "")).contains("not valid JSON"),
             res->body.c_str());

    const auto record = server.record();
    // The one sign-in and the one bid are the test's own preparation, so equal counts mean that
    // the refused request left no trace.
    QCOMPARE(record.sign_ins.size(), std::size_t(1));
    QCOMPARE(record.bids.size(), std::size_t(1));
    QVERIFY(record.sponsorships.empty());
    QVERIFY(record.messages.empty());
    // The server still answers as before.
    QCOMPARE(tutor.get_json("/api/bids/1001")["bid"]["pay_now"].get<std::string>(),
             std::string("10.00"));
}

void ServerTest::recordSurvivesConcurrentVisitors() {
    std::vector<Question> questions;
    // 40 questions for 8 visitors, which makes five bids each.
    for (int i = 0; i < 40; ++i) {
        questions.push_back(make_question(std::to_string(1001 + i)));
    }
    Server server(scenario_with(questions));
    server.start();
    constexpr int visitors = 8;
    // The check macros leave the function they stand in, which in a thread would be only the
    // lambda. The threads therefore count their failures, and the main thread compares the count
    // after they have ended.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int v = 0; v < visitors; ++v) {
        // v is captured by value because the loop changes it while the threads run. The rest is
        // captured by reference and outlives the threads, since they are joined further down.
        threads.emplace_back([&, v] {
            Visitor visitor(server);
            // Odd visitors are the tutor and even ones are "second", so several sessions of one
            // account are open at the same time.
            if (visitor.sign_in(v % 2 ? "tutor" : "second", v % 2 ? "secret" : "other-pass") !=
                200) {
                ++failures;
            }
            // Steps through the questions so that no two threads share one: visitor 0 takes 0, 8,
            // 16, 24 and 32, visitor 1 takes 1, 9, 17, 25 and 33. No bid can then meet a conflict,
            // and anything but 200 is a real failure.
            for (int i = v; i < 40; i += visitors) {
                const auto res =
                    visitor.post("/api/questions/" + std::to_string(1001 + i) + "/bids",
                                 {{"pay_now", std::to_string(i)}, {"pay_when_done", "1"}});
                if (!res || res->status != 200) {
                    ++failures;
                }
                // Reads the list between the bids so that reads and writes overlap in the server;
                // the answer itself is of no interest.
                visitor.get("/api/questions");
            }
        });
    }
    for (auto& t : threads) {
        // A std::thread that is destroyed while still joinable ends the program, and the record is
        // complete only when all of them are done.
        t.join();
    }
    QCOMPARE(failures.load(), 0);
    const auto record = server.record();
    QCOMPARE(record.sign_ins.size(), std::size_t(visitors));
    QCOMPARE(record.bids.size(), std::size_t(40));
    // A set drops repeats, so 40 different ids out of 40 bids means that none was lost and none
    // was booked twice.
    QSet<QString> ids;
    for (const auto& b : record.bids) {
        QVERIFY(b.accepted);
        ids.insert(QString::fromStdString(b.question_id));
    }
    QCOMPARE(ids.size(), 40);
}

void ServerTest::outageStopsListenerAndComesBackOnSamePort() {
    Server server(scenario_with({make_question("1001")}));
    // Kept to compare later: the port must be the same once the outage is over.
    const auto port = server.start();
    Visitor tutor(server);
    QCOMPARE(tutor.sign_in("tutor", "secret"), 200);

    // The listener has to be down when this call returns, since the next lines check it without
    // waiting. The 1500 milliseconds leave room for those checks before it comes back.
    server.outage(std::chrono::milliseconds(1500));
    QVERIFY(!server.listening());
    // An outage closes the listener only. The server counts as running until stop() is called.
    QVERIFY(server.running());
    const auto refused = tutor.get("/");
    QVERIFY(!refused);
    // The connection itself fails, as with a host that is down. A read error would mean that
    // somebody accepted the connection and then kept quiet.
    QCOMPARE(refused.error(), httplib::Error::Connection);

    // Polls until the server answers again by itself; nobody restarts it.
    QTRY_VERIFY_WITH_TIMEOUT(answers(server), 10000);
    QVERIFY(server.listening());
    QCOMPARE(server.port(), port);
    // Sessions live in the server, not the listener: the cookie still signs the tutor in.
    QCOMPARE(tutor.get_json("/api/me")["username"].get<std::string>(), std::string("tutor"));
    QCOMPARE(server.record().outages, 1);

    // Unlike an outage this is final: running() turns false as well, and there is no more answer.
    server.stop();
    QVERIFY(!server.running());
    QVERIFY(!answers(server));
}

void ServerTest::scenarioOutageAndControlOutage() {
    Scenario scenario = scenario_with({make_question("1001")});
    // This outage comes from the scenario, so it begins by itself some time after start() and the
    // test does not trigger it.
    scenario.faults.outages.push_back({0.3, 0.6});
    Server server(scenario);
    server.start();
    // Waits for the listener to go down first. Asking only for an answer could succeed before the
    // outage has begun.
    QTRY_VERIFY_WITH_TIMEOUT(!server.listening(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(answers(server), 10000);
    QCOMPARE(server.record().outages, 1);

    // The same through the control endpoint, as a test in another process would do it.
    Visitor control(server);
    // Sent through the server that is about to go down, and its answer still has to arrive. The
    // listener therefore stops a little later, and the test has to wait for that and cannot check
    // at once.
    const auto res = control.post("/__sandbox/control", {{"action", "outage"}, {"seconds", 0.5}});
    QVERIFY(res);
    QCOMPARE(res->status, 200);
    QTRY_VERIFY_WITH_TIMEOUT(!server.listening(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(answers(server), 10000);
    // Outages are counted together, whether they come from the scenario or from the control
    // endpoint.
    QCOMPARE(server.record().outages, 2);
    QCOMPARE(control.post("/__sandbox/control", {{"action", "no-such"}})->status, 400);
}

void ServerTest::verificationServedThenCleared() {
    Server server(scenario_with({make_question("1001")}));
    server.start();
    // Added while the server runs. It concerns "/" from its first visit on and clears after a
    // while.
    server.add_verification({"/", 1.0, 1, "title"});
    Visitor visitor(server);

    const auto blocked = visitor.get("/");
    QVERIFY(blocked);
    QCOMPARE(blocked->status, 403);
    QVERIFY(blocked->body.find("<title>Just a moment...</title>") != std::string::npos);
    // This is what the verification page asks while it waits. It must come soon after the first
    // request, before the episode has had time to clear.
    QVERIFY(!visitor.get_json("/cdn-cgi/challenge-platform/status?ray=0")["cleared"].get<bool>());
    // Other pages and the data behind the pages are not behind it.
    QCOMPARE(visitor.get("/student-auth-wizard?authOption=sign-in")->status, 200);
    QCOMPARE(visitor.get("/api/questions")->status, 200);

    // Keeps asking for the page until it is served normally; the waiting happens in the server,
    // and the visitor does nothing to pass.
    QTRY_VERIFY_WITH_TIMEOUT(visitor.get("/")->status == 200, 10000);
    // The marker of the real home page, so a 200 with some other content would not do.
    QVERIFY(visitor.get("/")->body.find("data-page=\"home\"") != std::string::npos);
    QVERIFY(visitor.get_json("/cdn-cgi/challenge-platform/status?ray=0")["cleared"].get<bool>());
    // Each blocked request counts, and how many the polling above has made depends on timing.
    // Hence a lower limit and not an exact number.
    QVERIFY(server.record().verifications_served >= 1);
}

void ServerTest::verificationFromLaterVisitAndNeverClearing() {
    Scenario scenario = scenario_with({make_question("1001")});
    // Applies to "/" from its second visit on, and with -1 it does not clear by itself.
    scenario.faults.verifications.push_back({"/", -1, 2, "body"});
    // Applies to any page from the first visit on and clears after 0.2. The test gets it out of
    // the way first, on another page than "/".
    scenario.faults.verifications.push_back({"*", 0.2, 1, "title"});
    Server server(scenario);
    server.start();
    Visitor visitor(server);

    // The "*" episode covers every page once, the first time any page is asked for.
    QCOMPARE(visitor.get("/dashboard")->status, 403);
    QTRY_VERIFY_WITH_TIMEOUT(visitor.get("/dashboard")->status == 200, 10000);
    // record() is called afresh here, and operator[] gives 0 for a page without views. The count
    // has to be 0, or the visits to "/" below would not be its first and second.
    const int home_visits_before = server.record().page_views["/"];
    QCOMPARE(home_visits_before, 0);
    QCOMPARE(visitor.get("/")->status, 200);  // first visit of "/": not yet
    const auto second = visitor.get("/");
    QCOMPARE(second->status, 403);
    // The body style keeps an ordinary title and says it in the page.
    QVERIFY(second->body.find("<title>Quillory</title>") != std::string::npos);
    QVERIFY(second->body.find("Verify you are human") != std::string::npos);
    // Well past the 0.2 of the other episode, so if this one had a time limit of that kind it
    // would have ended by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    QCOMPARE(visitor.get("/")->status, 403);
    QVERIFY(!visitor.get_json("/cdn-cgi/challenge-platform/status?ray=0")["cleared"].get<bool>());

    // The way to end an episode that does not clear on its own; the very next request gets the
    // page.
    server.clear_verifications();
    QCOMPARE(visitor.get("/")->status, 200);
}

void ServerTest::hangingAndSlowPaths() {
    Scenario scenario = scenario_with({make_question("1001")});
    // This path gets no answer at all, while the slow one below gets its answer after 5000
    // milliseconds.
    scenario.faults.hanging.push_back({"/static/icons/money.svg"});
    scenario.faults.slow.push_back({"/api/questions", 5000});
    Server server(scenario);
    server.start();

    // A patience of 700 milliseconds is far below the delay of 5000, so the slow path must look
    // unanswered to this visitor and the ordinary ones must not.
    Visitor impatient(server, 700);
    const auto hung = impatient.get("/static/icons/money.svg");
    QVERIFY(!hung);
    // The connection was accepted and then nothing came, which is a read error. During an outage
    // it would be a connection error.
    QCOMPARE(hung.error(), httplib::Error::Read);
    const auto slow = impatient.get("/api/questions");
    QVERIFY(!slow);
    // Other paths, even in the same folder, answer at once although the two requests before have
    // only been given up by the client.
    QCOMPARE(impatient.get("/static/icons/date.svg")->status, 200);
    QCOMPARE(impatient.get("/api/me")->status, 200);

    // A response still hanging does not keep the server from stopping.
    std::thread holder([&] {
        // Patient for a minute, so it is stop() that has to end this request and not the visitor's
        // own timeout.
        Visitor patient(server, 60000);
        patient.get("/static/icons/money.svg");
    });
    // Gives the thread time to send its request, so that there is a hanging response when the
    // server is stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // stop() comes before join(). The other way round the test would sit out the visitor's whole
    // minute.
    server.stop();
    holder.join();
    QVERIFY(!server.running());
}

// Slow paths started and ended at run time; a new scenario keeps them.
void ServerTest::slowPathsAddedWhileRunning() {
    Server server(scenario_with({make_question("1001")}));
    server.start();
    Visitor impatient(server, 700);
    // Shows that the path is quick to begin with, so the failure that follows comes from the
    // delay.
    QCOMPARE(impatient.get("/api/questions")->status, 200);

    server.add_slow({"/api/questions", 5000});
    QVERIFY(!impatient.get("/api/questions"));
    QCOMPARE(impatient.get("/api/me")->status, 200);
    // Replaces the questions and the faults of the scenario, but a slow path added by call belongs
    // to the server and must survive.
    server.load_scenario(scenario_with({make_question("1002")}));
    QVERIFY(!impatient.get("/api/questions"));

    // Ends the slow paths that were added by call, and the very next request is quick again.
    server.clear_slow();
    const auto again = impatient.get("/api/questions");
    QVERIFY(again);
    QCOMPARE(again->status, 200);
    // A negative delay is a mistake of the caller and is refused with an exception, not treated as
    // zero.
    QVERIFY_EXCEPTION_THROWN(server.add_slow({"/", -1}), std::invalid_argument);
    server.stop();
}

void ServerTest::refusedVisitsMeetAPortThatRefusesConnections() {
    Scenario scenario = scenario_with({make_question("1001"), make_question("1002")});
    // The page address and the number of visits to refuse, here the first one only.
    scenario.faults.refused.push_back({"/questions/question-1001-1001", 1});
    Server server(scenario);
    server.start();
    Visitor visitor(server);

    const auto refused = visitor.get("/questions/question-1001-1001");
    QVERIFY(refused);
    // The server cannot refuse a single page at connection level while it serves others. It
    // answers with a redirect to a port where nothing listens, and the browser meets the refused
    // connection there.
    QCOMPARE(refused->status, 302);
    const std::string location = refused->get_header_value("Location");
    const std::string prefix = "http://127.0.0.1:";
    QVERIFY2(location.rfind(prefix, 0) == 0, location.c_str());
    // The search starts behind the prefix, whose own slashes would be found otherwise. With port
    // 4000 the prefix is 17 characters long, the slash is at 21, and the port is the 4 characters
    // between.
    const auto port_end = location.find('/', prefix.size());
    QCOMPARE(location.substr(port_end), std::string("/questions/question-1001-1001"));
    const int port = std::stoi(location.substr(prefix.size(), port_end - prefix.size()));
    // A redirect back to the server's own port would be answered and not refused.
    QVERIFY(port > 0 && port != server.port());
    httplib::Client elsewhere("127.0.0.1", port);
    elsewhere.set_connection_timeout(2, 0);
    const auto nothing = elsewhere.Get("/questions/question-1001-1001");
    QVERIFY(!nothing);
    // Follows the redirect as a browser would, and the connection itself must fail.
    QCOMPARE(nothing.error(), httplib::Error::Connection);

    // Only the first visit, only that page; the visits still count as page views.
    QCOMPARE(visitor.get("/questions/question-1001-1001")->status, 200);
    QCOMPARE(visitor.get("/questions/question-1002-1002")->status, 200);
    // The refused visit and the one that was served, so a redirect counts as a view as well.
    QCOMPARE(server.record().page_views.at("/questions/question-1001-1001"), 2);

    // Added while running: its next visit is refused again.
    server.refuse({"/questions/question-1002-1002", 2});
    QCOMPARE(visitor.get("/questions/question-1002-1002")->status, 302);
    QCOMPARE(visitor.get("/questions/question-1002-1002")->status, 302);
    QCOMPARE(visitor.get("/questions/question-1002-1002")->status, 200);
}

void ServerTest::questionsAddedWhileRunning() {
    // The ids leave a gap, which shows below how the next id is chosen.
    Server server(scenario_with({make_question("1001"), make_question("1005")}));
    server.start();
    Visitor visitor(server);
    QCOMPARE(listed_ids(visitor), QStringList({"1001", "1005"}));

    Question added;
    added.title = "Newest question";
    // Without an id of its own the question gets the one after 1005; the gap at 1002 is not
    // filled.
    QCOMPARE(server.add_question(added), std::string("1006"));
    // The new question goes to the head of the list, and the others keep their order behind it.
    QCOMPARE(listed_ids(visitor), QStringList({"1006", "1001", "1005"}));
    const json detail = visitor.get_json("/api/questions/1006");
    QCOMPARE(detail["title"].get<std::string>(), std::string("Newest question"));
    // The address is made from the title in small letters with hyphens, followed by the id.
    QCOMPARE(visitor.get("/questions/newest-question-1006")->status, 200);
    // The same words with an unknown id give 404, so the title in the address is not enough to
    // find a question.
    QCOMPARE(visitor.get("/questions/newest-question-1999")->status, 404);
    // An id that is taken is refused with an exception, and the question already there is not
    // replaced.
    QVERIFY_EXCEPTION_THROWN(server.add_question(make_question("1001")), std::invalid_argument);

    // Through the control endpoint, and by the feed.
    const auto res = visitor.post(
        "/__sandbox/control",
        {{"action", "add_question"}, {"question", {{"title", "From control"}, {"id", "2000"}}}});
    QCOMPARE(res->status, 200);
    // A question that comes with an id keeps it and still goes to the head of the list.
    QCOMPARE(listed_ids(visitor).first(), QString("2000"));
    // Adds questions by itself at short intervals. Four are listed at this point, so seven means
    // that at least three came from the feed.
    server.start_feed(std::chrono::milliseconds(50));
    QTRY_VERIFY_WITH_TIMEOUT(listed_ids(visitor).size() >= 7, 10000);
    // Stopped before the list is read for the last time, so it holds still for the comparison
    // below.
    server.stop_feed();
    const auto ids = listed_ids(visitor);
    // The set drops repeats; equal sizes mean that the feed has not reused an id that was assigned
    // or given by hand.
    QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
}

// Faults the page script plays (dropped keys, polling, the bid form's delay) come with /api/me,
// and polling only on the pages it names: an ordinary page must go quiet.
void ServerTest::pageFaultsReachThePageScript() {
    Scenario scenario = scenario_with({make_question("1001")});
    scenario.bid_form_delay_ms = 650;
    scenario.faults.dropped_keys.push_back({"forms.user.username", 3});
    // The path is a beginning and not a whole address: "/questions/" covers the page of question
    // 1001 but not "/", which must report 0.
    scenario.faults.polling.push_back({"/questions/", 200});
    Server server(scenario);
    server.start();
    Visitor visitor(server);
    // The page tells the server its own address in the query, because the answer depends on the
    // page that asks.
    const json home = visitor.get_json("/api/me?path=/");
    QCOMPARE(home["ui"]["poll_ms"].get<int>(), 0);
    QCOMPARE(home["ui"]["bid_form_delay_ms"].get<int>(), 650);
    // Names the form field and how many keys to drop; the dropping itself is left to the script.
    QCOMPARE(home["ui"]["drop_keys"], json({{"forms.user.username", 3}}));
    const json question = visitor.get_json("/api/me?path=/questions/question-1001-1001");
    QCOMPARE(question["ui"]["poll_ms"].get<int>(), 200);

    // A new scenario without faults takes back the ones the old scenario had, unlike slow paths
    // added by call, which stay.
    server.load_scenario(scenario_with({make_question("1001")}));
    const json plain = visitor.get_json("/api/me?path=/questions/question-1001-1001");
    QCOMPARE(plain["ui"]["poll_ms"].get<int>(), 0);
    QVERIFY(plain["ui"]["drop_keys"].empty());
}

void ServerTest::shippedScenariosLoad_data() {
    QTest::addColumn<QString>("file");
    const QDir dir(QStringLiteral(SANDBOX_SCENARIO_DIR));
    const auto files = dir.entryList({"*.json"}, QDir::Files);
    // These checks also catch a wrong or empty folder, for which the loop below would add no rows
    // at all and nothing would be tested.
    QVERIFY(files.contains("demo.json"));
    QVERIFY(files.contains("selectors.json"));
    QVERIFY(files.contains("practice.json"));  // compiled into the rehearsal
    // Takes what is in the folder, so a scenario file added there is tested without a change here.
    for (const auto& f : files) {
        QTest::newRow(f.toUtf8()) << dir.filePath(f);
    }
}

void ServerTest::shippedScenariosLoad() {
    QFETCH(QString, file);
    // from_file throws a ScenarioError that names the problem, so a file with a misspelt key fails
    // right here.
    const Scenario scenario = Scenario::from_file(file.toStdString());
    QVERIFY(!scenario.accounts.empty());
    QVERIFY(!scenario.questions.empty());
    // Writing and reading again changes nothing.
    QCOMPARE(Scenario::from_json(scenario.to_json()).to_json(), scenario.to_json());
    Server server(scenario);
    server.start();
    Visitor visitor(server);
    // Each question of the file must be on the home list, so none is dropped on the way from the
    // file to the page.
    QCOMPARE(visitor.get_json("/api/questions")["questions"].size(), scenario.questions.size());
}

void ServerTest::badScenarioNamesTheProblem_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");

    // The text breaks off in the middle, so the JSON reader has to complain before any key is
    // looked at.
    QTest::newRow("not json") << "{\"questions\": ["
                              << "not valid JSON";
    QTest::newRow("nested 100 000 deep")
        << QString(100000, '[') + QString(100000, ']') << "not valid JSON";
    // The outer object, the list of questions and the question make three levels, and the 62
    // brackets bring it to 65. The brackets are balanced, so only the depth is wrong.
    QTest::newRow("a question nested 65 deep")
        << R"({"questions": [{"title": "A", "description": )" + QString(62, '[') +
               QString(62, ']') + "}]}"
        << "not valid JSON";
    // Misspelt on purpose. An unknown key is an error and not ignored, since a typing mistake
    // would otherwise leave a setting at its default without a word.
    QTest::newRow("unknown key") << R"({"questoins": []})"
                                 << "scenario.questoins is not a known key";
    QTest::newRow("unknown question key")
        << R"({"questions": [{"title": "A", "prcie_text": "$1"}]})"
        << "scenario.questions[0].prcie_text is not a known key";
    // A number in quotes is a text, and it is not converted.
    QTest::newRow("wrong type") << R"({"questions": [{"title": "A", "bid_count": "3"}]})"
                                << "scenario.questions[0].bid_count must be a whole number";
    // The message goes on with the other allowed values. The test looks for this part only, so a
    // value added at the end of the list does not break it.
    QTest::newRow("bad enum")
        << R"({"questions": [{"title": "A", "confirmation": "redirect"}]})"
        << "scenario.questions[0].confirmation is \"redirect\"; expected one of form_hidden";
    QTest::newRow("bad nested enum")
        << R"({"questions": [{"title": "A", "messaging": {"outcome": "ok"}}]})"
        << "scenario.questions[0].messaging.outcome is \"ok\"";
    QTest::newRow("missing title") << R"({"questions": [{"id": "5"}]})"
                                   << "scenario.questions[0].title must be given";
    QTest::newRow("id not digits") << R"({"questions": [{"title": "A", "id": "q5"}]})"
                                   << "scenario.questions[0].id must be digits only";
    // The same rule that add_question keeps at run time, checked here while the file is loaded.
    QTest::newRow("duplicate id")
        << R"({"questions": [{"title": "A", "id": "5"}, {"title": "B", "id": "5"}]})"
        << "question id 5 appears twice";
    // The index in the message points at the entry within the list, counted from 0.
    QTest::newRow("bad fault") << R"({"faults": {"verifications": [{"style": "popup"}]}})"
                               << "scenario.faults.verifications[0].style must be";
    QTest::newRow("account not a text")
        << R"({"faults": {"sign_in_error": "x", "sign_in_error_accounts": [7]}})"
        << "scenario.faults.sign_in_error_accounts[0] must be a text";
    // Zero visits would make an entry without effect, so it is taken for a mistake.
    QTest::newRow("refused without visits")
        << R"({"faults": {"refused": [{"path": "/questions/a-5", "visits": 0}]}})"
        << "scenario.faults.refused[0].visits must be 1 or more";
    QTest::newRow("refused without a path") << R"({"faults": {"refused": [{"visits": 1}]}})"
                                            << "scenario.faults.refused[0].path must be a path";
    QTest::newRow("unknown fault") << R"({"faults": {"flaky": true}})"
                                   << "scenario.faults.flaky is not a known key";
}

void ServerTest::badScenarioNamesTheProblem() {
    QFETCH(QString, text);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath("bad.json");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    // Closed before it is read, so that the whole text is on disk and not in the buffer of this
    // object.
    file.close();
    // Only a ScenarioError counts as the right answer. Another kind of exception is not caught
    // here, and the row fails.
    try {
        Scenario::from_file(path.toStdString());
        QFAIL("a bad scenario was accepted");
    } catch (const sandbox::ScenarioError& e) {
        // On failure the full message is printed, so the wording can be compared with the expected
        // part.
        QVERIFY2(QString::fromUtf8(e.what()).contains(message), e.what());
    }
}

void ServerTest::executableServesScenarioAndWritesRecord() {
    QTemporaryDir dir;
    const QString record_path = dir.filePath("record.json");
    QProcess process;
    // Port 0 lets the system pick a free one, so the test does not clash with another server on
    // the machine. The real number has to be read from the program's output.
    process.start(QStringLiteral(SANDBOX_EXECUTABLE),
                  {"--port", "0", "--scenario", QStringLiteral(SANDBOX_SCENARIO_DIR "/demo.json"),
                   "--record", record_path});
    QVERIFY(process.waitForStarted());
    // Waits for a whole line, since part of one might still lack the port number. It also means
    // that the program writes the line out at once and does not leave it in a buffer.
    QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine(), 10000);
    const QString line = QString::fromUtf8(process.readLine()).trimmed();
    const auto match =
        QRegularExpression("^Sandbox marketplace listening on http://127\\.0\\.0\\.1:(\\d+)$")
            .match(line);
    // The pattern covers the whole line, so this wording is fixed: a program that starts the
    // sandbox finds the port by it.
    QVERIFY2(match.hasMatch(), qPrintable(line));
    httplib::Client client("127.0.0.1", match.captured(1).toInt());
    // The only request for "/" in this test, which the record has to show as one view at the end.
    const auto home = client.Get("/");
    QVERIFY(home);
    QCOMPARE(home->status, 200);
    // The account comes from demo.json, so a change of the account there has to be made here too.
    const auto sign_in =
        client.Post("/api/session", R"({"username": "demo-tutor", "password": "demo-pass"})",
                    "application/json");
    QCOMPARE(sign_in->status, 200);

    // Asks the program to end, which on Unix is a SIGTERM. The program has to catch it: one that
    // is simply ended by the signal is reported as a crash exit, and the check below would fail.
    process.terminate();
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QFile record_file(record_path);
    // Opened only after the process has ended, because by then the record must have been written.
    QVERIFY(record_file.open(QIODevice::ReadOnly));
    const json record = json::parse(record_file.readAll().toStdString());
    QCOMPARE(record["sign_ins"].size(), std::size_t(1));
    QCOMPARE(record["page_views"]["/"].get<int>(), 1);
}

void ServerTest::executableRefusesBadScenario() {
    QTemporaryDir dir;
    const QString path = dir.filePath("bad.json");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Well-formed JSON with a value that bid_form does not know, so the refusal comes from the
    // scenario check and not from the JSON reader.
    file.write(R"({"questions": [{"title": "A", "bid_form": "sometimes"}]})");
    file.close();
    QProcess process;
    process.start(QStringLiteral(SANDBOX_EXECUTABLE), {"--scenario", path});
    // The program has to end by itself here; nobody asks it to. One that started serving in spite
    // of the bad file would run into this limit.
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 1);
    // The reason goes to the error output and names the key, so the file can be put right without
    // guessing.
    QVERIFY(process.readAllStandardError().contains("bid_form"));
    // No listening line may be printed, or a caller that waits for one would take the program for
    // ready.
    QVERIFY(process.readAllStandardOutput().isEmpty());
}

// No display is needed for these tests either, so a QCoreApplication is enough. The include after
// it brings in the code that moc makes for the class above.
QTEST_GUILESS_MAIN(ServerTest)
#include "tst_server.moc"
