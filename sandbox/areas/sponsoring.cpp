// Sponsoring a bid: the price rules, then the confirmation the scenario asks for.

#include <cmath>

#include "sandbox/areas/areas.h"

namespace sandbox::areas {

using nlohmann::json;

namespace {

// Pay is taken (and validated) as for a purchase that goes through.
bool sponsor_takes_payment(SponsorOutcome outcome) {
    // The other outcomes are answered with the scenario's error text, whatever amount was entered.
    return outcome == SponsorOutcome::Success || outcome == SponsorOutcome::NoConfirmation;
}

}  // namespace

Reply sponsor(Context& ctx, const httplib::Request& req, const Params& params) {
    return question_post(ctx, req, params, [&ctx](const QuestionPost& post) {
        Market& market = ctx.market;
        Question* q = post.question;
        if (post.user.empty()) {
            return error_reply(401, "Please sign in.");
        }
        // The lookup is skipped when the question is unknown, so bid is null for both "no
        // question" and "no bid", and past the next check q is known to be set.
        Market::BidState* bid = q ? market.bid_of(post.user, *q) : nullptr;
        if (!bid || !post.body.is_object()) {
            return error_reply(404, "There is no bid of yours to sponsor here.");
        }
        const std::string amount = post.body.value("amount", "");
        // Starts as "rejected"; the status changes only once no rule below has set an error. The
        // amount is kept as typed, even if it is not a number.
        SponsorRecord entry{now_iso(), post.user, post.id, amount, "rejected", ""};
        const auto value = parse_amount(amount);
        if (!sponsor_takes_payment(q->sponsor.outcome)) {
            entry.error = q->sponsor.error_text;
        } else if (!value) {
            entry.error = "Enter a sponsor price.";
        } else if (const double cents = *value * 100;
                   std::fabs(cents - std::round(cents)) > 1e-6 || std::llround(cents) % 5 != 0) {
            // Works in cents with a tolerance, since doubles are inexact: 1.15 * 100 falls just
            // under 115, rounds to 115 and passes as a multiple of 5. 1.07 gives 107 and fails,
            // and 1.005 fails for not being whole cents.
            entry.error = "Sponsor price must be a multiple of $0.05";
        } else if (*value + 1e-9 < q->sponsor.min_amount) {
            // The small margin absorbs rounding, so an amount equal to the minimum passes: with a
            // minimum of 2.50, 2.50 is taken and 2.45 is not.
            entry.error = "Amount must be greater than $" + money(q->sponsor.min_amount);
        }
        if (!entry.error.empty()) {
            market.record.sponsorships.push_back(entry);
            return error_reply(422, entry.error);
        }
        entry.status = "awaiting_confirmation";
        market.record.sponsorships.push_back(entry);
        // The bid is not sponsored yet. confirm_sponsor sets that flag, and it refuses a bid for
        // which this one is not set.
        bid->sponsor_pending = true;
        return json_reply(
            200, {{"amount", amount},
                  {"ask_confirmation", q->sponsor.outcome != SponsorOutcome::NoConfirmation}});
    });
}

Reply confirm_sponsor(Context& ctx, const httplib::Request& req, const Params& params) {
    return question_post(ctx, req, params, [&ctx](const QuestionPost& post) {
        Market& market = ctx.market;
        Question* q = post.question;
        Market::BidState* bid = q && !post.user.empty() ? market.bid_of(post.user, *q) : nullptr;
        if (!bid || !bid->sponsor_pending) {
            return error_reply(409, "Nothing to confirm.");
        }
        // A body that is not an object, or has no "confirm", counts as declining.
        const bool yes = post.body.is_object() && post.body.value("confirm", false);
        // Cleared for either answer, so a second confirmation gets the 409 until sponsor is called
        // again.
        bid->sponsor_pending = false;
        bid->sponsored = yes;
        auto& sponsorships = market.record.sponsorships;
        // Searched from the newest back, because calling sponsor twice before confirming leaves
        // two waiting entries. Only the latest takes the answer; the older one keeps
        // "awaiting_confirmation".
        for (auto it = sponsorships.rbegin(); it != sponsorships.rend(); ++it) {
            if (it->username == post.user && it->question_id == post.id &&
                it->status == "awaiting_confirmation") {
                it->status = yes ? "confirmed" : "declined";
                break;
            }
        }
        return json_reply(200, {{"sponsored", yes}});
    });
}

}  // namespace sandbox::areas
