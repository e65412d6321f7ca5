// Connection, scripts, page reads and cancellation of the DevTools client against a real
// headless Chromium.
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "common/test_main.h"

#include <memory>

#include "async/cancellation.h"
#include "chromium.h"
#include "devtools/browser.h"
#include "devtools/errors.h"
#include "fixture_server.h"
#include "run.h"

using devtools::Json;
using devtools::WaitUntil;
using namespace devtools_test;

// Drives the client end to end: initTestCase sets up one browser process, one local HTTP server,
// one client connection and one page, and the tests share them. QtTest runs the private slots in
// declaration order and takes the rows of a test from the slot of the same name ending in _data.
// Because page_ carries its state from test to test, several tests finish by running a script on
// it to show that it still works. Tests that have to close a connection or stop a browser open
// their own instead of using the shared one. Operations expected to fail or hang are captured in
// an Outcome, while await hands back the result of those expected to succeed.
class TestDevtoolsSession : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    // Has to run before the other tests: it expects a single tab still at about:blank, and later
    // tests navigate page_ and open more tabs.
    void connect_attaches_to_the_open_tab();
    void connect_failures_data();
    void connect_failures();
    void evaluate_data();
    void evaluate();
    void evaluate_failures_data();
    void evaluate_failures();
    void title_content_and_address();
    void new_page_is_a_separate_tab();
    void closing_settles_waiting_requests();
    void a_browser_going_away_fails_waiting_requests();
    void cancellation_ends_a_wait_data();
    void cancellation_ends_a_wait();

  private:
    bool close_tab_at(const QString& url);

    Chromium chromium_;
    std::unique_ptr<FixtureServer> server_;
    std::unique_ptr<devtools::Browser> browser_;
    devtools::PagePtr page_;
};

void TestDevtoolsSession::initTestCase() {
    const QString error = chromium_.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    server_ = std::make_unique<FixtureServer>();
    browser_ = run_task(devtools::connect_over_cdp(chromium_.endpoint(), 10000));
    QVERIFY(browser_->is_connected());
    const auto pages = browser_->default_context().pages();
    QVERIFY(!pages.empty());
    page_ = pages.front();
}

void TestDevtoolsSession::cleanupTestCase() {
    // The client drops its page and connection while the browser still runs, so teardown does not
    // take the path of a browser going away. The server goes last and outlives the browser that
    // loads pages from it.
    page_.reset();
    browser_.reset();
    chromium_.stop();
    server_.reset();
}

// Closes a tab through the browser's HTTP endpoint, behind the client's back.
bool TestDevtoolsSession::close_tab_at(const QString& url) {
    QNetworkAccessManager manager;
    // Blocks for up to 5 seconds but keeps the event loop turning, so the client can process its
    // own messages meanwhile. After a time-out it returns whatever has arrived, possibly nothing.
    auto get = [&](const QString& path) {
        QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(chromium_.endpoint() + path)));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        finished.wait(5000);
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        return body;
    };
    const Json targets =
        Json::parse(get(QStringLiteral("/json/list")).toStdString(), nullptr, false);
    for (const Json& target : targets) {
        // Only the first tab with exactly this address is closed. True means the tab was found and
        // its closing requested; the client hears of it separately, so callers have to wait for
        // the effect.
        if (QString::fromStdString(target.value("url", std::string())) == url) {
            get(QStringLiteral("/json/close/") +
                QString::fromStdString(target.value("id", std::string())));
            return true;
        }
    }
    return false;
}

void TestDevtoolsSession::connect_attaches_to_the_open_tab() {
    QVERIFY2(browser_->version().contains(QLatin1String("Chrome")),
             qPrintable(browser_->version()));
    const auto pages = browser_->default_context().pages();
    QCOMPARE(pages.size(), std::size_t(1));  // the browser's own first tab, no new one
    QCOMPARE(pages.front()->url(), QStringLiteral("about:blank"));
    // The connection is usable at once.
    QCOMPARE(run_task(page_->evaluate(QStringLiteral("6 * 7"))), Json(42));
}

