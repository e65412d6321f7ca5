#pragma once

// The results of bidding, per profile and per local day, in bid_stats.json: how many questions
// were seen on the list, passed the listing filters, were opened, bid on, sponsored (and for how
// much) and messaged, the reasons for not bidding, and the bids of each hour. The engine adds to
// it at its event points; the window shows it, and the daily sponsoring budget reads today's
// spend from it.
//
// The file is one JSON object with one object per date ("2026-12-21"), the last 90 days kept. It
// is written whole and atomically; a file that cannot be read is kept aside and a new one started.

#include <QDate>
#include <QDateTime>
#include <QString>

#include <array>
#include <map>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

namespace browser {

inline constexpr char BID_STATS_FILE[] = "bid_stats.json";
// Days kept, today included.
inline constexpr int BID_STATS_DAYS_KEPT = 90;

// Counts of one day (or one run, or one event's worth).
struct BidCounts {
    qint64 seen = 0;
    qint64 passed_filters = 0;
    qint64 opened = 0;
    qint64 bid = 0;
    qint64 sponsored = 0;
    // Money spent on sponsorships that went through, in whole cents (amounts are multiples of
    // $0.05, so no rounding ever happens).
    qint64 sponsor_spent_cents = 0;
    qint64 messaged = 0;
    // The review lane: questions parked for the tutor, then approved or skipped (a time-out
    // counts as its setting's outcome).
    qint64 parked = 0;
    qint64 review_approved = 0;
    qint64 review_skipped = 0;
    // Reasons for not bidding, by their name without details ("filter_budget_page").
    std::map<QString, qint64> reasons;
    // Bids placed in each local hour of the day.
    std::array<qint64, 24> bids_by_hour{};

    void add(const BidCounts& other);
    bool operator==(const BidCounts& other) const = default;

    // Most frequent first, ties by name; at most `count` of them.
    std::vector<std::pair<QString, qint64>> top_reasons(int count = 5) const;

    nlohmann::ordered_json to_json() const;
    // Missing or malformed fields count as 0: a hand-edited day never stops the bot.
    static BidCounts from_json(const nlohmann::ordered_json& value);
};

// Every stored day by its local date.
using BidStatsDays = std::map<QDate, BidCounts>;

// "filter_budget_page ($9.00 < $10.00)" -> "filter_budget_page";
// "bid_failed_unknown (TimeoutError)" -> "bid_failed_unknown"; a name without details stays.
QString reason_name(const QString& reason);

// Reads the file. A missing file is no days; an unreadable one (not JSON, not an object, nested
// too deep) is kept aside, its new path put into `kept_as`, and no days are returned.
BidStatsDays load_bid_stats(const QString& path, QString* kept_as = nullptr);

// Reads the file for display only: a missing or unreadable file gives no days, and nothing is
// moved (the engine's next write keeps an unreadable file aside).
BidStatsDays read_bid_stats(const QString& path);

// Drops the days before the last BID_STATS_DAYS_KEPT days up to `today`.
void prune_bid_stats(BidStatsDays& days, const QDate& today);

// Writes all days atomically; returns the system's error text, or an empty string.
QString save_bid_stats(const QString& path, const BidStatsDays& days);

// `delta` as counted at `when`: its bids_by_hour cleared and delta.bid put in the local hour of
// `when`.
BidCounts counted_in_hour(BidCounts delta, const QDateTime& when);

// Adds `delta` to the day of `when` (its local date, counted as counted_in_hour), prunes, and
// writes the file. Returns the error text of a failed write, or an empty string. The engine
// records through its StatusCallback, which tells the run what was counted.
QString record_bid_stats(const QString& path, const BidCounts& delta, const QDateTime& when);

// The bids of the 24 hours up to `now`, oldest hour first (the last entry is the current hour).
std::array<qint64, 24> bids_last_24_hours(const BidStatsDays& days, const QDateTime& now);

}  // namespace browser
