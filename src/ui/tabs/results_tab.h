#pragma once

// "Results": what bidding came to, today and in the current run. The funnel of questions seen on
// the list, passed the listing filters, opened, bid on, sponsored (with the money spent) and
// messaged; the five most frequent reasons for not bidding; and a chart of the bids of each hour
// over the last 24 hours. Today's figures come from the profile's bid_stats.json, the run's from
// the changes the engine reports while it runs.

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "browser/bid_stats.h"

class QLabel;
class QTableWidget;
class QTimer;

namespace QtCharts {
class QBarSet;
class QBarCategoryAxis;
class QChartView;
class QValueAxis;
}  // namespace QtCharts

namespace ui {

// The count axis's top and number of ticks for a highest bar of `highest`: a step of 1, 2 or 5
// times a power of ten, at most five steps, so that every tick is a whole number.
struct AxisTicks {
    qint64 top = 1;
    int count = 2;
};
AxisTicks whole_number_ticks(qint64 highest);

class ResultsTab : public QWidget {
    Q_OBJECT

  public:
    using Clock = std::function<QDateTime()>;

    // `stats_path`: the profile's bid_stats.json. `clock`: the current moment (the system's when
    // empty); tests pass their own.
    explicit ResultsTab(QString stats_path, Clock clock = {}, QWidget* parent = nullptr);

    // Reads the file again: today's funnel and reasons, and the chart.
    void refresh();
    // A new run starts from nothing.
    void start_run();
    // One change the engine reported during the run; refreshes the whole tab.
    void add_to_run(const browser::BidCounts& delta);

    // The daily sponsoring budget in dollars, or none when the tutor set no budget; the tab
    // shows today's spend against it.
    void set_daily_sponsor_budget(std::optional<double> dollars);

    // Builds the chart now if the tab has not been shown yet (showing it builds the chart).
    void ensure_chart();

    const QString& stats_path() const { return stats_path_; }
    const browser::BidCounts& today_counts() const { return today_; }
    const browser::BidCounts& run_counts() const { return run_; }

    // Rows "Seen", "Passed listing filters", "Opened", "Bid", "Sponsored", "Messaged"; columns
    // "Today", "This run". The sponsored row reads "2 ($0.80)".
    QTableWidget* funnel_table = nullptr;
    // The five most frequent reasons for not bidding in words (the engine's code in the tooltip),
    // with their counts.
    QTableWidget* today_reasons_table = nullptr;
    QTableWidget* run_reasons_table = nullptr;
    // Null until the tab is first shown (or ensure_chart is called).
    QtCharts::QChartView* bids_chart_view = nullptr;
    // The chart's bars, oldest hour first; the categories are the hours ("14:00").
    QtCharts::QBarSet* bids_bar_set = nullptr;
    QtCharts::QBarCategoryAxis* hours_axis = nullptr;
    // The count axis: whole numbers at every tick.
    QtCharts::QValueAxis* count_axis = nullptr;
    // "Sponsoring today: $3.25 of $10.00 daily budget ($6.75 left)".
    QLabel* sponsor_budget_label = nullptr;
    QLabel* updated_label = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QDateTime now() const;
    void show_counts();
    void show_chart();
    void show_sponsor_budget();
    void show_bar_value(bool hovered, int index);

    QString stats_path_;
    Clock clock_;
    browser::BidStatsDays days_;
    browser::BidCounts today_;
    browser::BidCounts run_;
    QWidget* chart_area_ = nullptr;  // holds the chart once it is built
    std::optional<double> daily_budget_;
    QTimer* minute_timer_ = nullptr;
};

}  // namespace ui
