// The Results tab on the offscreen platform: today's funnel and reasons from bid_stats.json, the
// run's from the engine's changes, the 24-hour chart, and the switch to a new day at local
// midnight, all on an injected clock.
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChartView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "browser/bid_stats.h"
#include "common/test_main.h"
#include "ui/tabs/results_tab.h"

using browser::BidCounts;
using ui::ResultsTab;

namespace {

// Takes wall-clock time in December 2026 and returns it as UTC. Days and hours in the tests are
// therefore local ones, whatever time zone the machine uses.
QDateTime local(int day, int hour, int minute) {
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute), Qt::LocalTime).toUTC();
}

// The seven counts share one type, so only their order tells them apart: delta(10, 8, 6, 4, 2, 95,
// 1) is 10 seen, 8 passed, 6 opened, 4 bid, 2 sponsored for 95 cents and 1 messaged.
BidCounts delta(qint64 seen, qint64 passed, qint64 opened, qint64 bid, qint64 sponsored,
                qint64 cents, qint64 messaged, std::map<QString, qint64> reasons = {}) {
    BidCounts counts;
    counts.seen = seen;
    counts.passed_filters = passed;
    counts.opened = opened;
    counts.bid = bid;
    counts.sponsored = sponsored;
    counts.sponsor_spent_cents = cents;
    counts.messaged = messaged;
    counts.reasons = std::move(reasons);
    return counts;
}

QStringList column(const QTableWidget* table, int col) {
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row) {
        const auto* item = table->item(row, col);
        texts << (item ? item->text() : QStringLiteral("<none>"));
    }
    return texts;
}

// Joins each row as "reason=count" in table order, so comparing the list checks the sorting as
// well as the counts.
QStringList reasons(const QTableWidget* table) {
    QStringList rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        rows << table->item(row, 0)->text() + QLatin1Char('=') + table->item(row, 1)->text();
    }
    return rows;
}

std::vector<qreal> bars(const QtCharts::QBarSet* set) {
    std::vector<qreal> values;
    for (int i = 0; i < set->count(); ++i) {
        values.push_back(set->at(i));
    }
    return values;
}

}  // namespace

class TestResultsTab : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init();

    void today_comes_from_the_file_and_the_run_from_the_changes();
    void five_most_frequent_reasons_per_period();
    void chart_shows_the_bids_of_the_last_24_hours();
    void a_new_day_starts_at_local_midnight();
    void unreadable_file_shows_nothing_and_stays();
    void tab_is_drawn_offscreen();

  private:
    QString path() const { return dir_->filePath(QString::fromLatin1(browser::BID_STATS_FILE)); }
    std::unique_ptr<QTemporaryDir> dir_;
    // The tabs get a lambda that reads this member on each call, so assigning a new value moves
    // the time of a tab that already exists.
    QDateTime clock_;
};

// Runs before each test function. The new directory means no test sees bids recorded by another,
// and the clock goes back to 14:30 on the 21st.
void TestResultsTab::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    clock_ = local(21, 14, 30);
}

