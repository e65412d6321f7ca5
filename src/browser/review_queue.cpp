/*
 * Keeps an in-memory list of parked bids, checks the amounts an approval brings, and turns the
 * list into JSON and back. load() fills a queue entry by entry through review_item_from_json();
 * after that park(), approve(), skip() and take_resolved() work on items_, and save() writes the
 * complete list through review_item_to_json(). A newly parked entry is pending and can be decided
 * once; take_resolved() hands it over with the verdict whether to bid. Ids are the key throughout:
 * an empty or repeated one is refused by both load() and park().
 */
#include "browser/review_queue.h"

#include <QFileInfo>
#include <cmath>

#include "browser/history_files.h"
#include "browser/log.h"

namespace browser {

namespace {

// These words are the file format: decision_from() must know each of them, or saved entries are
// dropped at the next load.
const char* decision_text(ReviewDecision decision) {
    switch (decision) {
        case ReviewDecision::Approved:
            return "approved";
        case ReviewDecision::Skipped:
            return "skipped";
        case ReviewDecision::Pending:
            break;
    }
    return "pending";
}

// Matches exactly, case included. Any other text, also the empty one text_of() gives for a missing
// key, yields nullopt, so the entry is refused instead of passing for pending.
std::optional<ReviewDecision> decision_from(const std::string& text) {
    if (text == "pending") {
        return ReviewDecision::Pending;
    }
    if (text == "approved") {
        return ReviewDecision::Approved;
    }
    if (text == "skipped") {
        return ReviewDecision::Skipped;
    }
    return std::nullopt;
}

// The tolerance absorbs binary rounding: 0.29 * 100 comes to 28.999999999999996 and passes, while
// 1.005 gives about 100.5, half a cent from a whole one, and fails.
bool whole_cents(double amount) {
    const double cents = amount * 100.0;
    return std::fabs(cents - std::round(cents)) < 1e-6;
}

QString amount_problem(const char* what, double amount) {
    // NaN < 0 is false, so the sign test alone would let NaN through.
    if (!std::isfinite(amount) || amount < 0) {
        return QStringLiteral("The %1 amount must be zero or more.").arg(QLatin1String(what));
    }
    if (!whole_cents(amount)) {
        return QStringLiteral("The %1 amount has more than two decimals.").arg(QLatin1String(what));
    }
    return {};
}

// `ok` is only cleared here, never set to true, so a caller can pass one flag through many reads
// and check it once at the end. number_of() and moment_of() keep the same rule.
QString text_of(const nlohmann::ordered_json& value, const char* key, bool* ok) {
    const auto found = value.find(key);
    if (found == value.end() || !found->is_string()) {
        *ok = false;
        return {};
    }
    return QString::fromStdString(found->get<std::string>());
}

double number_of(const nlohmann::ordered_json& value, const char* key, bool* ok) {
    const auto found = value.find(key);
    // The type test must come before get<double>(), which throws on a text or a null.
    if (found == value.end() || !found->is_number() || !std::isfinite(found->get<double>())) {
        *ok = false;
        return 0;
    }
    return found->get<double>();
}

QDateTime moment_of(const nlohmann::ordered_json& value, const char* key, bool* ok) {
    // A missing key gives an empty text, which parses to an invalid moment, so absent and
    // malformed times fail alike.
    const QDateTime moment = QDateTime::fromString(text_of(value, key, ok), Qt::ISODateWithMs);
    if (!moment.isValid()) {
        *ok = false;
    }
    return moment;
}

}  // namespace

QString review_amounts_problem(double pay_now, double pay_when_done,
                               std::optional<double> sponsor_amount) {
    // The first problem in this order is the one shown. An absent sponsor amount contributes an
    // empty text, which counts as no problem.
    for (const QString& problem :
         {amount_problem("pay-now", pay_now), amount_problem("pay-when-done", pay_when_done),
          sponsor_amount ? amount_problem("sponsor", *sponsor_amount) : QString()}) {
        if (!problem.isEmpty()) {
            return problem;
        }
    }
    // Both amounts are known to be zero or more here, so the sum is zero only when both are: 0 and
    // 5 pass, 0 and 0 do not. A sponsor amount alone does not make a bid.
    if (pay_now + pay_when_done <= 0) {
        return QStringLiteral(
            "A bid of nothing cannot be placed: enter a pay-now or "
            "pay-when-done amount.");
    }
    return {};
}

nlohmann::ordered_json review_item_to_json(const ReviewItem& item) {
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["id"] = item.id.toStdString();
    value["title"] = item.title.toStdString();
    value["subject"] = item.subject.toStdString();
    value["client"] = item.client.toStdString();
    value["url"] = item.url.toStdString();
    value["deadline"] = item.deadline.toStdString();
    value["price"] = item.price;
    value["pay_now"] = item.pay_now;
    value["pay_when_done"] = item.pay_when_done;
    // Written as null when there is none, so the key is present in every entry.
    value["sponsor_amount"] =
        item.sponsor_amount ? nlohmann::ordered_json(*item.sponsor_amount) : nullptr;
    value["passed_because"] = item.passed_because.toStdString();
    value["parked_at"] = iso_timestamp(item.parked_at).toStdString();
    value["expires_at"] = iso_timestamp(item.expires_at).toStdString();
    value["decision"] = decision_text(item.decision);
    return value;
}

std::optional<ReviewItem> review_item_from_json(const nlohmann::ordered_json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    bool ok = true;
    ReviewItem item;
    item.id = text_of(value, "id", &ok);
    item.title = text_of(value, "title", &ok);
    item.subject = text_of(value, "subject", &ok);
    item.client = text_of(value, "client", &ok);
    item.url = text_of(value, "url", &ok);
    item.deadline = text_of(value, "deadline", &ok);
    item.price = number_of(value, "price", &ok);
    item.pay_now = number_of(value, "pay_now", &ok);
    item.pay_when_done = number_of(value, "pay_when_done", &ok);
    const auto sponsor = value.find("sponsor_amount");
    // A missing key and a null both mean no sponsor amount; any other value that is not a number
    // costs the whole entry.
    if (sponsor != value.end() && !sponsor->is_null()) {
        item.sponsor_amount = number_of(value, "sponsor_amount", &ok);
    }
    item.passed_because = text_of(value, "passed_because", &ok);
    item.parked_at = moment_of(value, "parked_at", &ok);
    item.expires_at = moment_of(value, "expires_at", &ok);
    const std::optional<ReviewDecision> decision =
        decision_from(text_of(value, "decision", &ok).toStdString());
    if (!ok || !decision || item.id.isEmpty()) {
        return std::nullopt;
    }
    item.decision = *decision;
    return item;
}

ReviewQueue& review_queue() {
    // Constructed on the first call with the default path, and empty until entries are parked or a
    // loaded queue is assigned to it.
    static ReviewQueue queue;
    return queue;
}

ReviewQueue ReviewQueue::load(const QString& path, const StatusCallback& status) {
    ReviewQueue queue(path);
    const QFileInfo info(path);
    if (!info.exists()) {
        return queue;
    }
    QString reason;
    // An empty file is not parsed at all. `reason` then stays empty, which the message below turns
    // into "the file is empty".
    const std::optional<nlohmann::ordered_json> content =
        info.isFile() && info.size() == 0 ? std::nullopt : read_profile_json(path, &reason);
    if (!content || !content->is_array()) {
        log_error(QStringLiteral("Error loading the review queue from %1: %2. Starting empty.")
                      .arg(path, content            ? QStringLiteral("not a list of entries")
                                 : reason.isEmpty() ? QStringLiteral("the file is empty")
                                                    : reason));
        // Has to happen before any save(), which writes to this same path.
        keep_profile_file_aside(path, status);
        return queue;
    }
    for (const auto& value : *content) {
        std::optional<ReviewItem> item = review_item_from_json(value);
        // Of two entries with one id the first wins, and the rest of the file still loads. An
        // entry left out here is also gone from the file after the next successful save.
        if (!item || queue.contains(item->id)) {
            log_warning(QStringLiteral("Review queue %1: an entry that is not a parked question "
                                       "(or a second one of its question) was left out.")
                            .arg(path));
            continue;
        }
        queue.items_.push_back(std::move(*item));
    }
    return queue;
}

// The pointer leads into items_, so it must not be kept across park() or take_resolved(), which
// can move or remove the entries.
const ReviewItem* ReviewQueue::find(const QString& id) const {
    for (const ReviewItem& item : items_) {
        if (item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

// Ids are unique, so the first match settles it. A decided item gives nullptr just like an unknown
// one, which is what makes a decision final.
ReviewItem* ReviewQueue::find_pending(const QString& id) {
    for (ReviewItem& item : items_) {
        if (item.id == id) {
            return item.decision == ReviewDecision::Pending ? &item : nullptr;
        }
    }
    return nullptr;
}

bool ReviewQueue::park(ReviewItem item) {
    if (item.id.isEmpty() || contains(item.id)) {
        return false;
    }
    // Overwrites whatever decision the caller passed, so nothing enters the queue already
    // approved.
    item.decision = ReviewDecision::Pending;
    items_.push_back(std::move(item));
    save();
    return true;
}

bool ReviewQueue::approve(const QString& id, double pay_now, double pay_when_done,
                          std::optional<double> sponsor_amount) {
    ReviewItem* item = find_pending(id);
    // Both checks precede the first assignment, so a refused approval leaves the proposed amounts
    // untouched.
    if (!item || !review_amounts_problem(pay_now, pay_when_done, sponsor_amount).isEmpty()) {
        return false;
    }
    item->pay_now = pay_now;
    item->pay_when_done = pay_when_done;
    item->sponsor_amount = sponsor_amount;
    item->decision = ReviewDecision::Approved;
    save();
    return true;
}

bool ReviewQueue::skip(const QString& id) {
    ReviewItem* item = find_pending(id);
    if (!item) {
        return false;
    }
    item->decision = ReviewDecision::Skipped;
    save();
    return true;
}

std::vector<ReviewResolution> ReviewQueue::take_resolved(const QDateTime& now,
                                                         ReviewTimeoutAction on_timeout) {
    std::vector<ReviewResolution> resolved;
    std::vector<ReviewItem> staying;
    for (ReviewItem& item : items_) {
        // Decisions are looked at before the clock: an item approved at 10:00 that expires at
        // 10:05 is still bid when this runs at 10:10, whatever `on_timeout` says.
        if (item.decision == ReviewDecision::Approved) {
            resolved.push_back({std::move(item), true, {}});
        } else if (item.decision == ReviewDecision::Skipped) {
            resolved.push_back(
                {std::move(item), false, QString::fromLatin1(REVIEW_SKIPPED_REASON)});
        } else if (item.expires_at <= now) {
            // Reached only by pending items; one that expires exactly at `now` already counts as
            // timed out.
            const bool bid = on_timeout == ReviewTimeoutAction::Bid;
            resolved.push_back({std::move(item), bid,
                                bid ? QString() : QString::fromLatin1(REVIEW_TIMED_OUT_REASON)});
        } else {
            staying.push_back(std::move(item));
        }
    }
    if (!resolved.empty()) {
        items_ = std::move(staying);
        save();
    }
    return resolved;
}

bool ReviewQueue::save() const {
    // Starts as an explicit array so that an empty queue is written as [], which load() accepts; a
    // default-constructed value would be null, which it rejects.
    nlohmann::ordered_json content = nlohmann::ordered_json::array();
    for (const ReviewItem& item : items_) {
        content.push_back(review_item_to_json(item));
    }
    const QString error = write_profile_json(path_, content);
    if (!error.isEmpty()) {
        log_error(QStringLiteral("Cannot save the review queue to %1: %2").arg(path_, error));
        return false;
    }
    return true;
}

}  // namespace browser
