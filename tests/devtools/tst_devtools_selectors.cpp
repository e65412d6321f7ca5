// Selectors (CSS and :has-text), waiting for visibility, element states and reads against a
// real headless Chromium.
#include <QtTest>

#include "common/test_main.h"

#include <memory>
#include <vector>

#include "async/cancellation.h"
#include "async/pacing.h"
#include "chromium.h"
#include "devtools/browser.h"
#include "devtools/errors.h"
#include "fixture_server.h"
#include "run.h"

using devtools::ElementPtr;
using devtools::Json;
using devtools::WaitUntil;
using namespace devtools_test;

namespace {

// The ids here are the expected values in has_text_data, and their document order is the order of
// the expected lists, so adding or moving an element with matching text changes those rows. The
// word phantom stands only inside a script and a noscript, and Place Bid is the value of both a
// submit button and a text field, so the rows can tell which sources of text count.
const char* const kTextPage = R"(<!DOCTYPE html>
<html><head><title>head words only</title><style>.x::after { content: 'styled'; }</style></head>
<body>
<div id="root">
  <button id="b1">Sign   In</button>
  <button id="b2">
    SIGN
    in now</button>
  <span id="s1">Say "hi"</span>
  <span id="s2">it's here</span>
  <p id="p1">alpha <b id="bold">beta</b> gamma</p>
  <input type="submit" id="submit" value="Place Bid">
  <input type="text" id="text-input" value="Place Bid">
  <div id="scripted"><script>var ghost = "phantom";</script><noscript>phantom</noscript>shown</div>
  <span id="zw">zero&#8203;width soft&shy;hyphen</span>
  <div id="outer"><div id="inner">Deep Text</div></div>
  <ul id="list"><li id="m1">One</li><li id="m2">Two</li></ul>
  <span id="hidden" style="display:none">Invisible words</span>
</div>
</body></html>)";

// Shared by the visibility and the enabled-state rows, which look elements up by id. The box class
// gives an element a fixed 50 by 20 pixels, so that the inline style beside it, and not an empty
// size, decides whether it is visible.
const char* const kStatePage = R"(<!DOCTYPE html>
<style>.box { width: 50px; height: 20px; }</style>
<div id="plain" class="box">plain</div>
<div id="display-none" class="box" style="display:none">x</div>
<div id="visibility-hidden" class="box" style="visibility:hidden">x</div>
<div id="zero-size" style="width:0;height:0;overflow:hidden">x</div>
<div id="transparent" class="box" style="opacity:0">x</div>
<div style="display:none"><span id="inside-hidden">x</span></div>
<div id="contents" style="display:contents"><span>child</span></div>
<div id="contents-empty" style="display:contents"></div>
<div id="offscreen" class="box" style="position:absolute; top:-500px">x</div>
<details><summary>s</summary><p id="closed-details">x</p></details>
<button id="button">b</button>
<button id="button-disabled" disabled>b</button>
<input id="input-disabled" disabled>
<select id="select"><optgroup label="g" disabled><option id="option-in-disabled-group">o</option></optgroup><option id="option">p</option></select>
<fieldset disabled><legend><button id="in-legend">l</button></legend><button id="in-fieldset">f</button></fieldset>
<div id="aria" aria-disabled="true">a</div>
<div id="aria-false" aria-disabled="false">a</div>
<textarea id="textarea">t</textarea>
)";

// Real pauses, with a record of the back-off pauses a wait for a selector takes between looks.
class RecordingPacing : public async::RealPacing {
  public:
    // The duration is stored before the real pause begins, so a pause that is cut short still
    // leaves its entry. Delegating to the base class keeps the timing of the code under test as it
    // is without the recorder.
    async::Task<void> allow(double seconds) override {
        allowed.push_back(seconds);
        co_await async::RealPacing::allow(seconds);
    }
    // Requested pauses in seconds, in the order they were asked for. An empty list after a wait
    // means that no pause went through this pacing while it was installed.
    std::vector<double> allowed;
};

}  // namespace

