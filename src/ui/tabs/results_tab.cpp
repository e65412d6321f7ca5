#include "ui/tabs/results_tab.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

#include "ui/tabs/reason_text.h"

namespace ui {

namespace {

using namespace QtCharts;

// Low enough that the tab, with the nine rows of the funnel, fits in 600 pixels.
constexpr int CHART_MIN_HEIGHT = 200;

// The review lane's stage sits between opening a question and bidding on it.
const QStringList FUNNEL_ROWS = {
    QStringLiteral("Seen"),     QStringLiteral("Passed listing filters"),
    QStringLiteral("Opened"),   QStringLiteral("Parked"),
    QStringLiteral("Approved"), QStringLiteral("Skipped"),
    QStringLiteral("Bid"),      QStringLiteral("Sponsored"),
    QStringLiteral("Messaged")};

// Splits whole cents with integer arithmetic, so no floating-point rounding comes in. The
// remainder is padded to two digits: 5 cents gives 0 and "05", shown as "$0.05", and 1230 gives
// "$12.30".
QString money(qint64 cents) {
    return QStringLiteral("$%1.%2").arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0'));
}

QStringList funnel_texts(const browser::BidCounts& counts) {
    return {QString::number(counts.seen),
            QString::number(counts.passed_filters),
            QString::number(counts.opened),
            QString::number(counts.parked),
            QString::number(counts.review_approved),
            QString::number(counts.review_skipped),
            QString::number(counts.bid),
            QStringLiteral("%1 (%2)").arg(counts.sponsored).arg(money(counts.sponsor_spent_cents)),
            QString::number(counts.messaged)};
}

QTableWidget* make_table(int rows, const QStringList& columns) {
    auto* table = new QTableWidget(rows, columns.size());
    table->setHorizontalHeaderLabels(columns);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    return table;
}

// Cells of a new QTableWidget have no item, so one is created on first use and given to the table,
// which owns it. Later refreshes only change its text.
void set_text(QTableWidget* table, int row, int column, const QString& text) {
    auto* item = table->item(row, column);
    if (item == nullptr) {
        item = new QTableWidgetItem;
        table->setItem(row, column, item);
    }
    item->setText(text);
}

// Sizes a table without scroll bars to show every row and column whole.
void fit_to_contents(QTableWidget* table) {
    table->resizeColumnsToContents();
    table->resizeRowsToContents();
    // The size hint is used because the header's real width is not settled until the table has
    // been laid out, and this also runs from the constructor. The frame counts twice, once for
    // each side.
    int width = table->verticalHeader()->sizeHint().width() + 2 * table->frameWidth();
    for (int column = 0; column < table->columnCount(); ++column) {
        width += table->columnWidth(column);
    }
    int height = table->horizontalHeader()->sizeHint().height() + 2 * table->frameWidth();
    for (int row = 0; row < table->rowCount(); ++row) {
        height += table->rowHeight(row);
    }
    table->setFixedSize(width, height);
}

void fill_reasons(QTableWidget* table, const browser::BidCounts& counts) {
    const auto top = counts.top_reasons(5);
    table->setRowCount(static_cast<int>(top.size()));
    for (int row = 0; row < static_cast<int>(top.size()); ++row) {
        const QString& code = top[static_cast<std::size_t>(row)].first;
        set_text(table, row, 0, reason_sentence(code));
        table->item(row, 0)->setToolTip(code);
        set_text(table, row, 1, QString::number(top[static_cast<std::size_t>(row)].second));
    }
    // Sentences are longer than codes: they wrap within the column instead of being cut off.
    table->resizeRowsToContents();
}

}  // namespace

AxisTicks whole_number_ticks(qint64 highest) {
    // 1, 2, 5, 10, 20, 50, ...: the smallest step that needs at most five steps to the top.
    qint64 step = 1;
    for (qint64 scale = 1;; scale *= 10) {
        const qint64 candidates[] = {scale, 2 * scale, 5 * scale};
        bool found = false;
        for (const qint64 candidate : candidates) {
            if (candidate * 5 >= highest) {
                step = candidate;
                found = true;
                break;
            }
        }
        if (found) {
            break;
        }
    }
    const qint64 steps = std::max<qint64>(1, (highest + step - 1) / step);
    return {steps * step, static_cast<int>(steps) + 1};
}

ResultsTab::ResultsTab(QString stats_path, Clock clock, QWidget* parent)
    : QWidget(parent), stats_path_(std::move(stats_path)), clock_(std::move(clock)) {
    auto* layout = new QVBoxLayout(this);

    auto* funnel_group = new QGroupBox(QStringLiteral("Funnel"));
    auto* funnel_layout = new QVBoxLayout(funnel_group);
    funnel_table =
        make_table(FUNNEL_ROWS.size(), {QStringLiteral("Today"), QStringLiteral("This run")});
    funnel_table->setVerticalHeaderLabels(FUNNEL_ROWS);
    // Nine short rows: the whole funnel shows at once, with no scroll bar and no cut-off figure.
    funnel_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    funnel_table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    funnel_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    funnel_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    funnel_layout->addWidget(funnel_table);

    auto* reasons_group = new QGroupBox(QStringLiteral("Most frequent reasons for not bidding"));
    auto* reasons_layout = new QHBoxLayout(reasons_group);
    today_reasons_table =
        make_table(0, {QStringLiteral("Reason (today)"), QStringLiteral("Count")});
    run_reasons_table =
        make_table(0, {QStringLiteral("Reason (this run)"), QStringLiteral("Count")});
    for (QTableWidget* table : {today_reasons_table, run_reasons_table}) {
        table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
        table->verticalHeader()->setVisible(false);
    }
    reasons_layout->addWidget(today_reasons_table);
    reasons_layout->addWidget(run_reasons_table);

    auto* top_row = new QHBoxLayout;
    top_row->addWidget(funnel_group);
    top_row->addWidget(reasons_group, 1);
    layout->addLayout(top_row);

    // The chart is built when the tab is first shown: the window's first paint does not wait
    // for the chart's scene, and a tutor who never opens the tab never pays for it.
    chart_area_ = new QWidget;
    chart_area_->setMinimumHeight(CHART_MIN_HEIGHT);
    auto* chart_layout = new QVBoxLayout(chart_area_);
    chart_layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(chart_area_, 1);

    sponsor_budget_label = new QLabel;
    layout->addWidget(sponsor_budget_label);

    updated_label = new QLabel;
    updated_label->setStyleSheet(QStringLiteral("color: #555555;"));
    layout->addWidget(updated_label);

    // The chart's hours move on even when nothing is bid.
    minute_timer_ = new QTimer(this);
    minute_timer_->setInterval(60 * 1000);
    connect(minute_timer_, &QTimer::timeout, this, &ResultsTab::refresh);
    minute_timer_->start();

    refresh();
}

void ResultsTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ensure_chart();
}

