// Navigation, load states, network idle, history and address waits against a real headless
// Chromium serving pages from a local fixture server.
#include <QtTest>

#include "common/test_main.h"

#include <memory>

#include "chromium.h"
#include "devtools/browser.h"
#include "devtools/errors.h"
#include "fixture_server.h"
#include "run.h"

using devtools::Json;
using devtools::WaitUntil;
using namespace devtools_test;

Q_DECLARE_METATYPE(devtools::WaitUntil)

namespace {

// A page whose DOM is ready at once and whose load waits for a slow image. (Fetches read their
// bodies: the browser reports a response whose body nobody reads as still loading.)
const char* const kSlowImagePage =
    "<title>slow image</title><p>text</p><img src='/slow.png'>"
    "<script>window.addEventListener('load', () => {"
    "  setTimeout(() => fetch('/after-load').then(r => r.text()).then(() => { window.lateDone = "
    "true; }), 50);"
    "});</script>";

}  // namespace

class TestDevtoolsNavigation : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void goto_waits_for_the_requested_state_data();
    void goto_waits_for_the_requested_state();
    void goto_failures_data();
    void goto_failures();
    void goto_within_the_document_and_error_statuses();
    void dialogs_do_not_block_the_page();
    void load_state_waits();
    void network_idle_needs_500ms_of_quiet();
    void network_idle_waits_for_requests_in_flight();
    void reload_makes_a_new_document();
    void go_back();
    void wait_for_url_data();
    void wait_for_url();

  private:
    QString state_of_page();

    Chromium chromium_;
    std::unique_ptr<FixtureServer> server_;
    std::unique_ptr<devtools::Browser> browser_;
    devtools::PagePtr page_;
};

void TestDevtoolsNavigation::initTestCase() {
    const QString error = chromium_.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    server_ = std::make_unique<FixtureServer>();
    server_->route("/slow.png", "not really an image", 1200, "image/png");
    server_->route("/after-load", "ok", 2000, "text/plain");
    server_->route("/slow-image", kSlowImagePage);
    server_->route("/a", "<title>A</title><a href='/b' id=link>to b</a>");
    server_->route("/b", "<title>B</title><p>b</p>");
    server_->route("/stalled", "<p>never</p>", 4000);
    browser_ = run_task(devtools::connect_over_cdp(chromium_.endpoint(), 10000));
    page_ = browser_->default_context().pages().front();
}

void TestDevtoolsNavigation::cleanupTestCase() {
    page_.reset();
    browser_.reset();
    chromium_.stop();
    server_.reset();
}

void TestDevtoolsNavigation::init() {
    // Every test starts from a quiet, loaded document.
    run_task(page_->goto_url(server_->url("/b"), WaitUntil::Load));
}

QString TestDevtoolsNavigation::state_of_page() {
    return QString::fromStdString(
        run_task(page_->evaluate(
                     QStringLiteral("document.readyState + (window.lateDone ? ' late-done' : '')")))
            .get<std::string>());
}

void TestDevtoolsNavigation::goto_waits_for_the_requested_state_data() {
    QTest::addColumn<devtools::WaitUntil>("wait_until");
    QTest::addColumn<QString>("state");
    // The image takes 1.2 s; the request after load another 2 s, so a loaded machine still reads
    // the state before it ends.
    QTest::newRow("domcontentloaded") << WaitUntil::DomContentLoaded << "interactive";
    QTest::newRow("load") << WaitUntil::Load << "complete";
    QTest::newRow("networkidle") << WaitUntil::NetworkIdle << "complete late-done";
}

void TestDevtoolsNavigation::goto_waits_for_the_requested_state() {
    QFETCH(devtools::WaitUntil, wait_until);
    QFETCH(QString, state);
    run_task(page_->goto_url(server_->url("/slow-image"), wait_until));
    QCOMPARE(page_->url(), server_->url("/slow-image"));
    QCOMPARE(state_of_page(), state);
}