// Qt Test runs the private slots in declaration order and calls a slot ending in _data first to
// supply the rows of its namesake. The tests share one page and there is no init() to reset it, so
// a test has to navigate by itself before it relies on the content. Routes that only one test
// needs are added inside that test.
class TestDevtoolsSelectors : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void has_text_data();
    void has_text();
    void queries_inside_an_element();
    void invalid_selectors_fail_at_once_data();
    void invalid_selectors_fail_at_once();
    void wait_for_selector_data();
    void wait_for_selector();
    void wait_looks_at_the_first_match_only();
    void wait_carries_on_across_a_navigation();
    void wait_sees_the_change_itself_data();
    void wait_sees_the_change_itself();
    void wait_sees_an_element_shown_for_a_moment();
    void cancelled_wait_leaves_the_page_usable();
    void visibility_data();
    void visibility();
    void enabled_state_data();
    void enabled_state();
    void element_reads();
    void handles_die_with_their_document();

  private:
    QStringList ids(const std::vector<ElementPtr>& elements);

    Chromium chromium_;
    std::unique_ptr<FixtureServer> server_;
    std::unique_ptr<devtools::Browser> browser_;
    devtools::PagePtr page_;
};

void TestDevtoolsSelectors::initTestCase() {
    const QString error = chromium_.start();
    // A failed check returns from the function here, leaving server_, browser_ and page_ null. Qt
    // Test then runs none of the test functions, so they may use these members without checking
    // them.
    QVERIFY2(error.isEmpty(), qPrintable(error));
    server_ = std::make_unique<FixtureServer>();
    server_->route("/text", kTextPage);
    server_->route("/states", kStatePage);
    browser_ = run_task(devtools::connect_over_cdp(chromium_.endpoint(), 10000));
    // The tests work in a tab the browser already has. Nothing here opens one, so the default
    // context must hold at least one page once the connection is made.
    page_ = browser_->default_context().pages().front();
}

// Teardown goes from the user to the used: the page handle, then the connection, then the browser
// process. The server goes last, so it is still there for requests from a page that is open until
// Chromium stops.
void TestDevtoolsSelectors::cleanupTestCase() {
    page_.reset();
    browser_.reset();
    chromium_.stop();
    server_.reset();
}

// Turns handles into ids in the order given and keeps duplicates, so comparing the result with a
// list also checks order and repetition. Each element costs a separate run_task call.
QStringList TestDevtoolsSelectors::ids(const std::vector<ElementPtr>& elements) {
    QStringList result;
    for (const auto& element : elements) {
        // An element without an id shows up as a question mark, so an unexpected match appears in
        // the failure message instead of being dropped.
        result
            << run_task(element->get_attribute(QStringLiteral("id"))).value_or(QStringLiteral("?"));
    }
    return result;
}

// Expected ids are listed in document order, whatever the order within the selector. An empty list
// also means that query_selector has to return null.
void TestDevtoolsSelectors::has_text_data() {
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("plain CSS") << "#root > span" << QStringList{"s1", "s2", "zw", "hidden"};
    QTest::newRow("case and white-space runs")
        << "button:has-text(\"sign in\")" << QStringList{"b1", "b2"};
    // This is not a raw string, so the selector holds a real tab. Trimmed, collapsed and compared
    // without case, the wanted text becomes "sign in", which matches b1 ("Sign   In") and b2,
    // whose text runs over a line break.
    QTest::newRow("white-space and case in the wanted text")
        << "button:has-text(\"  SIGN \t IN \")" << QStringList{"b1", "b2"};
    QTest::newRow("single quotes") << "button:has-text('sign in now')" << QStringList{"b2"};
    // The raw string passes the backslashes on to the selector, where they escape the quotes
    // inside the quoted text. What is searched for is: say "hi".
    QTest::newRow("escaped double quote") << R"(span:has-text("say \"hi\""))" << QStringList{"s1"};
    QTest::newRow("double quotes inside single")
        << R"(span:has-text('say "hi"'))" << QStringList{"s1"};
    QTest::newRow("apostrophe inside double") << R"(span:has-text("it's"))" << QStringList{"s2"};
    QTest::newRow("text across child elements")
        << "p:has-text(\"alpha beta gamma\")" << QStringList{"p1"};
    QTest::newRow("every containing element, ancestors included")
        << "div:has-text(\"deep text\")" << QStringList{"root", "outer", "inner"};
    // The star takes descendants of root and not root itself, so the paragraph and the bold
    // element inside it match while the container, which also holds the text, stays out.
    QTest::newRow("any element") << "#root *:has-text('beta')" << QStringList{"p1", "bold"};
    // The text field has the same value as the submit button and must not match: a value counts as
    // text for a button, not for what a user typed.
    QTest::newRow("input buttons by their value")
        << "input:has-text(\"place bid\")" << QStringList{"submit"};
    // Neither the scripted div nor root, which contains it, may match, although the word is in the
    // raw text content of both.
    QTest::newRow("scripts and noscript say nothing")
        << "div:has-text(\"phantom\")" << QStringList{};
    QTest::newRow("head says nothing") << "html:has-text('head words')" << QStringList{};
    QTest::newRow("zero-width space and soft hyphen removed")
        << "span:has-text(\"zerowidth softhyphen\")" << QStringList{"zw"};
    QTest::newRow("hidden elements match") << "span:has-text('invisible')" << QStringList{"hidden"};
    // The selector names m2 first, yet m1 comes first in the result because it comes first in the
    // document.
    QTest::newRow("comma alternatives in document order")
        << "#m2, li:has-text(\"one\")" << QStringList{"m1", "m2"};
    // b2 satisfies the first two alternatives and must be returned once.
    QTest::newRow("alternatives merged without duplicates")
        << "button:has-text('in now'), #b2, #s1" << QStringList{"b2", "s1"};
    // The text condition applies to the list and not to its items: m1 says only "One" but is
    // returned because its parent contains "two".
    QTest::newRow("combinator after the text")
        << "#list:has-text(\"two\") > li" << QStringList{"m1", "m2"};
    QTest::newRow("combinator before the text") << "ul > li:has-text('two')" << QStringList{"m2"};
    QTest::newRow("compound continues after the text")
        << "li:has-text('one')#m1" << QStringList{"m1"};
    QTest::newRow("no match") << "button:has-text(\"sign out\")" << QStringList{};
}

