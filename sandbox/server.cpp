#include "sandbox/server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/json_file.h"
#include "sandbox/assets.h"
#include "sandbox/pages.h"

namespace sandbox {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr char HOST[] = "127.0.0.1";
constexpr char SESSION_COOKIE[] = "qsid";
constexpr char HTML[] = "text/html; charset=utf-8";
constexpr char JSON_TYPE[] = "application/json";
constexpr char SIGN_IN_PATH[] = "/student-auth-wizard?authOption=sign-in";

std::string iso_utc(std::chrono::system_clock::time_point when) {
    const auto seconds = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

std::string now_iso() {
    return iso_utc(std::chrono::system_clock::now());
}

// "3 Mar 2026, 16:00": the deadline as a page shows it.
std::string readable_utc(std::chrono::system_clock::time_point when) {
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto seconds = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%d %s %d, %02d:%02d", tm.tm_mday, MONTHS[tm.tm_mon],
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min);
    return buffer;
}

std::string slug_of(const std::string& title) {
    std::string slug;
    for (unsigned char c : title) {
        if (std::isalnum(c)) {
            slug += static_cast<char>(std::tolower(c));
        } else if (!slug.empty() && slug.back() != '-') {
            slug += '-';
        }
        if (slug.size() >= 60) {
            break;
        }
    }
    while (!slug.empty() && slug.back() == '-') {
        slug.pop_back();
    }
    return slug.empty() ? "question" : slug;
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return "";
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// An amount as a form would accept it: digits with an optional decimal part.
std::optional<double> parse_amount(const std::string& raw) {
    const std::string text = trim(raw);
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

// The digits after the last "-" of "/questions/{slug}-{id}" (a trailing "/" allowed).
std::string question_id_of(std::string path) {
    if (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    const auto dash = path.rfind('-');
    if (dash == std::string::npos || dash + 1 >= path.size()) {
        return "";
    }
    const std::string id = path.substr(dash + 1);
    return id.find_first_not_of("0123456789") == std::string::npos ? id : "";
}

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string cookie_value(const httplib::Request& req, const std::string& name) {
    const std::string header = req.get_header_value("Cookie");
    std::size_t pos = 0;
    while (pos < header.size()) {
        auto end = header.find(';', pos);
        if (end == std::string::npos) {
            end = header.size();
        }
        const std::string pair = trim(header.substr(pos, end - pos));
        const auto eq = pair.find('=');
        if (eq != std::string::npos && pair.substr(0, eq) == name) {
            return pair.substr(eq + 1);
        }
        pos = end + 1;
    }
    return "";
}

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

// Pay is taken (and validated) as for a purchase that goes through.
bool sponsor_takes_payment(SponsorOutcome outcome) {
    return outcome == SponsorOutcome::Success || outcome == SponsorOutcome::NoConfirmation;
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

struct Reply {
    int status = 200;
    std::string content_type = JSON_TYPE;
    std::string body;
    httplib::Headers headers;
};

Reply json_reply(int status, const json& body) {
    Reply r;
    r.status = status;
    r.body = body.dump();
    return r;
}

Reply error_reply(int status, const std::string& message) {
    return json_reply(status, {{"error", message}});
}

// A request body as JSON, bounded in depth while parsing like every document this system reads.
// nullopt and `refusal` (a 400 naming the problem) when it does not parse or is nested too deep.
std::optional<json> read_body(const httplib::Request& req, std::string& refusal) {
    QString error;
    const std::optional<nlohmann::ordered_json> parsed =
        platform::parse_json_bounded(req.body, &error);
    if (!parsed) {
        refusal = "The request body is not valid JSON: " + error.toStdString();
        return std::nullopt;
    }
    return json(*parsed);
}

}  // namespace

struct Server::Impl {
    struct BidState {
        std::string pay_now;
        std::string pay_when_done;
        bool sponsored = false;
        bool sponsor_pending = false;
        int page_visits = 0;
    };
    struct Episode {
        explicit Episode(Verification v) : verification(std::move(v)) {}
        Verification verification;
        int visits = 0;
        std::optional<Clock::time_point> started;
        bool cleared = false;
    };
    enum class EventKind { OutageBegin, FeedTick };
    struct Event {
        Clock::time_point when;
        EventKind kind;
        std::chrono::milliseconds duration{0};
    };

    // Everything below is guarded by `mu`, except where noted.
    mutable std::mutex mu;
    Scenario scenario;  // accounts, faults, settings; the questions live in `questions`
    std::vector<Question> questions;
    std::map<std::string, std::string> sessions;                   // cookie token -> username
    std::map<std::pair<std::string, std::string>, BidState> bids;  // (username, question id)
    std::vector<Episode> episodes;
    std::vector<SlowPath> run_time_slow;  // added while running, kept across scenarios
    Record record;
    std::mt19937_64 rng{std::random_device{}()};
    std::size_t feed_index = 0;
    std::optional<std::chrono::milliseconds> feed_interval;
    Clock::time_point feed_next;
    std::vector<Event> events;
    std::optional<Clock::time_point> resume_at;
    bool quit = false;
    // Bumped whenever a listener goes away: slow and hanging responses of that listener wake
    // on `wake` and end, so stopping never waits for them.
    std::uint64_t generation = 0;
    std::condition_variable wake;
    std::condition_variable schedule_changed;
    std::unique_ptr<httplib::Server> http;
    std::thread listen_thread;

    // Owner-side state (start/stop), guarded by `life_mu`.
    std::mutex life_mu;
    std::thread scheduler;

    std::atomic<bool> running{false};
    std::atomic<bool> listening{false};
    std::atomic<std::uint16_t> port{0};

    // ---- scenario -------------------------------------------------------------------------

    std::string next_id_locked() const {
        unsigned long long highest = 1000;
        for (const auto& q : questions) {
            if (!q.id.empty()) {
                highest = std::max(highest, std::stoull(q.id));
            }
        }
        return std::to_string(highest + 1);
    }

    void prepare_locked(Question& q) {
        if (q.id.empty()) {
            q.id = next_id_locked();
        }
        if (q.slug.empty()) {
            q.slug = slug_of(q.title);
        }
        if (q.detail_price_text.empty()) {
            q.detail_price_text = q.price_text;
        }
        if (q.subjects.empty()) {
            q.subjects.push_back({q.subject, q.subject_path});
        }
        if (q.deadline_in_hours) {
            const auto when =
                std::chrono::system_clock::now() +
                std::chrono::seconds(static_cast<long long>(*q.deadline_in_hours * 3600));
            q.deadline = iso_utc(when);
            if (q.deadline_text.empty()) {
                q.deadline_text = readable_utc(when);
            }
        }
        if (q.deadline_text.empty()) {
            q.deadline_text = q.deadline;
        }
    }

    void load_locked(Scenario s) {
        questions.clear();
        for (auto& q : s.questions) {
            prepare_locked(q);
            questions.push_back(q);
        }
        s.questions.clear();
        episodes.clear();
        for (const auto& v : s.faults.verifications) {
            episodes.emplace_back(v);
        }
        scenario = std::move(s);
        events.erase(
            std::remove_if(events.begin(), events.end(),
                           [](const Event& e) { return e.kind == EventKind::OutageBegin; }),
            events.end());
        if (running) {
            schedule_scenario_locked(Clock::now());
        }
    }

    void schedule_scenario_locked(Clock::time_point base) {
        for (const auto& o : scenario.faults.outages) {
            events.push_back(
                {base + std::chrono::milliseconds(static_cast<long long>(o.after_seconds * 1000)),
                 EventKind::OutageBegin,
                 std::chrono::milliseconds(static_cast<long long>(o.seconds * 1000))});
        }
        if (scenario.feed.interval_seconds > 0) {
            feed_interval = std::chrono::milliseconds(
                static_cast<long long>(scenario.feed.interval_seconds * 1000));
            feed_next = base + *feed_interval;
        }
        schedule_changed.notify_all();
    }

    std::string add_question_locked(Question q) {
        prepare_locked(q);
        if (std::any_of(questions.begin(), questions.end(),
                        [&](const Question& other) { return other.id == q.id; })) {
            throw std::invalid_argument("sandbox: a question with id " + q.id + " exists already");
        }
        questions.insert(questions.begin(), q);
        return q.id;
    }

    void feed_tick_locked() {
        const auto& templates = scenario.feed.templates;
        static const std::vector<Question> builtin = builtin_questions();
        const auto& pool = templates.empty() ? builtin : templates;
        Question q = pool[feed_index++ % pool.size()];
        q.id.clear();
        q.slug.clear();
        add_question_locked(std::move(q));
    }

    Question* find_question_locked(const std::string& id) {
        for (auto& q : questions) {
            if (q.id == id) {
                return &q;
            }
        }
        return nullptr;
    }

    std::string user_of_locked(const httplib::Request& req) const {
        const auto it = sessions.find(cookie_value(req, SESSION_COOKIE));
        return it == sessions.end() ? "" : it->second;
    }

    // The tutor's bid on a question, or null. A question marked already_bid counts as bid on
    // by every account, with amounts unknown.
    BidState* bid_of_locked(const std::string& user, const Question& q) {
        const auto key = std::make_pair(user, q.id);
        auto it = bids.find(key);
        if (it != bids.end()) {
            return &it->second;
        }
        if (q.already_bid && !user.empty()) {
            return &bids[key];
        }
        return nullptr;
    }

    // ---- faults ---------------------------------------------------------------------------

    int slow_delay_locked(const std::string& path) const {
        int delay = 0;
        for (const auto& s : scenario.faults.slow) {
            if (starts_with(path, s.path_prefix)) {
                delay = std::max(delay, s.delay_ms);
            }
        }
        return std::max(delay, run_time_slow_delay_locked(path));
    }

    int run_time_slow_delay_locked(const std::string& path) const {
        int delay = 0;
        for (const auto& s : run_time_slow) {
            if (starts_with(path, s.path_prefix)) {
                delay = std::max(delay, s.delay_ms);
            }
        }
        return delay;
    }

    bool hangs_locked(const std::string& path) const {
        return std::any_of(scenario.faults.hanging.begin(), scenario.faults.hanging.end(),
                           [&](const HangingPath& h) { return starts_with(path, h.path_prefix); });
    }

    // The episode to serve instead of the page at `path`, or -1. Counts the visit.
    int verification_for_locked(const std::string& path) {
        const auto now = Clock::now();
        for (std::size_t i = 0; i < episodes.size(); ++i) {
            auto& e = episodes[i];
            if (e.cleared || (e.verification.path != "*" && e.verification.path != path)) {
                continue;
            }
            if (!e.started) {
                if (++e.visits < e.verification.from_visit) {
                    continue;
                }
                e.started = now;
            }
            if (episode_over_locked(e, now)) {
                continue;
            }
            return static_cast<int>(i);
        }
        return -1;
    }

    bool episode_over_locked(Episode& e, Clock::time_point now) {
        if (!e.cleared && e.started && e.verification.seconds >= 0 &&
            now - *e.started >=
                std::chrono::milliseconds(static_cast<long long>(e.verification.seconds * 1000))) {
            e.cleared = true;
        }
        return e.cleared;
    }

    // ---- refused connections ---------------------------------------------------------------

    // A loopback port bound but never listened on: a connection to it is refused at once, and
    // no other program can take the port while the socket is held.
    int refusing_socket = -1;
    std::uint16_t refusing_port = 0;
    std::map<std::string, int> refused_served;  // path -> visits redirected so far

    std::uint16_t refusing_port_locked() {
        if (refusing_socket >= 0) {
            return refusing_port;
        }
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) {
            throw std::runtime_error(
                "Sandbox marketplace: no socket for the refused-connection fault");
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t size = sizeof(address);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            ::close(fd);
            throw std::runtime_error(
                "Sandbox marketplace: cannot bind the refused-connection port");
        }
        refusing_socket = fd;
        refusing_port = ntohs(address.sin_port);
        return refusing_port;
    }

    // A redirect to the refusing port for a visit of `path` that the refused fault takes.
    std::optional<Reply> refused_visit_locked(const std::string& path) {
        for (const auto& fault : scenario.faults.refused) {
            if (fault.path != path) {
                continue;
            }
            int& served = refused_served[path];
            if (served >= fault.visits) {
                return std::nullopt;
            }
            served += 1;
            Reply r;
            r.status = 302;
            r.content_type = HTML;
            r.headers.emplace("Cache-Control", "no-store");
            r.headers.emplace("Location", std::string("http://") + HOST + ":" +
                                              std::to_string(refusing_port_locked()) + path);
            return r;
        }
        return std::nullopt;
    }

    ~Impl() {
        if (refusing_socket >= 0) {
            ::close(refusing_socket);
        }
    }

    // ---- pages and data -------------------------------------------------------------------

    Reply page(const httplib::Request& req, const std::string& kind, int status = 200) {
        std::lock_guard lock(mu);
        record.page_views[req.path] += 1;
        if (auto refused = refused_visit_locked(req.path)) {
            return *refused;
        }
        const int ray = verification_for_locked(req.path);
        Reply r;
        r.content_type = HTML;
        r.headers.emplace("Cache-Control", "no-store");
        if (ray >= 0) {
            record.verifications_served += 1;
            r.status = 403;
            r.body =
                pages::interstitial(ray, req.get_header_value("Host"),
                                    episodes[static_cast<std::size_t>(ray)].verification.style);
            return r;
        }
        r.status = status;
        r.body = pages::shell(kind);
        return r;
    }

    json list_entry_locked(const Question& q) const {
        int extra = 0;
        for (const auto& [key, bid] : bids) {
            if (key.second == q.id && !bid.pay_now.empty()) {
                ++extra;
            }
        }
        return {{"id", q.id},
                {"url", "/questions/" + q.slug + "-" + q.id},
                {"title", q.title},
                {"price_text", q.price_text},
                {"time_text", q.time_text},
                {"subject", q.subject},
                {"subject_path", q.subject_path},
                {"client", q.client},
                {"listing_posted_by", q.listing_posted_by},
                {"bid_count", q.bid_count + extra}};
    }

    Reply api_me(const httplib::Request& req) {
        std::lock_guard lock(mu);
        const std::string user = user_of_locked(req);
        const std::string page_path = req.get_param_value("path");
        json drops = json::object();
        for (const auto& d : scenario.faults.dropped_keys) {
            drops[d.field] = d.every;
        }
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
                                  {"bid_form_delay_ms", scenario.bid_form_delay_ms}}}});
    }

    Reply api_questions(const httplib::Request& req) {
        std::lock_guard lock(mu);
        const std::string field = req.get_param_value("field");
        json list = json::array();
        for (const auto& q : questions) {
            bool in_field = field.empty() || q.subject_path == field ||
                            starts_with(q.subject_path, field + "/");
            for (const auto& s : q.subjects) {
                in_field = in_field || s.path == field || starts_with(s.path, field + "/");
            }
            if (in_field) {
                list.push_back(list_entry_locked(q));
            }
        }
        return json_reply(200, {{"questions", list}, {"hidden", scenario.faults.hidden_list}});
    }

    Reply api_question(const httplib::Request& req, const std::string& id) {
        std::lock_guard lock(mu);
        const Question* q = find_question_locked(id);
        if (!q) {
            return error_reply(404, "This question is no longer available.");
        }
        const std::string user = user_of_locked(req);
        const BidState* bid = bid_of_locked(user, *q);
        json subjects = json::array();
        for (const auto& s : q->subjects) {
            subjects.push_back({{"name", s.name}, {"path", s.path}});
        }
        json my_bid = nullptr;
        if (bid) {
            my_bid = {{"pay_now", bid->pay_now}, {"pay_when_done", bid->pay_when_done}};
        }
        return json_reply(
            200, {{"id", q->id},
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

    Reply api_sign_in(const httplib::Request& req) {
        std::string refusal;
        const std::optional<json> parsed = read_body(req, refusal);
        if (!parsed) {
            return error_reply(400, refusal);
        }
        const json& body = *parsed;
        if (!body.is_object()) {
            return error_reply(400, "Something went wrong. Please try again.");
        }
        const std::string username = body.value("username", "");
        const std::string password = body.value("password", "");
        std::lock_guard lock(mu);
        SignInRecord entry{now_iso(), username, password.size(), false, ""};
        for (const auto& a : scenario.accounts) {
            if (a.username == username && a.password == password) {
                entry.password_correct = true;
            }
        }
        const auto& error_accounts = scenario.faults.sign_in_error_accounts;
        if (!scenario.faults.sign_in_error.empty() &&
            (error_accounts.empty() || std::find(error_accounts.begin(), error_accounts.end(),
                                                 username) != error_accounts.end())) {
            entry.outcome = "error";
            record.sign_ins.push_back(entry);
            return error_reply(500, scenario.faults.sign_in_error);
        }
        if (!entry.password_correct) {
            entry.outcome = "rejected";
            record.sign_ins.push_back(entry);
            return error_reply(401, "Invalid username or password");
        }
        entry.outcome = "accepted";
        record.sign_ins.push_back(entry);
        char token[33];
        std::snprintf(token, sizeof token, "%016llx%016llx", static_cast<unsigned long long>(rng()),
                      static_cast<unsigned long long>(rng()));
        sessions[token] = username;
        Reply r = json_reply(200, {{"next", scenario.after_sign_in}});
        r.headers.emplace("Set-Cookie", std::string(SESSION_COOKIE) + "=" + token +
                                            "; Path=/; HttpOnly; SameSite=Lax");
        return r;
    }

    Reply api_bid(const httplib::Request& req, const std::string& id) {
        std::string refusal;
        const std::optional<json> parsed = read_body(req, refusal);
        if (!parsed) {
            return error_reply(400, refusal);
        }
        const json& body = *parsed;
        std::lock_guard lock(mu);
        const std::string user = user_of_locked(req);
        if (user.empty()) {
            return error_reply(401, "Please sign in to bid.");
        }
        Question* q = find_question_locked(id);
        if (!q) {
            return error_reply(404, "This question is no longer available.");
        }
        if (!body.is_object()) {
            return error_reply(400, "Could not read the bid.");
        }
        BidRecord entry{
            now_iso(), user, id, body.value("pay_now", ""), body.value("pay_when_done", ""), false};
        if (bid_of_locked(user, *q)) {
            record.bids.push_back(entry);
            return error_reply(409, "You have already placed a bid on this question.");
        }
        if (!parse_amount(entry.pay_now) || !parse_amount(entry.pay_when_done)) {
            record.bids.push_back(entry);
            return error_reply(422, "Enter both amounts in dollars, for example 12.50.");
        }
        entry.accepted = true;
        record.bids.push_back(entry);
        auto& bid = bids[{user, id}];
        bid.pay_now = entry.pay_now;
        bid.pay_when_done = entry.pay_when_done;
        return json_reply(
            200, {{"confirmation", confirmation_name(q->confirmation)},
                  {"redirect", "/tutor/bids/" + id},
                  {"bid", {{"pay_now", bid.pay_now}, {"pay_when_done", bid.pay_when_done}}}});
    }

    Reply api_sponsor(const httplib::Request& req, const std::string& id) {
        std::string refusal;
        const std::optional<json> parsed = read_body(req, refusal);
        if (!parsed) {
            return error_reply(400, refusal);
        }
        const json& body = *parsed;
        std::lock_guard lock(mu);
        const std::string user = user_of_locked(req);
        Question* q = find_question_locked(id);
        if (user.empty()) {
            return error_reply(401, "Please sign in.");
        }
        BidState* bid = q ? bid_of_locked(user, *q) : nullptr;
        if (!bid || !body.is_object()) {
            return error_reply(404, "There is no bid of yours to sponsor here.");
        }
        const std::string amount = body.value("amount", "");
        SponsorRecord entry{now_iso(), user, id, amount, "rejected", ""};
        const auto value = parse_amount(amount);
        if (!sponsor_takes_payment(q->sponsor.outcome)) {
            entry.error = q->sponsor.error_text;
        } else if (!value) {
            entry.error = "Enter a sponsor price.";
        } else if (const double cents = *value * 100;
                   std::fabs(cents - std::round(cents)) > 1e-6 || std::llround(cents) % 5 != 0) {
            entry.error = "Sponsor price must be a multiple of $0.05";
        } else if (*value + 1e-9 < q->sponsor.min_amount) {
            entry.error = "Amount must be greater than $" + money(q->sponsor.min_amount);
        }
        if (!entry.error.empty()) {
            record.sponsorships.push_back(entry);
            return error_reply(422, entry.error);
        }
        entry.status = "awaiting_confirmation";
        record.sponsorships.push_back(entry);
        bid->sponsor_pending = true;
        return json_reply(
            200, {{"amount", amount},
                  {"ask_confirmation", q->sponsor.outcome != SponsorOutcome::NoConfirmation}});
    }

    Reply api_sponsor_confirm(const httplib::Request& req, const std::string& id) {
        std::string refusal;
        const std::optional<json> parsed = read_body(req, refusal);
        if (!parsed) {
            return error_reply(400, refusal);
        }
        const json& body = *parsed;
        std::lock_guard lock(mu);
        const std::string user = user_of_locked(req);
        Question* q = find_question_locked(id);
        BidState* bid = q && !user.empty() ? bid_of_locked(user, *q) : nullptr;
        if (!bid || !bid->sponsor_pending) {
            return error_reply(409, "Nothing to confirm.");
        }
        const bool yes = body.is_object() && body.value("confirm", false);
        bid->sponsor_pending = false;
        bid->sponsored = yes;
        for (auto it = record.sponsorships.rbegin(); it != record.sponsorships.rend(); ++it) {
            if (it->username == user && it->question_id == id &&
                it->status == "awaiting_confirmation") {
                it->status = yes ? "confirmed" : "declined";
                break;
            }
        }
        return json_reply(200, {{"sponsored", yes}});
    }

    Reply api_bid_page(const httplib::Request& req, const std::string& id) {
        std::lock_guard lock(mu);
        const std::string user = user_of_locked(req);
        if (user.empty()) {
            return error_reply(401, "Please sign in.");
        }
        Question* q = find_question_locked(id);
        BidState* bid = q ? bid_of_locked(user, *q) : nullptr;
        if (!bid) {
            return error_reply(404, "You have not bid on this question.");
        }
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

    Reply api_message(const httplib::Request& req, const std::string& id) {
        std::string refusal;
        const std::optional<json> parsed = read_body(req, refusal);
        if (!parsed) {
            return error_reply(400, refusal);
        }
        const json& body = *parsed;
        std::lock_guard lock(mu);
        const std::string user = user_of_locked(req);
        Question* q = find_question_locked(id);
        if (user.empty() || !q || !bid_of_locked(user, *q) || !body.is_object()) {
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
            record.messages.push_back(entry);
            return error_reply(409, "Messaging is not available for this bid.");
        }
        if (!entry.honesty || trim(entry.text).empty()) {
            entry.outcome = "incomplete";
            record.messages.push_back(entry);
            return error_reply(422, "Write a message and tick the box first.");
        }
        record.messages.push_back(entry);
        return json_reply(
            200, {{"outcome", entry.outcome}, {"refusal_text", q->messaging.refusal_text}});
    }

    Reply challenge_status(const httplib::Request& req) {
        std::lock_guard lock(mu);
        bool cleared = true;
        const std::string ray = req.get_param_value("ray");
        if (!ray.empty() && ray.find_first_not_of("0123456789") == std::string::npos) {
            const auto index = std::stoull(ray);
            if (index < episodes.size()) {
                cleared = episode_over_locked(episodes[index], Clock::now());
            }
        }
        return json_reply(200, {{"cleared", cleared}});
    }

    Reply control(const httplib::Request& req) {
        std::string refusal;
        const std::optional<json> parsed = read_body(req, refusal);
        if (!parsed) {
            return error_reply(400, refusal);
        }
        const json& body = *parsed;
        if (!body.is_object()) {
            return error_reply(400, "control: the body must be a JSON object");
        }
        const std::string action = body.value("action", "");
        try {
            std::lock_guard lock(mu);
            if (action == "add_question") {
                return json_reply(200, {{"id", add_question_locked(question_from_json(
                                                   body.value("question", json::object())))}});
            }
            if (action == "verification") {
                episodes.emplace_back(
                    verification_from_json(body.value("verification", json::object())));
                return json_reply(200, {{"ok", true}});
            }
            if (action == "clear_verifications") {
                episodes.clear();
                return json_reply(200, {{"ok", true}});
            }
            if (action == "outage") {
                const double seconds = body.value("seconds", 5.0);
                events.push_back(
                    {Clock::now(), EventKind::OutageBegin,
                     std::chrono::milliseconds(static_cast<long long>(seconds * 1000))});
                schedule_changed.notify_all();
                return json_reply(200, {{"ok", true}});
            }
            if (action == "clear_record") {
                record = Record{};
                return json_reply(200, {{"ok", true}});
            }
            if (action == "load_scenario") {
                load_locked(Scenario::from_json(body.value("scenario", json::object())));
                return json_reply(200, {{"ok", true}});
            }
        } catch (const std::exception& e) {
            return error_reply(400, e.what());
        }
        return error_reply(400, "control: unknown action \"" + action + "\"");
    }

    Reply route(const httplib::Request& req) {
        const std::string& path = req.path;
        const bool get = req.method == "GET" || req.method == "HEAD";
        const bool post = req.method == "POST";
        if (get) {
            for (const auto& asset : assets()) {
                if (path == asset.url_path) {
                    Reply r;
                    r.content_type = std::string(asset.content_type);
                    if (r.content_type != "image/svg+xml") {
                        r.content_type += "; charset=utf-8";
                    }
                    r.body = std::string(asset.body);
                    r.headers.emplace("Cache-Control", "no-cache");
                    return r;
                }
            }
            if (path == "/__sandbox/record") {
                std::lock_guard lock(mu);
                return json_reply(200, record.to_json());
            }
            if (path == "/__sandbox/check") {
                std::lock_guard lock(mu);
                json account = json::object();
                if (!scenario.accounts.empty()) {
                    account = {{"username", scenario.accounts.front().username},
                               {"password", scenario.accounts.front().password}};
                }
                Reply r;
                r.content_type = HTML;
                r.body = pages::check_page(account.dump());
                return r;
            }
            if (path == "/__sandbox/scenario") {
                std::lock_guard lock(mu);
                json j = scenario.to_json();
                j["questions"] = json::array();
                for (const auto& q : questions) {
                    j["questions"].push_back(to_json(q));
                }
                return json_reply(200, j);
            }
            if (path == "/api/me") {
                return api_me(req);
            }
            if (path == "/api/questions") {
                return api_questions(req);
            }
            if (starts_with(path, "/api/questions/")) {
                return api_question(req, path.substr(std::string("/api/questions/").size()));
            }
            if (starts_with(path, "/api/bids/")) {
                return api_bid_page(req, path.substr(std::string("/api/bids/").size()));
            }
            if (path == "/api/notifications") {
                return json_reply(200, {{"unread", 0}});
            }
            if (path == "/cdn-cgi/challenge-platform/status") {
                return challenge_status(req);
            }
            if (path == "/favicon.ico") {
                Reply r;
                r.status = 204;
                return r;
            }
            if (path == "/") {
                return page(req, "home");
            }
            if (path == "/student-auth-wizard") {
                return page(req, "sign-in");
            }
            if (path == "/signin") {
                Reply r;
                r.status = 302;
                r.content_type = HTML;
                r.headers.emplace("Location", SIGN_IN_PATH);
                return r;
            }
            if (path == "/dashboard") {
                return page(req, "dashboard");
            }
            if (starts_with(path, "/questions/")) {
                const std::string id = question_id_of(path);
                bool known;
                {
                    std::lock_guard lock(mu);
                    known = !id.empty() && find_question_locked(id);
                }
                return known ? page(req, "question") : page(req, "not-found", 404);
            }
            if (starts_with(path, "/tutor/bids/")) {
                return page(req, "bid");
            }
            if (starts_with(path, "/fields/")) {
                return page(req, "field");
            }
            if (starts_with(path, "/member/")) {
                return page(req, "member");
            }
            if (starts_with(path, "/api/") || starts_with(path, "/static/") ||
                starts_with(path, "/__sandbox/")) {
                return error_reply(404, "Not found");
            }
            return page(req, "not-found", 404);
        }
        if (post) {
            if (path == "/__sandbox/control") {
                return control(req);
            }
            if (path == "/api/session") {
                return api_sign_in(req);
            }
            if (starts_with(path, "/api/questions/")) {
                std::string rest = path.substr(std::string("/api/questions/").size());
                const auto slash = rest.find('/');
                const std::string id = rest.substr(0, slash);
                const std::string tail = slash == std::string::npos ? "" : rest.substr(slash);
                if (tail == "/bids") {
                    return api_bid(req, id);
                }
                if (tail == "/sponsor") {
                    return api_sponsor(req, id);
                }
                if (tail == "/sponsor/confirm") {
                    return api_sponsor_confirm(req, id);
                }
            }
            if (starts_with(path, "/api/bids/")) {
                std::string rest = path.substr(std::string("/api/bids/").size());
                const auto slash = rest.find('/');
                if (slash != std::string::npos && rest.substr(slash) == "/messages") {
                    return api_message(req, rest.substr(0, slash));
                }
            }
        }
        return error_reply(404, "Not found");
    }

    // Runs one request of the listener of `gen`: the slow fault first, then the route, then
    // the hanging fault, which sends half the body and holds the rest until that listener ends.
    void serve(const httplib::Request& req, httplib::Response& res, std::uint64_t gen) {
        int delay;
        bool hang;
        {
            std::lock_guard lock(mu);
            delay = slow_delay_locked(req.path);
            hang = hangs_locked(req.path);
        }
        if (delay > 0) {
            std::unique_lock lock(mu);
            if (wake.wait_for(lock, std::chrono::milliseconds(delay),
                              [&] { return generation != gen; })) {
                res.status = 503;
                return;
            }
        }
        Reply reply = route(req);
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers) {
            res.set_header(name.c_str(), value);
        }
        if (!hang) {
            res.set_content(reply.body, reply.content_type.c_str());
            return;
        }
        auto body = std::make_shared<std::string>(std::move(reply.body));
        auto sent = std::make_shared<bool>(false);
        res.set_chunked_content_provider(
            reply.content_type, [this, body, sent, gen](std::size_t, httplib::DataSink& sink) {
                if (!*sent) {
                    *sent = true;
                    sink.write(body->data(), body->size() / 2);
                    return true;
                }
                std::unique_lock lock(mu);
                wake.wait(lock, [&] { return generation != gen; });
                return false;
            });
    }

    // ---- listener and schedule ------------------------------------------------------------

    bool start_listener(std::uint16_t wanted) {
        auto server = std::make_unique<httplib::Server>();
        // Hanging responses hold a worker each; leave room for a browser's parallel requests.
        server->new_task_queue = [] { return new httplib::ThreadPool(32); };
        // One request per connection: an idle kept-alive connection would outlive the listener
        // and let a request through during an outage (and hold up stopping).
        server->set_keep_alive_max_count(1);
        std::uint64_t gen;
        {
            std::lock_guard lock(mu);
            gen = generation;
        }
        auto handler = [this, gen](const httplib::Request& req, httplib::Response& res) {
            serve(req, res, gen);
        };
        server->Get(".*", handler);
        server->Post(".*", handler);
        int bound = -1;
        if (wanted == 0) {
            bound = server->bind_to_any_port(HOST);
        } else if (server->bind_to_port(HOST, wanted)) {
            bound = wanted;
        }
        if (bound <= 0) {
            return false;
        }
        httplib::Server* raw = server.get();
        std::thread thread([raw] { raw->listen_after_bind(); });
        // stop() only takes effect once the accept loop runs.
        while (!raw->is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::lock_guard lock(mu);
        http = std::move(server);
        listen_thread = std::move(thread);
        port = static_cast<std::uint16_t>(bound);
        listening = true;
        return true;
    }

    void stop_listener() {
        std::unique_ptr<httplib::Server> server;
        std::thread thread;
        {
            std::lock_guard lock(mu);
            server = std::move(http);
            thread = std::move(listen_thread);
            listening = false;
            ++generation;
        }
        wake.notify_all();
        if (server) {
            server->stop();
            thread.join();
        }
    }

    void run_schedule() {
        std::unique_lock lock(mu);
        while (!quit) {
            std::optional<Clock::time_point> next = resume_at;
            for (const auto& e : events) {
                next = next ? std::min(*next, e.when) : e.when;
            }
            if (feed_interval) {
                next = next ? std::min(*next, feed_next) : feed_next;
            }
            if (next) {
                schedule_changed.wait_until(lock, *next);
            } else {
                schedule_changed.wait(lock);
            }
            if (quit) {
                break;
            }
            const auto now = Clock::now();
            bool go_down = false;
            for (auto it = events.begin(); it != events.end();) {
                if (it->when <= now && it->kind == EventKind::OutageBegin) {
                    go_down = true;
                    const auto until = now + it->duration;
                    resume_at = resume_at ? std::max(*resume_at, until) : until;
                    it = events.erase(it);
                } else {
                    ++it;
                }
            }
            if (go_down && listening) {
                record.outages += 1;
                lock.unlock();
                stop_listener();
                lock.lock();
            }
            if (resume_at && Clock::now() >= *resume_at && !quit) {
                lock.unlock();
                const bool up = start_listener(port);
                lock.lock();
                if (up) {
                    resume_at.reset();
                } else {
                    // The port is not free yet; try again shortly.
                    resume_at = Clock::now() + std::chrono::milliseconds(100);
                }
            }
            if (feed_interval && Clock::now() >= feed_next) {
                feed_tick_locked();
                feed_next += *feed_interval;
            }
        }
    }
};

Server::Server(Scenario scenario) : impl_(std::make_unique<Impl>()) {
    load_scenario(std::move(scenario));
}

Server::~Server() {
    stop();
}

std::uint16_t Server::start(std::uint16_t port) {
    std::lock_guard life(impl_->life_mu);
    if (impl_->running) {
        throw std::runtime_error("Sandbox marketplace is already running");
    }
    {
        std::lock_guard lock(impl_->mu);
        impl_->quit = false;
        impl_->resume_at.reset();
    }
    if (!impl_->start_listener(port)) {
        throw std::runtime_error("Sandbox marketplace cannot listen on " + std::string(HOST) + ":" +
                                 std::to_string(port));
    }
    impl_->running = true;
    {
        std::lock_guard lock(impl_->mu);
        impl_->schedule_scenario_locked(Clock::now());
    }
    impl_->scheduler = std::thread([this] { impl_->run_schedule(); });
    return impl_->port;
}

void Server::stop() {
    std::lock_guard life(impl_->life_mu);
    if (!impl_->running) {
        return;
    }
    {
        std::lock_guard lock(impl_->mu);
        impl_->quit = true;
        impl_->events.clear();
        impl_->feed_interval.reset();
    }
    impl_->schedule_changed.notify_all();
    impl_->scheduler.join();
    impl_->stop_listener();
    impl_->running = false;
}

bool Server::running() const {
    return impl_->running;
}
bool Server::listening() const {
    return impl_->listening;
}
std::uint16_t Server::port() const {
    return impl_->port;
}

std::string Server::address() const {
    return "http://" + std::string(HOST) + ":" + std::to_string(impl_->port);
}

std::string Server::url(const std::string& path) const {
    return address() + path;
}

void Server::load_scenario(Scenario scenario) {
    std::lock_guard lock(impl_->mu);
    impl_->load_locked(std::move(scenario));
}

std::string Server::add_question(Question question) {
    std::lock_guard lock(impl_->mu);
    return impl_->add_question_locked(std::move(question));
}

std::vector<Question> Server::questions() const {
    std::lock_guard lock(impl_->mu);
    return impl_->questions;
}

void Server::add_verification(Verification verification) {
    std::lock_guard lock(impl_->mu);
    impl_->episodes.emplace_back(std::move(verification));
}

void Server::clear_verifications() {
    std::lock_guard lock(impl_->mu);
    impl_->episodes.clear();
}

void Server::add_slow(SlowPath slow) {
    if (slow.delay_ms < 0) {
        throw std::invalid_argument("sandbox: a slow path's delay must not be negative");
    }
    std::lock_guard lock(impl_->mu);
    impl_->run_time_slow.push_back(std::move(slow));
}

void Server::clear_slow() {
    std::lock_guard lock(impl_->mu);
    impl_->run_time_slow.clear();
}

void Server::refuse(RefusedPath refused) {
    std::lock_guard lock(impl_->mu);
    impl_->refused_served.erase(refused.path);
    impl_->scenario.faults.refused.push_back(std::move(refused));
}

void Server::outage(std::chrono::milliseconds duration) {
    {
        std::lock_guard lock(impl_->mu);
        if (!impl_->running) {
            throw std::runtime_error("Sandbox marketplace is not running");
        }
        impl_->events.push_back({Clock::now(), Impl::EventKind::OutageBegin, duration});
    }
    impl_->schedule_changed.notify_all();
    // Return once the listener is down, so the caller's next request already meets the outage.
    while (impl_->listening) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void Server::start_feed(std::chrono::milliseconds interval) {
    if (interval.count() <= 0) {
        throw std::invalid_argument("sandbox: the feed interval must be positive");
    }
    {
        std::lock_guard lock(impl_->mu);
        impl_->feed_interval = interval;
        impl_->feed_next = Clock::now() + interval;
    }
    impl_->schedule_changed.notify_all();
}

void Server::stop_feed() {
    std::lock_guard lock(impl_->mu);
    impl_->feed_interval.reset();
}

Record Server::record() const {
    std::lock_guard lock(impl_->mu);
    return impl_->record;
}

void Server::clear_record() {
    std::lock_guard lock(impl_->mu);
    impl_->record = Record{};
}

}  // namespace sandbox
