// Messaging the client from the bid page, as the scenario's messaging outcome has it.

#include "sandbox/areas/areas.h"

namespace sandbox::areas {

using nlohmann::json;

namespace {

// FormAfterBack and NoForm share "sent" with Sent, so the record alone does not tell these three
// apart. A new enumerator needs its own case, or it falls through to "sent" as well.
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
    return question_post(ctx, req, params, [&ctx](const QuestionPost& post) {
        Market& market = ctx.market;
        Question* q = post.question;
        // The order matters: q is tested before it is dereferenced for bid_of. A request stopped
        // here leaves no entry in the record; the later exits each add one.
        if (post.user.empty() || !q || !market.bid_of(post.user, *q) || !post.body.is_object()) {
            return error_reply(404, "You have not bid on this question.");
        }
        MessageRecord entry{now_iso(),
                            post.user,
                            post.id,
                            q->client,
                            post.body.value("text", ""),
                            post.body.value("honesty", false),
                            message_outcome_name(q->messaging.outcome)};
        // Comes before the check of the text, so a blank message to such a question is recorded as
        // "send_disabled" and answered 409, not 422.
        if (q->messaging.outcome == MessageOutcome::SendDisabled) {
            market.record.messages.push_back(entry);
            return error_reply(409, "Messaging is not available for this bid.");
        }
        // Trimming is for this test only: a text of spaces counts as empty, but the record keeps
        // the text as it was sent. A missing "honesty" reads as false.
        if (!entry.honesty || trim(entry.text).empty()) {
            entry.outcome = "incomplete";
            market.record.messages.push_back(entry);
            return error_reply(422, "Write a message and tick the box first.");
        }
        market.record.messages.push_back(entry);
        // A refused message also gets status 200; the caller has to read "outcome" to tell it from
        // a sent one, and refusal_text goes along in either case.
        return json_reply(
            200, {{"outcome", entry.outcome}, {"refusal_text", q->messaging.refusal_text}});
    });
}

}  // namespace sandbox::areas
