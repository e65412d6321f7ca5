// Focus, fill, clear, typing, key chords and clicks against a real headless Chromium.
#include <QtTest>

#include "common/test_main.h"

#include <memory>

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

// Every field counts its input events and records its key-downs.
const char* const kFormPage = R"(<!DOCTYPE html>
<form id="form" onsubmit="window.submits = (window.submits || 0) + 1; return false;">
<input id="text" value="old value">
<input id="number" type="number">
<input id="email" type="email">
<input id="date" type="date">
<input id="password" type="password" value="secret">
<textarea id="area">old
lines</textarea>
<div id="editable" contenteditable="true">old <b>rich</b> text</div>
<input id="checkbox" type="checkbox">
<input id="hidden-field" style="display:none">
<input id="readonly" readonly value="fixed">
<input id="disabled" disabled>
<div id="plain">not a field</div>
<button id="send">Send</button>
</form>
<script>
  window.inputs = {}; window.keys = [];
  document.addEventListener('input', e => { inputs[e.target.id] = (inputs[e.target.id] || 0) + 1; });
  document.addEventListener('keydown', e => keys.push(e.key));
</script>
)";

// Positions are fixed so that tests can rely on coordinates: #covered (40,120, 120x40) lies wholly
// inside #overlay (0,100, 400x100), and #far starts 2500 px down, below the first screen. The
// listener notes the element that really received the click, by id or else by tag name, so a click
// that lands on a cover shows up as such.
const char* const kClickPage = R"(<!DOCTYPE html>
<style>
  body { margin: 0; }
  #target { position: absolute; left: 40px; top: 30px; width: 120px; height: 40px; }
  #far { position: absolute; left: 10px; top: 2500px; width: 80px; height: 30px; }
  #covered { position: absolute; left: 40px; top: 120px; width: 120px; height: 40px; }
  #overlay { position: absolute; left: 0; top: 100px; width: 400px; height: 100px;
             background: rgba(0,0,0,0.3); }
  #moving { position: absolute; top: 250px; width: 60px; height: 30px; }
  .check { position: absolute; left: 40px; top: 320px; width: 40px; height: 40px; }
  .check input { margin: 0; width: 20px; height: 20px; }
  .check span { position: absolute; inset: 0; background: #ccc; }
</style>
<button id="target">Target</button>
<button id="far">Far away</button>
<button id="covered">Covered</button>
<div id="overlay"></div>
<button id="moving">Moving</button>
<button id="disabled" disabled style="position:absolute; top: 400px">Disabled</button>
<button id="invisible" style="display:none">Invisible</button>
<label class="check"><input type="checkbox" id="honesty"><span></span></label>
<script>
  window.clicks = []; window.at = null;
  document.addEventListener('click', e => {
    clicks.push(e.target.id || e.target.localName);
    if (e.target.id === 'target') at = [e.clientX, e.clientY];
  });
  // The moving button moves in every animation frame, however far apart a loaded machine puts
  // the frames (a timed animation can show the same box in two frames that come close together).
  (function slide(x) {
    document.getElementById('moving').style.left = x + 'px';
    requestAnimationFrame(() => slide((x + 7) % 600));
  })(0);
</script>
)";

}  // namespace

// One browser process, one connection and one tab serve the whole run. Tests stay independent
// because each loads its page again through form_field() or click_target(), which resets the
// counters the page scripts keep in `window`.
class TestDevtoolsInput : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void focus();
    // Qt Test pairs a slot with its _data slot by name and runs the test once for each row, so the
    // two must be renamed together.
    void fill_data();
    void fill();
    void fill_failures_data();
    void fill_failures();
    void clear_empties_a_field();
    void typing_fires_one_keydown_per_character();
    void typing_pauses_through_the_pacing_seam();
    void select_all_then_backspace_empties_a_field();
    void key_chords();
    void click_hits_the_centre();
    void click_scrolls_into_view();
    void ordinary_click_waits_while_forced_click_goes_through();
    void click_failures_data();
    void click_failures();

  private:
    ElementPtr form_field(const QString& id);
    ElementPtr click_target(const QString& id);
    // The page's answer to a script, as compact JSON text (readable in failure messages).
    QString eval(const QString& script) {
        // Strings keep their JSON quotes, so the id area comes back as "area" with the quotes
        // included, and lists have no spaces, as in ["a","b"]. Expected values in the tests are
        // written in that form.
        return QString::fromStdString(run_task(page_->evaluate(script)).dump());
    }

    Chromium chromium_;
    std::unique_ptr<FixtureServer> server_;
    std::unique_ptr<devtools::Browser> browser_;
    devtools::PagePtr page_;
};

