// Placing a bid and the bid page's data (the message form the page shows).

#include "sandbox/areas/areas.h"

namespace sandbox::areas {

using nlohmann::json;

namespace {

const char* confirmation_name(BidConfirmation confirmation) {
    switch (confirmation) {
        case BidConfirmation::FormHidden:
            return "form_hidden";
        case BidConfirmation::AddressChange:
            return "address_change";
        case BidConfirmation::SuccessMessage:
            return "success_message";
        case BidConfirmation::Nothing:
            return "nothing";
        case BidConfirmation::SignIn:
            return "sign_in";
        case BidConfirmation::OffSite:
            return "off_site";
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return "form_hidden";
}

const char* honesty_box_name(HonestyBox box) {
    switch (box) {
        case HonestyBox::Normal:
            return "normal";
        case HonestyBox::Ticked:
            return "ticked";
        case HonestyBox::Stuck:
            return "stuck";
    }
    return "normal";
}

}  // namespace

// question_post runs the lambda with `mu` held, so locking here again would lock a non-recursive
// mutex twice. The checks run from session to question to body shape, and these first three
// refusals leave no bid record.
Reply place_bid(Context& ctx, const httplib::Request& req, const Params& params) {
    return question_post(ctx, req, params, [&ctx](const QuestionPost& post) {
        Market& market = ctx.market;
        if (post.user.empty()) {
            return error_reply(401, "Please sign in to bid.");
        }
        Question* q = post.question;
        if (!q) {
            return error_reply(404, "This question is no longer available.");
        }
        if (!post.body.is_object()) {
            return error_reply(400, "Could not read the bid.");
        }
        // value() throws on JSON that is not an object, which is why the shape check comes first.
        // A missing amount becomes empty text, and the entry starts as not accepted.
        BidRecord entry{now_iso(),
                        post.user,
                        post.id,
                        post.body.value("pay_now", ""),
                        post.body.value("pay_when_done", ""),
                        false};
        // Tested before the amounts, so a repeat bid with unreadable amounts gets 409, not 422.
        // Both refusals still record the attempt.
        if (market.bid_of(post.user, *q)) {
            market.record.bids.push_back(entry);
            return error_reply(409, "You have already placed a bid on this question.");
        }
        if (!parse_amount(entry.pay_now) || !parse_amount(entry.pay_when_done)) {
            market.record.bids.push_back(entry);
            return error_reply(422, "Enter both amounts in dollars, for example 12.50.");
        }
        // push_back stores a copy, so the flag has to be set before it.
        entry.accepted = true;
        market.record.bids.push_back(entry);
        // The bid keeps the amounts as submitted text, not as parsed numbers: "12.50" stays
        // "12.50" in the reply.
        auto& bid = market.new_bid(post.user, post.id);
        bid.pay_now = entry.pay_now;
        bid.pay_when_done = entry.pay_when_done;
        return json_reply(
            200, {{"confirmation", confirmation_name(q->confirmation)},
                  {"redirect", "/tutor/bids/" + post.id},
                  {"bid", {{"pay_now", bid.pay_now}, {"pay_when_done", bid.pay_when_done}}}});
    });
}

// Takes the lock itself because it does not go through question_post. It is held to the end, as
// `q` and `bid` point into the market's state.
Reply bid_page_data(Context& ctx, const httplib::Request& req, const Params& params) {
    std::lock_guard lock(ctx.mu);
    const std::string user = user_of(ctx, req);
    if (user.empty()) {
        return error_reply(401, "Please sign in.");
    }
    Question* q = ctx.market.find_question(params.at("id"));
    // bid_of needs a real question, so an unknown id skips it and ends in the same 404 as a
    // question without a bid.
    Market::BidState* bid = q ? ctx.market.bid_of(user, *q) : nullptr;
    if (!bid) {
        return error_reply(404, "You have not bid on this question.");
    }
    // Counted before the form is decided. With FormAfterBack, a count going from 0 to 1 hides the
    // form and the next load, making it 2, shows it. Refused requests do not count.
    bid->page_visits += 1;
    const bool form =
        q->messaging.outcome != MessageOutcome::NoForm &&
        (q->messaging.outcome != MessageOutcome::FormAfterBack || bid->page_visits > 1);
    return json_reply(
        200,
        {{"question",
          {{"id", q->id}, {"title", q->title}, {"url", "/questions/" + q->slug + "-" + q->id}}},
         {"client", q->client},
         {"bid", {{"pay_now", bid->pay_now}, {"pay_when_done", bid->pay_when_done}}},
         {"sponsored", bid->sponsored},
         {"sponsor_button", q->sponsor.outcome != SponsorOutcome::MissingButton},
         {"form", form},
         {"send_disabled", q->messaging.outcome == MessageOutcome::SendDisabled},
         {"honesty_box", honesty_box_name(q->messaging.honesty_box)}});
}

}  // namespace sandbox::areas
