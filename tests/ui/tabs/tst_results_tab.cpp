// The Results tab on the offscreen platform: today's funnel and reasons (in words) from
// bid_stats.json, the run's from the engine's changes, the 24-hour chart with whole-number ticks
// and values on hover, today's sponsoring spend against the budget, and the switch to a new day at
// local midnight, all on an injected clock.
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChartView>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>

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
    void count_axis_ticks_are_whole_numbers();
    void chart_says_its_values_in_words();
    void sponsoring_spend_against_the_daily_budget_data();
    void sponsoring_spend_against_the_daily_budget();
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
    ResultsTab tab(path(), [this] { return clock_; });
    QCOMPARE(column(tab.funnel_table, 0),
             (QStringList{"10", "8", "6", "0", "0", "0", "4", "2 ($0.95)", "1"}));
    QCOMPARE(column(tab.funnel_table, 1),
             (QStringList{"0", "0", "0", "0", "0", "0", "0", "0 ($0.00)", "0"}));

    tab.start_run();
    const BidCounts change = delta(3, 2, 2, 1, 1, 40, 1);
    QVERIFY(browser::record_bid_stats(path(), change, clock_).isEmpty());
    tab.add_to_run(change);
    tab.add_to_run(change);  // the run adds up what it is told
    QCOMPARE(column(tab.funnel_table, 0),
             (QStringList{"13", "10", "8", "0", "0", "0", "5", "3 ($1.35)", "2"}));
    QCOMPARE(column(tab.funnel_table, 1),
             (QStringList{"6", "4", "4", "0", "0", "0", "2", "2 ($0.80)", "2"}));

    // A new run starts from nothing; today keeps its counts.
    tab.start_run();
    QCOMPARE(column(tab.funnel_table, 1),
             (QStringList{"0", "0", "0", "0", "0", "0", "0", "0 ($0.00)", "0"}));
    QCOMPARE(column(tab.funnel_table, 0).at(6), QStringLiteral("5"));

    // The review stage, between opening and bidding: parked, approved, skipped.
    BidCounts review;
    review.parked = 3;
    review.review_approved = 2;
    review.review_skipped = 1;
    QVERIFY(browser::record_bid_stats(path(), review, clock_).isEmpty());
    tab.add_to_run(review);
    QCOMPARE(column(tab.funnel_table, 0).mid(3, 4), (QStringList{"3", "2", "1", "5"}));
    QCOMPARE(column(tab.funnel_table, 1).mid(3, 4), (QStringList{"3", "2", "1", "0"}));
}

void TestResultsTab::five_most_frequent_reasons_per_period() {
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
    // In words, with the engine's code in the tooltip.
    QCOMPARE(reasons(tab.today_reasons_table),
             (QStringList{"The question has a keyword you ignore=6",
                          "The question's subject is one you ignore=5",
                          "The price on the question's page is below your minimum budget=4",
                          "The listed price is below your minimum budget=3",
                          "An unexpected error stopped the bid=2"}));
    QCOMPARE(tab.today_reasons_table->item(0, 0)->toolTip(),
             QStringLiteral("keyword_on_ignore_list"));
    QCOMPARE(tab.run_reasons_table->rowCount(), 0);
    tab.add_to_run(delta(0, 0, 1, 0, 0, 0, 0, {{"bid_failed_no_submit", 1}, {"new_code", 1}}));
    // A code the table does not know is shown as it is rather than dropped.
    QCOMPARE(reasons(tab.run_reasons_table),
             (QStringList{"The bid form had no button to send it=1", "new_code=1"}));
    // The review lane's outcomes in words too.
    tab.start_run();
    tab.add_to_run(
        delta(0, 0, 0, 0, 0, 0, 0,
              {{"review_skipped", 3}, {"review_timed_out", 2}, {"review_question_gone", 1}}));
    QCOMPARE(reasons(tab.run_reasons_table),
             (QStringList{"You skipped it on the Review tab=3",
                          "Nobody answered its review in time, so it was skipped=2",
                          "Approved, but the question was no longer listed=1"}));
}

void TestResultsTab::count_axis_ticks_are_whole_numbers() {
    // Every highest bar from none to a busy day: each tick a whole number, the top at or above
    // the highest bar and at most five steps.
    for (qint64 highest = 0; highest <= 250; ++highest) {
        const ui::AxisTicks ticks = ui::whole_number_ticks(highest);
        QVERIFY2(ticks.top >= std::max<qint64>(highest, 1), qPrintable(QString::number(highest)));
        QVERIFY2(ticks.count >= 2 && ticks.count <= 6, qPrintable(QString::number(highest)));
        QVERIFY2(ticks.top % (ticks.count - 1) == 0, qPrintable(QString::number(highest)));
    }
    // The tab's own axis, with a highest bar of 19 (it used to read 0, 3, 7, 11, 15, 19).
    QVERIFY(browser::record_bid_stats(path(), delta(0, 0, 19, 19, 0, 0, 0), clock_).isEmpty());
    ResultsTab tab(path(), [this] { return clock_; });
    tab.ensure_chart();
    QCOMPARE(tab.count_axis->min(), 0.0);
    QCOMPARE(tab.count_axis->max(), 20.0);
    QCOMPARE(tab.count_axis->tickCount(), 5);
}