void TestDevtoolsSession::connect_failures_data() {
    // kind picks the endpoint in the switch of connect_failures. The error kind must match
    // exactly, while the text only has to occur somewhere in the message.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected_kind");
    QTest::addColumn<QString>("expected_text");
    QTest::newRow("nothing listens") << 0 << "Error"
                                     << "Connection refused";
    // The 400 here is the time-out passed in connect_failures; change both together.
    QTest::newRow("endpoint never answers") << 1 << "TimeoutError"
                                            << "Timeout 400ms exceeded.";
    QTest::newRow("not a debugging endpoint") << 2 << "Error"
                                              << "Unexpected answer";
}

void TestDevtoolsSession::connect_failures() {
    QFETCH(int, kind);
    QFETCH(QString, expected_kind);
    QFETCH(QString, expected_text);
    QTcpServer silent;  // accepts and never answers
    // Port 0 lets the system pick a free port, which serverPort() reports afterwards.
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    // Only the last row uses this route: a proper HTTP answer whose body is not the JSON a
    // debugging endpoint would give.
    server_->route("/json/version", "<html>not json</html>");
    QString endpoint;
    switch (kind) {
        case 0:
            endpoint = QStringLiteral("http://127.0.0.1:%1").arg(closed_port());
            break;
        case 1:
            endpoint = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());
            break;
        default:
            endpoint = server_->url("");
    }
    // The limit is what ends the silent row, which has nothing else to end it. It must be reported
    // as an error, not as a cancellation.
    const Outcome outcome = outcome_of(devtools::connect_over_cdp(endpoint, 400));
    QVERIFY(!outcome.cancelled);
    QCOMPARE(outcome.kind, expected_kind);
    QVERIFY2(outcome.error.contains(expected_text), qPrintable(outcome.error));
}

void TestDevtoolsSession::evaluate_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("arg");  // JSON, empty for none
    // The result as compact JSON text, compared character by character, so strings carry their
    // quotes and escapes.
    QTest::addColumn<QString>("expected");
    QTest::newRow("expression") << "1 + 1"
                                << ""
                                << "2";
    QTest::newRow("arrow function with argument") << "(x) => x * 2"
                                                  << "21"
                                                  << "42";
    QTest::newRow("bare arrow parameter") << "x => x.a + x.b"
                                          << R"({"a": 1, "b": 2})"
                                          << "3";
    QTest::newRow("function keyword") << "function (o) { return o.list.length; }"
                                      << R"({"list": [1, 2, 3]})"
                                      << "3";
    QTest::newRow("async function") << "async () => 'a' + 'b'"
                                    << ""
                                    << R"("ab")";
    QTest::newRow("promise is awaited") << "new Promise(r => setTimeout(() => r(5), 10))"
                                        << ""
                                        << "5";
    // b comes before a on purpose: a JSON type that sorts its keys would give a first and fail the
    // row.
    QTest::newRow("object keeps key order") << "({b: 1, a: [true, null]})"
                                            << ""
                                            << R"({"b":1,"a":[true,null]})";
    // undefined has no JSON form, so the result is expected as null.
    QTest::newRow("undefined is null") << "undefined"
                                       << ""
                                       << "null";
    // The argument is JSON: its escapes decode to real quotes and a real line break before the
    // script sees them, and dump() escapes them again in the result.
    QTest::newRow("text survives quotes and line breaks") << "s => s + '!'"
                                                          << R"("say \"hi\"\nnow")"
                                                          << R"("say \"hi\"\nnow!")";
    // The word has 9 characters but takes 13 bytes in UTF-8, so text passed on byte by byte would
    // give 13.
    QTest::newRow("non-ASCII text") << "s => s.length"
                                    << R"("žluťoučký")"
                                    << "9";
}

void TestDevtoolsSession::evaluate() {
    QFETCH(QString, script);
    QFETCH(QString, arg);
    QFETCH(QString, expected);
    std::optional<Json> argument;
    if (!arg.isEmpty()) {
        argument = Json::parse(arg.toStdString());
    }
    const Json result = run_task(page_->evaluate(script, argument));
    QCOMPARE(QString::fromStdString(result.dump()), expected);
}