void ResultsTab::ensure_chart() {
    if (bids_chart_view != nullptr) {
        return;
    }
    bids_bar_set = new QBarSet(QStringLiteral("Bids"));
    auto* series = new QBarSeries;
    series->append(bids_bar_set);
    auto* chart = new QChart;
    chart->addSeries(series);
    chart->setTitle(QStringLiteral("Bids per hour, last 24 hours"));
    chart->legend()->hide();
    hours_axis = new QBarCategoryAxis;
    // 24 labels side by side would not fit a normal window's width.
    hours_axis->setLabelsAngle(-90);
    count_axis = new QValueAxis;
    count_axis->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(hours_axis, Qt::AlignBottom);
    chart->addAxis(count_axis, Qt::AlignLeft);
    series->attachAxis(hours_axis);
    series->attachAxis(count_axis);
    connect(series, &QBarSeries::hovered, this,
            [this](bool status, int index, QBarSet*) { show_bar_value(status, index); });
    bids_chart_view = new QChartView(chart, chart_area_);
    bids_chart_view->setMinimumHeight(CHART_MIN_HEIGHT);
    bids_chart_view->setAccessibleName(chart->title());
    chart_area_->layout()->addWidget(bids_chart_view);
    show_chart();
}

QDateTime ResultsTab::now() const {
    return clock_ ? clock_() : QDateTime::currentDateTimeUtc();
}

void ResultsTab::refresh() {
    // Reading only: an unreadable file is kept aside by the engine's next write, not here.
    days_ = browser::read_bid_stats(stats_path_);
    // Days are looked up by local date, while the default clock gives UTC. In a zone two hours
    // ahead, 23:30 UTC is already 01:30 on the next day, and without the conversion the wrong day
    // would be shown.
    const QDateTime moment = now().toLocalTime();
    const auto it = days_.find(moment.date());
    // A day without an entry counts as all zeros, so the "Today" column starts over after midnight
    // without any explicit reset.
    today_ = it == days_.end() ? browser::BidCounts{} : it->second;
    show_counts();
}

