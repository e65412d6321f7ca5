#pragma once

// Bid placement: one question from its detail page to the submitted bid. place_bid opens the
// question's page, runs the detail page checks, recognises a question already bid on, reads the
// price, applies the budget test, fills and submits the bid form with the pay-now and
// pay-when-done shares of the price, decides whether the bid went through and, when configured,
// sponsors it. Every failure becomes an outcome reason in the result; only a Stop passes through.

#include <QString>
#include "async/task.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "browser/listing_text.h"
#include "browser/settings.h"
#include "devtools/page.h"

namespace browser {

// Outcome reasons of place_bid besides those of the detail page checks.
inline constexpr char BID_REASON_ALREADY_BID[] = "already_bid_on_page";
inline constexpr char BID_REASON_NO_SUBMIT[] = "bid_failed_no_submit";
inline constexpr char BID_REASON_FORM_ERROR[] = "bid_failed_form_error";
inline constexpr char BID_REASON_OUTCOME_UNKNOWN[] = "bid_outcome_unknown";
inline constexpr char BID_REASON_SUCCESSFUL[] = "bid_successful";
inline constexpr char BID_REASON_SUCCESSFUL_SPONSORED[] = "bid_successful_sponsored";
inline constexpr char BID_REASON_CONFIRMATION_ERROR_ON_SITE[] = "bid_confirmation_error_on_site";
inline constexpr char BID_REASON_NAVIGATED_AWAY[] = "bid_failed_navigated_away";
// No price and no fallback amounts, or a price that leaves amounts of "0.00" and "0.00": a bid
// of nothing is never submitted.
inline constexpr char BID_REASON_NO_PRICE[] = "bid_failed_no_price";
// Parked in the review lane: the tutor decides (browser/review_queue.h).
inline constexpr char BID_REASON_PARKED[] = "review_parked";
// The question record's key under which an approved review carries its amounts.
inline constexpr char REVIEW_APPROVED_KEY[] = "review_approved";

struct BidResult {
    // The form was submitted and confirmed or left unconfirmed on the marketplace, or the
    // question had been bid on before.
    bool regular_bid_attempted = false;
    bool was_already_bid = false;
    bool sponsor_successful = false;
    // What the sponsorship cost, in cents (0 when none was bought).
    std::int64_t sponsor_cents = 0;
    QString bid_status_reason;
    // The text of the error behind a "bid_failed_unknown (...)" reason, empty otherwise: whether
    // it was a network failure decides whether the question is tried again.
    QString failure_text;
    // What the detail page showed: price (number or null), client_name and subject (text or
    // null). The client name and subject are filled only by the checks that read them.
    nlohmann::ordered_json detail_page_data = {
        {"price", nullptr}, {"client_name", nullptr}, {"subject", nullptr}};
    // Parked in the review lane instead of bid (BID_REASON_PARKED): what the bid would have been.
    bool parked = false;
    std::optional<double> price;
    double proposed_pay_now = 0;
    double proposed_pay_when_done = 0;
    std::optional<double> proposed_sponsor;
};

// The detail page's price: the last amount in the price entry's raw text ("$40" 40, "$25.50"
// 25.5, "$1,200" 1200, "Budget: $40 (2 bids)" 2); nullopt without digits.
std::optional<double> price_from_entry_text(const QString& text);

// The price a bid's amounts come from: the detail page's, else the question's listed one.
struct BidPrice {
    double value = 0;
    bool from_listing = false;
};

// The price, budget and amounts step of place_bid, without the page: the detail page's price,
// else the listed one, else the fallback amounts `down` and `pay_after`, gives the amounts to
// type or the reason no bid is made (a price below the minimum budget, or amounts that come to
// "0.00" and "0.00": no bid of nothing).
struct AmountDecision {
    enum class Verdict { Bid, BelowBudget, NoPrice };
    Verdict verdict = Verdict::Bid;
    std::optional<BidPrice> price;  // nullopt: the amounts are the fallback ones
    double down = 0;
    double pay_after = 0;
    // Unless Bid: the outcome reason, and what was found, in words for the log (e.g. "Price
    // $0.00 read on the detail page: no bid of nothing").
    QString reason;
    QString explanation;
};
AmountDecision decide_bid_amounts(std::optional<double> detail_price,
                                  const QuestionRecord& question, double down, double pay_after,
                                  const SettingsRecord& settings);

// Whether the address a submitted bid landed on (outside "/questions/") confirms it: only a
// marketplace page that is not a login page. A verification page is judged by the caller.
enum class LandingVerdict { Success, LoginPage, OffSite };
LandingVerdict landing_verdict(const QString& url);

// "filter_budget_page ($9.00 < $10.00)".
QString budget_rejection_reason(double price, double min_budget);

// "bid_failed_unknown (TimeoutError)" and the like, for errors no step accounts for.
QString unknown_failure_reason(const std::exception& error);

// "bid_successful", "bid_successful_sponsored" or "bid_successful_sponsor_failed_({reason})"
// for a confirmed bid after the sponsoring attempt's result; a sponsor amount that came out too
// low, or a sponsorship left out for the daily budget, is no failure.
QString confirmed_bid_reason(bool sponsor_success, const QString& sponsor_reason);

// Whether a confirmed bid is sponsored: sponsoring on, a price read on the detail page that is
// greater than 0 and, with the minimum for sponsoring on, not below that minimum (an equal price
// passes).
enum class SponsorDecision { Attempt, NotConfigured, BelowMinimum };
SponsorDecision sponsor_decision(std::optional<double> detail_price,
                                 const SettingsRecord& settings);

// The review lane's part of a bid, from the settings and the question record.
struct ReviewPlan {
    // Park the question instead of bidding when its price is at least this (nullopt: the lane
    // is off, or the tutor approved this one already).
    std::optional<double> park_at_or_above;
    // Amounts the tutor approved: typed as they stand, and sponsored as approved (nothing when
    // the sponsor amount is empty).
    struct Approved {
        double pay_now = 0;
        double pay_when_done = 0;
        std::optional<double> sponsor;
    };
    std::optional<Approved> approved;
};
ReviewPlan review_plan(const SettingsRecord& settings, const QuestionRecord& question);
// The question record with the approved amounts for place_bid.
QuestionRecord with_review_approval(QuestionRecord question, const ReviewPlan::Approved& approved);
// Whether a bid that would be placed as `decision` parks: a price at or above the threshold, or
// no price at all (nobody can tell it is below).
bool parks_for_review(const ReviewPlan& plan, const AmountDecision& decision);
// What sponsoring a confirmed bid would cost under the settings, in dollars; nullopt when it
// would not be sponsored (off, no detail price, below the minimum, an amount too low).
std::optional<double> proposed_sponsor_amount(std::optional<double> detail_price,
                                              const SettingsRecord& settings);
// The settings with which the sponsoring step buys exactly `amount` (an approved amount).
SettingsRecord with_fixed_sponsor(SettingsRecord settings, double amount);

// Places a bid on `question` (a question record). Without a price on the detail page the listed
// price serves; without either, `down` and `pay_after` are typed, unless both are 0
// ("bid_failed_no_price"). With the review lane on, a question at or above its price is parked
// before the bid form opens (BidResult::parked); an approved one is bid with its approved
// amounts. Never throws except on a Stop.
async::Task<BidResult> place_bid(devtools::Page& page, QuestionRecord question, double down,
                                 double pay_after, SettingsRecord bot_settings);

}  // namespace browser