// The order matters: the browser must be running before endpoint() is used for connecting, and
// both routes are in place before a test asks for a page.
void TestDevtoolsInput::initTestCase() {
    const QString error = chromium_.start();
    // QVERIFY2 returns from this function on failure, so nothing below runs without a browser.
    QVERIFY2(error.isEmpty(), qPrintable(error));
    server_ = std::make_unique<FixtureServer>();
    server_->route("/form", kFormPage);
    server_->route("/click", kClickPage);
    browser_ = run_task(devtools::connect_over_cdp(chromium_.endpoint(), 10000));
    // Uses the tab that is already open instead of making one; front() needs the list to hold at
    // least one page.
    page_ = browser_->default_context().pages().front();
}

// Takes things down from the user to the used: the page handle, then the connection, then the
// browser process, and last the server that the browser loads from.
void TestDevtoolsInput::cleanupTestCase() {
    page_.reset();
    browser_.reset();
    chromium_.stop();
    server_.reset();
}

// A fresh form page, and one of its fields.
ElementPtr TestDevtoolsInput::form_field(const QString& id) {
    // Loading the page again restores the initial values and empties `inputs` and `keys`. Handles
    // taken before this call belong to the previous document, so a test calls this once and finds
    // further fields with query_selector().
    run_task(page_->goto_url(server_->url("/form")));
    ElementPtr field = run_task(page_->query_selector(QStringLiteral("#") + id));
    // A missing field means the page text and the test disagree, so the whole binary stops.
    // QVERIFY is no choice here: it expands to a plain return, which does not fit a function that
    // returns a value.
    if (!field) {
        qFatal("no #%s on the form page", qPrintable(id));
    }
    return field;
}

// Like form_field(), this starts from a fresh document: `clicks` is empty, `at` is null, and
// elements that an earlier row removed are back.
ElementPtr TestDevtoolsInput::click_target(const QString& id) {
    run_task(page_->goto_url(server_->url("/click")));
    ElementPtr element = run_task(page_->query_selector(QStringLiteral("#") + id));
    if (!element) {
        qFatal("no #%s on the click page", qPrintable(id));
    }
    return element;
}

void TestDevtoolsInput::focus() {
    ElementPtr area = form_field(QStringLiteral("area"));
    run_task(area->focus());
    QCOMPARE(eval("document.activeElement.id"), QStringLiteral("\"area\""));
    // Looked up without loading the page again, so that the focus has to move away from the text
    // area instead of starting from nothing.
    ElementPtr text = run_task(page_->query_selector(QStringLiteral("#text")));
    run_task(text->focus());
    QCOMPARE(eval("document.activeElement.id"), QStringLiteral("\"text\""));
}

// The script that reads the result is part of the row because a contenteditable element has no
// `value`; its text is in textContent.
void TestDevtoolsInput::fill_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("read_back");  // script reading the result
    QTest::newRow("text input replaces its value") << "text"
                                                   << "new value"
                                                   << "document.getElementById('text').value";
    QTest::newRow("number") << "number"
                            << "12.5"
                            << "document.getElementById('number').value";
    QTest::newRow("email") << "email"
                           << "a@b.example"
                           << "document.getElementById('email').value";
    QTest::newRow("password") << "password"
                              << "p@ss w0rd"
                              << "document.getElementById('password').value";
    QTest::newRow("textarea with lines") << "area"
                                         << "one\ntwo"
                                         << "document.getElementById('area').value";
    QTest::newRow("non-ASCII") << "text"
                               << "Příliš žluťoučký"
                               << "document.getElementById('text').value";
    QTest::newRow("contenteditable") << "editable"
                                     << "plain now"
                                     << "document.getElementById('editable').textContent";
    // A date input's `value` is in year-month-day form whatever the browser's locale shows, so the
    // same text can be written and read back.
    QTest::newRow("date is set, not typed") << "date"
                                            << "2026-03-01"
                                            << "document.getElementById('date').value";
}

