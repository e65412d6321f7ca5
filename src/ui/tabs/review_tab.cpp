/*
 * Builds the Review tab and the settings box of the review lane. ReviewTab::refresh() matches the
 * shared review queue against the rows on screen: a row whose item is still pending is kept with
 * its edits, a new item gets a row, and the rest are removed. A click travels from a row's button
 * through its signal to approve() or skip(), which change the queue, call refresh() again and emit
 * decided(). A timer recomputes the time left between refreshes. ReviewLaneBox stands apart from
 * the queue: it holds widgets that bind_settings() ties to settings keys for saving and loading.
 */
#include "ui/tabs/review_tab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "browser/number_text.h"
#include "browser/settings.h"
#include "ui/schema_boxes.h"
#include "ui/tabs/setting_bindings.h"

namespace ui {

namespace {

// The time left is shown in minutes: a redraw twice a minute keeps it right to the minute.
constexpr int TIME_LEFT_REFRESH_MS = 30 * 1000;
// Needed because a QDoubleSpinBox stops at 99.99 by default: without a wider range a proposed
// $150.00 would be cut to $99.99.
constexpr double MAX_AMOUNT = 100000.0;

// Range and decimals are set before the value, since setValue() clamps to the range and rounds to
// the decimals in force at that moment. A negative amount becomes 0.00 and one above MAX_AMOUNT
// becomes MAX_AMOUNT.
QDoubleSpinBox* amount_spin(double value, QWidget* parent) {
    auto* spin = new QDoubleSpinBox(parent);
    spin->setRange(0.0, MAX_AMOUNT);
    spin->setDecimals(2);
    spin->setSingleStep(1.0);
    spin->setPrefix(QStringLiteral("$ "));
    spin->setValue(value);
    return spin;
}

}  // namespace

ReviewLaneBox::ReviewLaneBox(QWidget* parent)
    : QGroupBox(QStringLiteral("Review before bidding"), parent) {
    auto* form = new QFormLayout(this);
    auto* ask_row = new QWidget(this);
    auto* ask_layout = new QHBoxLayout(ask_row);
    ask_layout->setContentsMargins(0, 0, 0, 0);
    enable_check = new QCheckBox(QStringLiteral("Ask me before bidding on questions of"), ask_row);
    // The widgets get their defaults before toggled is connected further down, so nothing reacts
    // to these first values.
    take_schema_default(enable_check, browser::settings::KEY_ENABLE_REVIEW_LANE);
    enable_check->setToolTip(
        QStringLiteral("Such questions wait on the Review tab for your Approve or Skip; $0 asks "
                       "for every bid."));
    min_price_spin = new QDoubleSpinBox(ask_row);
    take_schema_range(min_price_spin, browser::settings::KEY_REVIEW_MIN_PRICE);
    min_price_spin->setDecimals(2);
    min_price_spin->setPrefix(QStringLiteral("$ "));
    // Set after range and decimals, because setValue() fits the number to whatever limits the box
    // has at that time.
    min_price_spin->setValue(
        schema_window_default<double>(browser::settings::KEY_REVIEW_MIN_PRICE));
    min_price_spin->setAccessibleName(QStringLiteral("Review price"));
    ask_layout->addWidget(enable_check);
    ask_layout->addWidget(min_price_spin);
    ask_layout->addWidget(new QLabel(QStringLiteral("or more"), ask_row));
    ask_layout->addStretch();
    form->addRow(ask_row);
    timeout_minutes_spin = new QSpinBox(this);
    take_schema_range(timeout_minutes_spin, browser::settings::KEY_REVIEW_TIMEOUT_MINUTES);
    timeout_minutes_spin->setSuffix(QStringLiteral(" min"));
    timeout_minutes_spin->setValue(
        schema_window_default<int>(browser::settings::KEY_REVIEW_TIMEOUT_MINUTES));
    form->addRow(QStringLiteral("Wait for my answer:"), timeout_minutes_spin);
    timeout_action_combo = new QComboBox(this);
    // The two texts are both what the user sees and what a save writes, since the choice is stored
    // by its text. They have to be in the box before the default is applied, as a box that is not
    // editable can select only an item it holds.
    timeout_action_combo->addItem(QString::fromLatin1(browser::settings::REVIEW_TIMEOUT_SKIP));
    timeout_action_combo->addItem(QString::fromLatin1(browser::settings::REVIEW_TIMEOUT_BID));
    take_schema_default(timeout_action_combo, browser::settings::KEY_REVIEW_TIMEOUT_ACTION);
    form->addRow(QStringLiteral("When nobody answers in time:"), timeout_action_combo);
    connect(enable_check, &QCheckBox::toggled, this, [this] { show_enabled_state(); });
    // The signal reports later changes alone, so the state that follows from the default check
    // mark has to be applied once by hand.
    show_enabled_state();
}

// The text must equal a choice in full, so surrounding blanks or another spelling give false and
// leave the selection alone. The settings row built in bind_settings() passes this answer on to
// tell whether a saved text was usable.
bool ReviewLaneBox::set_timeout_action(const QString& action) {
    const int index = timeout_action_combo->findText(action, Qt::MatchExactly);
    if (index < 0) {
        return false;
    }
    timeout_action_combo->setCurrentIndex(index);
    return true;
}

QString ReviewLaneBox::timeout_action() const {
    return timeout_action_combo->currentText();
}

// Disabling greys the fields out but keeps their values, and the getters in bind_settings() read
// them regardless, so a save with the lane switched off still writes the price, the wait and the
// action.
void ReviewLaneBox::show_enabled_state() {
    const bool on = enable_check->isChecked();
    min_price_spin->setEnabled(on);
    timeout_minutes_spin->setEnabled(on);
    timeout_action_combo->setEnabled(on);
}

// An invalid expiry counts as time that is up, the same as one that is reached or past.
QString review_time_left_text(const QDateTime& now, const QDateTime& expires_at) {
    const qint64 seconds = now.secsTo(expires_at);
    if (!expires_at.isValid() || seconds <= 0) {
        return QStringLiteral("Time is up: decided at the next check");
    }
    // Rounded up: "1 min left" until the last second.
    const qint64 minutes = (seconds + 59) / 60;
    // The test uses the rounded minutes, so 3541 seconds already give 60 and read "1 h 00 min
    // left". 61 seconds round up to "2 min left".
    if (minutes < 60) {
        return QStringLiteral("%1 min left").arg(minutes);
    }
    // The minutes are padded to two digits: 3900 seconds are 65 minutes, shown as "1 h 05 min
    // left".
    return QStringLiteral("%1 h %2 min left")
        .arg(minutes / 60)
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Takes a snapshot of the item: only the id and the expiry are stored, while the amounts live on
// in the spin boxes. Since refresh() keeps an existing row, a later change to the same pending
// item does not reach the widgets.
ReviewRow::ReviewRow(const browser::ReviewItem& item, QWidget* parent)
    : QWidget(parent), id_(item.id), expires_at_(item.expires_at) {
    setObjectName(QStringLiteral("review_row_%1").arg(item.id));
    auto* frame_layout = new QVBoxLayout(this);
    frame_layout->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::StyledPanel);
    frame_layout->addWidget(frame);
    auto* layout = new QVBoxLayout(frame);

    title_label = new QLabel(frame);
    title_label->setTextFormat(Qt::RichText);
    // Title and address are escaped because the label renders HTML, where a "<" or a quote would
    // otherwise break the markup. Both go into one arg() call, which fills the markers in a single
    // pass; with chained calls a "%2F" inside the address would be taken for the marker of the
    // title.
    title_label->setText(QStringLiteral("<b><a href=\"%1\">%2</a></b>")
                             .arg(item.url.toHtmlEscaped(), item.title.toHtmlEscaped()));
    title_label->setToolTip(QStringLiteral("Opens the question in your browser."));
    title_label->setWordWrap(true);
    // The label does not open links by itself, so the click arrives here and is handed on as
    // link_clicked, which ReviewTab passes to open_url.
    connect(title_label, &QLabel::linkActivated, this,
            [this](const QString& link) { Q_EMIT link_clicked(QUrl(link)); });
    layout->addWidget(title_label);

    const QString client = item.client.isEmpty() ? QStringLiteral("unknown") : item.client;
    details_label = new QLabel(frame);
    details_label->setWordWrap(true);
    details_label->setText(
        QStringLiteral("Subject: %1 · Client: %2 · Price: $%3 · Deadline: %4\n%5")
            .arg(item.subject.isEmpty() ? QStringLiteral("unknown") : item.subject, client,
                 browser::format_money(item.price),
                 item.deadline.isEmpty() ? QStringLiteral("not shown") : item.deadline,
                 item.passed_because));
    layout->addWidget(details_label);

    auto* amounts = new QFormLayout;
    pay_now_spin = amount_spin(item.pay_now, frame);
    pay_when_done_spin = amount_spin(item.pay_when_done, frame);
    amounts->addRow(QStringLiteral("Pay now:"), pay_now_spin);
    amounts->addRow(QStringLiteral("Pay when done:"), pay_when_done_spin);
    auto* sponsor_row = new QWidget(frame);
    auto* sponsor_layout = new QHBoxLayout(sponsor_row);
    sponsor_layout->setContentsMargins(0, 0, 0, 0);
    sponsor_check = new QCheckBox(QStringLiteral("Sponsor"), sponsor_row);
    sponsor_check->setChecked(item.sponsor_amount.has_value());
    // Without a proposed sponsor amount the box starts unchecked and the spin box disabled at
    // 0.00. The enabled state is set directly because the connection below acts on later toggles
    // only.
    sponsor_spin = amount_spin(item.sponsor_amount.value_or(0.0), sponsor_row);
    sponsor_spin->setAccessibleName(QStringLiteral("Sponsor amount"));
    sponsor_spin->setEnabled(sponsor_check->isChecked());
    connect(sponsor_check, &QCheckBox::toggled, sponsor_spin, &QWidget::setEnabled);
    sponsor_layout->addWidget(sponsor_check);
    sponsor_layout->addWidget(sponsor_spin, 1);
    amounts->addRow(QStringLiteral("Sponsor amount:"), sponsor_row);
    layout->addLayout(amounts);

    problem_label = new QLabel(frame);
    problem_label->setWordWrap(true);
    problem_label->setStyleSheet(QStringLiteral("color: #b00020;"));
    // Hidden until show_problem() gets a text, so an empty line takes no room in the row.
    problem_label->setVisible(false);
    layout->addWidget(problem_label);

    auto* buttons = new QHBoxLayout;
    time_left_label = new QLabel(frame);
    buttons->addWidget(time_left_label, 1);
    approve_button = new QPushButton(QStringLiteral("Approve"), frame);
    approve_button->setToolTip(
        QStringLiteral("Bids with these amounts at the start of the next check."));
    skip_button = new QPushButton(QStringLiteral("Skip"), frame);
    skip_button->setToolTip(QStringLiteral("Leaves the question without a bid."));
    buttons->addWidget(approve_button);
    buttons->addWidget(skip_button);
    layout->addLayout(buttons);
    // The row does not touch the queue. Its signals carry no id; the tab adds it when it connects
    // them in refresh().
    connect(approve_button, &QPushButton::clicked, this, &ReviewRow::approve_clicked);
    connect(skip_button, &QPushButton::clicked, this, &ReviewRow::skip_clicked);
}

// The label has no text until this is first called, which refresh() does for new rows before it
// returns.
void ReviewRow::show_time_left(const QDateTime& now) {
    time_left_label->setText(review_time_left_text(now, expires_at_));
}

double ReviewRow::pay_now() const {
    return pay_now_spin->value();
}

double ReviewRow::pay_when_done() const {
    return pay_when_done_spin->value();
}

// The check box decides, not the number: unchecked gives no amount even if the spin box holds one,
// and checked at 0.00 gives an amount of 0, which is not the same as none.
std::optional<double> ReviewRow::sponsor_amount() const {
    return sponsor_check->isChecked() ? std::optional<double>(sponsor_spin->value()) : std::nullopt;
}

void ReviewRow::show_problem(const QString& problem) {
    problem_label->setText(problem);
    problem_label->setVisible(!problem.isEmpty());
}

// An empty clock is replaced by the system time, because calling an empty std::function throws.
// The constructor ends with refresh(), which uses empty_label, rows_layout_ and clock_, so these
// must be set up before it.
ReviewTab::ReviewTab(Clock clock, QWidget* parent)
    : QWidget(parent),
      clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); })) {
    open_url = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        QStringLiteral("Questions at or above your review price wait here for you. Approve "
                       "bids at the start of the next check, with the amounts as you leave "
                       "them; Skip leaves the question."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    empty_label = new QLabel(QStringLiteral("No question is waiting for your review."), this);
    empty_label->setStyleSheet(QStringLiteral("color: #555555; font-style: italic;"));
    layout->addWidget(empty_label);
    // A layout of its own for the rows, placed above the stretch, so that appended rows stay
    // packed at the top.
    rows_layout_ = new QVBoxLayout;
    layout->addLayout(rows_layout_);
    layout->addStretch();

    time_left_timer = new QTimer(this);
    time_left_timer->setInterval(TIME_LEFT_REFRESH_MS);
    connect(time_left_timer, &QTimer::timeout, this, [this] { show_time_left(); });
    time_left_timer->start();
    refresh();
}

// Works by elimination: rows of pending items are moved from rows_ to kept, and whatever is left
// in rows_ has no pending item any more. With rows A and B and pending items B and C, B is moved
// over, C is made and returned, and A is removed.
std::vector<browser::ReviewItem> ReviewTab::refresh() {
    std::vector<browser::ReviewItem> added;
    QHash<QString, ReviewRow*> kept;
    for (const browser::ReviewItem& item : browser::review_queue().items()) {
        // A decided item is passed over without taking its row, which leaves the row among those
        // removed below.
        if (item.decision != browser::ReviewDecision::Pending) {
            continue;
        }
        // take() removes the entry as it returns it, and gives null for an unknown id, which leads
        // to a new row.
        if (ReviewRow* existing = rows_.take(item.id)) {
            kept.insert(item.id, existing);
            continue;
        }
        auto* made = new ReviewRow(item, this);
        // Copied for the lambdas, which live as long as the row, while item is a reference that
        // ends with this pass of the loop.
        const QString id = item.id;
        connect(made, &ReviewRow::approve_clicked, this, [this, id] { approve(id); });
        connect(made, &ReviewRow::skip_clicked, this, [this, id] { skip(id); });
        connect(made, &ReviewRow::link_clicked, this, [this](const QUrl& url) {
            // Looked up at the moment of the click, so replacing open_url later also affects rows
            // already shown, and an empty one makes the click do nothing.
            if (open_url) {
                open_url(url);
            }
        });
        rows_layout_->addWidget(made);
        kept.insert(item.id, made);
        added.push_back(item);
    }
    for (ReviewRow* gone : std::as_const(rows_)) {
        // Deletion has to wait for the event loop: refresh() can run inside the clicked signal of
        // this row's own button, by way of approve() or skip(), and deleting the sender there
        // would pull it away under the running signal. Hiding it takes it off the screen at once.
        gone->deleteLater();
        gone->hide();
    }
    rows_ = std::move(kept);
    empty_label->setVisible(rows_.isEmpty());
    show_time_left();
    return added;
}

// Checks go from the cheapest to the one that changes something: the row must exist, its amounts
// must pass the rules, and then the queue must accept the decision. decided() is emitted only
// after all three; a refused amount leaves the row and what was typed in place for another try.
bool ReviewTab::approve(const QString& id) {
    ReviewRow* shown = row(id);
    if (shown == nullptr) {
        return false;
    }
    const QString problem = browser::review_amounts_problem(
        shown->pay_now(), shown->pay_when_done(), shown->sponsor_amount());
    if (!problem.isEmpty()) {
        shown->show_problem(problem);
        return false;
    }
    if (!browser::review_queue().approve(id, shown->pay_now(), shown->pay_when_done(),
                                         shown->sponsor_amount())) {
        shown->show_problem(
            QStringLiteral("This question was already decided; the next check settles it."));
        refresh();
        return false;
    }
    refresh();
    Q_EMIT decided();
    return true;
}

// The amounts are not checked, as a skip does not use them. decided() is emitted whatever the
// queue answered, so the return value is what tells whether the skip was accepted.
bool ReviewTab::skip(const QString& id) {
    if (row(id) == nullptr) {
        return false;
    }
    const bool skipped = browser::review_queue().skip(id);
    refresh();
    Q_EMIT decided();
    return skipped;
}

void ReviewTab::show_time_left() {
    // Read once for all rows, so that two questions with the same expiry cannot show different
    // times.
    const QDateTime now = clock_();
    for (ReviewRow* shown : std::as_const(rows_)) {
        shown->show_time_left(now);
    }
}

// The lambdas must not capture anything, because the rows take the widget getters as plain
// function pointers.
void ReviewLaneBox::bind_settings(SettingRowList<ReviewLaneBox>& rows) {
    namespace s = browser::settings;
    constexpr SaveGroup FILTERS = SaveGroup::Filters;
    rows.check_box(s::KEY_ENABLE_REVIEW_LANE, FILTERS,
                   [](const ReviewLaneBox& box) { return box.enable_check; });
    rows.amount_box(s::KEY_REVIEW_MIN_PRICE, FILTERS,
                    [](const ReviewLaneBox& box) { return box.min_price_spin; });
    rows.whole_box(s::KEY_REVIEW_TIMEOUT_MINUTES, FILTERS,
                   [](const ReviewLaneBox& box) { return box.timeout_minutes_spin; });
    // choice_box() returns a reference into the list's vector, so the flag is set in the same
    // statement; adding another row could move the elements. With the flag on, a saved text that
    // set_timeout_action() refuses selects the default instead of leaving the current choice.
    rows.choice_box(
            s::KEY_REVIEW_TIMEOUT_ACTION, FILTERS,
            [](const ReviewLaneBox& box) { return box.timeout_action_combo; },
            [](ReviewLaneBox& box, const QString& action) {
                return box.set_timeout_action(action);
            })
        .bad_choice_selects_default = true;
}

}  // namespace ui
