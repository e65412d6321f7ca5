/*
 * Finds the handler for a request by walking an ordered table and taking the first row whose
 * method and pattern both fit. build_table lists the static assets first, then the fixed routes;
 * route_table builds that list once and shares it. route filters rows by method, lets match_path
 * test the path and extract its parameters, then passes these to the row's handler. Since the
 * first match wins, the order of the rows is part of the behaviour.
 */
#include "sandbox/routes.h"

namespace sandbox {

using areas::Context;
using areas::Params;
using areas::Reply;
using Method = Route::Method;

namespace {

// A shell page with no parameters of its own.
Route page(std::string pattern, std::string kind, int status = 200) {
    // The handler owns its copy of kind, so the table does not depend on the caller's string.
    return {
        Method::Get, std::move(pattern),
        [kind = std::move(kind), status](Context& ctx, const httplib::Request& req, const Params&) {
            return areas::shell_page(ctx, req, kind, status);
        }};
}

std::vector<Route> build_table() {
    std::vector<Route> table;
    for (const auto& a : assets()) {
        // The handler keeps a reference to the asset, so the list behind assets() must live as
        // long as the table.
        table.push_back(
            {Method::Get, std::string(a.url_path),
             [&a](Context&, const httplib::Request&, const Params&) { return areas::asset(a); }});
    }
    const std::vector<Route> routes = {
        // control
        {Method::Get, "/__sandbox/record", areas::record},
        {Method::Get, "/__sandbox/check", areas::check_page},
        {Method::Get, "/__sandbox/scenario", areas::scenario_dump},
        {Method::Post, "/__sandbox/control", areas::control},
        // sign-in
        {Method::Get, "/api/me", areas::me},
        {Method::Post, "/api/session", areas::sign_in},
        page("/student-auth-wizard", "sign-in"),
        {Method::Get, "/signin", areas::sign_in_redirect},
        // questions
        {Method::Get, "/api/questions", areas::question_list},
        {Method::Get, "/api/questions/{id*}", areas::question_data},
        // bids
        {Method::Post, "/api/questions/{id}/bids", areas::place_bid},
        {Method::Get, "/api/bids/{id*}", areas::bid_page_data},
        // sponsoring
        {Method::Post, "/api/questions/{id}/sponsor", areas::sponsor},
        {Method::Post, "/api/questions/{id}/sponsor/confirm", areas::confirm_sponsor},
        // messages
        {Method::Post, "/api/bids/{id}/messages", areas::send_message},
        // site
        {Method::Get, "/api/notifications", areas::notifications},
        {Method::Get, "/cdn-cgi/challenge-platform/status", areas::challenge_status},
        {Method::Get, "/favicon.ico", areas::favicon},
        page("/", "home"),
        page("/dashboard", "dashboard"),
        {Method::Get, "/questions/*", areas::question_page},
        page("/tutor/bids/*", "bid"),
        page("/fields/*", "field"),
        page("/member/*", "member"),
        {Method::Get, "/api/*", areas::api_not_found},
        {Method::Get, "/static/*", areas::api_not_found},
        {Method::Get, "/__sandbox/*", areas::api_not_found},
        page("*", "not-found", 404),
    };
    table.insert(table.end(), routes.begin(), routes.end());
    return table;
}

}  // namespace

// Walks pattern and path together. "{id}" takes one segment, "{id*}" and a final "*" take the
// rest, and other characters must be equal. "/api/questions/{id}/bids" on
// "/api/questions/1001/bids" gives id "1001".
std::optional<Params> match_path(const std::string& pattern, const std::string& path) {
    Params params;
    std::size_t p = 0;  // in pattern
    std::size_t s = 0;  // in path
    while (p < pattern.size()) {
        if (pattern[p] == '*' && p + 1 == pattern.size()) {
            return params;
        }
        if (pattern[p] == '{') {
            // Patterns must close each brace; the search relies on it.
            const auto close = pattern.find('}', p);
            std::string name = pattern.substr(p + 1, close - p - 1);
            if (!name.empty() && name.back() == '*') {
                name.pop_back();
                // Slashes are included: "/api/bids/{id*}" on "/api/bids/12/x" gives "12/x".
                params[name] = path.substr(s);
                return params;
            }
            // In the last segment find returns npos, which the minimum turns into the path's end.
            // An empty segment matches with an empty value.
            const auto end = std::min(path.find('/', s), path.size());
            params[name] = path.substr(s, end - s);
            p = close + 1;
            // Stays on the slash, which the pattern's next character then has to match.
            s = end;
            continue;
        }
        if (s >= path.size() || path[s] != pattern[p]) {
            return std::nullopt;
        }
        ++p;
        ++s;
    }
    // Leftover path means no match, so "/dashboard/x" does not fit "/dashboard".
    if (s != path.size()) {
        return std::nullopt;
    }
    return params;
}

const std::vector<Route>& route_table() {
    // Built on the first call; the language makes this initialization happen once even when
    // several threads arrive together.
    static const std::vector<Route> table = build_table();
    return table;
}

Reply route(Context& ctx, const httplib::Request& req) {
    // HEAD requests use the GET rows.
    const bool get = req.method == "GET" || req.method == "HEAD";
    const bool post = req.method == "POST";
    for (const Route& r : route_table()) {
        if ((r.method == Method::Get && !get) || (r.method == Method::Post && !post)) {
            continue;
        }
        // Tests whether there was a match, not whether there are parameters: a pattern without any
        // yields an empty but present result.
        if (auto params = match_path(r.pattern, req.path)) {
            return r.handler(ctx, req, *params);
        }
    }
    // GET and HEAD always end at the "*" row, so this answers a POST to an unlisted path and
    // methods such as DELETE.
    return areas::error_reply(404, "Not found");
}

}  // namespace sandbox
