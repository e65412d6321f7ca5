/*
 * Turns JSON into a Scenario and back, and supplies a built-in set of questions. from_file parses
 * the text and passes it to from_json, which reads each nested object through an ObjectReader of
 * its own. The first problem found throws a ScenarioError, so a caller gets a complete scenario or
 * none. A reader must be asked for its keys before finish is called, because finish refuses
 * whatever was not asked for. Writing uses the same key names and enum tables as reading, so the
 * two sides have to change together.
 */
#include "sandbox/scenario.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "platform/json_file.h"

namespace sandbox {

using nlohmann::json;

namespace {

// Pairs each enum value with its JSON spelling. One table serves both directions: get_enum
// searches it by text and name_of by value. An enumerator left out of its table would be written
// as an empty text, which get_enum then refuses.
template <typename E>
using EnumNames = std::vector<std::pair<E, const char*>>;

const EnumNames<BidConfirmation> CONFIRMATIONS = {
    {BidConfirmation::FormHidden, "form_hidden"},
    {BidConfirmation::AddressChange, "address_change"},
    {BidConfirmation::SuccessMessage, "success_message"},
    {BidConfirmation::Nothing, "nothing"},
    {BidConfirmation::SignIn, "sign_in"},
    {BidConfirmation::OffSite, "off_site"},
};
const EnumNames<BidForm> BID_FORMS = {
    {BidForm::Normal, "normal"}, {BidForm::NoSubmit, "no_submit"}, {BidForm::Never, "never"}};
const EnumNames<ClientDisplay> CLIENT_DISPLAYS = {{ClientDisplay::Element, "element"},
                                                  {ClientDisplay::Text, "text"},
                                                  {ClientDisplay::None, "none"}};
const EnumNames<SponsorOutcome> SPONSOR_OUTCOMES = {
    {SponsorOutcome::Success, "success"},
    {SponsorOutcome::Error, "error"},
    {SponsorOutcome::MissingButton, "missing_button"},
    {SponsorOutcome::NoConfirmation, "no_confirmation"},
};
const EnumNames<MessageOutcome> MESSAGE_OUTCOMES = {
    {MessageOutcome::Sent, "sent"},
    {MessageOutcome::SentAlt, "sent_alt"},
    {MessageOutcome::Refused, "refused"},
    {MessageOutcome::SendDisabled, "send_disabled"},
    {MessageOutcome::FormAfterBack, "form_after_back"},
    {MessageOutcome::NoNotice, "no_notice"},
    {MessageOutcome::NoForm, "no_form"},
};
const EnumNames<HonestyBox> HONESTY_BOXES = {
    {HonestyBox::Normal, "normal"},
    {HonestyBox::Ticked, "ticked"},
    {HonestyBox::Stuck, "stuck"},
};

// Returns the table's own literal, so the pointer stays valid and needs no freeing. A value
// without an entry gives an empty text, not an error.
template <typename E>
const char* name_of(const EnumNames<E>& names, E value) {
    for (const auto& [v, n] : names) {
        if (v == value) {
            return n;
        }
    }
    return "";
}

// Reads one JSON object strictly: wrong types and unknown keys are errors that name the key, so
// a typo in a scenario file is reported instead of silently giving the default.
class ObjectReader {
  public:
    // Keeps a reference to the object, so the JSON must outlive the reader. The type is checked
    // once here, and the other methods rely on it.
    ObjectReader(const json& object, std::string where)
        : object_(object), where_(std::move(where)) {
        if (!object_.is_object()) {
            fail("", "must be a JSON object");
        }
    }

    template <typename T>
    void get(const char* key, T& out) {
        seen_.insert(key);
        const auto it = object_.find(key);
        // A missing key and an explicit null both leave out as it was, so a default already in it
        // survives.
        if (it == object_.end() || it->is_null()) {
            return;
        }
        read(*it, key, out);
    }

