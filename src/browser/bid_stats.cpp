/*
 * Keeps the bidding counts of each local day in a JSON file and turns them into figures for
 * display. A recorded event goes through one cycle: the stored days are loaded, the event's counts
 * are added to its day, old days are dropped and the whole file is written back. Reading is
 * lenient field by field, so a malformed number costs that number and not the day. The file is the
 * only state shared between calls and nothing here locks it, so writers of the same path have to
 * take turns.
 */
#include "browser/bid_stats.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "browser/log.h"
#include "platform/atomic_file.h"
#include "platform/json_file.h"

namespace browser {

namespace {

using Json = nlohmann::ordered_json;

constexpr char DATE_FORMAT[] = "yyyy-MM-dd";

// A value that is no object, a missing key or anything but an integer gives 0, and a negative
// number is raised to 0. So -5, 3.0 and the text "7" all read as 0.
qint64 count_of(const Json& value, const char* key) {
    if (!value.is_object()) {
        return 0;
    }
    const auto it = value.find(key);
    if (it == value.end() || !it->is_number_integer()) {
        return 0;
    }
    return std::max<qint64>(0, it->get<qint64>());
}

}  // namespace

void BidCounts::add(const BidCounts& other) {
    seen += other.seen;
    passed_filters += other.passed_filters;
    opened += other.opened;
    bid += other.bid;
    sponsored += other.sponsored;
    sponsor_spent_cents += other.sponsor_spent_cents;
    messaged += other.messaged;
    parked += other.parked;
    review_approved += other.review_approved;
    review_skipped += other.review_skipped;
    // operator[] starts a reason not seen before at 0, so days with different reasons merge
    // without a lookup first.
    for (const auto& [name, count] : other.reasons) {
        reasons[name] += count;
    }
    for (std::size_t hour = 0; hour < bids_by_hour.size(); ++hour) {
        bids_by_hour[hour] += other.bids_by_hour[hour];
    }
}

// The map hands the reasons over in name order and the stable sort keeps that order among equal
// counts, which is what settles ties. With a=2, b=5, c=2 and a count of 2 the result is b, a.
std::vector<std::pair<QString, qint64>> BidCounts::top_reasons(int count) const {
    std::vector<std::pair<QString, qint64>> sorted(reasons.begin(), reasons.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    // A negative count is raised to 0 before the cast; cast directly it would become a huge size
    // and nothing would be cut.
    if (sorted.size() > static_cast<std::size_t>(std::max(0, count))) {
        sorted.resize(static_cast<std::size_t>(std::max(0, count)));
    }
    return sorted;
}

Json BidCounts::to_json() const {
    Json value = Json::object();
    value["seen"] = seen;
    value["passed_filters"] = passed_filters;
    value["opened"] = opened;
    value["bid"] = bid;
    value["sponsored"] = sponsored;
    value["sponsor_spent_cents"] = sponsor_spent_cents;
    value["messaged"] = messaged;
    // The review lane's stage, only on days that used it (older days stay as they were).
    if (parked != 0 || review_approved != 0 || review_skipped != 0) {
        value["parked"] = parked;
        value["review_approved"] = review_approved;
        value["review_skipped"] = review_skipped;
    }
    Json reason_counts = Json::object();
    for (const auto& [name, count] : reasons) {
        reason_counts[name.toStdString()] = count;
    }
    value["reasons"] = reason_counts;
    value["bids_by_hour"] = bids_by_hour;
    return value;
}

// Review counts that to_json left out read back as 0. Keys not named here are ignored, so they are
// gone once the day is saved again.
BidCounts BidCounts::from_json(const Json& value) {
    BidCounts counts;
    counts.seen = count_of(value, "seen");
    counts.passed_filters = count_of(value, "passed_filters");
    counts.opened = count_of(value, "opened");
    counts.bid = count_of(value, "bid");
    counts.sponsored = count_of(value, "sponsored");
    counts.sponsor_spent_cents = count_of(value, "sponsor_spent_cents");
    counts.messaged = count_of(value, "messaged");
    counts.parked = count_of(value, "parked");
    counts.review_approved = count_of(value, "review_approved");
    counts.review_skipped = count_of(value, "review_skipped");
    if (value.is_object()) {
        const auto reasons = value.find("reasons");
        if (reasons != value.end() && reasons->is_object()) {
            for (const auto& [name, count] : reasons->items()) {
                // Zero and negative counts are dropped instead of stored, so no empty entry from
                // the file reaches top_reasons.
                if (count.is_number_integer() && count.get<qint64>() > 0) {
                    counts.reasons[QString::fromStdString(name)] = count.get<qint64>();
                }
            }
        }
        const auto hours = value.find("bids_by_hour");
        if (hours != value.end() && hours->is_array()) {
            // Bounded by both sizes: a shorter array leaves the remaining hours at 0, and entries
            // past the 24th are ignored.
            for (std::size_t hour = 0; hour < std::min<std::size_t>(24, hours->size()); ++hour) {
                const Json& n = (*hours)[hour];
                counts.bids_by_hour[hour] =
                    n.is_number_integer() ? std::max<qint64>(0, n.get<qint64>()) : 0;
            }
        }
    }
    return counts;
}

QString reason_name(const QString& reason) {
    // For "filter_budget_page ($9.00 < $10.00)" the bracket is at index 19, so the first 19
    // characters are kept and the loop below then drops the trailing space.
    const int details = reason.indexOf(QLatin1Char('('));
    QString name = details < 0 ? reason : reason.left(details);
    while (name.endsWith(QLatin1Char(' ')) || name.endsWith(QLatin1Char('_'))) {
        name.chop(1);
    }
    // A reason that starts with its bracket, such as "(TimeoutError)", would leave an empty name,
    // so the whole text stands in for it.
    return name.isEmpty() ? reason.trimmed() : name;
}

namespace {

BidStatsDays days_of(const Json& document) {
    BidStatsDays days;
    for (const auto& [key, value] : document.items()) {
        const QDate date =
            QDate::fromString(QString::fromStdString(key), QLatin1String(DATE_FORMAT));
        // Keys that are no date in DATE_FORMAT, and days that are no object, are skipped without
        // failing the rest of the file.
        if (date.isValid() && value.is_object()) {
            days[date] = BidCounts::from_json(value);
        }
    }
    return days;
}

}  // namespace

BidStatsDays read_bid_stats(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    const auto parsed =
        platform::parse_json_bounded(std::string_view(bytes.constData(), bytes.size()));
    return parsed && parsed->is_object() ? days_of(*parsed) : BidStatsDays{};
}

BidStatsDays load_bid_stats(const QString& path, QString* kept_as) {
    BidStatsDays days;
    QFile file(path);
    if (!file.exists()) {
        return days;
    }
    QString error;
    std::optional<Json> parsed;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        // Closed before the file may be kept aside below, since Windows generally refuses to
        // rename a file that is still open.
        file.close();
        parsed =
            platform::parse_json_bounded(std::string_view(bytes.constData(), bytes.size()), &error);
    } else {
        // Unreadable for the system (permissions): leave it where it is, count from nothing.
        log_error(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        return days;
    }
    if (!parsed || !parsed->is_object()) {
        const QString kept = platform::keep_unreadable_file_aside(path, &error);
        if (kept.isEmpty()) {
            log_error(
                QStringLiteral("Cannot keep the unreadable file %1 aside: %2").arg(path, error));
        } else {
            log_warning(QStringLiteral("Unreadable file %1 kept as %2. Starting a new file.")
                            .arg(path, kept));
        }
        // The caller gets an empty path when keeping the file aside failed. A missing file or one
        // that cannot be opened returns earlier and leaves kept_as untouched.
        if (kept_as != nullptr) {
            *kept_as = kept;
        }
        return days;
    }
    return days_of(*parsed);
}

void prune_bid_stats(BidStatsDays& days, const QDate& today) {
    // Today counts as one of the kept days, hence the 1. With 90 days and today 2026-12-21 this
    // goes back 89 days, to 2026-09-23.
    const QDate first_kept = today.addDays(1 - BID_STATS_DAYS_KEPT);
    // lower_bound finds the first day not before first_kept, so that day itself stays, as do days
    // later than today.
    days.erase(days.begin(), days.lower_bound(first_kept));
}

QString save_bid_stats(const QString& path, const BidStatsDays& days) {
    Json value = Json::object();
    for (const auto& [date, counts] : days) {
        value[date.toString(QLatin1String(DATE_FORMAT)).toStdString()] = counts.to_json();
    }
    // Non-ASCII characters are written as escapes, and invalid UTF-8 in a reason's name is
    // replaced; the default handler would throw and the day's counts would not be written.
    const std::string text = value.dump(4, ' ', true, Json::error_handler_t::replace);
    // fromRawData does not copy, so text must stay alive and unchanged until the write returns.
    return platform::write_file_atomically(
        path, QByteArray::fromRawData(text.data(), static_cast<int>(text.size())));
}

BidCounts counted_in_hour(BidCounts delta, const QDateTime& when) {
    // Hours already set in the delta are dropped, so the slots always add up to delta.bid. Two
    // bids at 14:35 local time give slot 14 the value 2 and leave the others at 0.
    delta.bids_by_hour.fill(0);
    delta.bids_by_hour[static_cast<std::size_t>(when.toLocalTime().time().hour())] = delta.bid;
    return delta;
}

QString record_bid_stats(const QString& path, const BidCounts& delta, const QDateTime& when) {
    const QDateTime local = when.toLocalTime();
    BidStatsDays days = load_bid_stats(path);
    days[local.date()].add(counted_in_hour(delta, when));
    // Pruning counts back from the event's own day, not from the clock at the time of writing.
    prune_bid_stats(days, local.date());
    const QString error = save_bid_stats(path, days);
    if (!error.isEmpty()) {
        log_error(QStringLiteral("Cannot write %1: %2").arg(path, error));
    }
    return error;
}

std::array<qint64, 24> bids_last_24_hours(const BidStatsDays& days, const QDateTime& now) {
    std::array<qint64, 24> result{};
    const QDateTime local = now.toLocalTime();
    // Hour slots by wall-clock hour: the current hour of today and the 23 before it.
    for (int back = 0; back < 24; ++back) {
        // Stepping back in time also changes the date where needed. At 14:30, back = 0 reads
        // today's hour 14 into entry 23, and back = 15 reads yesterday's hour 23 into entry 8.
        const QDateTime slot = local.addSecs(-3600LL * back);
        const auto it = days.find(slot.date());
        if (it != days.end()) {
            result[static_cast<std::size_t>(23 - back)] =
                it->second.bids_by_hour[static_cast<std::size_t>(slot.time().hour())];
        }
    }
    return result;
}

}  // namespace browser