void TestDevtoolsSession::evaluate_failures_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expected_text");
    QTest::newRow("thrown error") << "(() => { throw new Error('boom'); })()"
                                  << "Error: boom";
    QTest::newRow("unknown name") << "no_such_name + 1"
                                  << "ReferenceError";
    // The script is a function, so the error appears only if evaluate calls it and waits for the
    // promise it returns.
    QTest::newRow("rejected promise") << "async () => { throw new TypeError('late'); }"
                                      << "TypeError: late";
    QTest::newRow("syntax error") << "1 +"
                                  << "SyntaxError";
}

void TestDevtoolsSession::evaluate_failures() {
    QFETCH(QString, script);
    QFETCH(QString, expected_text);
    const Outcome outcome = outcome_of(page_->evaluate(script));
    QCOMPARE(outcome.kind, QStringLiteral("Error"));
    QVERIFY2(outcome.error.contains(expected_text), qPrintable(outcome.error));
    // The page stays usable.
    QCOMPARE(run_task(page_->evaluate(QStringLiteral("2 + 2"))), Json(4));
}

void TestDevtoolsSession::title_content_and_address() {
    server_->route("/doc",
                   "<!DOCTYPE html><html><head><title> Hello  there </title></head>"
                   "<body><p id=marker data-x='1'>Body text</p></body></html>");
    run_task(page_->goto_url(server_->url("/doc"), WaitUntil::DomContentLoaded));
    QCOMPARE(page_->url(), server_->url("/doc"));
    QCOMPARE(run_task(page_->title()), QStringLiteral("Hello there"));
    const QString content = run_task(page_->content());
    QVERIFY2(content.startsWith(QLatin1String("<!DOCTYPE html><html>")), qPrintable(content));
    QVERIFY(content.contains(QLatin1String("<p id=\"marker\" data-x=\"1\">Body text</p>")));
    QVERIFY(content.endsWith(QLatin1String("</html>")));

    // The address follows navigations inside the document too.
    run_task(page_->evaluate(QStringLiteral("history.pushState({}, '', '/doc/next?x=1')")));
    QTRY_COMPARE(page_->url(), server_->url("/doc/next?x=1"));
    run_task(page_->evaluate(QStringLiteral("location.hash = 'part'")));
    QTRY_COMPARE(page_->url(), server_->url("/doc/next?x=1#part"));
}

void TestDevtoolsSession::new_page_is_a_separate_tab() {
    server_->route("/other", "<title>Other</title>");
    auto& context = browser_->default_context();
    const std::size_t before = context.pages().size();
    devtools::PagePtr second = run_task(context.new_page());
    QCOMPARE(context.pages().size(), before + 1);
    QCOMPARE(second->url(), QStringLiteral("about:blank"));
    run_task(second->goto_url(server_->url("/other")));
    QCOMPARE(run_task(second->title()), QStringLiteral("Other"));
    QVERIFY(page_->url() != second->url());

    // A tab closed by someone else ends its operations with an error, not a hang.
    Outcome waiting;
    auto task = async::spawn(nullptr, record(waiting, [&] {
                                 return second->evaluate(QStringLiteral("new Promise(() => {})"));
                             }));
    QVERIFY(close_tab_at(server_->url("/other")));
    QTRY_COMPARE(context.pages().size(), before);
    QTRY_VERIFY(waiting.done);
    QVERIFY2(waiting.error.contains(QLatin1String("closed")), qPrintable(waiting.error));
    const Outcome after = outcome_of(second->evaluate(QStringLiteral("1")));
    QCOMPARE(after.kind, QStringLiteral("Error"));
    QVERIFY2(after.error.contains(QLatin1String("closed")), qPrintable(after.error));
    run_task(page_->bring_to_front());
}

void TestDevtoolsSession::closing_settles_waiting_requests() {
    // A second client of the same browser, so the shared connection stays up.
    auto other = run_task(devtools::connect_over_cdp(chromium_.endpoint(), 10000));
    devtools::PagePtr page = run_task(other->default_context().new_page());
    Outcome waiting;
    auto task = async::spawn(nullptr, record(waiting, [&] {
                                 return page->evaluate(QStringLiteral("new Promise(() => {})"));
                             }));
    QTest::qWait(50);
    QVERIFY(!waiting.done);
    other->close();
    QVERIFY(!other->is_connected());
    QTRY_VERIFY(waiting.done);
    QCOMPARE(waiting.kind, QStringLiteral("Error"));
    QVERIFY2(waiting.error.contains(QLatin1String("closed")), qPrintable(waiting.error));
    // Later operations fail at once.
    const Outcome later = outcome_of(page->title());
    QCOMPARE(later.kind, QStringLiteral("Error"));
    // The tab itself lives on in the browser; ours is unaffected.
    QCOMPARE(run_task(page_->evaluate(QStringLiteral("3"))), Json(3));
}