void TestDevtoolsSelectors::has_text() {
    QFETCH(QString, selector);
    QFETCH(QStringList, expected);
    // The rows only read the page, so one load serves them all. The check still loads it when a
    // single row is run alone or when an earlier test left another address.
    if (page_->url() != server_->url("/text")) {
        run_task(page_->goto_url(server_->url("/text")));
    }
    QCOMPARE(ids(run_task(page_->query_selector_all(selector))), expected);
    // The single query has to agree with the full one: null where the list is empty, otherwise the
    // element that comes first in the list.
    const ElementPtr first = run_task(page_->query_selector(selector));
    QCOMPARE(first != nullptr, !expected.isEmpty());
    if (first) {
        QCOMPARE(run_task(first->get_attribute(QStringLiteral("id"))),
                 std::optional(expected.first()));
    }
}

void TestDevtoolsSelectors::queries_inside_an_element() {
    // The second item deliberately has no count, and one more span of class n stands outside the
    // list. A query that leaked out of its element would find that one.
    server_->route("/items",
                   "<ul><li class=item><a class=title href='/q/1'>First</a><span class=n>3</span>"
                   "</li><li class=item><a class=title href='/q/2'>Second</a></li></ul>"
                   "<span class=n>outside</span>");
    run_task(page_->goto_url(server_->url("/items")));
    const auto items = run_task(page_->query_selector_all(QStringLiteral("li.item")));
    // The size is checked before items[1] is used, since a failed comparison returns from the
    // test.
    QCOMPARE(items.size(), std::size_t(2));
    const ElementPtr link = run_task(items[1]->query_selector(QStringLiteral("a.title")));
    QVERIFY(link);
    QCOMPARE(run_task(link->inner_text()), QStringLiteral("Second"));
    QCOMPARE(run_task(link->get_attribute(QStringLiteral("href"))), std::optional<QString>("/q/2"));
    // Only inside the element: the second item has no count, the outer one does not count.
    QVERIFY(!run_task(items[1]->query_selector(QStringLiteral("span.n"))));
    QCOMPARE(run_task(items[0]->query_selector_all(QStringLiteral("span.n"))).size(),
             std::size_t(1));
    // Inside the first item only the link says "First"; the other child says "3". A result of one
    // therefore also shows that the item itself, whose text contains the word too, is not among
    // its own matches.
    QCOMPARE(run_task(items[0]->query_selector_all(QStringLiteral(":has-text('first')"))).size(),
             std::size_t(1));
}

void TestDevtoolsSelectors::invalid_selectors_fail_at_once_data() {
    QTest::addColumn<QString>("selector");
    QTest::newRow("broken CSS") << "div[";
    QTest::newRow("broken CSS next to :has-text") << "div:has-text('x') >> ]";
    QTest::newRow("unterminated :has-text") << "div:has-text('x'";
}