void TestResultsTab::today_comes_from_the_file_and_the_run_from_the_changes() {
    // Earlier today, before this run: 10 seen, 8 passed, 6 opened, 4 bid, 2 sponsored, 1 message.
    QVERIFY(
        browser::record_bid_stats(path(), delta(10, 8, 6, 4, 2, 95, 1), local(21, 9, 0)).isEmpty());
    // Yesterday does not count for today.
    QVERIFY(browser::record_bid_stats(path(), delta(50, 50, 50, 50, 0, 0, 0), local(20, 9, 0))
                .isEmpty());
    // The constructor already reads the file: the counts are checked below without a show or
    // refresh in between.
    ResultsTab tab(path(), [this] { return clock_; });
    QCOMPARE(column(tab.funnel_table, 0), (QStringList{"10", "8", "6", "4", "2 ($0.95)", "1"}));
    QCOMPARE(column(tab.funnel_table, 1), (QStringList{"0", "0", "0", "0", "0 ($0.00)", "0"}));

    tab.start_run();
    const BidCounts change = delta(3, 2, 2, 1, 1, 40, 1);
    // Recorded once in the file but told to the run twice, so the two columns must differ if they
    // really come from separate sources.
    QVERIFY(browser::record_bid_stats(path(), change, clock_).isEmpty());
    tab.add_to_run(change);
    tab.add_to_run(change);  // the run adds up what it is told
    // Today is 10 + 3 = 13 seen and 95 + 40 cents = $1.35, read again from the file by add_to_run.
    // The run is 2 x 3 = 6 seen and 2 x 40 cents = $0.80.
    QCOMPARE(column(tab.funnel_table, 0), (QStringList{"13", "10", "8", "5", "3 ($1.35)", "2"}));
    QCOMPARE(column(tab.funnel_table, 1), (QStringList{"6", "4", "4", "2", "2 ($0.80)", "2"}));

    // A new run starts from nothing; today keeps its counts.
    tab.start_run();
    QCOMPARE(column(tab.funnel_table, 1), (QStringList{"0", "0", "0", "0", "0 ($0.00)", "0"}));
    QCOMPARE(column(tab.funnel_table, 0).at(3), QStringLiteral("5"));
}

void TestResultsTab::five_most_frequent_reasons_per_period() {
    // Six reasons with the counts 1 to 6, one more than the table shows. The map orders them by
    // name, so the order by count has to come from the tab; already_bid_on_page, with 1, is the
    // one left out.
    QVERIFY(browser::record_bid_stats(path(),
                                      delta(0, 0, 0, 0, 0, 0, 0,
                                            {{"filter_budget_page", 4},
                                             {"keyword_on_ignore_list", 6},
                                             {"already_bid_on_page", 1},
                                             {"budget_too_low_listing", 3},
                                             {"bid_failed_unknown", 2},
                                             {"subject_on_ignore_list", 5}}),
                                      clock_)
                .isEmpty());
    ResultsTab tab(path(), [this] { return clock_; });
    QCOMPARE(
        reasons(tab.today_reasons_table),
        (QStringList{"keyword_on_ignore_list=6", "subject_on_ignore_list=5", "filter_budget_page=4",
                     "budget_too_low_listing=3", "bid_failed_unknown=2"}));
    // Reasons read from the file belong to today only; the run's table stays empty until
    // add_to_run brings some.
    QCOMPARE(tab.run_reasons_table->rowCount(), 0);
    tab.add_to_run(delta(0, 0, 1, 0, 0, 0, 0, {{"bid_failed_no_submit", 1}}));
    QCOMPARE(reasons(tab.run_reasons_table), QStringList{"bid_failed_no_submit=1"});
}

void TestResultsTab::chart_shows_the_bids_of_the_last_24_hours() {
    // Two bids at 14:10 today, one at 15:00 yesterday (inside the 24 hours), one at 14:00
    // yesterday (just outside).
    QVERIFY(
        browser::record_bid_stats(path(), delta(0, 0, 2, 2, 0, 0, 0), local(21, 14, 10)).isEmpty());
    QVERIFY(
        browser::record_bid_stats(path(), delta(0, 0, 1, 1, 0, 0, 0), local(20, 15, 0)).isEmpty());
    QVERIFY(
        browser::record_bid_stats(path(), delta(0, 0, 1, 1, 0, 0, 0), local(20, 14, 0)).isEmpty());
    ResultsTab tab(path(), [this] { return clock_; });
    // Built when the tab is first shown, from what was read before.
    QCOMPARE(tab.bids_chart_view, nullptr);
    tab.show();
    QVERIFY(tab.bids_chart_view != nullptr);

    // Each bar is one clock hour, oldest first. At 14:30 the current hour 14:00 is bar 23 and
    // 15:00 yesterday is bar 0, so a bid at 14:00 yesterday falls one hour before the first bar.
    std::vector<qreal> expected(24, 0);
    expected[0] = 1;   // yesterday 15:00
    expected[23] = 2;  // today 14:00
    QCOMPARE(bars(tab.bids_bar_set), expected);
    const QStringList hours = tab.hours_axis->categories();
    QCOMPARE(hours.size(), 24);
    QCOMPARE(hours.first(), QStringLiteral("15:00"));
    QCOMPARE(hours.last(), QStringLiteral("14:00"));
}

