/*
 * Judges one listed question against the settings and answers pass or fail with a reason text. The
 * record's fields are read through small helpers that treat a missing or wrongly typed value as
 * absent, so odd records do not stop the evaluation. The client, budget and deadline tests then
 * run in that order, and a failing one returns at once through a helper that also logs it. What
 * the list cannot answer counts as a pass, and the pass reason tells an unreadable deadline from a
 * met one. No state is kept between calls.
 */
#include "browser/filters.h"

#include <string>

#include "browser/log.h"

namespace browser {

namespace {

// A missing key, a value of another type and an empty text all come back as an empty QString, so
// one isEmpty() test in the caller covers them.
QString text_field(const QuestionRecord& question, const char* key) {
    if (!question.is_object()) {
        return {};
    }
    const auto it = question.find(key);
    return it != question.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                   : QString();
}

// The fallback replaces a missing or non-text title; an empty title is still a text and is
// returned as it is. The result is used for log lines, not for a decision.
QString listed_title(const QuestionRecord& question) {
    if (question.is_object()) {
        const auto it = question.find("title");
        if (it != question.end() && it->is_string()) {
            return QString::fromStdString(it->get<std::string>());
        }
    }
    return QStringLiteral("Unknown question");
}

// The record's deadline unless absent or null (the empty text counts as present).
const QuestionRecord* deadline_value(const QuestionRecord& question) {
    if (!question.is_object()) {
        return nullptr;
    }
    const auto it = question.find("deadline");
    // The pointer leads into `question` itself, so it is usable only while that record lives
    // unchanged.
    return it == question.end() || it->is_null() ? nullptr : &*it;
}

// Logging and building the verdict in one place keeps the logged reason and the returned reason
// identical.
FilterVerdict fail(const QString& title, const QString& reason) {
    log_info(QStringLiteral("Filter fail: %1 - %2").arg(title, reason));
    return {false, reason};
}

}  // namespace

// With the fallback of 0, the strict comparison in meets_filter_criteria rejects only deadlines
// that have already passed, such as -0.5 hours.
double min_deadline_hours(const SettingsRecord& settings) {
    return settings::get_double(settings, settings::KEY_MIN_DEADLINE_HOURS_FOR_BOT, 0.0);
}

QString min_deadline_hours_text(const SettingsRecord& settings) {
    // The fallback text matches the 0.0 that min_deadline_hours compares with, so a reason cannot
    // print another minimum than the one applied.
    return settings_number_text(settings, settings::KEY_MIN_DEADLINE_HOURS_FOR_BOT,
                                QStringLiteral("0"));
}

// Both sides are lower-cased and compared whole: "ANN" matches an entry "Ann", but "Anna" does
// not. Surrounding spaces are not trimmed, and an empty list matches nobody.
bool is_avoided_client(const QString& client_name, const QStringList& avoid_list) {
    const QString name = client_name.toLower();
    for (const QString& entry : avoid_list) {
        if (entry.toLower() == name) {
            return true;
        }
    }
    return false;
}

FilterVerdict meets_filter_criteria(const QuestionRecord& question,
                                    const SettingsRecord& settings) {
    const QString title = listed_title(question);

    const QString client_name = text_field(question, "client_name");
    if (settings::enable_avoid_clients(settings) && !client_name.isEmpty() &&
        is_avoided_client(client_name, settings::avoid_clients_list(settings))) {
        return fail(title, QStringLiteral("client_on_avoid_list (%1)").arg(client_name));
    }

    if (settings::ignore_min_budget_filter(settings)) {
        log_info(QStringLiteral(
                     "Budget filter (listing) ignored for '%1' as 'Bid on any amount' is active.")
                     .arg(title));
    } else {
        // find() answers end() for a record that is not an object.
        const auto price = question.find("price");
        // Integers and fractions both count as numbers; a price stored as text takes the else
        // branch and passes here.
        if (price != question.end() && price->is_number()) {
            const double amount = price->get<double>();
            const double min_budget = settings::min_budget(settings);
            // The comparison is strict, so a price of 10 meets a minimum of 10.
            if (amount < min_budget) {
                return fail(title, QStringLiteral("budget_too_low_listing ($%1 < $%2)")
                                       .arg(format_money(amount), format_money(min_budget)));
            }
        } else {
            log_info(QStringLiteral("Budget filter: Price not on listing for '%1'. Will check on "
                                    "detail page (unless 'Any Amount' is selected).")
                         .arg(title));
        }
    }

    if (settings::ignore_deadline_filter(settings)) {
        log_info(QStringLiteral("Deadline filter ignored for '%1' on listing page as per settings.")
                     .arg(title));
    } else if (const auto* found = deadline_value(question)) {
        const auto& value = *found;
        const QString deadline =
            value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
        // A deadline that is not a text skips the reader and becomes an Error directly: the number
        // 24 gives "the deadline is not a text: 24". `deadline` is then empty, which is what the
        // warning below prints for it.
        const DeadlineHours reading =
            value.is_string() ? read_deadline_hours(deadline, DeadlineContext::Listing)
                              : DeadlineHours{DeadlineHours::Outcome::Error, 0,
                                              QStringLiteral("the deadline is not a text: %1")
                                                  .arg(QString::fromStdString(value.dump()))};
        switch (reading.outcome) {
            case DeadlineHours::Outcome::Unreadable:
                log_warning(QStringLiteral("Could not parse deadline string '%1' for '%2' on "
                                           "listing. Will check on detail page.")
                                .arg(deadline, title));
                return {true, QString::fromLatin1(REASON_CRITERIA_PENDING_DETAIL_PAGE)};
            case DeadlineHours::Outcome::Error:
                log_warning(QStringLiteral("Error parsing deadline for '%1' on listing: %2. "
                                           "Deadline: '%3'. Will check on detail page.")
                                .arg(title, reading.error, deadline));
                return {true, QString::fromLatin1(REASON_CRITERIA_PENDING_DETAIL_PAGE_PARSE_ERROR)};
            case DeadlineHours::Outcome::Hours:
                // Equality passes here too: 24 hours left meets a minimum of 24, while 20 fails
                // with "deadline_too_soon_listing (20.0h < 24h)".
                if (reading.hours < min_deadline_hours(settings)) {
                    return fail(title, QStringLiteral("deadline_too_soon_listing (%1h < %2h)")
                                           .arg(format_hours(reading.hours),
                                                min_deadline_hours_text(settings)));
                }
                break;
        }
    }

    // Also reached when the price or the deadline is absent, so this reason does not prove that
    // those two were compared.
    return {true, QString::fromLatin1(REASON_MEETS_LISTING_CRITERIA)};
}

}  // namespace browser
