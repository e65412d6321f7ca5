/*
 * Holds the marketplace's state in memory and decides which faults a request path meets. Questions
 * come in through load or add_question, and both run prepare, which fills empty fields before the
 * question is listed. Lookups then work on the question list and on the session and bid maps.
 * verification_for and take_refused_visit change counters and start times as they answer, so each
 * real visit should ask them once.
 */
#include "sandbox/market.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace sandbox {

namespace {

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

// Each run of other characters becomes one dash, with none at either end: "Merge $35.50 lists!"
// gives "merge-35-50-lists". The length stops at 60, and a title without letters or digits gives
// "question".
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

bool starts_with(const std::string& text, const std::string& prefix) {
    // compare limits the range to the text's length, so a text shorter than the prefix is simply
    // unequal. An empty prefix matches every text.
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string next_id(const std::vector<Question>& questions) {
    // The floor makes the first assigned id 1001. Ids are compared as numbers, so 7 and 1500 lead
    // to 1501.
    unsigned long long highest = 1000;
    for (const auto& q : questions) {
        if (!q.id.empty()) {
            highest = std::max(highest, std::stoull(q.id));
        }
    }
    return std::to_string(highest + 1);
}

void prepare(Question& q, const std::vector<Question>& listed) {
    if (q.id.empty()) {
        q.id = next_id(listed);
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
    // Relative hours win over a given deadline and count from the moment of listing: 1.5 becomes
    // 5400 seconds from now. A deadline text that was given is kept.
    if (q.deadline_in_hours) {
        const auto when = std::chrono::system_clock::now() +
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

}  // namespace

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

void Market::load(Scenario s) {
    questions.clear();
    for (auto& q : s.questions) {
        // Passing the list built so far lets each assigned id follow the ones before it.
        prepare(q, questions);
        questions.push_back(q);
    }
    // Emptied before the move below, so the questions exist only in the market's own list. The
    // move comes last because both loops still read s.
    s.questions.clear();
    episodes.clear();
    for (const auto& v : s.faults.verifications) {
        episodes.emplace_back(v);
    }
    scenario = std::move(s);
}

std::string Market::add_question(Question q) {
    // Must run before the duplicate check, which needs the final id. A throw leaves the list
    // unchanged.
    prepare(q, questions);
    if (std::any_of(questions.begin(), questions.end(),
                    [&](const Question& other) { return other.id == q.id; })) {
        throw std::invalid_argument("sandbox: a question with id " + q.id + " exists already");
    }
    // Inserting at the front moves the other questions, so pointers from find_question are no
    // longer valid afterwards.
    questions.insert(questions.begin(), q);
    return q.id;
}

std::string Market::add_feed_question() {
    const auto& templates = scenario.feed.templates;
    static const std::vector<Question> builtin = builtin_questions();
    const auto& pool = templates.empty() ? builtin : templates;
    // Works on a copy, so the pool stays as it was. With six questions in the pool, index 7 picks
    // the second one.
    Question q = pool[feed_index_++ % pool.size()];
    // Cleared so that prepare assigns a new id each time round; a repeated template would
    // otherwise be refused as a duplicate.
    q.id.clear();
    q.slug.clear();
    return add_question(std::move(q));
}

Question* Market::find_question(const std::string& id) {
    for (auto& q : questions) {
        if (q.id == id) {
            return &q;
        }
    }
    return nullptr;
}

std::string Market::open_session(const std::string& username) {
    char token[33];
    // Two 64-bit numbers padded to 16 hex digits each make 32 characters, plus the terminator.
    std::snprintf(token, sizeof token, "%016llx%016llx", static_cast<unsigned long long>(rng_()),
                  static_cast<unsigned long long>(rng_()));
    sessions_[token] = username;
    return token;
}

std::string Market::user_of(const std::string& token) const {
    const auto it = sessions_.find(token);
    return it == sessions_.end() ? "" : it->second;
}

Market::BidState* Market::bid_of(const std::string& user, const Question& q) {
    const auto key = std::make_pair(user, q.id);
    auto it = bids_.find(key);
    if (it != bids_.end()) {
        return &it->second;
    }
    // Creates an entry with empty amounts on first request, so later calls return the same state.
    // An empty user never gets one this way.
    if (q.already_bid && !user.empty()) {
        return &bids_[key];
    }
    return nullptr;
}

Market::BidState& Market::new_bid(const std::string& user, const std::string& question_id) {
    return bids_[{user, question_id}];
}

int Market::bid_count(const Question& q) const {
    int extra = 0;
    for (const auto& [key, bid] : bids_) {
        // Entries with an empty pay_now, such as those bid_of creates for already_bid, are not
        // added to the listed count.
        if (key.second == q.id && !bid.pay_now.empty()) {
            ++extra;
        }
    }
    return q.bid_count + extra;
}

int Market::slow_delay(const std::string& path) const {
    int delay = 0;
    for (const auto& s : scenario.faults.slow) {
        if (starts_with(path, s.path_prefix)) {
            delay = std::max(delay, s.delay_ms);
        }
    }
    for (const auto& s : run_time_slow) {
        if (starts_with(path, s.path_prefix)) {
            delay = std::max(delay, s.delay_ms);
        }
    }
    return delay;
}

bool Market::hangs(const std::string& path) const {
    return std::any_of(scenario.faults.hanging.begin(), scenario.faults.hanging.end(),
                       [&](const HangingPath& h) { return starts_with(path, h.path_prefix); });
}

int Market::verification_for(const std::string& path, Clock::time_point now) {
    for (std::size_t i = 0; i < episodes.size(); ++i) {
        auto& e = episodes[i];
        if (e.cleared || (e.verification.path != "*" && e.verification.path != path)) {
            continue;
        }
        if (!e.started) {
            // With from_visit 3, two visits pass and the third starts the clock. Visits are no
            // longer counted after that.
            if (++e.visits < e.verification.from_visit) {
                continue;
            }
            e.started = now;
        }
        if (episode_over(e, now)) {
            continue;
        }
        return static_cast<int>(i);
    }
    return -1;
}

bool Market::episode_over(std::size_t index, Clock::time_point now) {
    return index >= episodes.size() || episode_over(episodes[index], now);
}

bool Market::episode_over(Episode& e, Clock::time_point now) {
    // Clearing is permanent once noted. Negative seconds never end an episode by time, and one
    // that has not started cannot time out.
    if (!e.cleared && e.started && e.verification.seconds >= 0 &&
        now - *e.started >=
            std::chrono::milliseconds(static_cast<long long>(e.verification.seconds * 1000))) {
        e.cleared = true;
    }
    return e.cleared;
}

bool Market::take_refused_visit(const std::string& path) {
    for (const auto& fault : scenario.faults.refused) {
        if (fault.path != path) {
            continue;
        }
        if (fault.seconds > 0) {
            const auto now = Clock::now();
            // try_emplace keeps the time stored by the first visit, so later visits do not extend
            // the period.
            const auto since = refused_since_.try_emplace(path, now).first->second;
            return now - since < std::chrono::duration<double>(fault.seconds);
        }
        int& served = refused_served_[path];
        if (served >= fault.visits) {
            return false;
        }
        served += 1;
        return true;
    }
    return false;
}

void Market::refuse(RefusedPath refused) {
    // Forgets the path's earlier count and start time. Both erasures need refused.path, so they
    // come before the move.
    refused_served_.erase(refused.path);
    refused_since_.erase(refused.path);
    scenario.faults.refused.push_back(std::move(refused));
}

}  // namespace sandbox