    // Reads the value as a text first, which also notes the key and refuses other types, then
    // looks for an exact match. For a bid_form of "Normal" the message ends with: is "Normal";
    // expected one of normal, no_submit, never.
    template <typename E>
    void get_enum(const char* key, const EnumNames<E>& names, E& out) {
        std::string text;
        get(key, text);
        // Without this test a missing key would leave text empty, match no name and be reported as
        // a wrong value.
        if (!object_.contains(key) || object_.at(key).is_null()) {
            return;
        }
        for (const auto& [value, name] : names) {
            if (text == name) {
                out = value;
                return;
            }
        }
        std::string allowed;
        for (const auto& [value, name] : names) {
            allowed += (allowed.empty() ? "" : ", ") + std::string(name);
        }
        fail(key, "is \"" + text + "\"; expected one of " + allowed);
    }

    // Hands each item to parse_item together with its place, so messages call the third question
    // of a scenario scenario.questions[2].
    template <typename T, typename F>
    void get_list(const char* key, std::vector<T>& out, F&& parse_item) {
        seen_.insert(key);
        const auto it = object_.find(key);
        if (it == object_.end() || it->is_null()) {
            return;
        }
        if (!it->is_array()) {
            fail(key, "must be a list");
        }
        // Cleared only after the checks: a list that is present replaces the default entirely,
        // even when it is empty, while a missing key or null keeps the default.
        out.clear();
        for (std::size_t i = 0; i < it->size(); ++i) {
            out.push_back(
                parse_item(it->at(i), where_ + "." + key + "[" + std::to_string(i) + "]"));
        }
    }

    // For keys the caller reads with a separate reader; finish would otherwise refuse them as
    // unknown.
    void known(const char* key) { seen_.insert(key); }

    // Every key of the object must have been asked for.
    void finish() const {
        for (const auto& [key, value] : object_.items()) {
            if (!seen_.count(key)) {
                fail(key, "is not a known key");
            }
        }
    }

    // Joins the place and the key: where_ "scenario.feed" with key "interval_seconds" gives
    // "scenario: scenario.feed.interval_seconds must be a number". An empty key means the object
    // itself, so no dot is added.
    [[noreturn]] void fail(const std::string& key, const std::string& problem) const {
        throw ScenarioError("scenario: " + where_ + (key.empty() ? "" : "." + key) + " " + problem);
    }

  private:
    void read(const json& value, const char* key, std::string& out) {
        if (!value.is_string()) {
            fail(key, "must be a text");
        }
        out = value.get<std::string>();
    }
    void read(const json& value, const char* key, bool& out) {
        if (!value.is_boolean()) {
            fail(key, "must be true or false");
        }
        out = value.get<bool>();
    }
    void read(const json& value, const char* key, int& out) {
        // The JSON library holds 3.0 as a floating-point value, so it is refused here although it
        // is whole.
        if (!value.is_number_integer()) {
            fail(key, "must be a whole number");
        }
        out = value.get<int>();
    }
    void read(const json& value, const char* key, double& out) {
        if (!value.is_number()) {
            fail(key, "must be a number");
        }
        out = value.get<double>();
    }
    // Borrows the type check of the double overload. get never comes here for a missing key or
    // null, so an unset out stays unset, which keeps "not given" apart from 0.
    void read(const json& value, const char* key, std::optional<double>& out) {
        double number = 0;
        read(value, key, number);
        out = number;
    }

