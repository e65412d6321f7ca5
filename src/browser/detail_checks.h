#pragma once

// The checks bid placement makes on a question's own page before it bids: ignored keywords in
// the title and description, ignored subjects in the breadcrumb trail, avoided clients by the
// name the page shows, and the time left to the deadline, in that order. The first check that
// rejects ends the bid attempt with its reason; a check that cannot read the page logs the
// problem and lets the question pass. The texts the checks read are judged by the pure rules
// below, so the rules can be tested without a browser.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include "async/task.h"

#include <optional>

#include "browser/listing_text.h"
#include "browser/settings.h"
#include "devtools/page.h"

namespace browser {

// True when `keyword` occurs literally in `text` with no word character (a letter or digit of
// any script, or "_") right before or right after it. For a keyword made of word characters that
// is the whole-word rule; a keyword that begins or ends with punctuation matches where that end is
// not glued to a word character ("ph.d." in "my ph.d. thesis" but not in "ph.d.s", "c++" in
// "c++ code" but not in "c++11"). Exact code points: neither side is case-folded here.
bool contains_whole_word(const QString& text, const QString& keyword);

// The first keyword of `keywords`, in list order, that occurs as a whole word in the
// lower-cased `text`. Keywords are taken as they are (the window keeps them in lower case).
std::optional<QString> find_ignored_keyword(const QString& text, const QStringList& keywords);

// A subject link's address fragment: everything after the last "/fields/" of `href`; nullopt
// when `href` has no "/fields/". "/fields/mathematics/algebra" gives "mathematics/algebra".
std::optional<QString> subject_fragment(const QString& href);

// The first fragment of `ignored`, in list order, that equals one of `page_fragments` exactly.
std::optional<QString> find_ignored_fragment(const QStringList& page_fragments,
                                             const QStringList& ignored);

// The rejection reasons, worded as stored and shown.
QString keyword_rejection_reason(const QString& keyword);
QString subject_rejection_reason(const QString& fragment);
QString client_rejection_reason(const QString& client_name);           // from the client element
QString client_fallback_rejection_reason(const QString& client_name);  // from the page source
// "filter_deadline_page (20.0h < 24h)": the minimum as the settings record holds it.
QString deadline_rejection_reason(double hours, const SettingsRecord& settings);

// The deadline check on a detail page's deadline text (nullopt: the page shows none): the
// listing's deadline rules, except that every dotted date is taken as it is and a text no rule
// reads is an error, which lets the question pass.
struct DetailDeadlineVerdict {
    enum class Outcome {
        Ignored,   // the deadline filter is off ("Any Deadline")
        Absent,    // no deadline text, or an empty one
        Passed,    // `hours` left, at least the minimum
        Rejected,  // `hours` left, below the minimum; `text` is the reason
        Error,     // the text could not be read; `text` is the error
    };
    Outcome outcome = Outcome::Absent;
    double hours = 0;
    QString text;
};
DetailDeadlineVerdict judge_detail_deadline(const std::optional<QString>& deadline,
                                            const SettingsRecord& settings, const QDateTime& now);

// What the checks found. A rejection ends the bid attempt; the client name and subject go into
// the attempt's detail_page_data whether or not the question was rejected.
struct DetailCheckOutcome {
    std::optional<QString> rejection_reason;
    // Set only when the client check ran (avoided clients on) and the page named a client; may
    // be empty when the client element is empty.
    std::optional<QString> client_name;
    // Set only when the subject check ran and the breadcrumb trail named a subject.
    std::optional<QString> subject;
};

// The deadline text of the open question page: the deadline time element's datetime attribute,
// or its rendered text when that attribute is empty; nullopt when the page has no such element.
// Never throws except on a Stop.
async::Task<std::optional<QString>> extract_deadline_from_page(devtools::Page& page);

// Runs the four checks in order on the open question page and stops at the first rejection.
// Never throws except on a Stop.
async::Task<DetailCheckOutcome> run_detail_page_checks(devtools::Page& page,
                                                       QuestionRecord question,
                                                       SettingsRecord settings);

}  // namespace browser
