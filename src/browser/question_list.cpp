#include "browser/question_list.h"

#include "async/pacing.h"
#include "browser/errors.h"
#include "browser/log.h"
#include "browser/page_health.h"
#include "browser/selectors.h"

namespace browser {

namespace {

// Links to question pages inside a list entry, whatever the entry's class.
const QString QUESTION_LINK_IN_LIST = QStringLiteral("li a[href*=\"/questions/\"]");

// The rendered text of the first match inside `item`, or `fallback` when there is none.
async::Task<QString> first_text(devtools::ElementHandle& item, QString selector, QString fallback) {
    auto element = co_await item.query_selector(selector);
    if (!element) {
        co_return fallback;
    }
    co_return co_await element->inner_text();
}

// One list entry as a record; nullopt for an entry without a title link or address.
async::Task<std::optional<QuestionRecord>> read_entry(devtools::ElementHandle& item,
                                                      int& with_title_link) {
    auto link = co_await item.query_selector(SELECTORS["question_title_link"]);
    if (!link) {
        log_warning(QStringLiteral("Skipping a question item without a title link."));
        co_return std::nullopt;
    }
    ++with_title_link;
    const QString title = co_await link->inner_text();
    const auto href = co_await link->get_attribute(QStringLiteral("href"));
    if (!href) {
        log_warning(QStringLiteral("Skipping question item '%1' without an address.").arg(title));
        co_return std::nullopt;
    }
    const QString bid_count = co_await first_text(item, SELECTORS["question_bid_count"], "0");
    const QString timestamp = co_await first_text(item, SELECTORS["question_timestamp"], "");
    const QString field = co_await first_text(item, SELECTORS["question_field"], "");
    const QString entry_text = co_await item.inner_text();

    std::optional<QString> client_name = client_name_from_text(entry_text);
    if (!client_name) {
        std::optional<QString> link_text;
        auto client_link = co_await item.query_selector(SELECTORS["question_client_link"]);
        if (client_link) {
            link_text = co_await client_link->inner_text();
        }
        client_name = listing_client_name(entry_text, link_text);
    }
    co_return make_question_record(title, listing_url(*href), bid_count, timestamp, field,
                                   listing_price(title, entry_text), client_name);
}

}  // namespace

async::Task<std::vector<QuestionRecord>> get_open_questions(devtools::Page& page) {
    std::vector<QuestionRecord> questions;
    try {
        co_await page.evaluate(QStringLiteral("window.scrollTo(0, 500)"));
    } catch (const std::exception& error) {
        log_warning(QStringLiteral("Error scrolling: %1").arg(error_text(error)));
    }
    co_await async::pacing().sleep(0.5);

    std::vector<devtools::ElementPtr> items;
    try {
        items = co_await page.query_selector_all(SELECTORS["question_list_item"]);
        log_info(QStringLiteral("Found %1 question items on listing page.").arg(items.size()));
        if (!items.empty()) {
            note_selector("question_list_item", true);
        } else {
            // An empty list is no sign of a change; question links outside the table's entries
            // are.
            const auto links = co_await page.query_selector_all(QUESTION_LINK_IN_LIST);
            if (!links.empty()) {
                note_selector("question_list_item", false);
            }
        }
    } catch (const std::exception& error) {
        log_error(QStringLiteral("Error getting question items: %1").arg(error_text(error)));
        co_return questions;
    }
    int with_title_link = 0;
    for (const auto& item : items) {
        try {
            auto record = co_await read_entry(*item, with_title_link);
            if (record) {
                questions.push_back(std::move(*record));
            }
        } catch (const std::exception& error) {
            log_error(QStringLiteral("Error parsing question item: %1").arg(error_text(error)));
        }
    }
    if (!items.empty()) {
        note_selector("question_title_link", with_title_link > 0);
    }
    log_info(QStringLiteral("Extracted %1 questions from listing.").arg(questions.size()));
    co_return questions;
}

}  // namespace browser
