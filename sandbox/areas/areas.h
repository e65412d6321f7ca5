#pragma once

// The server's request handlers, one file per area of the marketplace:
//   sign_in.cpp     POST /api/session, GET /api/me (who is signed in, the page faults)
//   questions.cpp   the question list and a question's data
//   bids.cpp        placing a bid and the bid page's data
//   sponsoring.cpp  sponsoring a bid and confirming it
//   messages.cpp    messaging the client from the bid page
//   control.cpp     the test-only /__sandbox/ paths
//   site.cpp        the page shells (with the verification and refused-connection faults), the
//                   assets, the verification status poll and the not-found answers
// sandbox/routes.cpp maps method and path to these. A handler takes the server's lock itself,
// around what it reads and changes.

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "sandbox/assets.h"
#include "sandbox/market.h"

namespace sandbox::areas {

inline constexpr char SESSION_COOKIE[] = "qsid";
inline constexpr char HTML[] = "text/html; charset=utf-8";
inline constexpr char JSON_TYPE[] = "application/json";

struct Reply {
    int status = 200;
    std::string content_type = JSON_TYPE;
    std::string body;
    httplib::Headers headers;
};

// What a handler reaches: the state, its lock, and the server's parts outside the state. The
// functions are called with `mu` held.
struct Context {
    std::mutex& mu;
    Market& market;
    // Replaces the scenario and schedules its outages and feed when the server runs.
    std::function<void(Scenario)> load_scenario;
    // Takes the listener down now for `duration`.
    std::function<void(std::chrono::milliseconds)> outage_now;
    // A loopback port that refuses connections.
    std::function<std::uint16_t()> refusing_port;
};

// The parts of the path a route's pattern names ("id", "rest").
using Params = std::map<std::string, std::string>;

Reply json_reply(int status, const nlohmann::json& body);
Reply error_reply(int status, const std::string& message);
// Reads a request body as JSON into `body`, bounded in depth while parsing like every document
// this system reads. The 400 reply naming the problem when it does not parse or is nested too
// deep, else nullopt.
std::optional<Reply> refuse_body(const httplib::Request& req, nlohmann::json& body);
// What a POST on a question's path works with.
struct QuestionPost {
    std::string id;       // the path's "{id}"
    nlohmann::json body;  // parsed, of any type
    std::string user;     // "" when the session is not signed in
    Question* question;   // null when no question has the id
};
// Reads the body (the refusing 400 when it does not parse), then, with `mu` held, finds the
// session's user and the question and answers what `handle` answers.
Reply question_post(Context& ctx, const httplib::Request& req, const Params& params,
                    const std::function<Reply(const QuestionPost&)>& handle);
// The signed-in username of the request's session cookie, or "". Call with `mu` held.
std::string user_of(const Context& ctx, const httplib::Request& req);
std::string trim(const std::string& text);
// An amount as a form would accept it: digits with an optional decimal part.
std::optional<double> parse_amount(const std::string& raw);
std::string money(double amount);
bool starts_with(const std::string& text, const std::string& prefix);

// sign_in.cpp
Reply sign_in(Context& ctx, const httplib::Request& req, const Params& params);
Reply me(Context& ctx, const httplib::Request& req, const Params& params);
// questions.cpp
Reply question_list(Context& ctx, const httplib::Request& req, const Params& params);
Reply question_data(Context& ctx, const httplib::Request& req, const Params& params);
Reply question_page(Context& ctx, const httplib::Request& req, const Params& params);
// bids.cpp
Reply place_bid(Context& ctx, const httplib::Request& req, const Params& params);
Reply bid_page_data(Context& ctx, const httplib::Request& req, const Params& params);
// sponsoring.cpp
Reply sponsor(Context& ctx, const httplib::Request& req, const Params& params);
Reply confirm_sponsor(Context& ctx, const httplib::Request& req, const Params& params);
// messages.cpp
Reply send_message(Context& ctx, const httplib::Request& req, const Params& params);
// control.cpp
Reply control(Context& ctx, const httplib::Request& req, const Params& params);
Reply record(Context& ctx, const httplib::Request& req, const Params& params);
Reply check_page(Context& ctx, const httplib::Request& req, const Params& params);
Reply scenario_dump(Context& ctx, const httplib::Request& req, const Params& params);
// site.cpp
// The shell of the page script's view `kind`, unless the refused-connection or the verification
// fault takes the visit. Counts the page view.
Reply shell_page(Context& ctx, const httplib::Request& req, const std::string& kind,
                 int status = 200);
Reply asset(const Asset& asset);
Reply challenge_status(Context& ctx, const httplib::Request& req, const Params& params);
Reply notifications(Context& ctx, const httplib::Request& req, const Params& params);
Reply favicon(Context& ctx, const httplib::Request& req, const Params& params);
Reply sign_in_redirect(Context& ctx, const httplib::Request& req, const Params& params);
Reply api_not_found(Context& ctx, const httplib::Request& req, const Params& params);

}  // namespace sandbox::areas
