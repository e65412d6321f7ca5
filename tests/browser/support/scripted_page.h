#pragma once

// An in-memory page for the engine's unit tests: selectors are matched by their exact text, every
// operation answers at once, and tests script what navigations, clicks and waits do.

#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "async/errors.h"
#include "browser/selectors.h"
#include "devtools/errors.h"
#include "devtools/page.h"

namespace browser::testing {

class ScriptedPage;

class ScriptedElement : public devtools::ElementHandle {
  public:
    ScriptedElement(ScriptedPage& page, QString selector)
        : page_(page), selector_(std::move(selector)) {}

    QString value;
    QString text;
    bool visible = true;
    // Characters of typed text the field drops on each typing (a flaky controlled input).
    int drop_typed_characters = 0;
    // A check box: what a script reading the element answers, and what a click toggles.
    std::optional<bool> checked;
    // When set, answers every script run on the element (e.g. the text of a price entry).
    std::function<devtools::Json(const QString& script)> on_evaluate;

    async::Task<QString> inner_text() override { co_return QString{text}; }
    async::Task<std::optional<QString>> text_content() override {
        co_return std::optional<QString>(text);
    }
    async::Task<std::optional<QString>> get_attribute(QString) override { co_return std::nullopt; }
    async::Task<QString> input_value() override { co_return QString{value}; }
    async::Task<bool> is_visible() override { co_return visible; }
    async::Task<bool> is_enabled() override { co_return true; }
    async::Task<devtools::ElementPtr> query_selector(QString) override {
        co_return devtools::ElementPtr{};
    }
    async::Task<std::vector<devtools::ElementPtr>> query_selector_all(QString) override {
        co_return std::vector<devtools::ElementPtr>{};
    }
    async::Task<void> focus() override { co_return; }
    async::Task<void> fill(QString v, int) override {
        value = v;
        co_return;
    }
    async::Task<void> clear(int) override {
        value.clear();
        co_return;
    }
    async::Task<void> type(QString typed, int) override {
        if (drop_typed_characters > 0) {
            typed.chop(1);
            --drop_typed_characters;
        }
        value += typed;
        co_return;
    }
    async::Task<void> press(QString) override { co_return; }
    async::Task<void> click(int) override;
    async::Task<void> click_forced(int timeout) override { return click(timeout); }
    async::Task<devtools::Json> evaluate(QString script, std::optional<devtools::Json>) override {
        if (on_evaluate) {
            co_return on_evaluate(script);
        }
        co_return checked ? devtools::Json(*checked) : devtools::Json();
    }

  private:
    ScriptedPage& page_;
    QString selector_;
};

class ScriptedPage : public devtools::Page {
  public:
    QString current_url = QStringLiteral("about:blank");
    QString page_title;
    // When set, answers every title read instead of page_title (a page that changes between
    // two reads).
    std::function<QString()> title_source;
    QString page_content = QStringLiteral("<html><body></body></html>");

    // Called for every navigation with its address; may throw to fail it.
    std::function<void(const QString& url)> on_goto;
    // Called when an element is clicked, with its selector.
    std::function<void(const QString& selector)> on_click;
    // Called when going back; may throw to fail it.
    std::function<void()> on_go_back;
    // Called after a wait for a selector has found its element (the page may change at once).
    std::function<void(const QString& selector)> after_wait;
    // Called before every query for a selector (a page that changes while it is read).
    std::function<void(const QString& selector)> before_query;

    int goto_count = 0;
    int reload_count = 0;

    // The element for a selector, created on first use; `present` decides whether queries see it.
    std::shared_ptr<ScriptedElement> element(const QString& selector) {
        auto& slot = elements_[selector];
        if (!slot) {
            slot = std::make_shared<ScriptedElement>(*this, selector);
        }
        return slot;
    }
    void set_present(const QString& selector, bool present) {
        element(selector);
        present_[selector] = present;
    }
    bool is_present(const QString& selector) const { return present_.value(selector, false); }
    void clicked(const QString& selector) {
        if (on_click) {
            on_click(selector);
        }
    }

    async::Task<void> goto_url(QString url, devtools::WaitUntil, int) override {
        ++goto_count;
        if (on_goto) {
            on_goto(url);
        }
        current_url = url;
        co_return;
    }
    async::Task<void> reload(devtools::WaitUntil, int) override {
        ++reload_count;
        co_return;
    }
    async::Task<bool> go_back(devtools::WaitUntil, int) override {
        if (on_go_back) {
            on_go_back();
            co_return true;
        }
        co_return false;
    }
    async::Task<void> wait_for_load_state(devtools::WaitUntil, int) override { co_return; }
    async::Task<void> wait_for_url(devtools::UrlPredicate predicate, devtools::WaitUntil,
                                   int timeout) override {
        if (!predicate(current_url)) {
            throw devtools::TimeoutError(async::timeout_message(timeout));
        }
        co_return;
    }
    async::Task<devtools::ElementPtr> wait_for_selector(QString selector, int timeout) override {
        if (!is_present(selector) || !element(selector)->visible) {
            throw devtools::TimeoutError(async::timeout_message(timeout));
        }
        auto found = element(selector);
        if (after_wait) {
            after_wait(selector);
        }
        co_return found;
    }
    async::Task<devtools::ElementPtr> query_selector(QString selector) override {
        if (before_query) {
            before_query(selector);
        }
        co_return is_present(selector) ? devtools::ElementPtr(element(selector))
                                       : devtools::ElementPtr{};
    }
    async::Task<std::vector<devtools::ElementPtr>> query_selector_all(QString selector) override {
        std::vector<devtools::ElementPtr> found;
        if (is_present(selector)) {
            found.push_back(element(selector));
        }
        co_return found;
    }
    async::Task<QString> title() override {
        co_return title_source ? title_source() : QString{page_title};
    }
    async::Task<QString> content() override { co_return QString{page_content}; }
    QString url() const override { return current_url; }
    async::Task<devtools::Json> evaluate(QString, std::optional<devtools::Json>) override {
        co_return devtools::Json();
    }
    async::Task<void> press(QString) override { co_return; }
    async::Task<void> bring_to_front() override { co_return; }

  private:
    QMap<QString, std::shared_ptr<ScriptedElement>> elements_;
    QMap<QString, bool> present_;
};

inline async::Task<void> ScriptedElement::click(int) {
    if (checked) {
        checked = !*checked;
    }
    page_.clicked(selector_);
    co_return;
}

// A question page with a bid form whose submit takes the page to `landing` (the tutor's bids
// page: a confirmed bid); with `price_text`, the detail page's price entry shows that text.
inline void script_bid_form(
    ScriptedPage& page,
    const QString& landing = QStringLiteral("https://www.quillory.com/tutor/bids/7"),
    const QString& price_text = {}) {
    if (!price_text.isEmpty()) {
        page.set_present(SELECTORS["detail_money_icon"], true);
        page.element(SELECTORS["detail_money_icon"])->on_evaluate = [price_text](const QString&) {
            return devtools::Json(price_text.toStdString());
        };
    }
    for (const char* key : {"detail_place_bid_button", "bid_form", "bid_pay_now_input",
                            "bid_pay_later_input", "bid_submit_button"}) {
        page.set_present(SELECTORS[key], true);
    }
    page.on_click = [&page, landing](const QString& selector) {
        if (selector == SELECTORS["bid_submit_button"]) {
            page.current_url = landing;
        }
    };
}

}  // namespace browser::testing
