#pragma once

// The review lane: questions the tutor wants to see before a bid. A question that passes every
// filter at or above the tutor's price threshold is parked here with what the engine would bid,
// instead of being bid at once; the tutor approves it (amounts editable) or skips it, and one
// left too long follows the time-out setting. The engine takes the decided ones at the start of
// its next cycle.
//
// The queue is mirrored after every change into "review_queue.json" in the profile folder (an
// array of entries, written whole through a temporary file and a rename), so a restart loses
// nothing. A file that exists but cannot be used is kept aside as "<name>.unreadable-<stamp>"
// like the other history files, and the queue starts empty.

#include <QDateTime>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "browser/status.h"

namespace browser {

inline constexpr char REVIEW_QUEUE_FILE[] = "review_queue.json";
// Outcome reasons of the review stage.
inline constexpr char REVIEW_SKIPPED_REASON[] = "review_skipped";
inline constexpr char REVIEW_TIMED_OUT_REASON[] = "review_timed_out";
inline constexpr char REVIEW_QUESTION_GONE_REASON[] = "review_question_gone";

enum class ReviewDecision { Pending, Approved, Skipped };
enum class ReviewTimeoutAction { Skip, Bid };

struct ReviewItem {
    QString id;
    QString title;
    QString subject;
    QString client;
    QString url;
    QString deadline;
    double price = 0;
    // What the engine proposes (and, once approved, what the tutor agreed to).
    double pay_now = 0;
    double pay_when_done = 0;
    std::optional<double> sponsor_amount;
    // Why it passed, in words ("passed every filter; $45.00 is at or above $40.00").
    QString passed_because;
    QDateTime parked_at;
    QDateTime expires_at;
    ReviewDecision decision = ReviewDecision::Pending;
    bool operator==(const ReviewItem&) const = default;
};

// Amounts the tutor entered for an approval: the same rules as the bid's own amounts (nothing
// negative, cents at most, something to bid). Empty when they hold, else the reason in words.
QString review_amounts_problem(double pay_now, double pay_when_done,
                               std::optional<double> sponsor_amount);

// A parked question leaving the queue, and why.
struct ReviewResolution {
    ReviewItem item;
    // Bid it (approved, or timed out with the "bid" setting), or store it with `reason`.
    bool bid = false;
    QString reason;
};

class ReviewQueue {
  public:
    explicit ReviewQueue(QString path = REVIEW_QUEUE_FILE) : path_(std::move(path)) {}

    // Reads the file at `path` (missing: an empty queue; unusable: kept aside, reported on
    // `status`, an empty queue).
    static ReviewQueue load(const QString& path, const StatusCallback& status = {});

    const QString& path() const { return path_; }
    const std::vector<ReviewItem>& items() const { return items_; }
    const ReviewItem* find(const QString& id) const;
    bool contains(const QString& id) const { return find(id) != nullptr; }

    // Every change is saved at once; each returns false when the item is unknown, already decided
    // or the amounts break the rules (nothing changes then). A save failure is logged and the
    // queue in memory stays changed (the next save writes it).
    bool park(ReviewItem item);
    bool approve(const QString& id, double pay_now, double pay_when_done,
                 std::optional<double> sponsor_amount);
    bool skip(const QString& id);

    // Removes and returns every item that was decided, and every pending one whose time ran out
    // at `now` (handled by `on_timeout`), in queue order. Pending items within their time stay.
    std::vector<ReviewResolution> take_resolved(const QDateTime& now,
                                                ReviewTimeoutAction on_timeout);

    bool save() const;

  private:
    ReviewItem* find_pending(const QString& id);

    QString path_;
    std::vector<ReviewItem> items_;
};

// The queue the engine and the window share (one process serves one profile). The runner
// loads it from the profile folder at the start of a run; the window reads it from there before.
ReviewQueue& review_queue();

// The event the engine sends on the status channel when it parked or settled a question (the
// window redraws its queue).
inline constexpr char REVIEW_QUEUE_EVENT_TYPE[] = "review_queue_event";

nlohmann::ordered_json review_item_to_json(const ReviewItem& item);
// nullopt when `value` is not an entry this program writes.
std::optional<ReviewItem> review_item_from_json(const nlohmann::ordered_json& value);

}  // namespace browser