    const json& object_;
    std::string where_;
    std::set<std::string> seen_;
};

Subject subject_from_json(const json& j, const std::string& where) {
    Subject s;
    ObjectReader r(j, where);
    r.get("name", s.name);
    r.get("path", s.path);
    r.finish();
    return s;
}

// Reads a question from a scenario's list, from the feed's templates or from a single value; only
// the place in messages differs. The title alone is required. Id, slug, detail price, subjects and
// deadline text may stay empty, because prepare in market.cpp fills them in when the question is
// listed.
Question question_at(const json& j, const std::string& where) {
    Question q;
    ObjectReader r(j, where);
    r.get("id", q.id);
    r.get("slug", q.slug);
    r.get("title", q.title);
    r.get("price_text", q.price_text);
    r.get("time_text", q.time_text);
    r.get("subject", q.subject);
    r.get("subject_path", q.subject_path);
    r.get("client", q.client);
    r.get("listing_posted_by", q.listing_posted_by);
    r.get("bid_count", q.bid_count);
    r.get("detail_price_text", q.detail_price_text);
    r.get("deadline", q.deadline);
    r.get("deadline_in_hours", q.deadline_in_hours);
    r.get("deadline_text", q.deadline_text);
    r.get_list("subjects", q.subjects, subject_from_json);
    r.get("description", q.description);
    r.get_enum("client_display", CLIENT_DISPLAYS, q.client_display);
    r.get("money_icon", q.money_icon);
    r.get("lazy_icons", q.lazy_icons);
    r.get("already_bid", q.already_bid);
    r.get("verification_while_sending", q.verification_while_sending);
    r.get_enum("bid_form", BID_FORMS, q.bid_form);
    r.get_enum("confirmation", CONFIRMATIONS, q.confirmation);
    // The reader's constructor has already made sure that j is an object. The nested object gets
    // its own reader so that its unknown keys are refused too, and null keeps the defaults just as
    // it does in get.
    if (j.contains("sponsor") && !j.at("sponsor").is_null()) {
        ObjectReader s(j.at("sponsor"), where + ".sponsor");
        s.get_enum("outcome", SPONSOR_OUTCOMES, q.sponsor.outcome);
        s.get("error_text", q.sponsor.error_text);
        s.get("min_amount", q.sponsor.min_amount);
        s.finish();
    }
    if (j.contains("messaging") && !j.at("messaging").is_null()) {
        ObjectReader m(j.at("messaging"), where + ".messaging");
        m.get_enum("outcome", MESSAGE_OUTCOMES, q.messaging.outcome);
        m.get("refusal_text", q.messaging.refusal_text);
        m.get_enum("honesty_box", HONESTY_BOXES, q.messaging.honesty_box);
        m.finish();
    }
    r.known("sponsor");  // both read above
    r.known("messaging");
    // Tested before finish, so a misspelt "titel" is reported as a missing title and not as an
    // unknown key.
    if (q.title.empty()) {
        r.fail("title", "must be given");
    }
    // An empty id passes and is assigned on listing. Any other must be digits, since next_id in
    // market.cpp converts the listed ids with std::stoull to find the highest.
    if (!q.id.empty() && q.id.find_first_not_of("0123456789") != std::string::npos) {
        r.fail("id", "must be digits only");
    }
    r.finish();
    return q;
}

// Writes the keys that question_at reads. A key added only here would make the output unreadable,
// because question_at refuses keys it does not know.
json question_json(const Question& q) {
    json subjects = json::array();
    for (const auto& s : q.subjects) {
        subjects.push_back({{"name", s.name}, {"path", s.path}});
    }
    json j = {
        {"id", q.id},
        {"slug", q.slug},
        {"title", q.title},
        {"price_text", q.price_text},
        {"time_text", q.time_text},
        {"subject", q.subject},
        {"subject_path", q.subject_path},
        {"client", q.client},
        {"listing_posted_by", q.listing_posted_by},
        {"bid_count", q.bid_count},
        {"detail_price_text", q.detail_price_text},
        {"deadline", q.deadline},
        {"deadline_text", q.deadline_text},
        {"subjects", subjects},
        {"description", q.description},
        {"client_display", name_of(CLIENT_DISPLAYS, q.client_display)},
        {"money_icon", q.money_icon},
        {"lazy_icons", q.lazy_icons},
        {"already_bid", q.already_bid},
        {"verification_while_sending", q.verification_while_sending},
        {"bid_form", name_of(BID_FORMS, q.bid_form)},
        {"confirmation", name_of(CONFIRMATIONS, q.confirmation)},
        {"sponsor",
         {{"outcome", name_of(SPONSOR_OUTCOMES, q.sponsor.outcome)},
          {"error_text", q.sponsor.error_text},
          {"min_amount", q.sponsor.min_amount}}},
        {"messaging",
         {{"outcome", name_of(MESSAGE_OUTCOMES, q.messaging.outcome)},
          {"refusal_text", q.messaging.refusal_text},
          {"honesty_box", name_of(HONESTY_BOXES, q.messaging.honesty_box)}}},
    };
    // Written only when set. Otherwise a fixed deadline would turn into a relative one on reading
    // back, as prepare recomputes the deadline whenever hours are present.
    if (q.deadline_in_hours) {
        j["deadline_in_hours"] = *q.deadline_in_hours;
    }
    return j;
}

// Seconds has no range check here: a negative value is meaningful and makes an episode that
// Market::episode_over never ends by time.
Verification verification_at(const json& v, const std::string& where) {
    Verification out;
    ObjectReader vr(v, where);
    vr.get("path", out.path);
    vr.get("seconds", out.seconds);
    vr.get("from_visit", out.from_visit);
    vr.get("style", out.style);
    // This check and the next follow the reads, so they cover the defaults as well as given
    // values.
    if (out.style != "title" && out.style != "body") {
        vr.fail("style", "must be \"title\" or \"body\"");
    }
    // Visits count from 1: a value of 1 shows the verification on the first visit, and 3 lets two
    // visits through before it.
    if (out.from_visit < 1) {
        vr.fail("from_visit", "must be 1 or more");
    }
    vr.finish();
    return out;
}

RefusedPath refused_path_at(const json& v, const std::string& where) {
    RefusedPath out;
    ObjectReader vr(v, where);
    vr.get("path", out.path);
    vr.get("visits", out.visits);
    vr.get("seconds", out.seconds);
    // The empty test comes first because front() needs a character. take_refused_visit compares
    // this path as a whole, not as a prefix.
    if (out.path.empty() || out.path.front() != '/') {
        vr.fail("path", "must be a path beginning with /");
    }
    if (out.visits < 1) {
        vr.fail("visits", "must be 1 or more");
    }
    // The negated comparison also catches a NaN, which a plain "less than 0" would let through.
    // Zero is allowed and makes take_refused_visit count visits; above zero the fault lasts that
    // many seconds and visits is ignored.
    if (!(out.seconds >= 0)) {
        vr.fail("seconds", "must not be negative");
    }
    vr.finish();
    return out;
}

Faults faults_from_json(const json& j, const std::string& where) {
    Faults f;
    ObjectReader r(j, where);
    r.get_list("verifications", f.verifications, verification_at);
    // An empty prefix is accepted here: it matches every path in Market::slow_delay, so one entry
    // can slow the whole site.
    r.get_list("slow", f.slow, [](const json& v, const std::string& w) {
        SlowPath out;
        ObjectReader vr(v, w);
        vr.get("path_prefix", out.path_prefix);
        vr.get("delay_ms", out.delay_ms);
        vr.finish();
        return out;
    });
    r.get_list("hanging", f.hanging, [](const json& v, const std::string& w) {
        HangingPath out;
        ObjectReader vr(v, w);
        vr.get("path_prefix", out.path_prefix);
        // Unlike in the slow list, the prefix is required, because an empty one would match every
        // path in Market::hangs.
        if (out.path_prefix.empty()) {
            vr.fail("path_prefix", "must be given");
        }
        vr.finish();
        return out;
    });
    r.get_list("polling", f.polling, [](const json& v, const std::string& w) {
        PollingPage out;
        ObjectReader vr(v, w);
        vr.get("path_prefix", out.path_prefix);
        vr.get("interval_ms", out.interval_ms);
        if (out.interval_ms < 50) {
            vr.fail("interval_ms", "must be 50 or more");
        }
        vr.finish();
        return out;
    });
    r.get_list("dropped_keys", f.dropped_keys, [](const json& v, const std::string& w) {
        DroppedKeys out;
        ObjectReader vr(v, w);
        vr.get("field", out.field);
        vr.get("every", out.every);
        if (out.every < 1) {
            vr.fail("every", "must be 1 or more");
        }
        vr.finish();
        return out;
    });
    r.get_list("outages", f.outages, [](const json& v, const std::string& w) {
        Outage out;
        ObjectReader vr(v, w);
        vr.get("after_seconds", out.after_seconds);
        vr.get("seconds", out.seconds);
        if (out.seconds <= 0 || out.after_seconds < 0) {
            vr.fail("seconds", "and after_seconds must be positive");
        }
        vr.finish();
        return out;
    });
    r.get_list("refused", f.refused, refused_path_at);
    r.get("sign_in_error", f.sign_in_error);
    r.get_list("sign_in_error_accounts", f.sign_in_error_accounts,
               [](const json& v, const std::string& w) {
                   // The items are bare texts and ObjectReader accepts only objects, so the
                   // message is built by hand with the same beginning.
                   if (!v.is_string()) {
                       throw ScenarioError("scenario: " + w + " must be a text");
                   }
                   return v.get<std::string>();
               });
    r.get("hidden_list", f.hidden_list);
    r.get_list("renamed", f.renamed, [](const json& v, const std::string& w) {
        Renamed out;
        ObjectReader vr(v, w);
        vr.get("from", out.from);
        vr.get("to", out.to);
        if (out.from.empty() || out.to.empty() ||
            out.to.find_first_of(" \t\n") != std::string::npos) {
            // fail puts the key in front of the problem, so the parts join to "renamed[0].from and
            // to must be non-empty" and one message covers both keys.
            vr.fail("from", "and to must be non-empty, to without white space");
        }
        vr.finish();
        return out;
    });
    r.finish();
    return f;
}

// Writes each list even when it is empty, so the keys are present in the output whatever the
// faults are. The names must match those in faults_from_json, which refuses unknown ones.
json faults_json(const Faults& f) {
    json j = json::object();
    j["verifications"] = json::array();
    for (const auto& v : f.verifications) {
        j["verifications"].push_back({{"path", v.path},
                                      {"seconds", v.seconds},
                                      {"from_visit", v.from_visit},
                                      {"style", v.style}});
    }
    j["slow"] = json::array();
    for (const auto& s : f.slow) {
        j["slow"].push_back({{"path_prefix", s.path_prefix}, {"delay_ms", s.delay_ms}});
    }
    j["hanging"] = json::array();
    for (const auto& h : f.hanging) {
        j["hanging"].push_back({{"path_prefix", h.path_prefix}});
    }
    j["polling"] = json::array();
    for (const auto& p : f.polling) {
        j["polling"].push_back({{"path_prefix", p.path_prefix}, {"interval_ms", p.interval_ms}});
    }
    j["dropped_keys"] = json::array();
    for (const auto& d : f.dropped_keys) {
        j["dropped_keys"].push_back({{"field", d.field}, {"every", d.every}});
    }
    j["outages"] = json::array();
    for (const auto& o : f.outages) {
        j["outages"].push_back({{"after_seconds", o.after_seconds}, {"seconds", o.seconds}});
    }
    j["refused"] = json::array();
    for (const auto& r : f.refused) {
        j["refused"].push_back({{"path", r.path}, {"visits", r.visits}, {"seconds", r.seconds}});
    }
    j["sign_in_error"] = f.sign_in_error;
    j["sign_in_error_accounts"] = f.sign_in_error_accounts;
    j["hidden_list"] = f.hidden_list;
    j["renamed"] = json::array();
    for (const auto& n : f.renamed) {
        j["renamed"].push_back({{"from", n.from}, {"to", n.to}});
    }
    return j;
}

}  // namespace

// Gives a question outside a scenario its own place in messages: a missing title reads "scenario:
// question.title must be given".
Question question_from_json(const json& value) {
    return question_at(value, "question");
}

Verification verification_from_json(const json& value) {
    return verification_at(value, "verification");
}

nlohmann::json to_json(const Question& question) {
    return question_json(question);
}

Scenario Scenario::from_json(const json& j) {
    Scenario s;
    ObjectReader r(j, "scenario");
    r.get("name", s.name);
    r.get_list("accounts", s.accounts, [](const json& v, const std::string& w) {
        Account a;
        ObjectReader ar(v, w);
        ar.get("username", a.username);
        ar.get("password", a.password);
        if (a.username.empty()) {
            ar.fail("username", "must be given");
        }
        ar.finish();
        return a;
    });
    r.get_list("questions", s.questions, question_at);
    if (j.contains("faults") && !j.at("faults").is_null()) {
        s.faults = faults_from_json(j.at("faults"), "scenario.faults");
    }
    r.get("bid_form_delay_ms", s.bid_form_delay_ms);
    r.get("after_sign_in", s.after_sign_in);
    if (j.contains("feed") && !j.at("feed").is_null()) {
        ObjectReader fr(j.at("feed"), "scenario.feed");
        fr.get("interval_seconds", s.feed.interval_seconds);
        fr.get_list("templates", s.feed.templates, question_at);
        fr.finish();
    }
    r.known("faults");  // both read above
    r.known("feed");
    r.finish();
    std::set<std::string> ids;
    // Only given ids are compared; empty ones may repeat, as prepare assigns them later. insert
    // reports false for an id already in the set, so with 5, 8, 5 the third question throws. Feed
    // templates are not compared, because add_feed_question clears their ids.
    for (const auto& q : s.questions) {
        if (!q.id.empty() && !ids.insert(q.id).second) {
            throw ScenarioError("scenario: question id " + q.id + " appears twice");
        }
    }
    return s;
}

Scenario Scenario::from_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw ScenarioError("scenario: cannot read " + path);
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        throw ScenarioError("scenario: cannot read " + path);
    }
    // Bounded in depth: a deeply nested file is refused while parsing, not on the stack.
    QString error;
    const std::optional<nlohmann::ordered_json> parsed = platform::parse_json_bounded(text, &error);
    if (!parsed) {
        throw ScenarioError("scenario: " + path + " is not valid JSON: " + error.toStdString());
    }
    // The parser yields the ordered JSON type while the readers here take nlohmann::json, so the
    // whole tree is converted first.
    return from_json(json(*parsed));
}