void ResultsTab::start_run() {
    run_ = browser::BidCounts{};
    refresh();
}

// `delta` must hold only what changed since the last call, since it is summed into the run. It
// does not touch the "Today" column, which comes from the file that refresh() reads again.
void ResultsTab::add_to_run(const browser::BidCounts& delta) {
    run_.add(delta);
    refresh();
}

void ResultsTab::show_counts() {
    const QStringList today = funnel_texts(today_);
    const QStringList run = funnel_texts(run_);
    for (int row = 0; row < today.size(); ++row) {
        set_text(funnel_table, row, 0, today[row]);
        set_text(funnel_table, row, 1, run[row]);
    }
    fit_to_contents(funnel_table);
    fill_reasons(today_reasons_table, today_);
    fill_reasons(run_reasons_table, run_);
    show_sponsor_budget();
    show_chart();
    updated_label->setText(
        QStringLiteral("Updated %1")
            .arg(now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
}

void ResultsTab::show_chart() {
    if (bids_chart_view == nullptr) {
        return;
    }
    const QDateTime moment = now().toLocalTime();
    const auto hours = browser::bids_last_24_hours(days_, moment);
    QStringList categories;
    for (int back = 23; back >= 0; --back) {
        categories << moment.addSecs(-3600LL * back).toString(QStringLiteral("HH:00"));
    }
    hours_axis->setCategories(categories);
    bids_bar_set->remove(0, bids_bar_set->count());
    qint64 highest = 0;
    for (const qint64 count : hours) {
        bids_bar_set->append(static_cast<qreal>(count));
        highest = std::max(highest, count);
    }
    const AxisTicks ticks = whole_number_ticks(highest);
    count_axis->setRange(0, static_cast<qreal>(ticks.top));
    count_axis->setTickCount(ticks.count);

    // What a screen reader says for the chart, which it cannot read itself.
    qint64 total = 0;
    int busiest = 0;
    for (int i = 0; i < static_cast<int>(hours.size()); ++i) {
        total += hours[static_cast<std::size_t>(i)];
        if (hours[static_cast<std::size_t>(i)] > hours[static_cast<std::size_t>(busiest)]) {
            busiest = i;
        }
    }
    bids_chart_view->setAccessibleDescription(
        total == 0 ? QStringLiteral("No bids in the last 24 hours.")
                   : QStringLiteral("%1 bids in the last 24 hours; the most, %2, in the hour from "
                                    "%3.")
                         .arg(total)
                         .arg(highest)
                         .arg(categories.value(busiest)));
}

void ResultsTab::show_bar_value(bool hovered, int index) {
    if (!hovered || bids_bar_set == nullptr || index < 0 || index >= bids_bar_set->count()) {
        bids_chart_view->setToolTip(QString());
        QToolTip::hideText();
        return;
    }
    const auto count = static_cast<qint64>(bids_bar_set->at(index));
    const QString text = QStringLiteral("%1: %2 %3")
                             .arg(hours_axis->at(index))
                             .arg(count)
                             .arg(count == 1 ? QStringLiteral("bid") : QStringLiteral("bids"));
    bids_chart_view->setToolTip(text);
    QToolTip::showText(QCursor::pos(), text, bids_chart_view);
}

void ResultsTab::set_daily_sponsor_budget(std::optional<double> dollars) {
    daily_budget_ = dollars;
    show_sponsor_budget();
}

void ResultsTab::show_sponsor_budget() {
    const QString spent = money(today_.sponsor_spent_cents);
    if (!daily_budget_) {
        sponsor_budget_label->setText(
            QStringLiteral("Sponsoring today: %1 (no daily budget set)").arg(spent));
        sponsor_budget_label->setStyleSheet(QString());
        return;
    }
    const qint64 budget_cents = std::llround(*daily_budget_ * 100);
    const qint64 left = budget_cents - today_.sponsor_spent_cents;
    if (left <= 0) {
        sponsor_budget_label->setText(
            QStringLiteral("Sponsoring today: %1 of %2 daily budget: reached, no more sponsoring "
                           "today")
                .arg(spent, money(budget_cents)));
        sponsor_budget_label->setStyleSheet(QStringLiteral("color: #9a6700; font-weight: bold;"));
        return;
    }
    sponsor_budget_label->setText(
        QStringLiteral("Sponsoring today: %1 of %2 daily budget (%3 left)")
            .arg(spent, money(budget_cents), money(left)));
    sponsor_budget_label->setStyleSheet(QString());
}

}  // namespace ui
