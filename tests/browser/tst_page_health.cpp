// The page-health watch: the counter of pages in a row on which a selector was missing, and what
// the running engine's watch reports and logs when a count passes the threshold or clears.
#include <QtTest>

#include "common/test_main.h"

#include "browser/marketplace.h"
#include "browser/page_health.h"
#include "browser/selectors.h"
#include "browser/testing/log_capture.h"
#include "browser/testing/recording_status.h"

using browser::PageHealthChange;
using browser::PageHealthWatch;
using State = PageHealthChange::State;

// The counter, selector and name tests use a local watch or the selector table. The last three
// tests go through the start, note and stop functions, whose counts outlive a stop, so each of
// them begins with forget_page_health() and its expected counts do not depend on what ran before.
class TestPageHealth : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void counter_data();
    void counter();
    void selectors_count_apart();
    void every_selector_has_a_plain_name();
    void running_watch_reports_logs_and_clears();
    void counts_carry_over_from_run_to_run();
    void marketplaces_count_apart();
};

// A sequence of observations of one selector: 'm' missing, 'f' found. `reports`: after which
// observations (1-based) a change comes out, 'M' missing and 'F' found again, '.' none.
void TestPageHealth::counter_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("seen");
    QTest::addColumn<QString>("reports");
    QTest::addColumn<QString>("message");

    // Shared by the rows that end on a report of this selector missing. The 3 in the text is the
    // number of misses in a row that brings the report.
    const QString pay_now = QStringLiteral(
        "The marketplace page seems to have changed: the bid form's pay-now field was not found "
        "on the last 3 questions");
    // An empty message marks a row in which no change is expected, and counter() then skips the
    // text comparison.
    QTest::newRow("below threshold") << "bid_pay_now_input"
                                     << "mm"
                                     << ".." << QString();
    QTest::newRow("third miss reports") << "bid_pay_now_input"
                                        << "mmm"
                                        << "..M" << pay_now;
    // The count goes on to 4, 5 and 6 here, but only the step to 3 reports.
    QTest::newRow("reported once only") << "bid_pay_now_input"
                                        << "mmmmmm"
                                        << "..M..." << pay_now;
    // Six misses in total, yet never more than two in a row, so the threshold of 3 is not reached.
    QTest::newRow("a find in between restarts the count") << "bid_pay_now_input"
                                                          << "mmfmmfmm"
                                                          << "........" << QString();
    QTest::newRow("found after report clears") << "bid_pay_now_input"
                                               << "mmmf"
                                               << "..MF"
                                               << QStringLiteral(
                                                      "The marketplace page shows the bid "
                                                      "form's pay-now field again.");
    // A find sets the count back to zero, so the second report needs three new misses and comes at
    // observation 7, not at 5.
    QTest::newRow("reported again after clearing") << "bid_pay_now_input"
                                                   << "mmmfmmm"
                                                   << "..MF..M" << pay_now;
    QTest::newRow("finds alone report nothing") << "bid_form"
                                                << "fff"
                                                << "..." << QString();
    // The unit in the message depends on the selector: this one is counted in cycles, the bid
    // form's fields in questions.
    QTest::newRow("the list counts cycles")
        << "question_list_item"
        << "mmm"
        << "..M"
        << QStringLiteral(
               "The marketplace page seems to have changed: the question list's "
               "entries was not found on the last 3 cycles");
}

void TestPageHealth::counter() {
    QFETCH(QString, key);
    QFETCH(QString, seen);
    QFETCH(QString, reports);
    QFETCH(QString, message);
    const std::string name = key.toStdString();
    PageHealthWatch watch;
    QString got;
    QString last_message;
    for (const QChar c : seen) {
        // The result is empty unless this observation changed the reported state. For "mmmf" the
        // four calls give nothing, nothing, missing, found, which builds "..MF".
        const auto change = watch.observe(name, c == QLatin1Char('f'));
        if (!change) {
            got += QLatin1Char('.');
            continue;
        }
        QCOMPARE(change->key, key);
        got += change->state == State::Missing ? QLatin1Char('M') : QLatin1Char('F');
        last_message = change->message();
    }
    // Comparing the whole string checks the position of each report as well as their number.
    QCOMPARE(got, reports);
    if (!message.isEmpty()) {
        QCOMPARE(last_message, message);
    }
    // Still missing exactly when the last change was a report of it missing.
    QString changes = got;
    // Without the dots the last character is the last change: "..MF..M" becomes "MFM" and the key
    // must be listed, "..MF" becomes "MF" and it must not. A row without changes leaves an empty
    // string, so the key must be absent.
    changes.remove(QLatin1Char('.'));
    QCOMPARE(watch.missing().contains(key), changes.endsWith(QLatin1Char('M')));
}

// A find of one selector says nothing about another.
void TestPageHealth::selectors_count_apart() {
    PageHealthWatch watch;
    // The finds of the button are interleaved with the misses of the form. A shared count would be
    // reset in each round and the form would not reach 2.
    for (int i = 0; i < 2; ++i) {
        QVERIFY(!watch.observe("bid_form", false));
        QVERIFY(!watch.observe("bid_submit_button", true));
    }
    QCOMPARE(watch.misses("bid_form"), 2);
    QCOMPARE(watch.misses("bid_submit_button"), 0);
    const auto change = watch.observe("bid_form", false);
    QVERIFY(change && change->state == State::Missing);
    QCOMPARE(watch.missing(), QStringList{QStringLiteral("bid_form")});
    // An unknown key throws instead of starting a count of its own, so a misspelt key cannot go
    // unnoticed.
    QVERIFY_EXCEPTION_THROWN(watch.observe("no_such_selector", false), std::out_of_range);
}

