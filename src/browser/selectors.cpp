#include "browser/selectors.h"

#include <stdexcept>
#include <string>

namespace browser {

const SelectorTable SELECTORS({{
    {"login_username", R"sel(input[name="forms.user.username"])sel"},
    {"login_password", R"sel(input[name="forms.user.password"])sel"},
    {"login_button", R"sel(button.primaryBtn.css-1a0jw3e)sel"},
    {"login_error", R"sel(div.css-1exhxl2:has-text("Invalid username or password"))sel"},
    {"question_list_item", R"sel(section ul > li.css-1akjli9)sel"},
    {"question_title_link", R"sel(a.bold-hover.css-1xxbh89)sel"},
    {"question_bid_count", R"sel(div.css-1qj8kn1 > span.bold-hover)sel"},
    {"question_timestamp", R"sel(div.css-rynmg9 span.css-1xv4m3y)sel"},
    {"question_field", R"sel(div.css-1xdkgw4 span a.css-0)sel"},
    {"question_client_link", R"sel(a[href*="/member/"])sel"},
    {"detail_deadline_time", R"sel(li.css-y8sxh5 time)sel"},
    {"detail_deadline_icon",
     R"sel(li.css-y8sxh5 img[data-src*="date"], li.css-y8sxh5 img[src*="date"])sel"},
    {"detail_money_icon",
     R"sel(li.css-y8sxh5 img[src*="money"], li.css-y8sxh5 img[data-src*="money"])sel"},
    {"detail_client_name", R"sel(b.css-1sgamer)sel"},
    {"detail_already_bid_button",
     R"sel(span.primaryBtn.css-1y8hzuz:has-text("Goto bid (placed)"))sel"},
    {"detail_place_bid_button", R"sel(button.primaryBtn.css-1y8hzuz)sel"},
    {"bid_form", R"sel(form.css-kvvevt)sel"},
    {"bid_pay_now_input", R"sel(input[name="teacher.forms.bid.payNow"])sel"},
    {"bid_pay_later_input", R"sel(input[name="teacher.forms.bid.payWhenDone"])sel"},
    {"bid_submit_button", R"sel(input.css-oeplyp[type="submit"][value="Place Bid"])sel"},
    {"sponsor_button", R"sel(button.primaryBtn.css-2ishhi:has-text("Sponsor your Bid!"))sel"},
    {"sponsor_price_input",
     R"sel(div.Popover-body input[name="teacher.forms.bid.sponsoredPrice"])sel"},
    {"sponsor_pay_button",
     R"sel(div.Popover-body input.primaryBtn.css-70hzy6[type="submit"][value="Pay"])sel"},
    {"sponsor_error_message", R"sel(div.css-t9gqi)sel"},
    {"sponsor_confirm_yes_button",
     R"sel(div.Popover-body input.primaryBtn[type="submit"][value="Yes"])sel"},
    {"message_goto_bid_button",
     R"sel(span.primaryBtn.css-1y8hzuz:has-text('Goto bid (placed)'))sel"},
    {"message_honesty_checkbox", R"sel(#honesty)sel"},
    {"message_textarea", R"sel(textarea#msg)sel"},
    {"message_send_button", R"sel(button.css-15e5k6u)sel"},
    {"message_success_confirm_1", R"sel(span.css-1nlx5vn)sel"},
    {"message_success_confirm_2", R"sel(span.css-13pcplt)sel"},
    {"message_failure_confirm", R"sel(p.css-1ovg8uj)sel"},
    {"detail_question_title", R"sel(h1#question-title.css-1sy5kfv)sel"},
    {"detail_question_details", R"sel(div.css-1lys3v9)sel"},
    {"detail_breadcrumbs_container", R"sel(div#breadcrumbs-list-container)sel"},
    {"detail_subject_link", R"sel(a[href*="/fields/"])sel"},
    {"dashboard_username_display", R"sel(span.css-1p4typ0)sel"},
}});

QString SelectorTable::operator[](std::string_view key) const {
    for (const auto& entry : entries_) {
        if (entry.key == key) {
            return QString::fromUtf8(entry.selector.data(), int(entry.selector.size()));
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
