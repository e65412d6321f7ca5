// Signing in and the session: who is signed in, and the page faults the page script applies.

#include <algorithm>

#include "sandbox/areas/areas.h"

namespace sandbox::areas {

using nlohmann::json;

// Checks run in a fixed order: body, injected error, then credentials. An attempt that passes the
// body checks is recorded once, with its outcome, before the reply is built; a malformed body
// leaves no record.
Reply sign_in(Context& ctx, const httplib::Request& req, const Params&) {
    json body;
    if (auto refusal = refuse_body(req, body)) {
        return *refusal;
    }
    // The parsed body may be of any JSON type, and value() throws on a non-object, so a body such
    // as [] gets its 400 here.
    if (!body.is_object()) {
        return error_reply(400, "Something went wrong. Please try again.");
    }
    const std::string username = body.value("username", "");
    const std::string password = body.value("password", "");
    // Held until return: scenario is a reference into the market, which load_scenario can replace
    // under the same lock.
    std::lock_guard lock(ctx.mu);
    Market& market = ctx.market;
    const Scenario& scenario = market.scenario;
    // Only the password's length is recorded, not its text.
    SignInRecord entry{now_iso(), username, password.size(), false, ""};
    for (const auto& a : scenario.accounts) {
        if (a.username == username && a.password == password) {
            entry.password_correct = true;
        }
    }
    // An empty account list applies the error to every username. It comes before the credential
    // check, so even a correct password gets 500, with password_correct still true in the record.
    const auto& error_accounts = scenario.faults.sign_in_error_accounts;
    if (!scenario.faults.sign_in_error.empty() &&
        (error_accounts.empty() || std::find(error_accounts.begin(), error_accounts.end(),
                                             username) != error_accounts.end())) {
        entry.outcome = "error";
        market.record.sign_ins.push_back(entry);
        return error_reply(500, scenario.faults.sign_in_error);
    }
    if (!entry.password_correct) {
        entry.outcome = "rejected";
        market.record.sign_ins.push_back(entry);
        return error_reply(401, "Invalid username or password");
    }
    entry.outcome = "accepted";
    market.record.sign_ins.push_back(entry);
    const std::string token = market.open_session(username);
    Reply r = json_reply(200, {{"next", scenario.after_sign_in}});
    r.headers.emplace("Set-Cookie", std::string(SESSION_COOKIE) + "=" + token +
                                        "; Path=/; HttpOnly; SameSite=Lax");
    return r;
}

// Answers 200 even without a session; username is then null.
Reply me(Context& ctx, const httplib::Request& req, const Params&) {
    std::lock_guard lock(ctx.mu);
    const Scenario& scenario = ctx.market.scenario;
    const std::string user = user_of(ctx, req);
    const std::string page_path = req.get_param_value("path");
    json drops = json::object();
    for (const auto& d : scenario.faults.dropped_keys) {
        drops[d.field] = d.every;
    }
    json renames = json::object();
    for (const auto& n : scenario.faults.renamed) {
        renames[n.from] = n.to;
    }
    // There is no break, so the last matching prefix wins: with "/" at 5000 followed by "/bids" at
    // 1000, "/bids/7" gets 1000. Without a match it stays 0.
    int poll = 0;
    for (const auto& p : scenario.faults.polling) {
        if (starts_with(page_path, p.path_prefix)) {
            poll = p.interval_ms;
        }
    }
    return json_reply(200, {{"username", user.empty() ? json(nullptr) : json(user)},
                            {"ui",
                             {{"drop_keys", drops},
                              {"poll_ms", poll},
                              {"renames", renames},
                              {"bid_form_delay_ms", scenario.bid_form_delay_ms}}}});
}

}  // namespace sandbox::areas
