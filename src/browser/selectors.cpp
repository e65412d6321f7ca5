#include "browser/selectors.h"

#include <stdexcept>
#include <string>

namespace browser {

const SelectorTable SELECTORS({{
    {"login_username", R"(input[name="forms.user.username"])"},
    {"login_password", R"(input[name="forms.user.password"])"},
    {"login_button", "button.primaryBtn.css-1a0jw3e"},
    {"login_error", R"(div.css-1exhxl2:has-text("Invalid username or password"))"},
    {"question_list_item", "section ul > li.css-1akjli9"},
    {"question_title_link", "a.bold-hover.css-1xxbh89"},
    {"question_bid_count", "div.css-1qj8kn1 > span.bold-hover"},
    {"question_timestamp", "div.css-rynmg9 span.css-1xv4m3y"},
    {"question_field", "div.css-1xdkgw4 span a.css-0"},
    {"question_client_link", R"(a[href*="/member/"])"},
    {"detail_deadline_time", "li.css-y8sxh5 time"},
    {"detail_deadline_icon",
     R"(li.css-y8sxh5 img[data-src*="date"], li.css-y8sxh5 img[src*="date"])"},
    {"detail_money_icon",
     R"(li.css-y8sxh5 img[src*="money"], li.css-y8sxh5 img[data-src*="money"])"},
    {"detail_client_name", "b.css-1sgamer"},
    {"detail_already_bid_button", R"(span.primaryBtn.css-1y8hzuz:has-text("Goto bid (placed)"))"},
    {"detail_place_bid_button", "button.primaryBtn.css-1y8hzuz"},
    {"bid_form", "form.css-kvvevt"},
    {"bid_pay_now_input", R"(input[name="teacher.forms.bid.payNow"])"},
    {"bid_pay_later_input", R"(input[name="teacher.forms.bid.payWhenDone"])"},
    {"bid_submit_button", R"(input.css-oeplyp[type="submit"][value="Place Bid"])"},
    {"sponsor_button", R"(button.primaryBtn.css-2ishhi:has-text("Sponsor your Bid!"))"},
    {"sponsor_price_input", R"(div.Popover-body input[name="teacher.forms.bid.sponsoredPrice"])"},
    {"sponsor_pay_button",
     R"(div.Popover-body input.primaryBtn.css-70hzy6[type="submit"][value="Pay"])"},
    {"sponsor_error_message", "div.css-t9gqi"},
    {"sponsor_confirm_yes_button", R"(div.Popover-body input.primaryBtn[type="submit"][value="Yes"])"},
    {"message_goto_bid_button", "span.primaryBtn.css-1y8hzuz:has-text('Goto bid (placed)')"},
    {"message_honesty_checkbox", "#honesty"},
    {"message_textarea", "textarea#msg"},
    {"message_send_button", "button.css-15e5k6u"},
    {"message_success_confirm_1", "span.css-1nlx5vn"},
    {"message_success_confirm_2", "span.css-13pcplt"},
    {"message_failure_confirm", "p.css-1ovg8uj"},
    {"detail_question_title", "h1#question-title.css-1sy5kfv"},
    {"detail_question_details", "div.css-1lys3v9"},
    {"detail_breadcrumbs_container", "div#breadcrumbs-list-container"},
    {"detail_subject_link", R"(a[href*="/fields/"])"},
    {"dashboard_username_display", "span.css-1p4typ0"},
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
