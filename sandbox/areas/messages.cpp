// Messaging the client from the bid page, as the scenario's messaging outcome has it.

#include "sandbox/areas/areas.h"

namespace sandbox::areas {

using nlohmann::json;

namespace {

const char* message_outcome_name(MessageOutcome outcome) {
    switch (outcome) {
        case MessageOutcome::Sent:
        case MessageOutcome::FormAfterBack:
        case MessageOutcome::NoForm:
            return "sent";
        case MessageOutcome::SentAlt:
            return "sent_alt";
        case MessageOutcome::Refused:
            return "refused";
        case MessageOutcome::NoNotice:
            return "no_notice";
        case MessageOutcome::SendDisabled:
            return "send_disabled";
    }
    return "sent";
}

}  // namespace

Reply send_message(Context& ctx, const httplib::Request& req, const Params& params) {
    const std::string& id = params.at("id");
    json body;
    if (auto refusal = refuse_body(req, body)) {
        return *refusal;
    }
    std::lock_guard lock(ctx.mu);
    Market& market = ctx.market;
    const std::string user = user_of(ctx, req);
    Question* q = market.find_question(id);
    if (user.empty() || !q || !market.bid_of(user, *q) || !body.is_object()) {
        return error_reply(404, "You have not bid on this question.");
    }
    MessageRecord entry{now_iso(),
                        user,
                        id,
                        q->client,
                        body.value("text", ""),
                        body.value("honesty", false),
                        message_outcome_name(q->messaging.outcome)};
    if (q->messaging.outcome == MessageOutcome::SendDisabled) {
        market.record.messages.push_back(entry);
        return error_reply(409, "Messaging is not available for this bid.");
    }
    if (!entry.honesty || trim(entry.text).empty()) {
        entry.outcome = "incomplete";
        market.record.messages.push_back(entry);
        return error_reply(422, "Write a message and tick the box first.");
    }
    market.record.messages.push_back(entry);
    return json_reply(200,
                      {{"outcome", entry.outcome}, {"refusal_text", q->messaging.refusal_text}});
}

}  // namespace sandbox::areas
