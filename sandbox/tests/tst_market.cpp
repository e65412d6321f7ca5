// The sandbox's state model and route table without a listener: question completion, bids,
// sessions, the faults' bookkeeping, path patterns and which handler a request reaches.

#include <QtTest>
#include <mutex>

#include "sandbox/market.h"
#include "sandbox/routes.h"

using nlohmann::json;
using sandbox::Market;
using sandbox::Question;
using sandbox::Scenario;
using Clock = Market::Clock;
using namespace std::chrono_literals;

namespace {

// An empty id leaves the numbering to the market. The price is set because questionsAreCompleted()
// expects to find it again as the detail price.
Question titled(const std::string& title, const std::string& id = "") {
    Question q;
    q.id = id;
    q.title = title;
    q.price_text = "$40";
    return q;
}

sandbox::Verification verification(const std::string& path, double seconds, int from_visit) {
    sandbox::Verification v;
    v.path = path;
    v.seconds = seconds;
    v.from_visit = from_visit;
    return v;
}

// Carries no headers and so no session cookie, which makes every request of the route table rows
// an anonymous one.
httplib::Request request(const std::string& method, const std::string& path,
                         const std::string& body = "") {
    httplib::Request req;
    req.method = method;
    req.path = path;
    req.body = body;
    return req;
}

}  // namespace

// No test shares a Market with another, so none depends on the order they run in. QtTest calls the
// private slots by itself; a slot named after a test with _data added is not a test but fills the
// table whose rows that test is run with, one call per row.
class MarketTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void questionsAreCompleted_data();
    void questionsAreCompleted();
    void listedIdIsRefused();
    void loadKeepsBidsAndRecord();
    void bidsAndCounts();
    void sessions();
    void verificationEpisodes();
    void refusedVisitsAreCounted();
    void slowAndHangingPrefixes();
    void pathPatterns_data();
    void pathPatterns();
    void routeTable_data();
    void routeTable();
};

// Each row adds one question and gives the id and slug expected for it; an empty id asks the
// market to choose.
void MarketTest::questionsAreCompleted_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("expected_id");
    QTest::addColumn<QString>("expected_slug");
    // The market lists 1005 and 990 already: new ids follow the highest.
    QTest::newRow("next id") << "Essay help"
                             << ""
                             << "1006"
                             << "essay-help";
    QTest::newRow("own id kept") << "Essay help"
                                 << "42"
                                 << "42"
                                 << "essay-help";
    // Each run of other characters becomes one hyphen, with none left at the end: the runs here
    // are "++ & ", ": " and the final "!", which gives c-java-basics.
    QTest::newRow("punctuation runs") << "C++ & Java: basics!"
                                      << ""
                                      << "1006"
                                      << "c-java-basics";
    QTest::newRow("no letters") << "???"
                                << ""
                                << "1006"
                                << "question";
    QTest::newRow("long title") << QString(70, QLatin1Char('a')) << ""
                                << "1006" << QString(60, QLatin1Char('a'));
}

void MarketTest::questionsAreCompleted() {
    QFETCH(QString, title);
    QFETCH(QString, id);
    QFETCH(QString, expected_id);
    QFETCH(QString, expected_slug);
    Market market;
    Scenario s;
    // The highest id comes second in the list, so counting on from the first question would give
    // 991 and fail the rows that expect 1006.
    s.questions = {titled("Old", "990"), titled("Newer", "1005")};
    market.load(s);
    const std::string added = market.add_question(titled(title.toStdString(), id.toStdString()));
    QCOMPARE(QString::fromStdString(added), expected_id);
    const Question* q = market.find_question(added);
    QVERIFY(q);
    QCOMPARE(market.questions.front().id, added);  // listed at the top
    QCOMPARE(QString::fromStdString(q->slug), expected_slug);
    QCOMPARE(q->detail_price_text, std::string("$40"));
    QCOMPARE(q->subjects.size(), std::size_t(1));
}

void MarketTest::listedIdIsRefused() {
    Market market;
    market.add_question(titled("First", "1001"));
    QVERIFY_EXCEPTION_THROWN(market.add_question(titled("Second", "1001")), std::invalid_argument);
    QCOMPARE(market.questions.size(), std::size_t(1));
    // Loading numbers the scenario's questions after each other.
    Scenario s;
    // Neither has an id. The expected 1001 and 1002 follow list order, and 1001 is free again
    // because loading replaces the question listed above.
    s.questions = {titled("A"), titled("B")};
    market.load(s);
    QCOMPARE(market.questions.at(0).id, std::string("1001"));
    QCOMPARE(market.questions.at(1).id, std::string("1002"));
}

