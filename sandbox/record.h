#pragma once

// What was done to the marketplace, in order: the evidence end-to-end tests read back. Texts are
// kept exactly as the page sent them (as typed, not as parsed).

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace sandbox {

struct SignInRecord {
    std::string time;  // ISO 8601 UTC
    std::string username;
    std::size_t password_length = 0;  // the password itself is never kept
    bool password_correct = false;
    // "accepted", "rejected" (wrong credentials) or "error" (the general-error fault).
    std::string outcome;
};

struct BidRecord {
    std::string time;
    std::string username;
    std::string question_id;
    std::string pay_now;
    std::string pay_when_done;
    bool accepted = false;  // false: the amounts were not numbers, or the tutor had bid already
};

struct SponsorRecord {
    std::string time;
    std::string username;
    std::string question_id;
    std::string amount;  // the sponsor price as sent
    // "awaiting_confirmation" after Pay, "confirmed" after Yes, "declined" after No,
    // "rejected" when the error notice was shown.
    std::string status;
    std::string error;  // the notice's text for "rejected"
};

struct MessageRecord {
    std::string time;
    std::string username;
    std::string question_id;
    std::string client;
    std::string text;
    bool honesty = false;  // the honesty box was ticked
    // "sent", "sent_alt", "refused" or "no_notice": what the page was told to show.
    std::string outcome;
};

struct Record {
    std::vector<SignInRecord> sign_ins;
    std::vector<BidRecord> bids;
    std::vector<SponsorRecord> sponsorships;
    std::vector<MessageRecord> messages;
    std::map<std::string, int> page_views;  // page path -> served pages (interstitials included)
    int verifications_served = 0;
    int outages = 0;  // listener stops so far

    nlohmann::json to_json() const;
};

}  // namespace sandbox