void TestResultsTab::a_new_day_starts_at_local_midnight() {
    clock_ = local(21, 23, 58);
    QVERIFY(browser::record_bid_stats(path(), delta(4, 3, 2, 1, 0, 0, 0), clock_).isEmpty());
    ResultsTab tab(path(), [this] { return clock_; });
    tab.show();
    tab.start_run();
    // The same counts as in the file, so both columns start at 4 seen and only the change of day
    // can make them differ.
    tab.add_to_run(delta(4, 3, 2, 1, 0, 0, 0));
    QCOMPARE(column(tab.funnel_table, 0).at(0), QStringLiteral("4"));

    // Three minutes later by the clock, but on the next local day. The tab is told through
    // refresh, so the test does not wait for real time.
    clock_ = local(22, 0, 1);
    tab.refresh();
    // Today is empty again; the run goes on across midnight, and the chart still shows the bid
    // of 23:00 in the hour before the current one.
    QCOMPARE(column(tab.funnel_table, 0), (QStringList{"0", "0", "0", "0", "0 ($0.00)", "0"}));
    QCOMPARE(column(tab.funnel_table, 1).at(0), QStringLiteral("4"));
    // At 00:01 the current hour 00:00 is bar 23 and still empty. The bid made at 23:58 belongs to
    // the 23:00 hour, which has moved to bar 22.
    QCOMPARE(bars(tab.bids_bar_set).at(22), qreal(1));
    QCOMPARE(bars(tab.bids_bar_set).at(23), qreal(0));
}

void TestResultsTab::unreadable_file_shows_nothing_and_stays() {
    {
        // The inner scope closes the file, so the cut-off JSON is on disk before the tab reads it.
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"2026-12-21\": ");
    }
    ResultsTab tab(path(), [this] { return clock_; });
    QCOMPARE(column(tab.funnel_table, 0), (QStringList{"0", "0", "0", "0", "0 ($0.00)", "0"}));
    // The display never moves the file: keeping it aside is the engine's write's business.
    QVERIFY(QFile::exists(path()));
    // Exactly one file in the directory also rules out a copy or a renamed version beside the
    // original.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files).size(), 1);
}

void TestResultsTab::tab_is_drawn_offscreen() {
    QVERIFY(browser::record_bid_stats(path(), delta(5, 4, 3, 2, 1, 50, 1), clock_).isEmpty());
    ResultsTab tab(path(), [this] { return clock_; });
    tab.resize(900, 600);
    tab.show();
    // The chart view is created by the first show, and the grab below needs a window that is laid
    // out and exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    QVERIFY(tab.bids_chart_view->isVisible());
    QVERIFY(tab.funnel_table->isVisible());
    const QImage image = tab.grab().toImage();
    // The grabbed image is measured in device pixels, so this equality holds at a device pixel
    // ratio of 1.
    QCOMPARE(image.size(), QSize(900, 600));
    // Something was painted: the picture is not one flat colour.
    const QRgb first = image.pixel(0, 0);
    bool varied = false;
    // Looking at every seventh pixel in both directions is enough to find text or lines, and both
    // loops end at the first pixel that differs from the corner.
    for (int y = 0; y < image.height() && !varied; y += 7) {
        for (int x = 0; x < image.width() && !varied; x += 7) {
            varied = image.pixel(x, y) != first;
        }
    }
    QVERIFY(varied);
}

QBB_TEST_MAIN(TestResultsTab)
#include "tst_results_tab.moc"