// Gives the market several kinds of state, then loads a scenario that sets none of them. Bids, the
// record and slow paths added at run time must survive; verification episodes must not.
void MarketTest::loadKeepsBidsAndRecord() {
    Market market;
    market.add_question(titled("Essay", "1001"));
    market.new_bid("tutor", "1001").pay_now = "10";
    market.record.outages = 3;
    market.run_time_slow.push_back({"/api/", 100});
    market.episodes.emplace_back(verification("/", 5, 1));
    Scenario s;
    s.questions = {titled("Essay", "1001")};
    market.load(s);
    // The loaded question is a new object with the same id, so the bid must be tied to the id.
    QVERIFY(market.bid_of("tutor", *market.find_question("1001")));
    QCOMPARE(market.record.outages, 3);
    QCOMPARE(market.slow_delay("/api/me"), 100);
    QVERIFY(market.episodes.empty());
}

void MarketTest::bidsAndCounts() {
    Market market;
    Question listed = titled("Listed", "1001");
    listed.bid_count = 4;
    Question taken = titled("Taken", "1002");
    taken.already_bid = true;
    market.add_question(listed);
    market.add_question(taken);
    // Taken only after both additions: questions go in at the front of a vector, so a later one
    // would shift the elements under these references.
    const Question& q1 = *market.find_question("1001");
    const Question& q2 = *market.find_question("1002");
    QVERIFY(!market.bid_of("tutor", q1));
    market.new_bid("tutor", "1001").pay_now = "12.50";
    market.new_bid("second", "1001");  // no amount: not counted
    QVERIFY(market.bid_of("tutor", q1));
    QVERIFY(!market.bid_of("other", q1));
    // 4 from the listing plus the tutor's bid with an amount; the second account's bid without one
    // adds nothing.
    QCOMPARE(market.bid_count(q1), 5);
    // Already bid on by every signed-in account, with amounts unknown; not by a visitor.
    QVERIFY(market.bid_of("anyone", q2));
    QVERIFY(market.bid_of("anyone", q2)->pay_now.empty());
    QVERIFY(!market.bid_of("", q2));
    QCOMPARE(market.bid_count(q2), 0);
}

// One account may hold several sessions at once, each under its own 32-character token. An unknown
// or empty token gives the empty user name, the one bidsAndCounts() uses for a visitor who is not
// signed in.
void MarketTest::sessions() {
    Market market;
    const std::string a = market.open_session("tutor");
    const std::string b = market.open_session("tutor");
    QCOMPARE(a.size(), std::size_t(32));
    QVERIFY(a != b);
    QCOMPARE(market.user_of(a), std::string("tutor"));
    QCOMPARE(market.user_of(b), std::string("tutor"));
    QCOMPARE(market.user_of("unknown"), std::string());
    QCOMPARE(market.user_of(""), std::string());
}

// verification_for() returns the index of the episode that takes the visit, and the test passes in
// the time, so nothing has to sleep. Episode 0 covers /dashboard from the second visit for 2 s;
// episode 1 covers every path and never clears. Where both apply, the first in the list wins.
void MarketTest::verificationEpisodes() {
    Market market;
    market.episodes.emplace_back(verification("/dashboard", 2, 2));
    market.episodes.emplace_back(verification("*", -1, 1));
    const auto t0 = Clock::now();
    // The first episode waits for the second visit of its path; the catch-all takes the first.
    QCOMPARE(market.verification_for("/dashboard", t0), 1);
    QCOMPARE(market.verification_for("/dashboard", t0), 0);
    QCOMPARE(market.verification_for("/", t0), 1);
    QVERIFY(!market.episode_over(0, t0 + 1s));
    // Cleared two seconds after it was first served; the one that never clears stays.
    QVERIFY(market.episode_over(0, t0 + 2s));
    // Episode 0 is over by now, so the visit falls through to the catch-all.
    QCOMPARE(market.verification_for("/dashboard", t0 + 2s), 1);
    QVERIFY(!market.episode_over(1, t0 + 1000h));
    QVERIFY(market.episode_over(2, t0));  // no such episode
}