void TestDevtoolsSelectors::invalid_selectors_fail_at_once() {
    QFETCH(QString, selector);
    run_task(page_->goto_url(server_->url("/text")));
    const Outcome query = outcome_of(page_->query_selector_all(selector));
    QCOMPARE(query.kind, QStringLiteral("Error"));
    // A wait does not keep polling a selector that can never match.
    const Outcome wait = outcome_of(page_->wait_for_selector(selector, 20000), 5000);
    QCOMPARE(wait.kind, QStringLiteral("Error"));
    // The wait was given a limit of 20000, so an error that does not speak of a timeout shows that
    // the selector itself was refused.
    QVERIFY(!wait.error.contains(QLatin1String("Timeout")));
}

// The found column selects both the time budget and the outcome that wait_for_selector checks. The
// scripts act after 300 ms so that the wait normally begins before its condition holds.
void TestDevtoolsSelectors::wait_for_selector_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("selector");
    QTest::addColumn<bool>("found");
    QTest::newRow("appears later")
        << "setTimeout(() => { const d = document.createElement('div'); d.id = 'late';"
           " d.textContent = 'Late arrival'; document.body.append(d); }, 300)"
        << "#late" << true;
    // The element is in the document from the start and only its style changes, so a wait that
    // settled for mere presence would end too early.
    QTest::newRow("becomes visible later")
        << "const d = document.createElement('div'); d.id = 'shy'; d.textContent = 'x';"
           " d.style.display = 'none'; document.body.append(d);"
           " setTimeout(() => d.style.display = 'block', 300)"
        << "#shy" << true;
    // The brackets are part of the quoted text, so the selector must not take the inner closing
    // one for the end of :has-text.
    QTest::newRow("text arrives later")
        << "const d = document.createElement('div'); d.id = 'typed'; document.body.append(d);"
           " setTimeout(() => d.textContent = 'Goto bid (placed)', 300)"
        << "div:has-text('goto bid (placed)')" << true;
    QTest::newRow("never appears") << ""
                                   << "#never" << false;
    // With visibility hidden the element still takes up space in the layout, so its presence and
    // its size are not enough to end the wait.
    QTest::newRow("stays hidden") << "const d = document.createElement('div'); d.id = 'ghost';"
                                     " d.style.visibility = 'hidden'; document.body.append(d);"
                                  << "#ghost" << false;
}

void TestDevtoolsSelectors::wait_for_selector() {
    QFETCH(QString, script);
    QFETCH(QString, selector);
    QFETCH(bool, found);
    // Each row starts from a fresh document, because the scripts add elements that would otherwise
    // still be there for later rows.
    run_task(page_->goto_url(server_->url("/text")));
    if (!script.isEmpty()) {
        run_task(page_->evaluate(script));
    }
    // What appears gets a budget a loaded machine keeps (the wait ends as soon as it is there);
    // what never does is waited for 1.5 s.
    const Outcome outcome = outcome_of(page_->wait_for_selector(selector, found ? 15000 : 1500));
    if (found) {
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        // The outcome carries success or an error but not the handle, so the wait is repeated to
        // get one. The element is already visible by then, so the smaller limit is enough.
        const ElementPtr element = run_task(page_->wait_for_selector(selector, 5000));
        QVERIFY(run_task(element->is_visible()));
    } else {
        QCOMPARE(outcome.kind, QStringLiteral("TimeoutError"));
        // Only the beginning is compared, as the message may go on with what the last look found,
        // such as the hidden first match checked in wait_looks_at_the_first_match_only.
        QVERIFY2(outcome.error.startsWith(QLatin1String("Timeout 1500ms exceeded.")),
                 qPrintable(outcome.error));
    }
}

void TestDevtoolsSelectors::wait_looks_at_the_first_match_only() {
    server_->route("/two-items",
                   "<div class=item id=first style='display:none'>1</div>"
                   "<div class=item id=second>2</div>");
    run_task(page_->goto_url(server_->url("/two-items")));
    // A visible second match does not satisfy the wait while the first is hidden.
    const Outcome hidden = outcome_of(page_->wait_for_selector(QStringLiteral(".item"), 700));
    QCOMPARE(hidden.kind, QStringLiteral("TimeoutError"));
    QVERIFY2(hidden.error.contains(QLatin1String("the first match is hidden")),
             qPrintable(hidden.error));
    // The same selector that has just timed out must now succeed once the first item is shown. The
    // id check below confirms that the handle is that item and not the second one, which was
    // visible all along.
    run_task(page_->evaluate(QStringLiteral(
        "setTimeout(() => document.getElementById('first').style.display = 'block', 300)")));
    const ElementPtr element = run_task(page_->wait_for_selector(QStringLiteral(".item"), 15000));
    QCOMPARE(run_task(element->get_attribute(QStringLiteral("id"))),
             std::optional<QString>("first"));
}

