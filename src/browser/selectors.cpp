#include "browser/selectors.h"

#include <stdexcept>
#include <string>

namespace browser {

const SelectorTable SELECTORS({{
    {"login_username", R"sel(input[name="forms.user.username"])sel",
     "the sign-in form's user-name field"},
    {"login_password", R"sel(input[name="forms.user.password"])sel",
     "the sign-in form's password field"},
    {"login_button", R"sel(button.primaryBtn.css-1a0jw3e)sel", "the sign-in button"},
    {"login_error", R"sel(div.css-1exhxl2:has-text("Invalid username or password"))sel",
     "the sign-in error notice"},
    {"question_list_item", R"sel(section ul > li.css-1akjli9)sel", "the question list's entries"},
    {"question_title_link", R"sel(a.bold-hover.css-1xxbh89)sel", "the question list's title links"},
    {"question_bid_count", R"sel(div.css-1qj8kn1 > span.bold-hover)sel",
     "the question list's bid counts"},
    {"question_timestamp", R"sel(div.css-rynmg9 span.css-1xv4m3y)sel", "the question list's times"},
    {"question_field", R"sel(div.css-1xdkgw4 span a.css-0)sel",
     "the question list's subject links"},
    {"question_client_link", R"sel(a[href*="/member/"])sel", "the question list's client links"},
    {"detail_deadline_time", R"sel(li.css-y8sxh5 time)sel", "the question page's deadline"},
    {"detail_deadline_icon",
     R"sel(li.css-y8sxh5 img[data-src*="date"], li.css-y8sxh5 img[src*="date"])sel",
     "the question page's deadline icon"},
    {"detail_money_icon",
     R"sel(li.css-y8sxh5 img[src*="money"], li.css-y8sxh5 img[data-src*="money"])sel",
     "the question page's price icon"},
    {"detail_client_name", R"sel(b.css-1sgamer)sel", "the question page's client name"},
    {"detail_already_bid_button",
     R"sel(span.primaryBtn.css-1y8hzuz:has-text("Goto bid (placed)"))sel",
     "the question page's already-bid marker"},
    {"detail_place_bid_button", R"sel(button.primaryBtn.css-1y8hzuz)sel",
     "the question page's Place Bid button"},
    {"bid_form", R"sel(form.css-kvvevt)sel", "the bid form"},
    {"bid_pay_now_input", R"sel(input[name="teacher.forms.bid.payNow"])sel",
     "the bid form's pay-now field"},
    {"bid_pay_later_input", R"sel(input[name="teacher.forms.bid.payWhenDone"])sel",
     "the bid form's pay-when-done field"},
    {"bid_submit_button", R"sel(input.css-oeplyp[type="submit"][value="Place Bid"])sel",
     "the bid form's submit button"},
    {"sponsor_button", R"sel(button.primaryBtn.css-2ishhi:has-text("Sponsor your Bid!"))sel",
     "the sponsor button"},
    {"sponsor_price_input",
     R"sel(div.Popover-body input[name="teacher.forms.bid.sponsoredPrice"])sel",
     "the sponsor form's amount field"},
    {"sponsor_pay_button",
     R"sel(div.Popover-body input.primaryBtn.css-70hzy6[type="submit"][value="Pay"])sel",
     "the sponsor form's Pay button"},
    {"sponsor_error_message", R"sel(div.css-t9gqi)sel", "the sponsor error notice"},
    {"sponsor_confirm_yes_button",
     R"sel(div.Popover-body input.primaryBtn[type="submit"][value="Yes"])sel",
     "the sponsor confirmation's Yes button"},
    {"message_goto_bid_button",
     R"sel(span.primaryBtn.css-1y8hzuz:has-text('Goto bid (placed)'))sel",
     "the question page's Goto bid button"},
    {"message_honesty_checkbox", R"sel(#honesty)sel", "the message form's honesty box"},
    {"message_textarea", R"sel(textarea#msg)sel", "the message form's text field"},
    {"message_send_button", R"sel(button.css-15e5k6u)sel", "the message form's send button"},
    {"message_success_confirm_1", R"sel(span.css-1nlx5vn)sel", "the message-sent notice"},
    {"message_success_confirm_2", R"sel(span.css-13pcplt)sel", "the other message-sent notice"},
    {"message_failure_confirm", R"sel(p.css-1ovg8uj)sel", "the message-refused notice"},
    {"detail_question_title", R"sel(h1#question-title.css-1sy5kfv)sel",
     "the question page's title"},
    {"detail_question_details", R"sel(div.css-1lys3v9)sel", "the question page's description"},
    {"detail_breadcrumbs_container", R"sel(div#breadcrumbs-list-container)sel",
     "the question page's subject trail"},
    {"detail_subject_link", R"sel(a[href*="/fields/"])sel", "the question page's subject links"},
    {"dashboard_username_display", R"sel(span.css-1p4typ0)sel",
     "the signed-in tutor's name in the header"},
}});

QString SelectorTable::operator[](std::string_view key) const {
    for (const auto& entry : entries_) {
        if (entry.key == key) {
            return QString::fromUtf8(entry.selector.data(), int(entry.selector.size()));
        }
    }
    throw std::out_of_range("unknown selector key: " + std::string(key));
}

QString SelectorTable::name(std::string_view key) const {
    for (const auto& entry : entries_) {
        if (entry.key == key) {
            return QString::fromUtf8(entry.name.data(), int(entry.name.size()));
        }
    }
    throw std::out_of_range("unknown selector key: " + std::string(key));
}

bool SelectorTable::contains(std::string_view key) const {
    for (const auto& entry : entries_) {
        if (entry.key == key) {
            return true;
        }
    }
    return false;
}

}  // namespace browser