json Scenario::to_json() const {
    json j;
    j["name"] = name;
    j["accounts"] = json::array();
    for (const auto& a : accounts) {
        j["accounts"].push_back({{"username", a.username}, {"password", a.password}});
    }
    // Market::load empties this list and keeps the questions in its own, so a scenario that a
    // market has loaded writes an empty list here.
    j["questions"] = json::array();
    for (const auto& q : questions) {
        j["questions"].push_back(question_json(q));
    }
    j["faults"] = faults_json(faults);
    j["bid_form_delay_ms"] = bid_form_delay_ms;
    j["after_sign_in"] = after_sign_in;
    json templates = json::array();
    for (const auto& q : feed.templates) {
        templates.push_back(question_json(q));
    }
    j["feed"] = {{"interval_seconds", feed.interval_seconds}, {"templates", templates}};
    return j;
}

// Leaves id, slug and subjects empty for prepare to fill in on listing: the fourth title gets the
// slug "python-function-to-merge-two-sorted-lists". Deadlines are in hours and count from listing,
// so a question the feed adds late still has its full time.
std::vector<Question> builtin_questions() {
    auto make = [](std::string title, std::string price, std::string time, std::string subject,
                   std::string path, std::string client, double hours) {
        Question q;
        q.title = std::move(title);
        q.price_text = price;
        q.detail_price_text = price;
        q.time_text = std::move(time);
        q.subject = subject;
        q.subject_path = path;
        q.client = std::move(client);
        q.deadline_in_hours = hours;
        q.description = "Looking for a clear, step-by-step explanation I can follow.";
        return q;
    };
    // The order matters to the feed: add_feed_question takes these from first to last and then
    // starts again.
    return {
        make("Solve three linear equations with substitution", "$25", "2 days", "Algebra",
             "mathematics/algebra", "Maria Lopez", 48),
        make("Essay outline on the causes of the First World War", "$40", "3 days", "History",
             "history", "Daniel Carter", 72),
        make("Balance these redox reactions and explain each step", "$18", "1 day", "Chemistry",
             "science/chemistry", "Aisha Khan", 24),
        make("Python function to merge two sorted lists", "$30", "5 days", "Programming",
             "computer-science/programming", "Tom Becker", 120),
        make("Statistics homework: confidence intervals $35.50 urgent", "$35.50", "12 hours",
             "Statistics", "mathematics/statistics", "Lena Fischer", 12),
        make("Summarise a journal article on cell respiration", "$22", "4 days", "Biology",
             "science/biology", "Omar Haddad", 96),
    };
}

}  // namespace sandbox