void TestDevtoolsInput::fill() {
    QFETCH(QString, id);
    QFETCH(QString, value);
    QFETCH(QString, read_back);
    ElementPtr field = form_field(id);
    run_task(field->fill(value));
    // The expected text goes through the same dump() as the page's answer, so quoting and escapes
    // match: the line break in "one\ntwo" is a backslash and an n on both sides.
    QCOMPARE(eval(read_back), QString::fromStdString(Json(value.toStdString()).dump()));
    // Set in one step, no key presses (the browser splits inserted lines into paragraphs, with
    // an input event each).
    if (!value.contains(QLatin1Char('\n'))) {
        QCOMPARE(eval(QStringLiteral("inputs['%1']").arg(id)), QStringLiteral("1"));
    }
    // The page's listener sees key-downs from the whole document, so an empty list shows that
    // fill() put the text in without pressing keys.
    QCOMPARE(eval("keys.length"), QStringLiteral("0"));
    QCOMPARE(eval("document.activeElement.id"), QStringLiteral("\"%1\"").arg(id));
}

// The rows fall into two groups. A check box and a plain div are refused with Error, as waiting
// would not make them fillable; a hidden, read-only or disabled field could still change, so
// fill() waits and ends in TimeoutError with the unmet condition.
void TestDevtoolsInput::fill_failures_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("expected_kind");
    QTest::addColumn<QString>("expected_text");
    QTest::newRow("checkbox") << "checkbox"
                              << "Error"
                              << "Input of type \"checkbox\" cannot be filled";
    QTest::newRow("not a field") << "plain"
                                 << "Error"
                                 << "not an <input>, <textarea>";
    QTest::newRow("hidden") << "hidden-field"
                            << "TimeoutError"
                            << "element is not visible";
    QTest::newRow("read-only") << "readonly"
                               << "TimeoutError"
                               << "element is not editable";
    QTest::newRow("disabled") << "disabled"
                              << "TimeoutError"
                              << "element is not enabled";
}

void TestDevtoolsInput::fill_failures() {
    QFETCH(QString, id);
    QFETCH(QString, expected_kind);
    QFETCH(QString, expected_text);
    ElementPtr field = form_field(id);
    // The 500 ms belong to fill() itself. outcome_of() keeps its far larger default budget, so the
    // error that arrives is the one fill() raises.
    const Outcome outcome = outcome_of(field->fill(QStringLiteral("x"), 500));
    QCOMPARE(outcome.kind, expected_kind);
    QVERIFY2(outcome.error.contains(expected_text), qPrintable(outcome.error));
    if (expected_kind == QLatin1String("TimeoutError")) {
        QVERIFY2(outcome.error.startsWith(QLatin1String("Timeout 500ms exceeded.")),
                 qPrintable(outcome.error));
    }
}

void TestDevtoolsInput::clear_empties_a_field() {
    ElementPtr text = form_field(QStringLiteral("text"));
    run_task(text->clear());
    // A null QString compares equal to an empty one, so this only asks that no text is left.
    QCOMPARE(run_task(text->input_value()), QString());
    // "old value" went away in one edit: deleting it character by character would have counted
    // nine input events.
    QCOMPARE(eval("inputs.text"), QStringLiteral("1"));
    ElementPtr area = run_task(page_->query_selector(QStringLiteral("#area")));
    run_task(area->clear());
    QCOMPARE(run_task(area->input_value()), QString());
}

void TestDevtoolsInput::typing_fires_one_keydown_per_character() {
    // This call is here to load the page; the handle is replaced on the next line by the e-mail
    // field, which unlike a number field takes letters.
    ElementPtr field = form_field(QStringLiteral("number"));
    field = run_task(page_->query_selector(QStringLiteral("#email")));
    run_task(field->type(QStringLiteral("Ab1 !@x"), 30));
    QCOMPARE(run_task(field->input_value()), QStringLiteral("Ab1 !@x"));
    // Seven characters give seven entries. "A", "!" and "@" carry the shifted character, and there
    // is no "Shift" entry, so no key-down of its own is sent for the modifier.
    QCOMPARE(eval("keys"), QStringLiteral(R"(["A","b","1"," ","!","@","x"])"));
    QCOMPARE(eval("inputs.email"), QStringLiteral("7"));

    // Characters outside the keyboard layout arrive as text without a key.
    ElementPtr text = run_task(page_->query_selector(QStringLiteral("#text")));
    run_task(text->clear());
    // Empties the array in place; the page's listener goes on pushing into the same one, so the
    // next check sees only the keys that follow.
    eval("keys.length = 0");
    run_task(text->type(QStringLiteral("aé€"), 10));
    QCOMPARE(run_task(text->input_value()), QStringLiteral("aé€"));
    QCOMPARE(eval("keys"), QStringLiteral(R"(["a"])"));

    // A line break is the Enter key.
    ElementPtr area = run_task(page_->query_selector(QStringLiteral("#area")));
    run_task(area->clear());
    run_task(area->type(QStringLiteral("x\ny")));
    QCOMPARE(run_task(area->input_value()), QStringLiteral("x\ny"));
}