void TestDevtoolsSelectors::wait_carries_on_across_a_navigation() {
    server_->route("/target", "<h1 id=arrived>here</h1>");
    run_task(page_->goto_url(server_->url("/text")));
    // The script only schedules the navigation, so evaluate returns and the wait can start in the
    // old document. That document is replaced after about 300 ms, and the element exists only in
    // the new one.
    run_task(page_->evaluate(QStringLiteral("setTimeout(() => location.href = '/target', 300)")));
    const ElementPtr element = run_task(page_->wait_for_selector(QStringLiteral("#arrived"), 5000));
    QCOMPARE(run_task(element->inner_text()), QStringLiteral("here"));
    QCOMPARE(page_->url(), server_->url("/target"));
}

// The page's own watch ends the wait on the change that shows the element, whatever shows it:
// the back-off pauses between looks (the fallback) are never taken, so no later look found it.
void TestDevtoolsSelectors::wait_sees_the_change_itself_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("selector");
    QTest::newRow("inserted") << "setTimeout(() => { const d = document.createElement('div');"
                                 " d.id = 'late'; d.textContent = 'x'; document.body.append(d);"
                                 " }, 300)"
                              << "#late";
    QTest::newRow("shown by a style change")
        << "const d = document.createElement('div'); d.id = 'shy'; d.textContent = 'x';"
           " d.style.display = 'none'; document.body.append(d);"
           " setTimeout(() => d.style.display = 'block', 300)"
        << "#shy";
    QTest::newRow("text arrives")
        << "const d = document.createElement('div'); document.body.append(d);"
           " setTimeout(() => d.textContent = 'Bid placed', 300)"
        << "div:has-text('bid placed')";
    // No mutation announces this one: an animation makes the element visible after 300 ms.
    QTest::newRow("shown by an animation")
        << "const s = document.createElement('style'); s.textContent = '@keyframes show"
           " { to { visibility: visible; } } #anim { visibility: hidden;"
           " animation: show 1ms 300ms forwards; }'; document.head.append(s);"
           " const d = document.createElement('div'); d.id = 'anim'; d.textContent = 'x';"
           " document.body.append(d);"
        << "#anim";
    // Later than the page watches in one go: the client asks again without a pause.
    QTest::newRow("inserted after the watch was renewed")
        << "setTimeout(() => { const d = document.createElement('div'); d.id = 'later';"
           " d.textContent = 'x'; document.body.append(d); }, 2300)"
        << "#later";
}

void TestDevtoolsSelectors::wait_sees_the_change_itself() {
    QFETCH(QString, script);
    QFETCH(QString, selector);
    run_task(page_->goto_url(server_->url("/text")));
    // The recorder is installed after the navigation, so pauses taken while loading are not
    // counted. It is declared before the override that refers to it; locals are destroyed in
    // reverse order, so the override is gone before the recorder.
    RecordingPacing pacing;
    async::PacingOverride installed(pacing);
    run_task(page_->evaluate(script));
    const Outcome outcome = outcome_of(page_->wait_for_selector(selector, 15000));
    QVERIFY2(outcome.ok(), qPrintable(outcome.error));
    // Success alone would not be enough, since a later look could have found the element as well.
    // An empty record rules that out.
    QVERIFY2(
        pacing.allowed.empty(),
        qPrintable(
            QStringLiteral("the wait paused %1 times between looks").arg(pacing.allowed.size())));
}

