#pragma once

// Sponsoring a placed bid: the amount from the tutor's settings, then one pass through the
// marketplace's flow ("Sponsor your Bid!", the pop-over's price field and Pay button, the Yes
// confirmation). Bid placement calls it once per confirmed bid; there is no retry.

#include <QString>
#include "async/task.h"

#include <cstdint>

#include "browser/settings.h"
#include "devtools/page.h"

namespace browser {

inline constexpr char SPONSOR_REASON_SUCCESS[] = "sponsored_successfully";
inline constexpr char SPONSOR_REASON_AMOUNT_TOO_LOW[] = "sponsor_amount_too_low_after_adjustment";
inline constexpr char SPONSOR_REASON_BUTTON_NOT_FOUND[] = "sponsor_button_not_found";
inline constexpr char SPONSOR_REASON_BUTTON_NOT_FOUND_QUERY[] = "sponsor_button_not_found_query";
inline constexpr char SPONSOR_REASON_UNKNOWN_VALIDATION_ERROR[] =
    "sponsor_unknown_validation_error";
// The daily sponsoring budget would be exceeded: nothing is done on the page, and like an amount
// that came out too low it is no failure of the bid.
inline constexpr char SPONSOR_REASON_DAILY_BUDGET_REACHED[] = "sponsor_skipped_daily_budget";

// The sponsoring amount, reckoned on the exact decimal values of the settings and the price (a
// price of 3 at 5 % is 0.15, not the binary 0.15000000000000002).
struct SponsorAmount {
    // Before rounding: price x percentage / 100, or the fixed amount (binary, for the log).
    double initial = 0;
    // After rounding up to a multiple of $0.05 and the cap, in whole cents.
    std::int64_t cents = 0;
    bool too_low() const { return cents < 5; }
    // "0.60": the text typed into the marketplace.
    QString text() const;
};

// 1. percentage of the price (also for an unknown mode) or the fixed amount; 2. the cap (only
// in the percentage mode, when on); 3. up to the next multiple of $0.05; 4. down to the greatest
// multiple of $0.05 within the cap when rounding went past it. Logs each step as the tutor's
// diagnosis needs it.
SponsorAmount compute_sponsor_amount(double price, const SettingsRecord& settings);

// "sponsor_amount_validation_error_(amount_must_be_greater_than_$0)" for a known validation
// notice of the marketplace ("multiple of $0.05", "must be greater than", "lowest sponsor price
// is now"), "sponsor_unknown_validation_error" for any other notice.
QString sponsor_validation_reason(const QString& notice_text);

struct SponsorResult {
    bool success = false;
    QString reason;
    // The amount bought, in cents (0 unless success).
    std::int64_t cents = 0;
};

// With the daily sponsoring budget on, whether buying `amount_cents` on top of `spent_cents`
// (today's sponsoring so far) stays within the budget (reaching it exactly is allowed). Always
// true with the budget off.
bool within_daily_sponsor_budget(std::int64_t spent_cents, std::int64_t amount_cents,
                                 const SettingsRecord& settings);

// Sponsors the bid just placed on the open question page. With the daily sponsoring budget on,
// today's spend is read from the profile's bid_stats.json (local date of the pacing clock) and a
// sponsorship that would go past the budget is not attempted. Never throws except on a Stop.
async::Task<SponsorResult> _attempt_sponsor_bid(devtools::Page& page, QString title, double price,
                                                SettingsRecord settings);

}  // namespace browser