void MarketTest::refusedVisitsAreCounted() {
    Market market;
    Scenario s;
    s.faults.refused = {{"/", 2}};
    market.load(s);
    QVERIFY(market.take_refused_visit("/"));
    QVERIFY(!market.take_refused_visit("/dashboard"));
    QVERIFY(market.take_refused_visit("/"));
    QVERIFY(!market.take_refused_visit("/"));
    // One added while running counts from its own first visit.
    market.refuse({"/dashboard", 1});
    QVERIFY(market.take_refused_visit("/dashboard"));
    QVERIFY(!market.take_refused_visit("/dashboard"));
    // A timed one refuses every visit until its time from the first has passed.
    market.refuse({"/questions/a-1", 1, 2.0});
    QVERIFY(market.take_refused_visit("/questions/a-1"));
    QVERIFY(market.take_refused_visit("/questions/a-1"));
    QTRY_VERIFY_WITH_TIMEOUT(!market.take_refused_visit("/questions/a-1"), 30000);
}

void MarketTest::slowAndHangingPrefixes() {
    Market market;
    Scenario s;
    // Both prefixes cover /api/questions. The 300 expected there shows that the longest delay
    // counts, neither the closest prefix (100) nor the sum (400).
    s.faults.slow = {{"/api/", 300}, {"/api/questions", 100}};
    s.faults.hanging = {{"/static/"}};
    market.load(s);
    market.run_time_slow.push_back({"/api/questions/", 500});
    QCOMPARE(market.slow_delay("/api/me"), 300);
    QCOMPARE(market.slow_delay("/api/questions"), 300);
    QCOMPARE(market.slow_delay("/api/questions/1001"), 500);
    QCOMPARE(market.slow_delay("/dashboard"), 0);
    QVERIFY(market.hangs("/static/app.js"));
    // The hanging prefix has to stand at the start of the path; appearing later in it is not
    // enough.
    QVERIFY(!market.hangs("/api/static/"));
}

// {id} stands for exactly one segment, which may be empty; {id*} takes the rest of the path with
// its slashes, which may be empty too; a bare * takes the rest without naming it. Text outside
// these must match exactly, trailing slash included.
void MarketTest::pathPatterns_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("matches");
    QTest::addColumn<QString>("id");  // the "id" parameter when it matches
    QTest::newRow("exact") << "/api/me"
                           << "/api/me" << true << "";
    QTest::newRow("exact, longer path") << "/api/me"
                                        << "/api/me/" << false << "";
    QTest::newRow("exact, shorter path") << "/api/me"
                                         << "/api/m" << false << "";
    QTest::newRow("root") << "/"
                          << "/" << true << "";
    QTest::newRow("root is not a prefix") << "/"
                                          << "/x" << false << "";
    QTest::newRow("segment") << "/api/questions/{id}/bids"
                             << "/api/questions/1001/bids" << true << "1001";
    QTest::newRow("empty segment") << "/api/questions/{id}/bids"
                                   << "/api/questions//bids" << true << "";
    QTest::newRow("segment, trailing slash") << "/api/questions/{id}/bids"
                                             << "/api/questions/1001/bids/" << false << "";
    QTest::newRow("segment stops at a slash") << "/api/bids/{id}/messages"
                                              << "/api/bids/1/2/messages" << false << "";
    QTest::newRow("rest with slashes") << "/api/questions/{id*}"
                                       << "/api/questions/1/bids" << true << "1/bids";
    QTest::newRow("empty rest") << "/api/questions/{id*}"
                                << "/api/questions/" << true << "";
    QTest::newRow("rest needs the prefix") << "/api/questions/{id*}"
                                           << "/api/questions" << false << "";
    QTest::newRow("any rest") << "/questions/*"
                              << "/questions/essay-1001" << true << "";
    QTest::newRow("anything") << "*"
                              << "/no/such/page" << true << "";
}

void MarketTest::pathPatterns() {
    QFETCH(QString, pattern);
    QFETCH(QString, path);
    QFETCH(bool, matches);
    QFETCH(QString, id);
    const auto params = sandbox::match_path(pattern.toStdString(), path.toStdString());
    QCOMPARE(params.has_value(), matches);
    if (matches) {
        const auto it = params->find("id");
        // A missing parameter compares equal to an empty one, so rows without an {id} can leave
        // the column empty.
        QCOMPARE(it == params->end() ? QString() : QString::fromStdString(it->second), id);
    }
}

