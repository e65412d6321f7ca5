/*
 * Reads a question's open page through devtools and turns what it shows into an optional rejection
 * reason. run_detail_page_checks drives four coroutines; each fetches its text with a selector and
 * hands it to one of the pure functions in the second half, such as find_ignored_keyword or
 * judge_detail_deadline. A check leaves its rejection unset both when the question is acceptable
 * and when an exception stopped the reading, so only the log tells the two apart. The checks share
 * nothing but the page; the client name and subject they come across travel back in small result
 * structs.
 */
#include "browser/detail_checks.h"

#include "async/pacing.h"
#include "browser/errors.h"
#include "browser/filters.h"
#include "browser/log.h"
#include "browser/marketplace.h"
#include "browser/selectors.h"

namespace browser {

namespace {

// Letters and numbers of other scripts count as well as Latin ones. isNumber covers the whole
// Unicode number class and not just 0 to 9: the keyword "m" is not found in "m²", because the
// superscript is a word character here.
bool is_word_code_point(char32_t c) {
    return c == U'_' || QChar::isLetter(c) || QChar::isNumber(c);
}

// The code point that ends just before `pos` (a surrogate pair read as one), or none at the start.
bool word_before(const QString& text, int pos) {
    // No neighbour at the start of the text counts as a boundary, so a keyword may open the text.
    if (pos <= 0) {
        return false;
    }
    const QChar low = text.at(pos - 1);
    // A character outside the basic plane takes two UTF-16 units. Testing the low half by itself
    // would make such a letter look like punctuation. `pos >= 2` keeps the look at the high half
    // inside the text.
    if (low.isLowSurrogate() && pos >= 2 && text.at(pos - 2).isHighSurrogate()) {
        return is_word_code_point(QChar::surrogateToUcs4(text.at(pos - 2), low));
    }
    return is_word_code_point(low.unicode());
}

// The code point that starts at `pos`, or none at the end.
bool word_at(const QString& text, int pos) {
    // `pos` equals the text's size when a match ends the text; that end is a boundary too.
    if (pos >= text.size()) {
        return false;
    }
    const QChar high = text.at(pos);
    // Here the pair starts at `pos`, so its second half is one further on. A half without its
    // partner falls through and is tested alone; it is neither letter nor number and so counts as
    // a boundary.
    if (high.isHighSurrogate() && pos + 1 < text.size() && text.at(pos + 1).isLowSurrogate()) {
        return is_word_code_point(QChar::surrogateToUcs4(high, text.at(pos + 1)));
    }
    return is_word_code_point(high.unicode());
}

// The title is used for log lines only, so a record that is no object, lacks the key or holds
// something other than text there gets a placeholder instead of causing an exception.
QString question_title(const QuestionRecord& question) {
    if (question.is_object()) {
        const auto it = question.find("title");
        if (it != question.end() && it->is_string()) {
            return QString::fromStdString(it->get<std::string>());
        }
    }
    return QStringLiteral("Unknown Title");
}

void log_rejection(const QString& title, const QString& reason) {
    // Both texts go into one arg call, which fills the places in a single pass: a "%2" inside a
    // title stays as it is and is not replaced by the reason.
    log_info(QStringLiteral("Filter fail (detail page): %1 - %2").arg(title, reason));
}

// `title` and `keywords` are taken by value because the coroutine is suspended while the page
// answers; its own copies live as long as its frame. `page` is a reference and must outlive the
// task.
async::Task<std::optional<QString>> check_keywords(devtools::Page& page, QString title,
                                                   QStringList keywords) {
    try {
        QString text;
        const QString title_selector = SELECTORS["detail_question_title"];
        const auto title_element = co_await page.query_selector(title_selector);
        if (title_element) {
            text += co_await title_element->inner_text();
            // The blank keeps the title's last word from running into the first word of the
            // details. Joined as "AlgebraHelp", neither "algebra" nor "help" would be found as a
            // whole word.
            text += QLatin1Char(' ');
        } else {
            // A missing title does not end the check: the details are still searched by
            // themselves.
            log_warning(QStringLiteral("Keyword check: Title element '%1' not found for question "
                                       "'%2'")
                            .arg(title_selector, title));
        }
        const QString details_selector = SELECTORS["detail_question_details"];
        const auto details_element = co_await page.query_selector(details_selector);
        if (details_element) {
            text += co_await details_element->inner_text();
        } else {
            log_warning(QStringLiteral("Keyword check: Details container '%1' not found for "
                                       "question '%2' (might be blank as noted by user).")
                            .arg(details_selector, title));
        }
        // Trimming also removes the blank added after the title, so an empty title element without
        // any details ends here too.
        if (trim_white_space(text).isEmpty()) {
            log_warning(QStringLiteral("Keyword check: No text extracted from title or details for "
                                       "question '%1'")
                            .arg(title));
            co_return std::nullopt;
        }
        if (const auto keyword = find_ignored_keyword(text, keywords)) {
            const QString reason = keyword_rejection_reason(*keyword);
            log_info(QStringLiteral("Filter fail (detail page): %1 - %2 found in title/details.")
                         .arg(title, reason));
            co_return reason;
        }
    } catch (const std::exception& error) {
        // Text gathered before the failure is not judged; the question passes this check.
        log_error(QStringLiteral("Error during keyword filtering for '%1': %2")
                      .arg(title, error_text(error)));
    }
    co_return std::nullopt;
}

// The two fields are filled independently, so a rejected question still reports its subject.
struct SubjectCheck {
    std::optional<QString> rejection;
    std::optional<QString> subject;
};

async::Task<SubjectCheck> check_subject(devtools::Page& page, QString title,
                                        QStringList ignored_fragments) {
    SubjectCheck result;
    try {
        auto container = co_await page.query_selector(SELECTORS["detail_breadcrumbs_container"]);
        if (!container) {
            log_warning(QStringLiteral("Breadcrumbs container not found for subject check on '%1'")
                            .arg(title));
            co_return result;
        }
        QStringList page_fragments;
        const auto links = co_await container->query_selector_all(SELECTORS["detail_subject_link"]);
        for (const auto& link : links) {
            const auto href = co_await link->get_attribute(QStringLiteral("href"));
            const auto fragment = href ? subject_fragment(*href) : std::nullopt;
            // A link without an address or without the fields part is no subject link: it neither
            // joins the comparison nor names the subject.
            if (!fragment) {
                continue;
            }
            page_fragments.append(*fragment);
            // The first subject link with visible text names the subject; later ones only add
            // their fragments. A trail of "Mathematics", then "Algebra", gives "Mathematics".
            if (!result.subject) {
                const QString name = trim_white_space(co_await link->inner_text());
                if (!name.isEmpty()) {
                    result.subject = name;
                }
            }
        }
        // Judged after the loop, because the order of the ignore list and not that of the trail
        // picks the fragment named in the reason. An exception inside the loop therefore skips
        // this test but keeps a subject already found.
        if (const auto fragment = find_ignored_fragment(page_fragments, ignored_fragments)) {
            result.rejection = subject_rejection_reason(*fragment);
            log_rejection(title, *result.rejection);
        }
    } catch (const std::exception& error) {
        log_error(QStringLiteral("Error during subject filtering for '%1': %2")
                      .arg(title, error_text(error)));
    }
    co_return result;
}

struct ClientCheck {
    std::optional<QString> rejection;
    std::optional<QString> client_name;
};

async::Task<ClientCheck> check_client(devtools::Page& page, QString title, QStringList avoid) {
    ClientCheck result;
    try {
        const QString selector = SELECTORS["detail_client_name"];
        const auto element = co_await page.query_selector(selector);
        if (element) {
            const QString name = trim_white_space(co_await element->inner_text());
            log_info(QStringLiteral("Found client name on detail page using '%1': '%2' for "
                                    "question '%3'")
                         .arg(selector, name, title));
            result.client_name = name;
            // An empty name is reported but not compared, so an empty entry in the avoid list
            // cannot reject the question.
            if (!name.isEmpty() && is_avoided_client(name, avoid)) {
                result.rejection = client_rejection_reason(name);
                log_rejection(title, *result.rejection);
            }
            // The element is the page's own word on the client: an empty one is not second-
            // guessed from the markup.
            co_return result;
        }
        // Reached only when the selector finds no element. The whole page source is then searched,
        // with letter case ignored.
        const QString source = co_await page.content();
        if (const auto name = client_name_from_text(source, Qt::CaseInsensitive)) {
            log_info(QStringLiteral("Found client name via regex fallback on detail page: '%1' "
                                    "for '%2'")
                         .arg(*name, title));
            result.client_name = *name;
            if (is_avoided_client(*name, avoid)) {
                // The fallback has its own wording, so a stored reason shows whether the name came
                // from the client element or from the page source.
                result.rejection = client_fallback_rejection_reason(*name);
                log_info(QStringLiteral("Filter fail (detail page with fallback): %1 - %2")
                             .arg(title, *result.rejection));
            }
        }
    } catch (const std::exception& error) {
        log_error(QStringLiteral("Error extracting client name from detail page for '%1': %2")
                      .arg(title, error_text(error)));
    }
    co_return result;
}

async::Task<std::optional<QString>> check_deadline(devtools::Page& page, QString title,
                                                   SettingsRecord settings) {
    // Read even when the test is off: the log then still shows what the page said.
    const std::optional<QString> deadline = co_await extract_deadline_from_page(page);
    // The clock is read after the page has answered, so the hours left do not include the time
    // spent waiting for it.
    const DetailDeadlineVerdict verdict =
        judge_detail_deadline(deadline, settings, async::pacing().now());
    using Outcome = DetailDeadlineVerdict::Outcome;
    // Only Rejected returns a reason. The other outcomes, Error among them, break out of the
    // switch and let the question pass.
    switch (verdict.outcome) {
        case Outcome::Ignored:
            log_info(
                QStringLiteral("Deadline filter ignored for '%1' on detail page as per settings.")
                    .arg(title));
            break;
        case Outcome::Absent:
            break;
        case Outcome::Error:
            log_error(QStringLiteral("Error parsing deadline on detail page for '%1': %2. "
                                     "Deadline: '%3'")
                          .arg(title, verdict.text, deadline.value_or(QString())));
            break;
        // Both outcomes carry real hours and share the comparison line; a rejection then logs its
        // reason as well.
        case Outcome::Passed:
        case Outcome::Rejected:
            log_info(QStringLiteral("Hours until deadline (detail page): %1, minimum required: %2")
                         .arg(format_hours(verdict.hours), min_deadline_hours_text(settings)));
            if (verdict.outcome == Outcome::Rejected) {
                log_rejection(title, verdict.text);
                co_return verdict.text;
            }
            break;
    }
    co_return std::nullopt;
}

}  // namespace

bool contains_whole_word(const QString& text, const QString& keyword) {
    // Tries the occurrences from left to right until one stands free. For "c++" in "c++11 c++",
    // the match at 0 is followed by "1" and refused; the search resumes at 1 and accepts the match
    // at 6, which has a blank before it and the end of the text after it.
    for (int from = 0;;) {
        const int at = text.indexOf(keyword, from);
        if (at < 0) {
            return false;
        }
        // Not glued to a word character on either side: for an end made of a word character this
        // is the usual word boundary, and punctuation at an end ("ph.d.", "c++", "#help") gets
        // the same protection instead of needing a letter beside it.
        if (!word_before(text, at) && !word_at(text, at + keyword.size())) {
            return true;
        }
        // Advances by one and not by the keyword's length, so overlapping occurrences are tried
        // too. For "a a" in "xa a a", the match at 1 is glued to "x", and the free one at 3 begins
        // inside it.
        from = at + 1;
    }
}

std::optional<QString> find_ignored_keyword(const QString& text, const QStringList& keywords) {
    // Only the page text is lowered, so a keyword holding a capital such as "Essay" can never
    // match.
    const QString lower = text.toLower();
    for (const QString& keyword : keywords) {
        if (contains_whole_word(lower, keyword)) {
            return keyword;
        }
    }
    return std::nullopt;
}

std::optional<QString> subject_fragment(const QString& href) {
    // An address that ends with the marker gives an empty fragment, not nullopt. A trailing slash
    // or a query stays part of the fragment and must then be in the ignored entry as well for the
    // two to be equal.
    const QString marker = QString::fromLatin1(FIELDS_PATH_PART);
    const int at = href.lastIndexOf(marker);
    if (at < 0) {
        return std::nullopt;
    }
    return href.mid(at + marker.size());
}

std::optional<QString> find_ignored_fragment(const QStringList& page_fragments,
                                             const QStringList& ignored) {
    // Whole fragments are compared, so ignoring "mathematics" does not match a page whose only
    // link is "mathematics/algebra"; it does match when the trail also links to "mathematics"
    // itself.
    for (const QString& fragment : ignored) {
        if (page_fragments.contains(fragment)) {
            return fragment;
        }
    }
    return std::nullopt;
}

QString keyword_rejection_reason(const QString& keyword) {
    return QStringLiteral("keyword_on_ignore_list (%1)").arg(keyword);
}

QString subject_rejection_reason(const QString& fragment) {
    return QStringLiteral("subject_on_ignore_list (%1)").arg(fragment);
}

QString client_rejection_reason(const QString& client_name) {
    return QStringLiteral("client_on_avoid_list_detail_page (%1)").arg(client_name);
}

QString client_fallback_rejection_reason(const QString& client_name) {
    return QStringLiteral("client_on_avoid_list_detail_page_fallback (%1)").arg(client_name);
}

QString deadline_rejection_reason(double hours, const SettingsRecord& settings) {
    return QStringLiteral("filter_deadline_page (%1h < %2h)")
        .arg(format_hours(hours), min_deadline_hours_text(settings));
}

DetailDeadlineVerdict judge_detail_deadline(const std::optional<QString>& deadline,
                                            const SettingsRecord& settings, const QDateTime& now) {
    using Outcome = DetailDeadlineVerdict::Outcome;
    // The setting is tested first, so with the filter off even an unreadable deadline gives
    // Ignored and not Error.
    if (settings::ignore_deadline_filter(settings)) {
        return {Outcome::Ignored, 0, {}};
    }
    if (!deadline || deadline->isEmpty()) {
        return {Outcome::Absent, 0, {}};
    }
    const DeadlineHours read = read_deadline_hours(*deadline, DeadlineContext::Detail, now);
    // In the Detail context a text that no rule reads comes back as Error with its message, which
    // is passed on for the log.
    if (read.outcome != DeadlineHours::Outcome::Hours) {
        return {Outcome::Error, 0, read.error};
    }
    // Strictly below: with a minimum of 24, 20 hours are rejected and exactly 24 pass. A deadline
    // already past has negative hours and so fails even a minimum of 0.
    if (read.hours < min_deadline_hours(settings)) {
        return {Outcome::Rejected, read.hours, deadline_rejection_reason(read.hours, settings)};
    }
    return {Outcome::Passed, read.hours, {}};
}

async::Task<std::optional<QString>> extract_deadline_from_page(devtools::Page& page) {
    try {
        const auto time = co_await page.query_selector(SELECTORS["detail_deadline_time"]);
        if (time) {
            // A missing attribute and an empty one are treated alike: both lead to the rendered
            // text. If that is empty too, the empty text is returned and judged as Absent.
            const QString datetime =
                (co_await time->get_attribute(QStringLiteral("datetime"))).value_or(QString());
            QString text = datetime;
            if (text.isEmpty()) {
                text = co_await time->inner_text();
            }
            log_info(QStringLiteral("Found deadline using exact selector: %1 (datetime: %2)")
                         .arg(text, datetime));
            co_return text;
        }
        // The icon is looked up for the log only. It tells a deadline entry without its time
        // element from a page that shows no deadline at all; the result is nullopt either way.
        const auto icon = co_await page.query_selector(SELECTORS["detail_deadline_icon"]);
        if (icon) {
            log_warning(QStringLiteral("Time element not found within deadline li"));
        } else {
            log_warning(QStringLiteral("Deadline icon or element not found on the page"));
        }
    } catch (const std::exception& error) {
        log_error(QStringLiteral("Error extracting deadline: %1").arg(error_text(error)));
    }
    co_return std::nullopt;
}

// The records are taken by value so that they stay alive across the suspensions; the caller must
// keep `page` alive until the task is done.
async::Task<DetailCheckOutcome> run_detail_page_checks(devtools::Page& page,
                                                       QuestionRecord question,
                                                       SettingsRecord settings) {
    DetailCheckOutcome outcome;
    const QString title = question_title(question);

    const QStringList keywords = settings::ignored_keywords_list(settings);
    // An enabled filter with an empty list is skipped before the page is asked anything.
    if (settings::enable_keyword_filtering(settings) && !keywords.isEmpty()) {
        outcome.rejection_reason = co_await check_keywords(page, title, keywords);
        if (outcome.rejection_reason) {
            co_return outcome;
        }
    }

    const QStringList fragments = settings::ignored_subject_url_fragments(settings);
    // With an empty list the trail is not read, so outcome.subject stays unset even if the page
    // shows a subject.
    if (settings::enable_subject_filtering(settings) && !fragments.isEmpty()) {
        SubjectCheck subject = co_await check_subject(page, title, fragments);
        outcome.subject = subject.subject;
        outcome.rejection_reason = subject.rejection;
        if (outcome.rejection_reason) {
            co_return outcome;
        }
    }

    // Unlike the two checks above, an empty avoid list does not skip this one: the client name is
    // still read and returned.
    if (settings::enable_avoid_clients(settings)) {
        ClientCheck client =
            co_await check_client(page, title, settings::avoid_clients_list(settings));
        outcome.client_name = client.client_name;
        outcome.rejection_reason = client.rejection;
        if (outcome.rejection_reason) {
            co_return outcome;
        }
    }

    // Has no settings test here, because judge_detail_deadline handles the switched-off filter
    // itself.
    outcome.rejection_reason = co_await check_deadline(page, title, settings);
    co_return outcome;
}

}  // namespace browser
