// The pages as shells for the page script, with the faults a visit can meet; the assets; the
// verification status poll; the not-found answers.

#include "sandbox/areas/areas.h"
#include "sandbox/pages.h"

namespace sandbox::areas {

using nlohmann::json;

namespace {

// Used for the redirect of a refused visit; the loopback address keeps the browser on this
// machine.
constexpr char HOST[] = "127.0.0.1";

}  // namespace

// Decides in a fixed order: a refused visit, then a verification, then the shell. The given status
// counts only for the shell, so a not-found page under verification answers 403, not 404.
Reply shell_page(Context& ctx, const httplib::Request& req, const std::string& kind, int status) {
    std::lock_guard lock(ctx.mu);
    Market& market = ctx.market;
    // Counted before any fault is chosen, so visits that end in a redirect or a verification are
    // in page_views too.
    market.record.page_views[req.path] += 1;
    Reply r;
    r.content_type = HTML;
    // A stored copy would let the browser show the page again without a request, past the count
    // and the faults below.
    r.headers.emplace("Cache-Control", "no-store");
    if (market.take_refused_visit(req.path)) {
        r.status = 302;
        // Built by appending: g++ 12 reports a false -Warray-bounds on a chain of + here.
        std::string location = "http://";
        location += HOST;
        location += ':';
        location += std::to_string(ctx.refusing_port());
        location += req.path;
        r.headers.emplace("Location", location);
        return r;
    }
    // ray is an index into market.episodes, negative when no verification applies. It stays valid
    // because ctx.mu is held until the style has been read; clear_verifications empties that
    // vector.
    const int ray = market.verification_for(req.path, Market::Clock::now());
    if (ray >= 0) {
        market.record.verifications_served += 1;
        r.status = 403;
        r.body =
            pages::interstitial(ray, req.get_header_value("Host"),
                                market.episodes[static_cast<std::size_t>(ray)].verification.style);
        return r;
    }
    r.status = status;
    r.body = pages::shell(kind);
    return r;
}

Reply asset(const Asset& asset) {
    Reply r;
    r.content_type = std::string(asset.content_type);
    // SVG is sent with its bare type; the other assets get the UTF-8 charset added.
    if (r.content_type != "image/svg+xml") {
        r.content_type += "; charset=utf-8";
    }
    r.body = std::string(asset.body);
    r.headers.emplace("Cache-Control", "no-cache");
    return r;
}

Reply challenge_status(Context& ctx, const httplib::Request& req, const Params&) {
    std::lock_guard lock(ctx.mu);
    // A missing ray, or one with anything but digits, is answered as cleared. Only a decimal
    // number reaches stoull and the episode lookup.
    bool cleared = true;
    const std::string ray = req.get_param_value("ray");
    if (!ray.empty() && ray.find_first_not_of("0123456789") == std::string::npos) {
        cleared = ctx.market.episode_over(std::stoull(ray), Market::Clock::now());
    }
    return json_reply(200, {{"cleared", cleared}});
}

Reply notifications(Context&, const httplib::Request&, const Params&) {
    return json_reply(200, {{"unread", 0}});
}

Reply favicon(Context&, const httplib::Request&, const Params&) {
    Reply r;
    r.status = 204;
    return r;
}

// Needs neither the market nor the lock: the target is fixed and the visit is not counted here.
// The page view comes with the request that follows the redirect, if shell_page serves it.
Reply sign_in_redirect(Context&, const httplib::Request&, const Params&) {
    Reply r;
    r.status = 302;
    r.content_type = HTML;
    r.headers.emplace("Location", "/student-auth-wizard?authOption=sign-in");
    return r;
}

Reply api_not_found(Context&, const httplib::Request&, const Params&) {
    return error_reply(404, "Not found");
}

}  // namespace sandbox::areas