void TestDevtoolsSession::a_browser_going_away_fails_waiting_requests() {
    Chromium doomed;
    const QString error = doomed.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    auto browser = run_task(devtools::connect_over_cdp(doomed.endpoint(), 10000));
    devtools::PagePtr page = browser->default_context().pages().front();
    Outcome waiting;
    auto task = async::spawn(nullptr, record(waiting, [&] {
                                 return page->wait_for_selector(QStringLiteral("#never"), 0);
                             }));
    QTest::qWait(100);
    QVERIFY(!waiting.done);
    doomed.stop();
    QTRY_VERIFY(waiting.done);
    QCOMPARE(waiting.kind, QStringLiteral("Error"));
    QVERIFY(!browser->is_connected());
    const Outcome later = outcome_of(page->evaluate(QStringLiteral("1")));
    QCOMPARE(later.kind, QStringLiteral("Error"));
}

void TestDevtoolsSession::cancellation_ends_a_wait_data() {
    // kind selects the operation in the switch of cancellation_ends_a_wait; a new row needs a case
    // of the same number, as unmatched values fall to the connecting one.
    QTest::addColumn<int>("kind");
    QTest::newRow("script that never settles") << 0;
    QTest::newRow("selector that never appears") << 1;
    QTest::newRow("navigation to a slow page") << 2;
    QTest::newRow("network idle on a polling page") << 3;
    QTest::newRow("typing with a long delay") << 4;
    QTest::newRow("connecting to a silent endpoint") << 5;
}

void TestDevtoolsSession::cancellation_ends_a_wait() {
    QFETCH(int, kind);
    server_->route("/blank", "<input id=field>");
    server_->route("/slow", "<p>late</p>", 5000);
    server_->route("/poll", "ok", 0, "text/plain");
    server_->route("/polling",
                   "<script>setInterval(() => fetch('/poll?' + Math.random()).then(r => r.text()), "
                   "100);</script>");
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    run_task(page_->goto_url(server_->url(kind == 3 ? "/polling" : "/blank")));
    devtools::ElementPtr field = run_task(page_->query_selector(QStringLiteral("#field")));

    auto token = async::CancellationToken::create();
    Outcome outcome;
    std::function<async::Task<void>()> operation;
    switch (kind) {
        case 0:
            operation = [&]() -> async::Task<void> {
                co_await page_->evaluate(QStringLiteral("new Promise(() => {})"));
            };
            break;
        case 1:
            operation = [&]() -> async::Task<void> {
                co_await page_->wait_for_selector(QStringLiteral("#missing"), 0);
            };
            break;
        case 2:
            operation = [&] { return page_->goto_url(server_->url("/slow"), WaitUntil::Load, 0); };
            break;
        case 3:
            operation = [&] { return page_->wait_for_load_state(WaitUntil::NetworkIdle, 0); };
            break;
        case 4:
            operation = [&] { return field->type(QStringLiteral("abc"), 10000); };
            break;
        default:
            operation = [&]() -> async::Task<void> {
                co_await devtools::connect_over_cdp(
                    QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()), 0);
            };
    }
    auto task = async::spawn(token, [&] { return record(outcome, operation); });
    QTest::qWait(300);
    QVERIFY2(!outcome.done, qPrintable(outcome.error));
    token->cancel();
    QCoreApplication::processEvents();  // one loop turn
    QVERIFY(outcome.done);
    QVERIFY(outcome.cancelled);
    QVERIFY(outcome.error.isEmpty());
    // The page is still in working order afterwards.
    QCOMPARE(run_task(page_->evaluate(QStringLiteral("'still here'"))), Json("still here"));
}

// Q_OBJECT is used in a .cpp file here, so the moc output has to be included below the class.
QBB_TEST_GUILESS_MAIN(TestDevtoolsSession)
#include "tst_devtools_session.moc"
