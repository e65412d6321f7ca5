#pragma once

// Where each of the 37 page selectors matches an element in the sandbox: the page to open on a
// server that plays sandbox/scenarios/selectors.json, whether to sign in first, and the steps
// after which the element exists. A browser-level test walks this table: for every row, open the
// page (signed in with SELECTOR_ACCOUNT when `signed_in`), wait until the page script has
// rendered, perform the steps in order, then wait for the row's selector.
//
// Steps name their target by selector key. Typing must go through real key events (or inserted
// text): the inputs are controlled and ignore values written by script. A click is a real mouse
// click at the element's centre. After a step that opens something (the bid form, the pop-over,
// a notice) the next step or the final check waits for its own element, at most 5 s.
//
// Keep this table in step with the selector table of src/browser: one row per key, same order.

#include <array>
#include <cstddef>

namespace sandbox::testing {

// The scenario file these rows are written for (a path below SANDBOX_SCENARIO_DIR).
inline constexpr char SELECTOR_SCENARIO[] = "selectors.json";

struct SelectorAccount {
    const char* username;
    const char* password;
};
inline constexpr SelectorAccount SELECTOR_ACCOUNT = {"tutor", "secret"};

enum class StepKind {
    Click,  // click the first element matching the key's selector
    Type,   // click it, then type `text` key by key
};

struct Step {
    StepKind kind;
    const char* key;   // selector key of the target
    const char* text;  // for Type
};

inline constexpr std::size_t MAX_STEPS = 4;

struct SelectorPage {
    const char* key;       // the selector table's key
    const char* selector;  // the selector table's text, for messages and a cross-check
    const char* path;      // page path on the sandbox
    bool signed_in;
    std::size_t step_count;
    std::array<Step, MAX_STEPS> steps;
};

inline constexpr char SIGN_IN[] = "/student-auth-wizard?authOption=sign-in";
inline constexpr char HOME[] = "/";
// Question 2001: open, not bid on, sponsoring and messaging succeed.
inline constexpr char OPEN_QUESTION[] = "/questions/limits-and-continuity-worksheet-2001";
// Question 2002: already bid on; sponsoring fails with a notice; messages are sent.
inline constexpr char BID_QUESTION[] = "/questions/ionic-bonding-short-answers-2002";
inline constexpr char BID_PAGE_SENT[] = "/tutor/bids/2002";
// Question 2003: already bid on; messages are refused.
inline constexpr char BID_PAGE_REFUSED[] = "/tutor/bids/2003";
// Question 2004: already bid on; sponsoring asks for confirmation; the second sent notice.
inline constexpr char SPONSORABLE_QUESTION[] = "/questions/probability-tree-diagrams-2004";
inline constexpr char BID_PAGE_SENT_ALT[] = "/tutor/bids/2004";

inline constexpr std::array<SelectorPage, 37> SELECTOR_PAGES = {{
    {"login_username", R"sel(input[name="forms.user.username"])sel", SIGN_IN, false, 0, {}},
    {"login_password", R"sel(input[name="forms.user.password"])sel", SIGN_IN, false, 0, {}},
    {"login_button", R"sel(button.primaryBtn.css-1a0jw3e)sel", SIGN_IN, false, 0, {}},
    {"login_error",
     R"sel(div.css-1exhxl2:has-text("Invalid username or password"))sel",
     SIGN_IN,
     false,
     3,
     {{{StepKind::Type, "login_username", "tutor"},
       {StepKind::Type, "login_password", "wrong-password"},
       {StepKind::Click, "login_button", nullptr}}}},
    {"question_list_item", R"sel(section ul > li.css-1akjli9)sel", HOME, false, 0, {}},
    {"question_title_link", R"sel(a.bold-hover.css-1xxbh89)sel", HOME, false, 0, {}},
    {"question_bid_count", R"sel(div.css-1qj8kn1 > span.bold-hover)sel", HOME, false, 0, {}},
    {"question_timestamp", R"sel(div.css-rynmg9 span.css-1xv4m3y)sel", HOME, false, 0, {}},
    {"question_field", R"sel(div.css-1xdkgw4 span a.css-0)sel", HOME, false, 0, {}},
    {"question_client_link", R"sel(a[href*="/member/"])sel", HOME, false, 0, {}},
    {"detail_deadline_time", R"sel(li.css-y8sxh5 time)sel", OPEN_QUESTION, false, 0, {}},
    {"detail_deadline_icon",
     R"sel(li.css-y8sxh5 img[data-src*="date"], li.css-y8sxh5 img[src*="date"])sel",
     OPEN_QUESTION,
     false,
     0,
     {}},
    {"detail_money_icon",
     R"sel(li.css-y8sxh5 img[src*="money"], li.css-y8sxh5 img[data-src*="money"])sel",
     OPEN_QUESTION,
     false,
     0,
     {}},
    {"detail_client_name", R"sel(b.css-1sgamer)sel", OPEN_QUESTION, false, 0, {}},
    {"detail_already_bid_button",
     R"sel(span.primaryBtn.css-1y8hzuz:has-text("Goto bid (placed)"))sel",
     BID_QUESTION,
     true,
     0,
     {}},
    {"detail_place_bid_button",
     R"sel(button.primaryBtn.css-1y8hzuz)sel",
     OPEN_QUESTION,
     true,
     0,
     {}},
    {"bid_form",
     R"sel(form.css-kvvevt)sel",
     OPEN_QUESTION,
     true,
     1,
     {{{StepKind::Click, "detail_place_bid_button", nullptr}}}},
    {"bid_pay_now_input",
     R"sel(input[name="teacher.forms.bid.payNow"])sel",
     OPEN_QUESTION,
     true,
     1,
     {{{StepKind::Click, "detail_place_bid_button", nullptr}}}},
    {"bid_pay_later_input",
     R"sel(input[name="teacher.forms.bid.payWhenDone"])sel",
     OPEN_QUESTION,
     true,
     1,
     {{{StepKind::Click, "detail_place_bid_button", nullptr}}}},
    {"bid_submit_button",
     R"sel(input.css-oeplyp[type="submit"][value="Place Bid"])sel",
     OPEN_QUESTION,
     true,
     1,
     {{{StepKind::Click, "detail_place_bid_button", nullptr}}}},
    {"sponsor_button",
     R"sel(button.primaryBtn.css-2ishhi:has-text("Sponsor your Bid!"))sel",
     BID_QUESTION,
     true,
     0,
     {}},
    {"sponsor_price_input",
     R"sel(div.Popover-body input[name="teacher.forms.bid.sponsoredPrice"])sel",
     BID_QUESTION,
     true,
     1,
     {{{StepKind::Click, "sponsor_button", nullptr}}}},
    {"sponsor_pay_button",
     R"sel(div.Popover-body input.primaryBtn.css-70hzy6[type="submit"][value="Pay"])sel",
     BID_QUESTION,
     true,
     1,
     {{{StepKind::Click, "sponsor_button", nullptr}}}},
    {"sponsor_error_message",
     R"sel(div.css-t9gqi)sel",
     BID_QUESTION,
     true,
     3,
     {{{StepKind::Click, "sponsor_button", nullptr},
       {StepKind::Type, "sponsor_price_input", "0.10"},
       {StepKind::Click, "sponsor_pay_button", nullptr}}}},
    {"sponsor_confirm_yes_button",
     R"sel(div.Popover-body input.primaryBtn[type="submit"][value="Yes"])sel",
     SPONSORABLE_QUESTION,
     true,
     3,
     {{{StepKind::Click, "sponsor_button", nullptr},
       {StepKind::Type, "sponsor_price_input", "0.30"},
       {StepKind::Click, "sponsor_pay_button", nullptr}}}},
    {"message_goto_bid_button",
     R"sel(span.primaryBtn.css-1y8hzuz:has-text('Goto bid (placed)'))sel",
     BID_QUESTION,
     true,
     0,
     {}},
    {"message_honesty_checkbox", R"sel(#honesty)sel", BID_PAGE_SENT, true, 0, {}},
    {"message_textarea", R"sel(textarea#msg)sel", BID_PAGE_SENT, true, 0, {}},
    {"message_send_button", R"sel(button.css-15e5k6u)sel", BID_PAGE_SENT, true, 0, {}},
    {"message_success_confirm_1",
     R"sel(span.css-1nlx5vn)sel",
     BID_PAGE_SENT,
     true,
     3,
     {{{StepKind::Click, "message_honesty_checkbox", nullptr},
       {StepKind::Type, "message_textarea", "Hello, I can help with this."},
       {StepKind::Click, "message_send_button", nullptr}}}},
    {"message_success_confirm_2",
     R"sel(span.css-13pcplt)sel",
     BID_PAGE_SENT_ALT,
     true,
     3,
     {{{StepKind::Click, "message_honesty_checkbox", nullptr},
       {StepKind::Type, "message_textarea", "Hello, I can help with this."},
       {StepKind::Click, "message_send_button", nullptr}}}},
    {"message_failure_confirm",
     R"sel(p.css-1ovg8uj)sel",
     BID_PAGE_REFUSED,
     true,
     3,
     {{{StepKind::Click, "message_honesty_checkbox", nullptr},
       {StepKind::Type, "message_textarea", "Hello, I can help with this."},
       {StepKind::Click, "message_send_button", nullptr}}}},
    {"detail_question_title",
     R"sel(h1#question-title.css-1sy5kfv)sel",
     OPEN_QUESTION,
     false,
     0,
     {}},
    {"detail_question_details", R"sel(div.css-1lys3v9)sel", OPEN_QUESTION, false, 0, {}},
    {"detail_breadcrumbs_container",
     R"sel(div#breadcrumbs-list-container)sel",
     OPEN_QUESTION,
     false,
     0,
     {}},
    {"detail_subject_link", R"sel(a[href*="/fields/"])sel", OPEN_QUESTION, false, 0, {}},
    {"dashboard_username_display", R"sel(span.css-1p4typ0)sel", HOME, true, 0, {}},
}};

}  // namespace sandbox::testing