// The rows run against a market whose only question is 1001 with the slug essay-help. An empty
// `body_part` is contained in any body, so those rows check the status alone.
void MarketTest::routeTable_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body_part");  // a part of the reply's body
    QTest::newRow("asset") << "GET"
                           << "/static/app.css" << 200 << "";
    QTest::newRow("home") << "GET"
                          << "/" << 200 << "home";
    QTest::newRow("HEAD of a page") << "HEAD"
                                    << "/dashboard" << 200 << "dashboard";
    QTest::newRow("known question page") << "GET"
                                         << "/questions/essay-help-1001" << 200 << "question";
    QTest::newRow("unknown question page") << "GET"
                                           << "/questions/essay-help-9" << 404 << "not-found";
    QTest::newRow("other page") << "GET"
                                << "/no/such/page" << 404 << "not-found";
    QTest::newRow("question data") << "GET"
                                   << "/api/questions/1001" << 200 << "Essay help";
    // Expects the message for a missing question, not the plain "Not found" that unknown paths
    // get.
    QTest::newRow("question data, deeper path")
        << "GET"
        << "/api/questions/1001/bids" << 404 << "no longer available";
    QTest::newRow("question list") << "GET"
                                   << "/api/questions" << 200 << "essay-help-1001";
    QTest::newRow("unknown data path") << "GET"
                                       << "/api/nothing" << 404 << "Not found";
    QTest::newRow("unknown static path") << "GET"
                                         << "/static/none.js" << 404 << "Not found";
    QTest::newRow("sign-in redirect") << "GET"
                                      << "/signin" << 302 << "";
    QTest::newRow("record") << "GET"
                            << "/__sandbox/record" << 200 << "page_views";
    // A known path with the wrong method is answered like an unknown one, with 404 and not 405.
    QTest::newRow("GET of a POST path") << "GET"
                                        << "/api/session" << 404 << "Not found";
    // This row and the next three send an action without signing in, and each is expected to
    // answer in its own way: 401, 401, 409 and 404.
    QTest::newRow("bid without a session")
        << "POST"
        << "/api/questions/1001/bids" << 401 << "Please sign in to bid.";
    QTest::newRow("sponsor without a session")
        << "POST"
        << "/api/questions/1001/sponsor" << 401 << "Please sign in.";
    QTest::newRow("confirm without a session")
        << "POST"
        << "/api/questions/1001/sponsor/confirm" << 409 << "Nothing to confirm.";
    QTest::newRow("message without a session")
        << "POST"
        << "/api/bids/1001/messages" << 404 << "You have not bid";
    QTest::newRow("POST of a page") << "POST"
                                    << "/" << 404 << "Not found";
    QTest::newRow("POST, unknown tail") << "POST"
                                        << "/api/questions/1001/other" << 404 << "Not found";
    QTest::newRow("other method") << "PUT"
                                  << "/api/me" << 404 << "Not found";
    QTest::newRow("unknown control action") << "POST"
                                            << "/__sandbox/control" << 400 << "unknown action";
}

void MarketTest::routeTable() {
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QString, body_part);
    std::mutex mu;
    Market market;
    market.add_question(titled("Essay help", "1001"));
    // The callbacks are stubs that need no server: loading and outages do nothing, and the
    // refusing port is a fixed number.
    sandbox::areas::Context ctx{mu, market, [](Scenario) {}, [](std::chrono::milliseconds) {},
                                [] { return std::uint16_t(1); }};
    // Every POST carries valid JSON with an action that does not exist, which is what the control
    // row needs for its 400.
    const std::string body = method == QLatin1String("POST") ? "{\"action\": \"x\"}" : "";
    const auto reply = sandbox::route(ctx, request(method.toStdString(), path.toStdString(), body));
    QCOMPARE(reply.status, status);
    QVERIFY2(QString::fromStdString(reply.body).contains(body_part),
             reply.body.substr(0, 200).c_str());
}

// Generates main() with a QCoreApplication, so no display is needed. The .moc include below is
// required because a class with Q_OBJECT is defined in this .cpp file.
QTEST_GUILESS_MAIN(MarketTest)
#include "tst_market.moc"