// The pause between keys is the pacing seam's, so tests and benchmarks can shorten it: one per
// character, keyed or inserted, and none without a delay.
void TestDevtoolsInput::typing_pauses_through_the_pacing_seam() {
    ElementPtr text = form_field(QStringLiteral("text"));
    run_task(text->clear());
    // `fake` is declared before the override and so destroyed after it: the override ends while
    // the object it was given still exists.
    async::FakePacing fake;
    async::PacingOverride use(fake);
    run_task(text->type(QStringLiteral("ab€"), 100));
    QCOMPARE(run_task(text->input_value()), QStringLiteral("ab€"));
    // The delay is given in milliseconds and recorded in seconds, so 100 becomes 0.1. There are
    // three entries for three characters, the inserted € included.
    QCOMPARE(fake.sleeps(), (std::vector<double>{0.1, 0.1, 0.1}));
    // Drops the three pauses recorded so far; otherwise the check for no pauses at the end would
    // fail on them.
    fake.clear();
    run_task(text->type(QStringLiteral("cd")));
    QCOMPARE(run_task(text->input_value()), QStringLiteral("ab€cd"));
    QVERIFY(fake.sleeps().empty());
}

void TestDevtoolsInput::select_all_then_backspace_empties_a_field() {
    ElementPtr text = form_field(QStringLiteral("text"));
    // page_->press() names no element, so the click is needed first to put the focus into the
    // field.
    run_task(text->click());
    run_task(page_->press(devtools::select_all_chord()));
    // One Backspace removes the whole "old value" only if the chord selected it; without a
    // selection a single character would go.
    run_task(page_->press(QStringLiteral("Backspace")));
    QCOMPARE(run_task(text->input_value()), QString());
    // Modifiers were released again: the next key types text.
    run_task(text->type(QStringLiteral("42")));
    QCOMPARE(run_task(text->input_value()), QStringLiteral("42"));
}

void TestDevtoolsInput::key_chords() {
    ElementPtr text = form_field(QStringLiteral("text"));
    // Enter in a field submits its form.
    run_task(text->press(QStringLiteral("Enter")));
    // The form's onsubmit handler counts and then returns false, which keeps the browser from
    // navigating, so `submits` is still there to read.
    QCOMPARE(eval("window.submits"), QStringLiteral("1"));
    // Shift+Tab moves the focus backwards, Tab forwards.
    ElementPtr number = run_task(page_->query_selector(QStringLiteral("#number")));
    // #number directly follows #text in the form, so one step back from it must reach #text and
    // one step forward must return.
    run_task(number->focus());
    run_task(page_->press(QStringLiteral("Shift+Tab")));
    QCOMPARE(eval("document.activeElement.id"), QStringLiteral("\"text\""));
    run_task(page_->press(QStringLiteral("Tab")));
    QCOMPARE(eval("document.activeElement.id"), QStringLiteral("\"number\""));
    // Shift gives the shifted key.
    ElementPtr email = run_task(page_->query_selector(QStringLiteral("#email")));
    run_task(email->press(QStringLiteral("Shift+a")));
    // On the US layout Shift+2 is @, so with Shift+a before it the empty e-mail field ends up as
    // "A@".
    run_task(email->press(QStringLiteral("Shift+2")));
    QCOMPARE(run_task(email->input_value()), QStringLiteral("A@"));

    // A key name that is not known ends in Error with the name in its text, not in a timeout.
    const Outcome unknown = outcome_of(page_->press(QStringLiteral("Control+NoSuchKey")));
    QCOMPARE(unknown.kind, QStringLiteral("Error"));
    QVERIFY2(unknown.error.contains(QLatin1String("NoSuchKey")), qPrintable(unknown.error));
}

void TestDevtoolsInput::click_hits_the_centre() {
    ElementPtr target = click_target(QStringLiteral("target"));
    run_task(target->click());
    QCOMPARE(eval("clicks"), QStringLiteral(R"(["target"])"));
    // The box is 40,30 120x40: its centre is 100,50.
    const Json at = run_task(page_->evaluate(QStringLiteral("at")));
    // Allows one pixel of rounding either way. Indexing `at` relies on the check of `clicks`
    // above: the page sets it only when #target was hit, and it is null before that.
    QVERIFY2(std::abs(at[0].get<double>() - 100) <= 1 && std::abs(at[1].get<double>() - 50) <= 1,
             at.dump().c_str());
}