void TestDevtoolsNavigation::goto_failures_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected_kind");
    QTest::addColumn<QString>("expected_text");
    QTest::newRow("closed port") << 0 << "Error"
                                 << "net::ERR_CONNECTION_REFUSED at ";
    QTest::newRow("server too slow") << 1 << "TimeoutError"
                                     << "Timeout 400ms exceeded.";
    QTest::newRow("load never comes") << 2 << "TimeoutError"
                                      << "Timeout 400ms exceeded.";
}

void TestDevtoolsNavigation::goto_failures() {
    QFETCH(int, kind);
    QFETCH(QString, expected_kind);
    QFETCH(QString, expected_text);
    const QString url = kind == 0   ? QStringLiteral("http://127.0.0.1:%1/").arg(closed_port())
                        : kind == 1 ? server_->url("/stalled")
                                    : server_->url("/slow-image");
    const Outcome outcome = outcome_of(page_->goto_url(url, WaitUntil::Load, 400));
    QCOMPARE(outcome.kind, expected_kind);
    QVERIFY2(outcome.error.contains(expected_text), qPrintable(outcome.error));
    if (kind == 0) {
        QVERIFY2(outcome.error.endsWith(url), qPrintable(outcome.error));
    }
}

void TestDevtoolsNavigation::goto_within_the_document_and_error_statuses() {
    // A fragment of the current document: no new document, so nothing to wait for.
    run_task(page_->evaluate(QStringLiteral("window.marker = 'kept'")));
    run_task(page_->goto_url(server_->url("/b#section"), WaitUntil::Load));
    QCOMPARE(page_->url(), server_->url("/b#section"));
    QCOMPARE(run_task(page_->evaluate(QStringLiteral("window.marker"))), Json("kept"));

    // An HTTP error status is a page like any other.
    run_task(page_->goto_url(server_->url("/no-such-page"), WaitUntil::Load));
    QCOMPARE(page_->url(), server_->url("/no-such-page"));
    QVERIFY(run_task(page_->content()).contains(QLatin1String("not found")));
}

void TestDevtoolsNavigation::dialogs_do_not_block_the_page() {
    // Nobody is there to answer: alerts go away, confirmations are declined.
    server_->route("/dialogs",
                   "<title>asked</title><script>alert('hello');"
                   "window.answer = confirm('sure?');</script>");
    run_task(page_->goto_url(server_->url("/dialogs"), WaitUntil::Load, 5000));
    QCOMPARE(run_task(page_->evaluate(QStringLiteral("window.answer"))), Json(false));
    QCOMPARE(run_task(page_->title()), QStringLiteral("asked"));
}

void TestDevtoolsNavigation::load_state_waits() {
    run_task(page_->goto_url(server_->url("/slow-image"), WaitUntil::DomContentLoaded));
    // Reached states answer at once; load is not reached while the image loads.
    run_task(page_->wait_for_load_state(WaitUntil::DomContentLoaded, 100));
    const Outcome early = outcome_of(page_->wait_for_load_state(WaitUntil::Load, 300));
    QCOMPARE(early.kind, QStringLiteral("TimeoutError"));
    QVERIFY2(early.error.contains(QLatin1String("Timeout 300ms exceeded.")),
             qPrintable(early.error));
    run_task(page_->wait_for_load_state(WaitUntil::Load, 5000));
    QVERIFY(state_of_page().startsWith(QLatin1String("complete")));
    // A new document starts again from nothing reached.
    run_task(page_->goto_url(server_->url("/slow-image"), WaitUntil::DomContentLoaded));
    const Outcome again = outcome_of(page_->wait_for_load_state(WaitUntil::Load, 300));
    QCOMPARE(again.kind, QStringLiteral("TimeoutError"));
}

