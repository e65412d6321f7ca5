/*
 * Turns the record into one JSON object: an array for each kind of action, in the order recorded,
 * followed by the running totals. It only reads the record, and the result is a separate copy that
 * later actions do not change.
 */
#include "sandbox/record.h"

namespace sandbox {

nlohmann::json Record::to_json() const {
    using nlohmann::json;
    json j;
    // Set before the loop so that a record without sign-ins still has the key with an empty array;
    // the other lists do the same.
    j["sign_ins"] = json::array();
    for (const auto& s : sign_ins) {
        // The library reads a list of pairs that each begin with a string as an object, not as an
        // array.
        j["sign_ins"].push_back({{"time", s.time},
                                 {"username", s.username},
                                 {"password_length", s.password_length},
                                 {"password_correct", s.password_correct},
                                 {"outcome", s.outcome}});
    }
    j["bids"] = json::array();
    for (const auto& b : bids) {
        // Amounts stay strings, so refused input that was no number is kept too.
        j["bids"].push_back({{"time", b.time},
                             {"username", b.username},
                             {"question_id", b.question_id},
                             {"pay_now", b.pay_now},
                             {"pay_when_done", b.pay_when_done},
                             {"accepted", b.accepted}});
    }
    j["sponsorships"] = json::array();
    for (const auto& s : sponsorships) {
        j["sponsorships"].push_back({{"time", s.time},
                                     {"username", s.username},
                                     {"question_id", s.question_id},
                                     {"amount", s.amount},
                                     {"status", s.status},
                                     {"error", s.error}});
    }
    j["messages"] = json::array();
    for (const auto& m : messages) {
        j["messages"].push_back({{"time", m.time},
                                 {"username", m.username},
                                 {"question_id", m.question_id},
                                 {"client", m.client},
                                 {"text", m.text},
                                 {"honesty", m.honesty},
                                 {"outcome", m.outcome}});
    }
    // A map with string keys becomes an object from path to count, and an empty map becomes {}.
    j["page_views"] = page_views;
    j["verifications_served"] = verifications_served;
    j["outages"] = outages;
    return j;
}

}  // namespace sandbox