void TestDevtoolsInput::click_scrolls_into_view() {
    ElementPtr far = click_target(QStringLiteral("far"));
    run_task(far->click());
    QCOMPARE(eval("clicks"), QStringLiteral(R"(["far"])"));
    // The button ends at 2530 px, so showing all of it takes a scroll of at least 2530 minus the
    // window height. That is over 1000 for windows lower than 1530 px.
    QVERIFY(eval("window.scrollY > 1000") == QLatin1String("true"));
}

void TestDevtoolsInput::ordinary_click_waits_while_forced_click_goes_through() {
    // A styled check box: the span inside its label covers the real box.
    ElementPtr box = click_target(QStringLiteral("honesty"));
    // The span fills its label and stays there, so the click uses up its 700 ms and reports what
    // was in the way.
    const Outcome waited = outcome_of(box->click(700));
    QCOMPARE(waited.kind, QStringLiteral("TimeoutError"));
    QVERIFY2(waited.error.contains(QLatin1String("<span> intercepts pointer events")),
             qPrintable(waited.error));
    QCOMPARE(eval("document.getElementById('honesty').checked"), QStringLiteral("false"));
    // The span and the box share a label, so even a click that lands on the span toggles the box.
    run_task(box->click_forced());
    QCOMPARE(eval("document.getElementById('honesty').checked"), QStringLiteral("true"));

    // An ordinary click carries on once the cover goes away.
    ElementPtr covered = click_target(QStringLiteral("covered"));
    // setTimeout returns at once, so the click starts while the overlay is still there. It goes
    // after 400 ms, well within the 5000 ms the click may wait.
    eval("setTimeout(() => document.getElementById('overlay').remove(), 400)");
    run_task(covered->click(5000));
    QCOMPARE(eval("clicks"), QStringLiteral(R"(["covered"])"));
}

void TestDevtoolsInput::click_failures_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("forced");
    QTest::addColumn<QString>("expected_text");
    QTest::newRow("covered") << "covered" << false << "<div id=\"overlay\"> intercepts pointer";
    // The page shifts this button by 7 px in each animation frame, so two successive frames do not
    // show it in the same place.
    QTest::newRow("moving") << "moving" << false << "element is not stable";
    QTest::newRow("disabled") << "disabled" << false << "element is not enabled";
    QTest::newRow("not displayed") << "invisible" << false << "element is not visible";
    // Forcing does not lift the need for visibility: an element with display:none has no box and
    // so no point to click.
    QTest::newRow("not displayed, forced") << "invisible" << true << "element is not visible";
}

void TestDevtoolsInput::click_failures() {
    QFETCH(QString, id);
    QFETCH(bool, forced);
    QFETCH(QString, expected_text);
    ElementPtr element = click_target(id);
    const Outcome outcome = outcome_of(forced ? element->click_forced(600) : element->click(600));
    QCOMPARE(outcome.kind, QStringLiteral("TimeoutError"));
    QVERIFY2(outcome.error.startsWith(QLatin1String("Timeout 600ms exceeded.")),
             qPrintable(outcome.error));
    QVERIFY2(outcome.error.contains(expected_text), qPrintable(outcome.error));
    // Shows that giving up left no stray click behind, neither on the element nor on whatever
    // covered it.
    QCOMPARE(eval("clicks"), QStringLiteral("[]"));

    // A removed element fails at once instead of waiting.
    eval("document.getElementById('target').remove()");
    // The handle has to be taken before the removal, since a query afterwards would find nothing.
    ElementPtr gone = run_task(page_->query_selector(QStringLiteral("#far")));
    eval("document.getElementById('far').remove()");
    // The click could wait 5000 ms but the run has only 3000, so the expected Error can come only
    // from a click that gives up early.
    const Outcome detached = outcome_of(gone->click(5000), 3000);
    QCOMPARE(detached.kind, QStringLiteral("Error"));
    QVERIFY2(detached.error.contains(QLatin1String("not attached")), qPrintable(detached.error));
}

// The .moc include that follows carries the meta-object code for a Q_OBJECT class declared in a
// .cpp file; Qt Test finds the test slots through it.
QBB_TEST_GUILESS_MAIN(TestDevtoolsInput)
#include "tst_devtools_input.moc"