// An element inserted and removed again in the page's next task is there for no poll to see,
// yet the wait finds it (and its handle still reads it).
void TestDevtoolsSelectors::wait_sees_an_element_shown_for_a_moment() {
    run_task(page_->goto_url(server_->url("/text")));
    // The nested timeout of 0 puts the removal in a later task than the insertion. Microtasks,
    // such as mutation observer callbacks, run between the two, while the element is still
    // attached.
    run_task(page_->evaluate(
        QStringLiteral("setTimeout(() => { const d = document.createElement('div'); d.id = 'flash';"
                       " d.textContent = 'gone soon'; document.body.append(d);"
                       " setTimeout(() => d.remove(), 0); }, 300)")));
    // The handle itself is needed afterwards, so the exception is caught here instead of using
    // outcome_of. QFAIL returns from the test, which means the read below is reached only with a
    // handle from a wait that succeeded.
    ElementPtr element;
    try {
        element = run_task(page_->wait_for_selector(QStringLiteral("#flash"), 5000));
    } catch (const std::exception& error) {
        QFAIL(error.what());
    }
    QCOMPARE(run_task(element->text_content()), std::optional<QString>("gone soon"));
}

// A wait cancelled while the page watches ends with the cancellation; the watch it leaves in the
// page answers nobody, and the page goes on answering queries and waits.
void TestDevtoolsSelectors::cancelled_wait_leaves_the_page_usable() {
    run_task(page_->goto_url(server_->url("/text")));
    const async::TokenPtr token = async::CancellationToken::create();
    // The spawned task writes to this object by reference, so it is declared before the task and
    // the test waits for done before it ends normally.
    Outcome cancelled;
    auto task = async::spawn(token, [&] {
        return record(cancelled,
                      [&] { return page_->wait_for_selector(QStringLiteral("#never"), 0); });
    });
    // Two round trips: the wait's look and its watch are in the page by then.
    run_task(page_->evaluate(QStringLiteral("1")));
    run_task(page_->evaluate(QStringLiteral("2")));
    // The wait must still be pending here; otherwise the cancellation below would have nothing to
    // end and the test would prove nothing.
    QVERIFY(!cancelled.done);
    token->cancel();
    // The cancellation takes effect asynchronously, so this processes events until the task has
    // recorded its end, for at most 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(cancelled.done, 30000);
    // Being done could also mean an ordinary error; this flag tells the cancellation apart from
    // it.
    QVERIFY(cancelled.cancelled);
    QCOMPARE(run_task(page_->evaluate(QStringLiteral("6 * 7"))), Json(42));
    run_task(page_->evaluate(
        QStringLiteral("setTimeout(() => { const d = document.createElement('div'); d.id = 'after';"
                       " d.textContent = 'x'; document.body.append(d); }, 100)")));
    const ElementPtr element = run_task(page_->wait_for_selector(QStringLiteral("#after"), 15000));
    QVERIFY(element);
}

// Visible here means having a rendered box that is not hidden, not that a user could see it: the
// transparent box and the one 500 pixels above the page both count.
void TestDevtoolsSelectors::visibility_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("visible");
    QTest::newRow("plain box") << "plain" << true;
    QTest::newRow("display none") << "display-none" << false;
    QTest::newRow("visibility hidden") << "visibility-hidden" << false;
    QTest::newRow("zero size") << "zero-size" << false;
    QTest::newRow("opacity 0 counts as visible") << "transparent" << true;
    QTest::newRow("inside a hidden parent") << "inside-hidden" << false;
    // An element with display contents has no box of its own, so the answer comes from its
    // children: the span makes the first one visible, and the next row, without children, is not.
    QTest::newRow("display contents with a visible child") << "contents" << true;
    QTest::newRow("display contents without children") << "contents-empty" << false;
    QTest::newRow("outside the viewport") << "offscreen" << true;
    QTest::newRow("in closed details") << "closed-details" << false;
}

void TestDevtoolsSelectors::visibility() {
    QFETCH(QString, id);
    QFETCH(bool, visible);
    // Both tests on this page only read it, so it is loaded once and reused while the address
    // still matches.
    if (page_->url() != server_->url("/states")) {
        run_task(page_->goto_url(server_->url("/states")));
    }
    const ElementPtr element = run_task(page_->query_selector(QStringLiteral("#") + id));
    // A mistyped id in a row gives a null handle, and the test stops here before using it.
    QVERIFY(element);
    QCOMPARE(run_task(element->is_visible()), visible);
}

