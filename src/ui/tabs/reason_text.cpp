#include "ui/tabs/reason_text.h"

#include <QHash>

#include "browser/bid_stats.h"

namespace ui {

namespace {

const QHash<QString, QString>& sentences() {
    static const QHash<QString, QString> table = {
        {QStringLiteral("already_bid_on_page"), QStringLiteral("Already bid on earlier")},
        {QStringLiteral("client_on_avoid_list"),
         QStringLiteral("The client is on your avoid list")},
        {QStringLiteral("client_on_avoid_list_detail_page"),
         QStringLiteral("The client is on your avoid list")},
        {QStringLiteral("client_on_avoid_list_detail_page_fallback"),
         QStringLiteral("The client is on your avoid list")},
        {QStringLiteral("budget_too_low_listing"),
         QStringLiteral("The listed price is below your minimum budget")},
        {QStringLiteral("filter_budget_page"),
         QStringLiteral("The price on the question's page is below your minimum budget")},
        {QStringLiteral("deadline_too_soon_listing"),
         QStringLiteral("The listed deadline is sooner than your minimum")},
        {QStringLiteral("filter_deadline_page"),
         QStringLiteral("The deadline on the question's page is sooner than your minimum")},
        {QStringLiteral("keyword_on_ignore_list"),
         QStringLiteral("The question has a keyword you ignore")},
        {QStringLiteral("subject_on_ignore_list"),
         QStringLiteral("The question's subject is one you ignore")},
        {QStringLiteral("bid_failed_no_price"),
         QStringLiteral("The question's page showed no price to bid on")},
        {QStringLiteral("bid_failed_no_submit"),
         QStringLiteral("The bid form had no button to send it")},
        {QStringLiteral("bid_failed_form_error"),
         QStringLiteral("The marketplace refused the bid form")},
        {QStringLiteral("bid_outcome_unknown"),
         QStringLiteral("The bid was sent, but no sign of success showed")},
        {QStringLiteral("bid_confirmation_error_on_site"),
         QStringLiteral("The marketplace showed an error after the bid")},
        {QStringLiteral("bid_failed_navigated_away"),
         QStringLiteral("The page changed before the bid was placed")},
        {QStringLiteral("bid_failed_unknown"),
         QStringLiteral("An unexpected error stopped the bid")},
        {QStringLiteral("bid_successful_sponsor_failed"),
         QStringLiteral("Bid placed, but not sponsored")},
        {QStringLiteral("sponsor_skipped_daily_budget"),
         QStringLiteral("Today's sponsoring budget is spent")},
        {QStringLiteral("sponsor_amount_too_low_after_adjustment"),
         QStringLiteral("The sponsor amount came out too low")},
        {QStringLiteral("sponsor_button_not_found"),
         QStringLiteral("The sponsor button did not show")},
        {QStringLiteral("sponsor_button_not_found_query"),
         QStringLiteral("The sponsor button did not show")},
        {QStringLiteral("review_parked"), QStringLiteral("Waiting for your review")},
        {QStringLiteral("review_skipped"), QStringLiteral("You skipped it on the Review tab")},
        {QStringLiteral("review_timed_out"),
         QStringLiteral("Nobody answered its review in time, so it was skipped")},
        {QStringLiteral("review_question_gone"),
         QStringLiteral("Approved, but the question was no longer listed")},
        {QStringLiteral("sponsor_unknown_validation_error"),
         QStringLiteral("The marketplace refused the sponsor amount")},
    };
    return table;
}

}  // namespace

QString reason_sentence(const QString& reason) {
    const QString code = browser::reason_name(reason);
    const auto found = sentences().constFind(code);
    if (found == sentences().constEnd()) {
        return reason;
    }
    QString details = reason.mid(reason.indexOf(code) + code.size()).trimmed();
    while (details.startsWith(QLatin1Char('_'))) {
        details.remove(0, 1);
    }
    if (details.startsWith(QLatin1Char('(')) && details.endsWith(QLatin1Char(')'))) {
        const QString inner = details.mid(1, details.size() - 2);
        const auto nested = sentences().constFind(browser::reason_name(inner));
        if (nested != sentences().constEnd()) {
            QString second = reason_sentence(inner);
            second[0] = second.at(0).toLower();
            return QStringLiteral("%1: %2").arg(*found, second);
        }
    }
    return details.isEmpty() ? *found : QStringLiteral("%1 %2").arg(*found, details);
}

}  // namespace ui
