// The question list (by field), a question's data and its page.

#include "sandbox/areas/areas.h"

namespace sandbox::areas {

using nlohmann::json;

namespace {

// Maps the enum to the word sent as "client_display" by question_data. The return after the switch
// serves only values outside the enumerators.
const char* client_display_name(ClientDisplay display) {
    switch (display) {
        case ClientDisplay::Element:
            return "element";
        case ClientDisplay::Text:
            return "text";
        case ClientDisplay::None:
            return "none";
    }
    return "element";
}

const char* bid_form_name(BidForm form) {
    switch (form) {
        case BidForm::Normal:
            return "normal";
        case BidForm::NoSubmit:
            return "no_submit";
        case BidForm::Never:
            return "never";
    }
    return "normal";
}

// The caller must hold ctx.mu, as the bid count is read from the live market. The url ends in "-"
// and the id so that question_id_of can get the id back: slug "two-step-proof" and id "42" give
// "/questions/two-step-proof-42".
json list_entry(const Market& market, const Question& q) {
    return {{"id", q.id},
            {"url", "/questions/" + q.slug + "-" + q.id},
            {"title", q.title},
            {"price_text", q.price_text},
            {"time_text", q.time_text},
            {"subject", q.subject},
            {"subject_path", q.subject_path},
            {"client", q.client},
            {"listing_posted_by", q.listing_posted_by},
            {"bid_count", market.bid_count(q)}};
}

// The digits after the last "-" of "/questions/{slug}-{id}" (a trailing "/" allowed).
std::string question_id_of(std::string path) {
    if (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    // Searching from the end lets the slug hold dashes of its own: "/questions/two-step-proof-42/"
    // loses its slash and yields "42". A path with no dash, or with nothing after the last one,
    // yields "".
    const auto dash = path.rfind('-');
    if (dash == std::string::npos || dash + 1 >= path.size()) {
        return "";
    }
    const std::string id = path.substr(dash + 1);
    // A tail that is not all digits is no id, so "/questions/two-step-proof" gives "" and not
    // "proof".
    return id.find_first_not_of("0123456789") == std::string::npos ? id : "";
}

}  // namespace

Reply question_list(Context& ctx, const httplib::Request& req, const Params&) {
    std::lock_guard lock(ctx.mu);
    const std::string field = req.get_param_value("field");
    json list = json::array();
    for (const auto& q : ctx.market.questions) {
        // An empty field lets every question through. Otherwise the path must be the field itself
        // or lie below it; the added "/" makes "math" match "math/algebra" but not "mathematics".
        bool in_field =
            field.empty() || q.subject_path == field || starts_with(q.subject_path, field + "/");
        // A question also belongs to the fields of its further subjects. The flag is only ever
        // widened here, so a question that matches several times is still listed once.
        for (const auto& s : q.subjects) {
            in_field = in_field || s.path == field || starts_with(s.path, field + "/");
        }
        if (in_field) {
            list.push_back(list_entry(ctx.market, q));
        }
    }
    return json_reply(200,
                      {{"questions", list}, {"hidden", ctx.market.scenario.faults.hidden_list}});
}

Reply question_data(Context& ctx, const httplib::Request& req, const Params& params) {
    std::lock_guard lock(ctx.mu);
    const Question* q = ctx.market.find_question(params.at("id"));
    if (!q) {
        return error_reply(404, "This question is no longer available.");
    }
    const std::string user = user_of(ctx, req);
    const Market::BidState* bid = ctx.market.bid_of(user, *q);
    json subjects = json::array();
    for (const auto& s : q->subjects) {
        subjects.push_back({{"name", s.name}, {"path", s.path}});
    }
    // Stays JSON null without a bid, which lets the reader tell "no bid" from a bid with empty
    // amounts.
    json my_bid = nullptr;
    if (bid) {
        my_bid = {{"pay_now", bid->pay_now}, {"pay_when_done", bid->pay_when_done}};
    }
    // bid may be null here, so "sponsored" tests it before reading the flag. The button is
    // reported as present for every sponsor outcome except MissingButton, whether or not the user
    // has a bid.
    return json_reply(200,
                      {{"id", q->id},
                       {"title", q->title},
                       {"detail_price_text", q->detail_price_text},
                       {"deadline", q->deadline},
                       {"deadline_text", q->deadline_text},
                       {"subjects", subjects},
                       {"description", q->description},
                       {"client", q->client},
                       {"client_display", client_display_name(q->client_display)},
                       {"money_icon", q->money_icon},
                       {"lazy_icons", q->lazy_icons},
                       {"bid_form", bid_form_name(q->bid_form)},
                       // The title to show while a bid is sent; the page's script holds no phrase.
                       {"sending_title", q->verification_while_sending ? "Just a moment..." : ""},
                       {"my_bid", my_bid},
                       {"sponsored", bid && bid->sponsored},
                       {"sponsor_button", q->sponsor.outcome != SponsorOutcome::MissingButton}});
}

Reply question_page(Context& ctx, const httplib::Request& req, const Params&) {
    const std::string id = question_id_of(req.path);
    bool known;
    {
        // The inner scope releases ctx.mu before shell_page, which locks it again itself; holding
        // a plain mutex across that call would deadlock.
        std::lock_guard lock(ctx.mu);
        known = !id.empty() && ctx.market.find_question(id);
    }
    // An unknown id still goes through shell_page, so the visit is counted and can meet the same
    // faults as a known one.
    return known ? shell_page(ctx, req, "question") : shell_page(ctx, req, "not-found", 404);
}

}  // namespace sandbox::areas
