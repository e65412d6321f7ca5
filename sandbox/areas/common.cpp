/*
 * Turns HTTP requests into checked values and results into JSON replies for the area handlers. A
 * POST about a question goes through question_post, which parses the body, takes ctx.mu, finds the
 * user from the session cookie and looks the question up before it calls the handler. The
 * trimming, amount and prefix helpers keep no state of their own.
 */
#include <QString>

#include "platform/json_file.h"
#include "sandbox/areas/areas.h"

namespace sandbox::areas {

using nlohmann::json;

namespace {

std::string cookie_value(const httplib::Request& req, const std::string& name) {
    const std::string header = req.get_header_value("Cookie");
    std::size_t pos = 0;
    while (pos < header.size()) {
        auto end = header.find(';', pos);
        if (end == std::string::npos) {
            end = header.size();
        }
        // Cookies are sent as "a=1; b=2", so the space after ";" must go before the name is
        // compared. Only the first "=" splits a pair: "a=x=y" gives "x=y".
        const std::string pair = trim(header.substr(pos, end - pos));
        const auto eq = pair.find('=');
        if (eq != std::string::npos && pair.substr(0, eq) == name) {
            return pair.substr(eq + 1);
        }
        pos = end + 1;
    }
    return "";
}

}  // namespace

Reply json_reply(int status, const json& body) {
    Reply r;
    r.status = status;
    r.body = body.dump();
    return r;
}

Reply error_reply(int status, const std::string& message) {
    return json_reply(status, {{"error", message}});
}

// Returns the 400 reply when parsing fails and nullopt when it succeeds; body is assigned only on
// success.
std::optional<Reply> refuse_body(const httplib::Request& req, json& body) {
    QString error;
    const std::optional<nlohmann::ordered_json> parsed =
        platform::parse_json_bounded(req.body, &error);
    if (!parsed) {
        return error_reply(400, "The request body is not valid JSON: " + error.toStdString());
    }
    body = json(*parsed);
    return std::nullopt;
}

Reply question_post(Context& ctx, const httplib::Request& req, const Params& params,
                    const std::function<Reply(const QuestionPost&)>& handle) {
    QuestionPost post{params.at("id"), {}, {}, nullptr};
    if (auto refusal = refuse_body(req, post.body)) {
        return *refusal;
    }
    // Taken after the body is parsed and held until handle returns, so post.question stays usable
    // there and handle needs no lock of its own. The user may be empty and the question null;
    // handle has to check both.
    std::lock_guard lock(ctx.mu);
    post.user = user_of(ctx, req);
    post.question = ctx.market.find_question(post.id);
    return handle(post);
}

// Takes no lock itself: the callers already hold ctx.mu.
std::string user_of(const Context& ctx, const httplib::Request& req) {
    return ctx.market.user_of(cookie_value(req, SESSION_COOKIE));
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return "";
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::optional<double> parse_amount(const std::string& raw) {
    const std::string text = trim(raw);
    // Digits with at most one inner dot pass: "7" and "2.50" do, while ".5", "5.", "-1" and "1e3"
    // give nullopt.
    if (text.empty() || text.front() == '.' || text.back() == '.') {
        return std::nullopt;
    }
    int dots = 0;
    for (char c : text) {
        if (c == '.') {
            ++dots;
        } else if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    if (dots > 1) {
        return std::nullopt;
    }
    return std::stod(text);
}

std::string money(double amount) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", amount);
    return buffer;
}

// compare cuts the range to the text's length, so a text shorter than the prefix gives false
// instead of throwing.
bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace sandbox::areas
