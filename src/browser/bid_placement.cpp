#include "browser/bid_placement.h"

#include <QStringList>

#include <cmath>

#include "async/errors.h"
#include "async/pacing.h"
#include "browser/detail_checks.h"
#include "browser/errors.h"
#include "browser/filters.h"
#include "browser/log.h"
#include "browser/marketplace.h"
#include "browser/outcome_wait.h"
#include "browser/page_health.h"
#include "browser/selectors.h"
#include "browser/sponsor.h"
#include "browser/verification.h"

namespace browser {

namespace {

using devtools::WaitUntil;

// Selectors written here rather than in the table: the page's meta entries and the fallbacks
// of the bid form's submit control.
const QString PRICE_ENTRY_SELECTOR = QStringLiteral("li.css-y8sxh5");
const QString SUCCESS_MESSAGE_SELECTOR = QStringLiteral(".success-message");

// The raw text of the price entry around `el`: the element itself when it is the entry's li,
// else the nearest enclosing entry.
const QString PRICE_ENTRY_TEXT_SCRIPT = QStringLiteral(
    "(el) => { const li = el.localName === 'li' ? el : el.closest('li.css-y8sxh5');"
    " return li ? li.textContent : null; }");

QString text_value(const QuestionRecord& question, const char* key, const QString& fallback) {
    if (question.is_object()) {
        const auto it = question.find(key);
        if (it != question.end() && it->is_string()) {
            return QString::fromStdString(it->get<std::string>());
        }
    }
    return fallback;
}

// A price for the log: whole dollars as such ("40"), else with cents ("25.50").
QString price_text(double price) {
    return price == std::floor(price) ? QString::number(price, 'f', 0) : format_money(price);
}

// A price as JSON: an integer while the value is a whole number exactly representable as one.
nlohmann::ordered_json price_json(double price) {
    if (price >= 0 && price <= 9007199254740992.0 && price == std::floor(price)) {
        return static_cast<std::int64_t>(price);
    }
    return price;
}

double random_pause(int low_ms, int high_ms) {
    return async::pacing().randint(low_ms, high_ms) / 1000.0;
}

async::Task<std::optional<double>> read_detail_price(devtools::Page& page) {
    log_info(QStringLiteral("Extracting price from question page"));
    std::optional<double> price;
    bool read_failed = false;
    try {
        devtools::ElementPtr anchor = co_await page.query_selector(SELECTORS["detail_money_icon"]);
        if (!anchor) {
            const auto entries = co_await page.query_selector_all(PRICE_ENTRY_SELECTOR);
            if (!entries.empty()) {
                anchor = entries.back();
            }
        }
        if (anchor) {
            const devtools::Json text = co_await anchor->evaluate(PRICE_ENTRY_TEXT_SCRIPT);
            if (text.is_string()) {
                price = price_from_entry_text(QString::fromStdString(text.get<std::string>()));
            }
        }
    } catch (const std::exception& error) {
        // A failed reading counts as no price; the warning below is for a page without one.
        log_error(
            QStringLiteral("Error extracting price (detail page): %1").arg(error_text(error)));
        read_failed = true;
        price.reset();
    }
    if (!price && !read_failed) {
        log_warning(QStringLiteral("Failed to extract price from detail page."));
    }
    co_return price;
}

// Clears the field the way a tutor would (select all, delete) and types the amount key by key.
async::Task<QString> type_amount(devtools::ElementHandle& field, QString amount) {
    co_await field.click();
    co_await field.press(devtools::select_all_chord());
    co_await field.press(QStringLiteral("Backspace"));
    co_await field.type(amount, 100);
    co_return co_await field.input_value();
}

enum class FormOutcome { Submitted, NoSubmit, Error };

async::Task<FormOutcome> fill_and_submit(devtools::Page& page, bool price_known, double down,
                                         double pay_after) {
    try {
        co_await wait_for_watched(page, "bid_form", 5000);
        auto pay_now_field = co_await wait_for_watched(page, "bid_pay_now_input", 5000);
        auto pay_later_field = co_await wait_for_watched(page, "bid_pay_later_input", 5000);
        const QString down_text = format_money(down);
        const QString pay_after_text = format_money(pay_after);
        if (!price_known) {
            log_warning(QStringLiteral("Using default bid amounts as price extraction failed: "
                                       "$%1, $%2")
                            .arg(down_text, pay_after_text));
        }
        const QString down_value = co_await type_amount(*pay_now_field, down_text);
        const QString pay_after_value = co_await type_amount(*pay_later_field, pay_after_text);
        log_info(QStringLiteral("Form fill attempt: Down='%1' (actual: '%2'), PayAfter='%3' "
                                "(actual: '%4')")
                     .arg(down_text, down_value, pay_after_text, pay_after_value));
        co_await async::pacing().sleep(random_pause(500, 800));

        const QStringList submit_selectors = {
            SELECTORS["bid_submit_button"],
            QStringLiteral("input[type=\"submit\"][value=\"Place Bid\"]"),
            QStringLiteral("input[type=\"submit\"]"),
        };
        devtools::ElementPtr submit;
        int matched = 0;
        for (; matched < submit_selectors.size(); ++matched) {
            submit = co_await page.query_selector(submit_selectors[matched]);
            if (submit) {
                break;
            }
        }
        // A fallback that matched still means the table's selector is out of date.
        note_selector("bid_submit_button", submit && matched == 0);
        if (!submit) {
            log_warning(QStringLiteral("The bid form has no submit control."));
            co_return FormOutcome::NoSubmit;
        }
        co_await submit->click();
        log_info(QStringLiteral("Submit clicked."));
        co_await handle_security_verification(page);
        co_return FormOutcome::Submitted;
    } catch (const std::exception& error) {
        log_error(QStringLiteral("Bid form fill error: %1").arg(error_text(error)));
    }
    co_return FormOutcome::Error;
}

enum class Confirmation { Success, Unknown, ErrorOnSite, NavigatedAway };

// What the page shows of the submitted bid right now: the address change, the success message
// or the form gone; nullopt while it still shows the filled form.
async::Task<std::optional<Confirmation>> read_bid_outcome(devtools::Page& page) {
    const QString url = page.url();
    if (!url.contains(QLatin1String(QUESTIONS_PATH_PART))) {
        // Leaving the question page confirms the bid only when the marketplace took the tutor
        // to one of its own pages; a sign-in or verification page says nothing.
        switch (landing_verdict(url)) {
            case LandingVerdict::OffSite:
                log_warning(
                    QStringLiteral("The page left the marketplace after the submit: %1").arg(url));
                co_return Confirmation::NavigatedAway;
            case LandingVerdict::LoginPage:
                log_warning(QStringLiteral("The submit led to the sign-in page: %1").arg(url));
                co_return Confirmation::Unknown;
            case LandingVerdict::Success:
                break;
        }
        const bool verification = co_await is_security_verification_page(page);
        if (verification) {
            log_warning(
                QStringLiteral("The submit led to a security verification page: %1").arg(url));
            co_return Confirmation::Unknown;
        }
        co_return Confirmation::Success;
    }
    const auto message = co_await page.query_selector(SUCCESS_MESSAGE_SELECTOR);
    if (message) {
        const bool shown = co_await message->is_visible();
        if (shown) {
            co_return Confirmation::Success;
        }
    }
    const auto form = co_await page.query_selector(SELECTORS["bid_form"]);
    if (!form) {
        co_return Confirmation::Success;
    }
    const bool form_shown = co_await form->is_visible();
    if (!form_shown) {
        co_return Confirmation::Success;
    }
    co_return std::nullopt;
}

async::Task<Confirmation> confirm_bid(devtools::Page& page) {
    try {
        // A tutor's glance after the click; the outcome is whatever the page shows within the
        // marketplace's time to answer, however long the pause.
        co_await async::pacing().sleep(1.0);
        auto reading = wait_for_outcome<Confirmation>([&page] { return read_bid_outcome(page); });
        const std::optional<Confirmation> outcome = co_await std::move(reading);
        co_return outcome.value_or(Confirmation::Unknown);
    } catch (const std::exception& error) {
        log_error(QStringLiteral("Bid confirmation error: %1").arg(error_text(error)));
    }
    // The bid may well have gone through; only a page still on the marketplace says so.
    co_return is_marketplace_address(page.url()) ? Confirmation::ErrorOnSite
                                                 : Confirmation::NavigatedAway;
}

}  // namespace

std::optional<double> price_from_entry_text(const QString& text) {
    return last_amount(text);
}

AmountDecision decide_bid_amounts(std::optional<double> detail_price,
                                  const QuestionRecord& question, double down, double pay_after,
                                  const SettingsRecord& settings) {
    AmountDecision decision;
    if (detail_price) {
        decision.price = BidPrice{*detail_price, false};
    } else if (question.is_object()) {
        const auto it = question.find("price");
        if (it != question.end() && it->is_number()) {
            decision.price = BidPrice{it->get<double>(), true};
        }
    }
    decision.down = down;
    decision.pay_after = pay_after;
    if (decision.price) {
        const double price = decision.price->value;
        const double min_budget = settings::min_budget(settings);
        if (!settings::ignore_min_budget_filter(settings) && price < min_budget) {
            decision.verdict = AmountDecision::Verdict::BelowBudget;
            decision.reason = budget_rejection_reason(price, min_budget);
            decision.explanation = decision.reason;
            return decision;
        }
        decision.down = price * settings::downpayment_percentage(settings);
        decision.pay_after = price * settings::pay_after_percentage(settings);
    }
    const QString zero = format_money(0);
    if (format_money(decision.down) != zero || format_money(decision.pay_after) != zero) {
        return decision;
    }
    decision.verdict = AmountDecision::Verdict::NoPrice;
    decision.reason = QString::fromLatin1(BID_REASON_NO_PRICE);
    if (decision.price) {
        // A price was found; it just leaves nothing to bid.
        decision.explanation =
            QStringLiteral("Price $%1 read %2: no bid of nothing")
                .arg(format_money(decision.price->value),
                     decision.price->from_listing ? QStringLiteral("in the listing")
                                                  : QStringLiteral("on the detail page"));
    } else {
        decision.explanation =
            QStringLiteral(
                "No price on the detail page or in the listing, and "
                "the amounts are $%1 and $%2: no bid of nothing")
                .arg(format_money(decision.down), format_money(decision.pay_after));
    }
    return decision;
}

LandingVerdict landing_verdict(const QString& url) {
    if (!is_marketplace_address(url)) {
        return LandingVerdict::OffSite;
    }
    return is_login_page_address(url) ? LandingVerdict::LoginPage : LandingVerdict::Success;
}

QString budget_rejection_reason(double price, double min_budget) {
    return QStringLiteral("filter_budget_page ($%1 < $%2)")
        .arg(format_money(price), format_money(min_budget));
}

QString unknown_failure_reason(const std::exception& error) {
    return QStringLiteral("bid_failed_unknown (%1)").arg(QLatin1String(async::error_kind(error)));
}

QString confirmed_bid_reason(bool sponsor_success, const QString& sponsor_reason) {
    if (sponsor_success) {
        return QString::fromLatin1(BID_REASON_SUCCESSFUL_SPONSORED);
    }
    if (sponsor_reason == QLatin1String(SPONSOR_REASON_AMOUNT_TOO_LOW) ||
        sponsor_reason == QLatin1String(SPONSOR_REASON_DAILY_BUDGET_REACHED)) {
        return QString::fromLatin1(BID_REASON_SUCCESSFUL);
    }
    return QStringLiteral("bid_successful_sponsor_failed_(%1)").arg(sponsor_reason);
}

SponsorDecision sponsor_decision(std::optional<double> detail_price,
                                 const SettingsRecord& settings) {
    if (!settings::enable_sponsor_bids(settings) || !detail_price || !(*detail_price > 0)) {
        return SponsorDecision::NotConfigured;
    }
    if (settings::enable_min_question_price_for_sponsor(settings) &&
        *detail_price < settings::min_question_price_for_sponsor(settings)) {
        return SponsorDecision::BelowMinimum;
    }
    return SponsorDecision::Attempt;
}

ReviewPlan review_plan(const SettingsRecord& settings, const QuestionRecord& question) {
    ReviewPlan plan;
    const auto approved = question.find(REVIEW_APPROVED_KEY);
    if (approved != question.end() && approved->is_object()) {
        ReviewPlan::Approved amounts;
        amounts.pay_now = approved->value("pay_now", 0.0);
        amounts.pay_when_done = approved->value("pay_when_done", 0.0);
        const auto sponsor = approved->find("sponsor");
        if (sponsor != approved->end() && sponsor->is_number()) {
            amounts.sponsor = sponsor->get<double>();
        }
        plan.approved = amounts;
        return plan;
    }
    if (settings::enable_review_lane(settings)) {
        plan.park_at_or_above = settings::review_min_price(settings);
    }
    return plan;
}

QuestionRecord with_review_approval(QuestionRecord question, const ReviewPlan::Approved& approved) {
    nlohmann::ordered_json amounts = nlohmann::ordered_json::object();
    amounts["pay_now"] = approved.pay_now;
    amounts["pay_when_done"] = approved.pay_when_done;
    amounts["sponsor"] = approved.sponsor ? nlohmann::ordered_json(*approved.sponsor) : nullptr;
    question[REVIEW_APPROVED_KEY] = std::move(amounts);
    return question;
}

bool parks_for_review(const ReviewPlan& plan, const AmountDecision& decision) {
    if (plan.approved || !plan.park_at_or_above ||
        decision.verdict != AmountDecision::Verdict::Bid) {
        return false;
    }
    return !decision.price || decision.price->value >= *plan.park_at_or_above;
}

std::optional<double> proposed_sponsor_amount(std::optional<double> detail_price,
                                              const SettingsRecord& settings) {
    if (sponsor_decision(detail_price, settings) != SponsorDecision::Attempt) {
        return std::nullopt;
    }
    const SponsorAmount amount = compute_sponsor_amount(*detail_price, settings);
    if (amount.too_low()) {
        return std::nullopt;
    }
    return static_cast<double>(amount.cents) / 100.0;
}

SettingsRecord with_fixed_sponsor(SettingsRecord settings, double amount) {
    settings[settings::KEY_ENABLE_SPONSOR_BIDS] = true;
    settings[settings::KEY_SPONSOR_BID_MODE] = settings::SPONSOR_MODE_FIXED;
    settings[settings::KEY_FIXED_SPONSOR_AMOUNT] = amount;
    settings[settings::KEY_ENABLE_MIN_QUESTION_PRICE_FOR_SPONSOR] = false;
    settings[settings::KEY_ENABLE_MAX_SPONSOR_CAP] = false;
    return settings;
}

async::Task<BidResult> place_bid(devtools::Page& page, QuestionRecord question, double down,
                                 double pay_after, SettingsRecord bot_settings) {
    BidResult result;
    const QString title = text_value(question, "title", QStringLiteral("Unknown Title"));
    auto& pace = async::pacing();
    try {
        log_info(QStringLiteral("Navigating to question detail page: %1").arg(title));
        co_await page.goto_url(text_value(question, "url", QString()), WaitUntil::DomContentLoaded,
                               15000);
        co_await handle_security_verification(page);
        co_await page.wait_for_load_state(WaitUntil::NetworkIdle, 10000);
        co_await pace.sleep(0.5);

        const DetailCheckOutcome checks =
            co_await run_detail_page_checks(page, question, bot_settings);
        if (checks.client_name) {
            result.detail_page_data["client_name"] = checks.client_name->toStdString();
        }
        if (checks.subject) {
            result.detail_page_data["subject"] = checks.subject->toStdString();
        }
        if (checks.rejection_reason) {
            result.bid_status_reason = *checks.rejection_reason;
            co_return result;
        }

        const auto already_bid_marker =
            co_await page.query_selector(SELECTORS["detail_already_bid_button"]);
        if (already_bid_marker) {
            log_info(QStringLiteral("Bid already placed on: %1. Skipping.").arg(title));
            result.regular_bid_attempted = true;
            result.was_already_bid = true;
            result.bid_status_reason = QString::fromLatin1(BID_REASON_ALREADY_BID);
            co_return result;
        }

        const std::optional<double> price = co_await read_detail_price(page);
        if (price) {
            result.detail_page_data["price"] = price_json(*price);
            log_info(QStringLiteral("Extracted price (detail page): $%1").arg(price_text(*price)));
        }
        // The listed price stands in for a detail page without one; detail_page_data and
        // sponsoring keep to what the detail page showed.
        const AmountDecision amounts =
            decide_bid_amounts(price, question, down, pay_after, bot_settings);
        if (amounts.price && amounts.price->from_listing) {
            log_info(QStringLiteral("No price on the detail page; using the listed price: $%1")
                         .arg(price_text(amounts.price->value)));
        }
        switch (amounts.verdict) {
            case AmountDecision::Verdict::Bid:
                break;
            case AmountDecision::Verdict::BelowBudget:
                log_info(QStringLiteral("Filter fail (detail page): %1 - %2")
                             .arg(title, amounts.explanation));
                result.bid_status_reason = amounts.reason;
                co_return result;
            case AmountDecision::Verdict::NoPrice:
                log_warning(
                    QStringLiteral("Not bidding on '%1'. %2").arg(title, amounts.explanation));
                result.bid_status_reason = amounts.reason;
                co_return result;
        }
        down = amounts.down;
        pay_after = amounts.pay_after;
        const ReviewPlan review = review_plan(bot_settings, question);
        if (parks_for_review(review, amounts)) {
            result.parked = true;
            result.price = amounts.price ? std::optional<double>(amounts.price->value) : price;
            result.proposed_pay_now = down;
            result.proposed_pay_when_done = pay_after;
            result.proposed_sponsor = proposed_sponsor_amount(price, bot_settings);
            result.bid_status_reason = QString::fromLatin1(BID_REASON_PARKED);
            log_info(QStringLiteral("Parked '%1' for review (amounts $%2 and $%3).")
                         .arg(title, format_money(down), format_money(pay_after)));
            co_return result;
        }
        if (review.approved) {
            down = review.approved->pay_now;
            pay_after = review.approved->pay_when_done;
            log_info(QStringLiteral("Bidding the approved amounts on '%1': $%2 and $%3.")
                         .arg(title, format_money(down), format_money(pay_after)));
        }

        auto place_bid_button = co_await wait_for_watched(page, "detail_place_bid_button", 30000);
        co_await pace.sleep(random_pause(500, 800));
        co_await place_bid_button->click();
        co_await handle_security_verification(page);
        co_await pace.sleep(0.5);

        const FormOutcome form =
            co_await fill_and_submit(page, amounts.price.has_value(), down, pay_after);
        switch (form) {
            case FormOutcome::Submitted:
                break;
            case FormOutcome::NoSubmit:
                result.bid_status_reason = QString::fromLatin1(BID_REASON_NO_SUBMIT);
                co_return result;
            case FormOutcome::Error:
                result.bid_status_reason = QString::fromLatin1(BID_REASON_FORM_ERROR);
                co_return result;
        }

        const Confirmation confirmation = co_await confirm_bid(page);
        switch (confirmation) {
            case Confirmation::Success:
                break;
            case Confirmation::Unknown:
                log_warning(QStringLiteral("Bid on '%1' submitted, but no sign of success showed.")
                                .arg(title));
                result.regular_bid_attempted = true;
                result.bid_status_reason = QString::fromLatin1(BID_REASON_OUTCOME_UNKNOWN);
                co_return result;
            case Confirmation::ErrorOnSite:
                result.regular_bid_attempted = true;
                result.bid_status_reason =
                    QString::fromLatin1(BID_REASON_CONFIRMATION_ERROR_ON_SITE);
                co_return result;
            case Confirmation::NavigatedAway:
                result.bid_status_reason = QString::fromLatin1(BID_REASON_NAVIGATED_AWAY);
                co_return result;
        }

        result.regular_bid_attempted = true;
        result.bid_status_reason = QString::fromLatin1(BID_REASON_SUCCESSFUL);
        log_info(QStringLiteral("Regular bid successful for '%1'. Checking for sponsor bid.")
                     .arg(title));
        if (review.approved) {
            // The tutor chose the sponsoring with the amounts: exactly that, or none.
            if (!review.approved->sponsor) {
                log_info(QStringLiteral("No sponsoring approved for '%1'.").arg(title));
                co_return result;
            }
            const SponsorResult sponsor = co_await _attempt_sponsor_bid(
                page, title, amounts.price ? amounts.price->value : 0.0,
                with_fixed_sponsor(bot_settings, *review.approved->sponsor));
            result.sponsor_successful = sponsor.success;
            result.sponsor_cents = sponsor.success ? sponsor.cents : 0;
            result.bid_status_reason = confirmed_bid_reason(sponsor.success, sponsor.reason);
            co_return result;
        }
        const SponsorDecision decision = sponsor_decision(price, bot_settings);
        if (decision == SponsorDecision::BelowMinimum) {
            log_info(
                QStringLiteral("Sponsor bid skipped for '%1': Question price $%2 does not "
                               "exceed minimum $%3 for sponsoring.")
                    .arg(title, format_money(*price),
                         format_money(settings::min_question_price_for_sponsor(bot_settings))));
        }
        if (decision != SponsorDecision::Attempt) {
            log_info(QStringLiteral("Sponsor bid conditions not met or feature disabled for '%1'.")
                         .arg(title));
            co_return result;
        }
        const SponsorResult sponsor =
            co_await _attempt_sponsor_bid(page, title, *price, bot_settings);
        result.sponsor_successful = sponsor.success;
        result.sponsor_cents = sponsor.success ? sponsor.cents : 0;
        result.bid_status_reason = confirmed_bid_reason(sponsor.success, sponsor.reason);
        co_return result;
    } catch (const std::exception& error) {
        log_error(QStringLiteral("Place bid error: %1\nError kind: %2")
                      .arg(error_text(error), QLatin1String(async::error_kind(error))));
        result.regular_bid_attempted = false;
        result.was_already_bid = false;
        result.sponsor_successful = false;
        result.sponsor_cents = 0;
        result.bid_status_reason = unknown_failure_reason(error);
        result.failure_text = error_text(error);
    }
    co_return result;
}

}  // namespace browser