void TestResultsTab::chart_says_its_values_in_words() {
    QVERIFY(
        browser::record_bid_stats(path(), delta(0, 0, 2, 2, 0, 0, 0), local(21, 14, 10)).isEmpty());
    QVERIFY(
        browser::record_bid_stats(path(), delta(0, 0, 1, 1, 0, 0, 0), local(21, 9, 10)).isEmpty());
    ResultsTab tab(path(), [this] { return clock_; });
    tab.show();
    QCOMPARE(tab.bids_chart_view->accessibleName(), QStringLiteral("Bids per hour, last 24 hours"));
    QCOMPARE(tab.bids_chart_view->accessibleDescription(),
             QStringLiteral("3 bids in the last 24 hours; the most, 2, in the hour from 14:00."));
    // Hovering a bar shows its hour and value; leaving it takes the text away.
    auto* series =
        qobject_cast<QtCharts::QBarSeries*>(tab.bids_chart_view->chart()->series().at(0));
    QVERIFY(series != nullptr);
    Q_EMIT series->hovered(true, 23, tab.bids_bar_set);
    QCOMPARE(tab.bids_chart_view->toolTip(), QStringLiteral("14:00: 2 bids"));
    Q_EMIT series->hovered(true, 18, tab.bids_bar_set);
    QCOMPARE(tab.bids_chart_view->toolTip(), QStringLiteral("09:00: 1 bid"));
    Q_EMIT series->hovered(false, 18, tab.bids_bar_set);
    QVERIFY(tab.bids_chart_view->toolTip().isEmpty());
}

void TestResultsTab::sponsoring_spend_against_the_daily_budget_data() {
    QTest::addColumn<qint64>("spent_cents");
    QTest::addColumn<double>("budget");  // negative: no budget set
    QTest::addColumn<QString>("shown");
    QTest::newRow("no budget") << qint64(325) << -1.0
                               << "Sponsoring today: $3.25 (no daily budget set)";
    QTest::newRow("some left") << qint64(325) << 10.0
                               << "Sponsoring today: $3.25 of $10.00 daily budget ($6.75 left)";
    QTest::newRow("reached exactly")
        << qint64(100) << 1.0
        << "Sponsoring today: $1.00 of $1.00 daily budget: reached, no more sponsoring today";
    QTest::newRow("overspent")
        << qint64(325) << 1.0
        << "Sponsoring today: $3.25 of $1.00 daily budget: reached, no more sponsoring today";
}

void TestResultsTab::sponsoring_spend_against_the_daily_budget() {
    QFETCH(qint64, spent_cents);
    QFETCH(double, budget);
    QFETCH(QString, shown);
    QVERIFY(
        browser::record_bid_stats(path(), delta(1, 1, 1, 1, 1, spent_cents, 0), clock_).isEmpty());
    ResultsTab tab(path(), [this] { return clock_; });
    tab.set_daily_sponsor_budget(budget < 0 ? std::nullopt : std::optional<double>(budget));
    QCOMPARE(tab.sponsor_budget_label->text(), shown);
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
    tab.add_to_run(delta(4, 3, 2, 1, 0, 0, 0));
    QCOMPARE(column(tab.funnel_table, 0).at(0), QStringLiteral("4"));

    clock_ = local(22, 0, 1);
    tab.refresh();
    // Today is empty again; the run goes on across midnight, and the chart still shows the bid
    // of 23:00 in the hour before the current one.
    QCOMPARE(column(tab.funnel_table, 0),
             (QStringList{"0", "0", "0", "0", "0", "0", "0", "0 ($0.00)", "0"}));
    QCOMPARE(column(tab.funnel_table, 1).at(0), QStringLiteral("4"));
    QCOMPARE(bars(tab.bids_bar_set).at(22), qreal(1));
    QCOMPARE(bars(tab.bids_bar_set).at(23), qreal(0));
}

void TestResultsTab::unreadable_file_shows_nothing_and_stays() {
    {
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"2026-12-21\": ");
    }
    ResultsTab tab(path(), [this] { return clock_; });
    QCOMPARE(column(tab.funnel_table, 0),
             (QStringList{"0", "0", "0", "0", "0", "0", "0", "0 ($0.00)", "0"}));
    // The display never moves the file: keeping it aside is the engine's write's business.
    QVERIFY(QFile::exists(path()));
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
