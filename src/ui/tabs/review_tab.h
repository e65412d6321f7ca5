#pragma once

// "Review": the questions the engine parked for the tutor (browser::review_queue()). Each pending
// one shows its title (a link to the question), subject, client, price, deadline, why it passed,
// the time left, and the amounts the engine proposes, which the tutor may change before Approve;
// Skip stores it as processed. The tab reads the shared queue: the window redraws it when the
// engine reports a change, and a timer keeps the time left current.

#include <QDateTime>
#include <QGroupBox>
#include <QHash>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "browser/review_queue.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QSpinBox;
class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace ui {

template <typename Owner>
class SettingRowList;

// The Filters tab's settings of the lane: "Ask me before bidding on questions of $X or more"
// (off by default; $0 asks for every bid), how long a question waits, and what one nobody
// answered in time gets.
class ReviewLaneBox : public QGroupBox {
    Q_OBJECT

  public:
    explicit ReviewLaneBox(QWidget* parent = nullptr);

    // The tab's settings rows, in the order the settings table applies them.
    static void bind_settings(SettingRowList<ReviewLaneBox>& rows);

    // Selects "skip" or "bid"; false for any other text (the choice stays).
    bool set_timeout_action(const QString& action);
    QString timeout_action() const;

    QCheckBox* enable_check = nullptr;
    QDoubleSpinBox* min_price_spin = nullptr;
    QSpinBox* timeout_minutes_spin = nullptr;
    QComboBox* timeout_action_combo = nullptr;

  private:
    void show_enabled_state();
};

// "12 min left", "1 h 05 min left", "Time is up: decided at the next check".
QString review_time_left_text(const QDateTime& now, const QDateTime& expires_at);

// One parked question's row.
class ReviewRow : public QWidget {
    Q_OBJECT

  public:
    ReviewRow(const browser::ReviewItem& item, QWidget* parent = nullptr);

    const QString& id() const { return id_; }
    void show_time_left(const QDateTime& now);
    // The amounts as the tutor left them.
    double pay_now() const;
    double pay_when_done() const;
    std::optional<double> sponsor_amount() const;
    // Shows why the last Approve was refused (empty: nothing to show).
    void show_problem(const QString& problem);

    QLabel* title_label = nullptr;
    QLabel* details_label = nullptr;
    QLabel* time_left_label = nullptr;
    QDoubleSpinBox* pay_now_spin = nullptr;
    QDoubleSpinBox* pay_when_done_spin = nullptr;
    QCheckBox* sponsor_check = nullptr;
    QDoubleSpinBox* sponsor_spin = nullptr;
    QLabel* problem_label = nullptr;
    QPushButton* approve_button = nullptr;
    QPushButton* skip_button = nullptr;

  Q_SIGNALS:
    void approve_clicked();
    void skip_clicked();
    void link_clicked(const QUrl& url);

  private:
    QString id_;
    QDateTime expires_at_;
};

class ReviewTab : public QWidget {
    Q_OBJECT

  public:
    using Clock = std::function<QDateTime()>;
    explicit ReviewTab(Clock clock = {}, QWidget* parent = nullptr);

    // Shows the queue's pending items: rows of items still pending stay as they are (with what
    // the tutor typed), new ones are added, decided or gone ones removed. Returns the items that
    // were not shown before.
    std::vector<browser::ReviewItem> refresh();
    // Approves or skips the item of `id` with the row's amounts; false (and the row shows why)
    // when the amounts break the rules or the item is no longer pending.
    bool approve(const QString& id);
    bool skip(const QString& id);

    ReviewRow* row(const QString& id) const { return rows_.value(id, nullptr); }
    int pending_count() const { return rows_.size(); }

    QLabel* empty_label = nullptr;
    QTimer* time_left_timer = nullptr;
    // Opens a question's address (default: the desktop's browser).
    std::function<void(const QUrl&)> open_url;

  Q_SIGNALS:
    // The queue changed by the tutor's hand (the window's tab title follows the count).
    void decided();

  private:
    void show_time_left();

    Clock clock_;
    QVBoxLayout* rows_layout_ = nullptr;
    QHash<QString, ReviewRow*> rows_;
};

}  // namespace ui