void TestDevtoolsNavigation::network_idle_needs_500ms_of_quiet() {
    server_->route("/ping", "pong", 0, "text/plain");
    // A request every 100 ms: never 500 ms without one, unless a loaded machine stalls the page.
    // The page notes when each request ends and the next begins, so such a stall shows.
    server_->route("/polling",
                   "<script>window.gaps = []; let lastEnd = null;"
                   "setInterval(() => {"
                   "  if (lastEnd !== null) window.gaps.push(performance.now() - lastEnd);"
                   "  lastEnd = null;"
                   "  fetch('/ping?' + Math.random()).then(r => r.text())"
                   "    .then(() => { lastEnd = performance.now(); });"
                   "}, 100);"
                   "window.quietNow = () => lastEnd === null ? 0 : performance.now() - lastEnd;"
                   "</script>");
    run_task(page_->goto_url(server_->url("/polling"), WaitUntil::Load));
    const Outcome busy = outcome_of(page_->wait_for_load_state(WaitUntil::NetworkIdle, 2500));
    if (busy.kind.isEmpty()) {
        // Idle was reported: only fair if the page itself went quiet for the period.
        const Json longest = run_task(
            page_->evaluate(QStringLiteral("Math.max(window.quietNow(), ...window.gaps)")));
        QVERIFY2(
            longest.get<double>() >= 450,
            qPrintable(
                QStringLiteral("idle after a quiet of only %1 ms").arg(longest.get<double>())));
    } else {
        QCOMPARE(busy.kind, QStringLiteral("TimeoutError"));
        QVERIFY(server_->hits("/ping") >= 5);
    }

    // Three requests 300 ms apart, then silence: idle only after all three and the quiet.
    server_->route("/burst",
                   "<script>let n = 0; const t = setInterval(() => {"
                   "  if (++n === 3) clearInterval(t);"
                   "  fetch('/ping?' + n).then(r => r.text()).then(() => { window.done = n; "
                   "window.lastEnd = performance.now(); });"
                   "}, 300);</script>");
    run_task(page_->goto_url(server_->url("/burst"), WaitUntil::NetworkIdle, 10000));
    const Json state = run_task(page_->evaluate(
        QStringLiteral("({done: window.done, quiet: performance.now() - window.lastEnd})")));
    QCOMPARE(state["done"], Json(3));
    // The page's own clock: at least the quiet period passed after the last response.
    QVERIFY2(state["quiet"].get<double>() >= 450, state.dump().c_str());
}

void TestDevtoolsNavigation::network_idle_waits_for_requests_in_flight() {
    server_->route("/slow-data", "{}", 1500, "application/json");
    server_->route("/fetching",
                   "<script>fetch('/slow-data').then(r => r.text()).then(() => { window.dataDone = "
                   "true; });</script>");
    run_task(page_->goto_url(server_->url("/fetching"), WaitUntil::Load));
    const Outcome busy = outcome_of(page_->wait_for_load_state(WaitUntil::NetworkIdle, 800));
    QCOMPARE(busy.kind, QStringLiteral("TimeoutError"));
    run_task(page_->wait_for_load_state(WaitUntil::NetworkIdle, 10000));
    QCOMPARE(run_task(page_->evaluate(QStringLiteral("window.dataDone === true"))), Json(true));

    // The document went quiet before; a request it sends later (a form posted by script) is
    // waited for, and the quiet period counts from its end by the page's own clock.
    run_task(page_->evaluate(QStringLiteral(
        "fetch('/slow-data').then(r => r.text()).then(() => { window.second = performance.now(); "
        "}), 0")));
    run_task(page_->wait_for_load_state(WaitUntil::NetworkIdle, 10000));
    const Json second = run_task(page_->evaluate(QStringLiteral(
        "({done: window.second !== undefined, quiet: performance.now() - (window.second || 0)})")));
    QCOMPARE(second["done"], Json(true));
    QVERIFY2(second["quiet"].get<double>() >= 450, second.dump().c_str());

    // A request that starts only after the call, within the quiet period, is waited for too.
    run_task(page_->evaluate(QStringLiteral(
        "setTimeout(() => fetch('/slow-data').then(r => r.text()).then(() => { window.third = "
        "true; }), 200), 0")));
    run_task(page_->wait_for_load_state(WaitUntil::NetworkIdle, 10000));
    QCOMPARE(run_task(page_->evaluate(QStringLiteral("window.third === true"))), Json(true));
}

