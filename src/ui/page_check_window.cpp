/*
 * Runs one page check at a time and shows its result as a coloured table with a summary line.
 * start() asks the source for credentials and settings, then spawns the static coroutine run(),
 * which awaits the check function and hands its report to show_report(). While the check is going,
 * status messages arrive through the window's own BotRun. The active_ flag ties these together: it
 * blocks a second start and lets status messages through only during a check. The task may outlast
 * the window, so it reaches it through a QPointer.
 */
#include "ui/page_check_window.h"

#include <QBrush>
#include <QCloseEvent>
#include <QColor>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "browser/bot_run.h"
#include "browser/errors.h"

namespace ui {

namespace {

using Result = browser::PageCheckRow::Result;

// Gives an invalid QColor for NotChecked, which show_report() takes as "keep the table's own
// colours".
QColor background_of(Result result) {
    switch (result) {
        case Result::Found:
            return QColor(QStringLiteral("#d4edda"));
        case Result::NotFound:
            return QColor(QStringLiteral("#f8d7da"));
        case Result::NotChecked:
            break;
    }
    return {};
}

}  // namespace

// An empty `run_check` selects browser::run_page_check; a caller can pass its own function to run
// the window without that one.
PageCheckWindow::PageCheckWindow(Source source, RunCheck run_check, QWidget* parent)
    : QWidget(parent, Qt::Window),
      source_(std::move(source)),
      run_check_(run_check ? std::move(run_check) : RunCheck(&browser::run_page_check)) {
    setWindowTitle(QStringLiteral("Check pages"));
    resize(980, 640);
    reports_ = new browser::BotRun(this);
    connect(reports_, &browser::BotRun::statusMessage, this, [this](const QString& message) {
        // A message that arrives after run() has cleared active_ is dropped, so it cannot
        // overwrite the final summary.
        if (active_) {
            status_label->setText(message);
        }
    });
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        QStringLiteral("Signs in (or uses your signed-in browser profile), opens the home page, "
                       "the first listed question and its bid form, and shows which of the "
                       "elements the bot works with it finds there. Nothing is submitted."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    check_button = new QPushButton(QStringLiteral("Check pages"), this);
    connect(check_button, &QPushButton::clicked, this, [this] { start(); });
    layout->addWidget(check_button, 0, Qt::AlignLeft);
    status_label = new QLabel(QStringLiteral("Not checked yet."), this);
    status_label->setWordWrap(true);
    layout->addWidget(status_label);
    table = new QTableWidget(0, 4, this);
    table->setHorizontalHeaderLabels({QStringLiteral("Element"), QStringLiteral("Result"),
                                      QStringLiteral("Page"), QStringLiteral("Selector")});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    layout->addWidget(table, 1);
    show_report(browser::PageCheckReport{});
}

// Cancelling only asks the task to end. If it resumes after this, its QPointer is null and it
// returns without touching the window.
PageCheckWindow::~PageCheckWindow() {
    if (token_) {
        token_->cancel();
    }
}

// Returns true only when a check was spawned. A refusal shows its reason and leaves active_ and
// the button as they were, so the user can try again.
bool PageCheckWindow::start() {
    if (active_) {
        return false;
    }
    PageCheckRequest request = source_ ? source_() : PageCheckRequest{};
    if (!request.refusal.isEmpty()) {
        status_label->setText(request.refusal);
        return false;
    }
    // Set before the spawn because run() clears it at the end; setting it afterwards could undo
    // that.
    active_ = true;
    check_button->setEnabled(false);
    status_label->setText(QStringLiteral("Checking the marketplace's pages..."));
    QPointer<PageCheckWindow> self(this);
    token_ = async::CancellationToken::create();
    task_.reset();
    task_.emplace(async::spawn(token_, [self, run = run_check_, request = std::move(request),
                                        status = reports_->channel()] {
        return PageCheckWindow::run(self, run, request, status);
    }));
    return true;
}

// The parameters are taken by value so that the coroutine's frame owns them across the suspension,
// whatever happens to the lambda that passed them.
async::Task<void> PageCheckWindow::run(QPointer<PageCheckWindow> self, RunCheck run_check,
                                       PageCheckRequest request, browser::StatusCallback status) {
    browser::PageCheckReport report;
    try {
        report = co_await run_check(request.username, request.password, request.settings, status);
    } catch (const async::Cancelled&) {
        report.stopped = QStringLiteral("The check was stopped.");
    } catch (const std::exception& error) {
        report.stopped =
            QStringLiteral("The check could not run: %1").arg(browser::error_text(error));
    }
    // The window may have been destroyed during the await, so no member may be used before this
    // test.
    if (!self) {
        co_return;
    }
    self->active_ = false;
    self->check_button->setEnabled(true);
    self->report_ = report;
    self->show_report(report);
    // Emitted last, so that handlers find the window inactive and the new report stored.
    Q_EMIT self->finished();
}

void PageCheckWindow::show_report(const browser::PageCheckReport& report) {
    table->setRowCount(int(report.rows.size()));
    for (int row = 0; row < int(report.rows.size()); ++row) {
        const browser::PageCheckRow& entry = report.rows[std::size_t(row)];
        const QStringList cells = {entry.what, browser::result_text(entry.result), entry.address,
                                   entry.selector};
        const QColor background = background_of(entry.result);
        for (int column = 0; column < cells.size(); ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            if (background.isValid()) {
                item->setBackground(background);
                // The backgrounds are light, so black text stays readable even under a dark theme.
                item->setForeground(QBrush(QColor(QStringLiteral("#000000"))));
            }
            item->setToolTip(entry.key);
            // The table takes ownership of the item and deletes the one it replaces.
            table->setItem(row, column, item);
        }
    }
    table->resizeColumnToContents(0);
    table->resizeColumnToContents(1);
    // Without rows the label keeps its text; this is how the constructor's empty report leaves
    // "Not checked yet." standing.
    if (report.rows.empty()) {
        return;
    }
    QString summary;
    // Missing elements come first, even if the check also stopped early. With 12 rows, 9 found and
    // 3 not checked, a completed check reads "9 of 12"; a stopped one shows only its reason, since
    // success was not established.
    const int missing = report.count(Result::NotFound);
    if (missing > 0) {
        summary = QStringLiteral(
                      "%1 element(s) not found: the marketplace's pages may have "
                      "changed. The rows in red name them; the bot cannot work on "
                      "those pages until it is updated.")
                      .arg(missing);
    } else if (report.stopped.isEmpty()) {
        summary = QStringLiteral(
                      "Every element checked was found (%1 of %2; the others need a "
                      "placed bid and were not checked).")
                      .arg(report.count(Result::Found))
                      .arg(report.rows.size());
    }
    if (!report.stopped.isEmpty()) {
        summary += (summary.isEmpty() ? QString() : QStringLiteral(" ")) + report.stopped;
    }
    status_label->setText(summary);
}

void PageCheckWindow::closeEvent(QCloseEvent* event) {
    // A check still going ends with the window; its browser is closed by the check itself.
    if (active_ && token_) {
        // active_ stays true until run() resumes and finishes, so start() keeps refusing until
        // then, even if the window is shown again.
        token_->cancel();
    }
    QWidget::closeEvent(event);
}

}  // namespace ui
