#pragma once

// A scenario: what the local marketplace shows and how it misbehaves. Built in C++ or read from a
// JSON file whose keys are the field names below (enums as the lower-case texts listed beside
// them); sandbox/README.md documents the file format.

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sandbox {

// A scenario file or object that cannot be used; the message names the offending key.
class ScenarioError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Account {
    std::string username;
    std::string password;
};

// How the question page shows that a submitted bid went through.
enum class BidConfirmation {
    FormHidden,      // "form_hidden": the form goes away, the already-bid marker takes its place
    AddressChange,   // "address_change": the page moves to the tutor's bid page (/tutor/bids/ID)
    SuccessMessage,  // "success_message": a ".success-message" notice above the form, which stays
    Nothing,         // "nothing": the bid is taken, the page shows no sign of it
    SignIn,          // "sign_in": the bid is taken, the page moves to the sign-in page
    OffSite,         // "off_site": the bid is taken, the page moves to about:blank
};

// What the place-bid button opens.
enum class BidForm {
    Normal,    // "normal"
    NoSubmit,  // "no_submit": the form has no submit control
    Never,     // "never": the click opens nothing
};

// Where the question page names the client.
enum class ClientDisplay {
    Element,  // "element": "Posted by" and the name in b.css-1sgamer
    Text,     // "text": "Posted by NAME" as plain text, no client element
    None,     // "none": no client name on the page
};

enum class SponsorOutcome {
    Success,         // "success": Pay asks for confirmation, Yes buys the placement
    Error,           // "error": Pay shows the sponsor error notice with error_text
    MissingButton,   // "missing_button": no "Sponsor your Bid!" button at all
    NoConfirmation,  // "no_confirmation": Pay is taken like success, but no "Yes" button comes
};

enum class MessageOutcome {
    Sent,           // "sent": notice span.css-1nlx5vn
    SentAlt,        // "sent_alt": notice span.css-13pcplt
    Refused,        // "refused": notice p.css-1ovg8uj with refusal_text
    SendDisabled,   // "send_disabled": the send button never becomes active
    FormAfterBack,  // "form_after_back": the first visit of the bid page shows no form
    NoNotice,       // "no_notice": the message is taken, no notice appears
    NoForm,         // "no_form": no visit of the bid page shows the form
};

// The message form's honesty box.
enum class HonestyBox {
    Normal,  // "normal": unticked, a click ticks it
    Ticked,  // "ticked": already ticked when the form shows (a second click unticks it)
    Stuck,   // "stuck": a click does not tick it
};

struct Sponsor {
    SponsorOutcome outcome = SponsorOutcome::Success;
    // The notice's text for outcome "error".
    std::string error_text = "Sponsoring is not available for this question.";
    // With outcome "success" the amount must still be a multiple of $0.05 and at least this.
    double min_amount = 0.05;
};

struct Messaging {
    MessageOutcome outcome = MessageOutcome::Sent;
    std::string refusal_text = "This client is not accepting messages from tutors right now.";
    HonestyBox honesty_box = HonestyBox::Normal;
};

struct Subject {
    std::string name;  // link text
    std::string path;  // after "/fields/", e.g. "mathematics/algebra"
};

struct Question {
    std::string id;    // digits; assigned (highest id + 1) when empty
    std::string slug;  // derived from the title when empty
    std::string title;
    // The open-question list entry.
    std::string price_text = "$20";  // a price somewhere in the entry text, e.g. "$35.50"
    std::string time_text = "3 days";
    std::string subject = "Mathematics";
    std::string subject_path = "mathematics";  // the entry's subject link: /fields/{subject_path}
    std::string client = "Jane Doe";
    bool listing_posted_by = false;  // the entry also reads "Posted by {client}"
    int bid_count = 0;
    // The question page.
    std::string detail_price_text;  // text beside the money icon; empty: price_text
    std::string deadline;           // <time datetime>; empty (and no deadline_in_hours): none
    std::optional<double>
        deadline_in_hours;          // sets deadline to now + hours when the question loads
    std::string deadline_text;      // the time element's text; empty: derived
    std::vector<Subject> subjects;  // breadcrumbs; empty: {subject, subject_path}
    std::string description = "Please show all working.";
    ClientDisplay client_display = ClientDisplay::Element;
    bool money_icon = true;   // false: the price entry has no icon
    bool lazy_icons = false;  // icons carry their address in data-src (lazy loading)
    bool already_bid = false;
    BidForm bid_form = BidForm::Normal;
    BidConfirmation confirmation = BidConfirmation::FormHidden;
    // The page's title reads "Just a moment..." from the submit until the page changes, as when
    // the marketplace checks the request (the title is set before the bid is sent).
    bool verification_while_sending = false;
    Sponsor sponsor;
    Messaging messaging;
};

// A security-verification interstitial served instead of a page.
struct Verification {
    std::string path = "/";  // the page path (query ignored), or "*" for every page
    // How long it stays once first served; negative: it never clears.
    double seconds = 5;
    int from_visit = 1;  // it appears at this visit of the path (1: the first)
    // "title": title "Just a moment..."; "body": an ordinary title, the phrase in the body only.
    std::string style = "title";
};

struct SlowPath {
    std::string path_prefix;  // any request whose path starts with it (pages, data, assets)
    int delay_ms = 3000;
};

// Responses that start and never finish (the connection stays open until the server stops).
struct HangingPath {
    std::string path_prefix;
};

// A page that keeps polling the server, so the network never goes quiet.
struct PollingPage {
    std::string path_prefix;
    int interval_ms = 250;
};

// An input that drops every Nth typed character until it first loses focus (the first attempt).
struct DroppedKeys {
    std::string field;  // the input's name attribute, e.g. "forms.user.username"
    int every = 2;
};

// The first `visits` visits of the page at `path` (exact path, query ignored) meet a refused
// connection: they are redirected to a loopback port that accepts no connections, so the browser
// fails the navigation with its connection-refused error. Later visits are served as usual.
struct RefusedPath {
    std::string path;
    int visits = 1;
    // When above 0: every visit is refused for this long from the first one, whatever `visits`.
    double seconds = 0;
};

// The listener stops after_seconds after start() and comes back on the same port.
struct Outage {
    double after_seconds = 10;
    double seconds = 5;
};

// Every page renders `to` where it would render `from`: a class name (one token of a class
// attribute) or a whole name attribute, as when the marketplace renames a generated class or a
// form field.
struct Renamed {
    std::string from;
    std::string to;
};

struct Faults {
    std::vector<Verification> verifications;
    std::vector<SlowPath> slow;
    std::vector<HangingPath> hanging;
    std::vector<PollingPage> polling;
    std::vector<DroppedKeys> dropped_keys;
    std::vector<Outage> outages;
    std::vector<RefusedPath> refused;
    // When non-empty, sign-ins answer with this general error ("div.error-message"): every
    // sign-in, or only those of the user names listed in sign_in_error_accounts.
    std::string sign_in_error;
    std::vector<std::string> sign_in_error_accounts;
    // The question list is in the page but hidden (as when content is withheld).
    bool hidden_list = false;
    std::vector<Renamed> renamed;
};

// New questions appear while the server runs (the demo).
struct Feed {
    double interval_seconds = 0;      // 0: no feed
    std::vector<Question> templates;  // used in turn; empty: a built-in set
};

struct Scenario {
    std::string name = "default";
    std::vector<Account> accounts = {{"tutor", "secret"}};
    std::vector<Question> questions;
    Faults faults;
    int bid_form_delay_ms = 300;               // the bid form renders this long after the click
    std::string after_sign_in = "/dashboard";  // where a successful sign-in goes
    Feed feed;

    static Scenario from_json(const nlohmann::json& json);
    static Scenario from_file(const std::string& path);
    nlohmann::json to_json() const;
};

Question question_from_json(const nlohmann::json& json);
Verification verification_from_json(const nlohmann::json& json);
nlohmann::json to_json(const Question& question);

// A few ordinary questions: the feed's material when its scenario gives no templates.
std::vector<Question> builtin_questions();

}  // namespace sandbox