void TestDevtoolsNavigation::reload_makes_a_new_document() {
    run_task(page_->goto_url(server_->url("/a"), WaitUntil::Load));
    run_task(page_->evaluate(QStringLiteral("window.marker = 1")));
    const int hits = server_->hits("/a");
    run_task(page_->reload(WaitUntil::Load));
    QCOMPARE(run_task(page_->evaluate(QStringLiteral("typeof window.marker"))), Json("undefined"));
    QCOMPARE(server_->hits("/a"), hits + 1);
    QCOMPARE(page_->url(), server_->url("/a"));

    // A reload whose load never comes in time.
    run_task(page_->goto_url(server_->url("/slow-image"), WaitUntil::Load));
    const Outcome slow = outcome_of(page_->reload(WaitUntil::Load, 400));
    QCOMPARE(slow.kind, QStringLiteral("TimeoutError"));
    QVERIFY2(slow.error.contains(QLatin1String("Timeout 400ms exceeded.")), qPrintable(slow.error));
}

void TestDevtoolsNavigation::go_back() {
    // A fresh tab has nowhere to go back to: not an error.
    devtools::PagePtr fresh = run_task(browser_->default_context().new_page());
    QCOMPARE(run_task(fresh->go_back(WaitUntil::Load, 2000)), false);
    QCOMPARE(fresh->url(), QStringLiteral("about:blank"));
    run_task(page_->bring_to_front());

    run_task(page_->goto_url(server_->url("/a"), WaitUntil::Load));
    run_task(page_->goto_url(server_->url("/b"), WaitUntil::Load));
    QCOMPARE(run_task(page_->go_back(WaitUntil::Load)), true);
    QCOMPARE(page_->url(), server_->url("/a"));
    QCOMPARE(run_task(page_->title()), QStringLiteral("A"));

    // Back across a history entry of the same document.
    run_task(page_->evaluate(QStringLiteral("history.pushState({}, '', '/a?step=2')")));
    QTRY_COMPARE(page_->url(), server_->url("/a?step=2"));
    QCOMPARE(run_task(page_->go_back(WaitUntil::Load)), true);
    QCOMPARE(page_->url(), server_->url("/a"));

    // Back to a page whose load takes longer than allowed (an unload handler keeps it out of
    // the browser's back-forward cache, so going back loads it again).
    server_->route("/slow-image-unload",
                   std::string(kSlowImagePage) +
                       "<script>window.addEventListener('unload', () => {});</script>");
    run_task(page_->goto_url(server_->url("/slow-image-unload"), WaitUntil::Load));
    run_task(page_->goto_url(server_->url("/b"), WaitUntil::Load));
    const Outcome slow = outcome_of(page_->go_back(WaitUntil::Load, 400));
    QCOMPARE(slow.kind, QStringLiteral("TimeoutError"));
    QVERIFY2(slow.error.contains(QLatin1String("Timeout 400ms exceeded.")), qPrintable(slow.error));
}

void TestDevtoolsNavigation::wait_for_url_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("wanted_suffix");
    QTest::addColumn<QString>("title");
    QTest::newRow("already there") << ""
                                   << "/b"
                                   << "B";
    QTest::newRow("navigation by script") << "setTimeout(() => location.href = '/a', 200)"
                                          << "/a"
                                          << "A";
    QTest::newRow("history push in the document")
        << "setTimeout(() => history.pushState({}, '', '/b/next'), 200)"
        << "/b/next"
        << "B";
}

void TestDevtoolsNavigation::wait_for_url() {
    QFETCH(QString, script);
    QFETCH(QString, wanted_suffix);
    QFETCH(QString, title);
    if (!script.isEmpty()) {
        run_task(page_->evaluate(script));
    }
    const QString wanted = server_->url(wanted_suffix.toStdString());
    run_task(page_->wait_for_url([wanted](const QString& url) { return url == wanted; },
                                 WaitUntil::Load, 5000));
    QCOMPARE(page_->url(), wanted);
    QCOMPARE(run_task(page_->title()), title);

    // An address that never comes.
    const Outcome never = outcome_of(
        page_->wait_for_url([](const QString& url) { return url.contains(QLatin1String("never")); },
                            WaitUntil::Load, 300));
    QCOMPARE(never.kind, QStringLiteral("TimeoutError"));
}

QBB_TEST_GUILESS_MAIN(TestDevtoolsNavigation)
#include "tst_devtools_navigation.moc"