// The names are put in the middle of sentences shown to the user, hence the leading "the " and no
// underscores as in the keys. The set drops duplicates, so its size equals the table's only if no
// two selectors share a name.
void TestPageHealth::every_selector_has_a_plain_name() {
    QSet<QString> names;
    for (const auto& entry : browser::SELECTORS) {
        const QString name = browser::SELECTORS.name(entry.key);
        QVERIFY2(name.startsWith(QLatin1String("the ")), entry.key.data());
        QVERIFY2(!name.contains(QLatin1Char('_')), entry.key.data());
        names.insert(name);
    }
    QCOMPARE(std::size_t(names.size()), browser::SELECTORS.size());
}

// The run's watch: the message and the event on the status channel, the selector in the log.
void TestPageHealth::running_watch_reports_logs_and_clears() {
    browser::forget_page_health();
    browser::testing::RecordingStatus recorder;
    browser::testing::LogCapture log;
    browser::start_page_health_watch(recorder.callback());
    // The third miss reports and the fourth must add nothing, so exactly one message and one event
    // are expected below.
    for (int i = 0; i < 4; ++i) {
        browser::note_selector("bid_form", false);
    }
    QCOMPARE(recorder.messages(),
             QStringList{QStringLiteral("The marketplace page seems to have changed: the bid form "
                                        "was not found on the last 3 questions")});
    QCOMPARE(recorder.events().size(), std::size_t(1));
    const auto event = recorder.events().front();
    QCOMPARE(event.value("type", ""), std::string(browser::PAGE_HEALTH_EVENT_TYPE));
    QCOMPARE(event.value("selector", ""), std::string("bid_form"));
    QCOMPARE(event.value("state", ""), std::string("missing"));
    QCOMPARE(event.value("what", ""), std::string("the bid form"));
    // The log has to hold the CSS selector itself, while the status message has only the plain
    // name. The records are printed if the check fails.
    QVERIFY2(log.contains(QStringLiteral("form.css-kvvevt")), qPrintable(log.records().join('\n')));

    // A single find is enough to clear a report; there is no threshold in this direction.
    browser::note_selector("bid_form", true);
    QCOMPARE(recorder.messages().size(), 2);
    QCOMPARE(recorder.messages().last(),
             QStringLiteral("The marketplace page shows the bid form again."));
    QCOMPARE(recorder.events().back().value("state", ""), std::string("found"));
    browser::stop_page_health_watch();
}

// Outside a run nothing counts; a later run goes on from the counts of the one before, so a
// selector reported then is cleared by the next run's first find of it.
void TestPageHealth::counts_carry_over_from_run_to_run() {
    browser::forget_page_health();
    browser::testing::RecordingStatus first;
    browser::start_page_health_watch(first.callback());
    browser::note_selector("bid_form", false);
    browser::note_selector("bid_form", false);
    browser::stop_page_health_watch();
    // This miss falls between two runs and must not count. If it did, it would be the third and
    // the report would be used up here, leaving none for the second run.
    browser::note_selector("bid_form", false);
    QVERIFY(first.messages().isEmpty());

    browser::testing::RecordingStatus second;
    browser::start_page_health_watch(second.callback());
    // The third counted miss: two from the first run and this one. The report goes to the callback
    // of the run that is active now.
    browser::note_selector("bid_form", false);
    QCOMPARE(second.messages().size(), 1);
    browser::stop_page_health_watch();

    browser::testing::RecordingStatus third;
    browser::start_page_health_watch(third.callback());
    browser::note_selector("bid_form", true);
    QCOMPARE(third.messages(),
             QStringList{QStringLiteral("The marketplace page shows the bid form again.")});
    browser::stop_page_health_watch();
    QVERIFY(first.messages().isEmpty());
}

// Counts of one marketplace address are not another's (a rehearsal's practice marketplace).
void TestPageHealth::marketplaces_count_apart() {
    browser::forget_page_health();
    browser::testing::RecordingStatus recorder;
    browser::start_page_health_watch(recorder.callback());
    browser::note_selector("bid_form", false);
    browser::note_selector("bid_form", false);
    {
        // While this object lives, observations belong to another marketplace address. With shared
        // counts the miss inside the block would be the third and report, and the find would clear
        // it, giving two messages instead of one.
        const browser::PracticeMarketplace practice(45678);
        browser::note_selector("bid_form", false);
        browser::note_selector("bid_form", true);
    }
    // Back at the first address the count is still 2, so this miss makes 3 and brings the only
    // message.
    browser::note_selector("bid_form", false);
    QCOMPARE(recorder.messages().size(), 1);
    browser::stop_page_health_watch();
    browser::forget_page_health();
}

QBB_TEST_GUILESS_MAIN(TestPageHealth)
#include "tst_page_health.moc"
