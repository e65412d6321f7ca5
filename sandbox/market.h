#pragma once

// The marketplace's state without HTTP: the questions, accounts' sessions, bids, the faults'
// bookkeeping and the record. Not thread-safe: the server holds one lock around every use.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sandbox/record.h"
#include "sandbox/scenario.h"

namespace sandbox {

class Market {
  public:
    using Clock = std::chrono::steady_clock;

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

    Scenario scenario;  // accounts, faults, settings; the questions live in `questions`
    std::vector<Question> questions;      // in the home page's order
    std::vector<Episode> episodes;        // a verification's index here is its "ray"
    std::vector<SlowPath> run_time_slow;  // added while running, kept across scenarios
    Record record;

    // Replaces the questions, the verification episodes and the scenario; sessions, bids, the
    // record and the run-time slow paths stay. Each question is completed as add_question does.
    void load(Scenario s);
    // Completes a question (id after the highest so far, slug from the title, the detail price,
    // subjects and deadline texts from the listing's) and lists it at the top. Throws
    // std::invalid_argument for an id that is listed already.
    std::string add_question(Question q);
    // The next question of the feed: the scenario's templates in turn, else built-in ones.
    std::string add_feed_question();
    Question* find_question(const std::string& id);

    // A new session cookie token for `username`; user_of answers "" for an unknown token.
    std::string open_session(const std::string& username);
    std::string user_of(const std::string& token) const;

    // The tutor's bid on a question, or null. A question marked already_bid counts as bid on by
    // every account, with amounts unknown.
    BidState* bid_of(const std::string& user, const Question& q);
    // The bid to fill in for a bid that is taken.
    BidState& new_bid(const std::string& user, const std::string& question_id);
    // The listed bid count plus the bids placed here.
    int bid_count(const Question& q) const;

    // Faults by path: the longest delay of the slow paths whose prefix matches (scenario and
    // run-time ones), and whether a hanging prefix matches.
    int slow_delay(const std::string& path) const;
    bool hangs(const std::string& path) const;
    // The episode to serve instead of the page at `path`, or -1. Counts the visit.
    int verification_for(const std::string& path, Clock::time_point now);
    // Whether the episode `index` has cleared by `now`; one that does not exist has.
    bool episode_over(std::size_t index, Clock::time_point now);
    // Whether this visit of `path` is one the refused-connection fault takes (counts it).
    bool take_refused_visit(const std::string& path);
    // A refused-connection fault added while running, counted from its first visit.
    void refuse(RefusedPath refused);

  private:
    bool episode_over(Episode& e, Clock::time_point now);

    std::map<std::string, std::string> sessions_;                   // cookie token -> username
    std::map<std::pair<std::string, std::string>, BidState> bids_;  // (username, question id)
    std::map<std::string, int> refused_served_;               // path -> visits redirected so far
    std::map<std::string, Clock::time_point> refused_since_;  // path -> its first refused visit
    std::mt19937_64 rng_{std::random_device{}()};
    std::size_t feed_index_ = 0;
};

// The UTC time as the record and questions write it: "2026-03-03T16:00:00Z".
std::string iso_utc(std::chrono::system_clock::time_point when);
std::string now_iso();

}  // namespace sandbox
