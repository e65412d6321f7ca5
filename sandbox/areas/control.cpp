// The test-only paths under /__sandbox/: the control actions, the record, the scenario as it
// runs and the selector check page.

#include "sandbox/areas/areas.h"
#include "sandbox/pages.h"

namespace sandbox::areas {

using nlohmann::json;

// Parses the body before taking ctx.mu, then picks the branch by "action". A branch that matches
// returns its own reply, so the last line is reached only for an unknown or missing action.
Reply control(Context& ctx, const httplib::Request& req, const Params&) {
    json body;
    if (auto refusal = refuse_body(req, body)) {
        return *refusal;
    }
    if (!body.is_object()) {
        return error_reply(400, "control: the body must be a JSON object");
    }
    const std::string action = body.value("action", "");
    // The from_json helpers and the market calls report bad input by throwing; the catch below
    // turns that into a 400 with the exception's text, after the lock has been released.
    try {
        std::lock_guard lock(ctx.mu);
        Market& market = ctx.market;
        if (action == "add_question") {
            return json_reply(200, {{"id", market.add_question(question_from_json(
                                               body.value("question", json::object())))}});
        }
        if (action == "verification") {
            // The position in market.episodes is the ray number shell_page serves, so appending
            // leaves the numbers of earlier episodes as they were.
            market.episodes.emplace_back(
                verification_from_json(body.value("verification", json::object())));
            return json_reply(200, {{"ok", true}});
        }
        if (action == "clear_verifications") {
            market.episodes.clear();
            return json_reply(200, {{"ok", true}});
        }
        if (action == "outage") {
            const double seconds = body.value("seconds", 5.0);
            // Seconds may be fractional and are cut to whole milliseconds: 0.25 becomes 250.
            // Without "seconds" the outage is given 5000.
            ctx.outage_now(std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
            return json_reply(200, {{"ok", true}});
        }
        if (action == "clear_record") {
            market.record = Record{};
            return json_reply(200, {{"ok", true}});
        }
        if (action == "load_scenario") {
            // The scenario is parsed in full before load_scenario is called, so one that from_json
            // rejects leaves the running one in place.
            ctx.load_scenario(Scenario::from_json(body.value("scenario", json::object())));
            return json_reply(200, {{"ok", true}});
        }
    } catch (const std::exception& e) {
        return error_reply(400, e.what());
    }
    return error_reply(400, "control: unknown action \"" + action + "\"");
}

Reply record(Context& ctx, const httplib::Request&, const Params&) {
    std::lock_guard lock(ctx.mu);
    return json_reply(200, ctx.market.record.to_json());
}

Reply check_page(Context& ctx, const httplib::Request&, const Params&) {
    std::lock_guard lock(ctx.mu);
    const auto& accounts = ctx.market.scenario.accounts;
    // Stays an empty object when the scenario has no accounts; otherwise the page gets the first
    // account only.
    json account = json::object();
    if (!accounts.empty()) {
        account = {{"username", accounts.front().username},
                   {"password", accounts.front().password}};
    }
    Reply r;
    r.content_type = HTML;
    r.body = pages::check_page(account.dump());
    return r;
}

Reply scenario_dump(Context& ctx, const httplib::Request&, const Params&) {
    std::lock_guard lock(ctx.mu);
    json j = ctx.market.scenario.to_json();
    // Replaces whatever the scenario's own JSON holds under "questions" with the market's present
    // list, so the dump shows the questions as they are now, not as they were loaded.
    j["questions"] = json::array();
    for (const auto& q : ctx.market.questions) {
        j["questions"].push_back(to_json(q));
    }
    return json_reply(200, j);
}

}  // namespace sandbox::areas