void TestDevtoolsSelectors::enabled_state_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("button") << "button" << true;
    QTest::newRow("disabled button") << "button-disabled" << false;
    QTest::newRow("disabled input") << "input-disabled" << false;
    // The option has no disabled attribute of its own; the state comes from the group around it.
    QTest::newRow("option in a disabled group") << "option-in-disabled-group" << false;
    QTest::newRow("option") << "option" << true;
    QTest::newRow("inside a disabled fieldset") << "in-fieldset" << false;
    // HTML exempts the contents of a fieldset's first legend from its disabled state, so this
    // button stays enabled while its neighbour in the row above does not.
    QTest::newRow("in the legend of a disabled fieldset") << "in-legend" << true;
    // A div has no native disabled state, so the attribute alone decides, and only the value true
    // disables: the next row has the attribute set to false and counts as enabled.
    QTest::newRow("aria-disabled true") << "aria" << false;
    QTest::newRow("aria-disabled false") << "aria-false" << true;
    QTest::newRow("plain element") << "plain" << true;
}

void TestDevtoolsSelectors::enabled_state() {
    QFETCH(QString, id);
    QFETCH(bool, enabled);
    if (page_->url() != server_->url("/states")) {
        run_task(page_->goto_url(server_->url("/states")));
    }
    const ElementPtr element = run_task(page_->query_selector(QStringLiteral("#") + id));
    QVERIFY(element);
    QCOMPARE(run_task(element->is_enabled()), enabled);
}

void TestDevtoolsSelectors::element_reads() {
    server_->route("/reads",
                   "<div id=mixed data-empty=''>Shown <span style='display:none'>"
                   "hidden</span> text</div>"
                   "<input id=field value='typed'><textarea id=area>long\ntext"
                   "</textarea><select id=choice><option value=a>A</option>"
                   "<option value=b selected>B</option></select>");
    run_task(page_->goto_url(server_->url("/reads")));
    const ElementPtr mixed = run_task(page_->query_selector(QStringLiteral("#mixed")));
    // Rendered text leaves hidden parts out; the raw text keeps them.
    QCOMPARE(run_task(mixed->inner_text()), QStringLiteral("Shown text"));
    // The hidden span and the spaces around it are kept here. In the rendered text above, the two
    // spaces left around the missing span collapse into one.
    QCOMPARE(run_task(mixed->text_content()), std::optional<QString>("Shown hidden text"));
    // An attribute that is present but empty must stay distinct from a missing one: an empty
    // string here, no value at all in the next check.
    QCOMPARE(run_task(mixed->get_attribute(QStringLiteral("data-empty"))),
             std::optional<QString>(""));
    QCOMPARE(run_task(mixed->get_attribute(QStringLiteral("data-missing"))), std::nullopt);
    // The function receives the element as its first argument and the given JSON value as its
    // second, so the id "mixed" and "!" join to "mixed!".
    QCOMPARE(run_task(mixed->evaluate(QStringLiteral("(el, suffix) => el.id + suffix"), Json("!"))),
             Json("mixed!"));

    QCOMPARE(run_task(run_task(page_->query_selector(QStringLiteral("#field")))->input_value()),
             QStringLiteral("typed"));
    QCOMPARE(run_task(run_task(page_->query_selector(QStringLiteral("#area")))->input_value()),
             QStringLiteral("long\ntext"));
    // A select reports the value of its chosen option, the lower-case b, and not the label B that
    // is displayed.
    QCOMPARE(run_task(run_task(page_->query_selector(QStringLiteral("#choice")))->input_value()),
             QStringLiteral("b"));
    // A div holds no input value, so the read has to fail with a message naming the kind of
    // element it needs instead of returning an empty string.
    const Outcome not_a_field = outcome_of(mixed->input_value());
    QCOMPARE(not_a_field.kind, QStringLiteral("Error"));
    QVERIFY2(not_a_field.error.contains(QLatin1String("<input>")), qPrintable(not_a_field.error));
}

void TestDevtoolsSelectors::handles_die_with_their_document() {
    run_task(page_->goto_url(server_->url("/text")));
    const ElementPtr button = run_task(page_->query_selector(QStringLiteral("#b1")));
    QVERIFY(button);
    // The reloaded page contains a button with the same id. The error below therefore shows that a
    // handle is tied to the element it was made for and is not looked up again by its selector.
    run_task(page_->reload());
    const Outcome stale = outcome_of(button->inner_text());
    QCOMPARE(stale.kind, QStringLiteral("Error"));
    // The new document answers fresh queries.
    const ElementPtr fresh = run_task(page_->query_selector(QStringLiteral("#b1")));
    // The markup has three spaces between the words; the rendered text has one.
    QCOMPARE(run_task(fresh->inner_text()), QStringLiteral("Sign In"));
}

QBB_TEST_GUILESS_MAIN(TestDevtoolsSelectors)
#include "tst_devtools_selectors.moc"
