/*
 * Checks the tests applied to a detail page: whether its text holds an ignored keyword, which
 * subject its links name and whether that is ignored, and whether its deadline meets the minimum
 * in the settings. The wording of the rejection reasons is fixed here too. Most cases are table
 * rows that Qt Test feeds one at a time to the function named like the `_data` function. Deadlines
 * are judged against one fixed moment, so the hours printed in the expected texts stay constant.
 */
#include <QtTest>

#include "common/metatypes.h"
#include "common/test_main.h"

#include <optional>

#include "browser/detail_checks.h"

using browser::DetailDeadlineVerdict;
using VerdictOutcome = browser::DetailDeadlineVerdict::Outcome;
using Json = nlohmann::ordered_json;

Q_DECLARE_METATYPE(browser::DetailDeadlineVerdict::Outcome)

namespace {

// The moment handed to the judge as "now". The expected hours in the verdict table are worked out
// from it, so changing it means reworking them.
QDateTime noon() {
    return QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
}

// Switches the deadline filter on explicitly. The minimum is stored as an integer, which is why
// the expected reasons show it as 24h and not 24.0h.
Json deadline_settings(int min_hours) {
    return Json{{"ignore_deadline_filter", false}, {"min_deadline_hours_for_bot", min_hours}};
}

}  // namespace

class TestDetailChecks : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void keyword_is_found_as_whole_word_data();
    void keyword_is_found_as_whole_word();
    void first_keyword_of_the_list_wins();
    void subject_fragment_cases_data();
    void subject_fragment_cases();
    void ignored_fragment_matches_whole_fragments_only_data();
    void ignored_fragment_matches_whole_fragments_only();
    void deadline_verdict_data();
    void deadline_verdict();
    void rejection_reasons();
};

// The rule in these rows: the text is lowered, the keyword is taken as it stands, and a hit counts
// when neither neighbour is a word character, that is a letter, a digit or an underscore.
void TestDetailChecks::keyword_is_found_as_whole_word_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<bool>("found");

    QTest::newRow("title case is lowered") << "Essay Writing Help"
                                           << "essay" << true;
    QTest::newRow("hyphen is a boundary") << "needs essay-writing skills"
                                          << "essay" << true;
    QTest::newRow("plural is another word") << "three essays due"
                                            << "essay" << false;
    QTest::newRow("at the very end") << "write my essay"
                                     << "essay" << true;
    QTest::newRow("underscore is a word character") << "my_essay notes"
                                                    << "essay" << false;
    QTest::newRow("digit joins the word") << "essay2 draft"
                                          << "essay" << false;
    // A failed hit does not end the search: "essays" at the start is refused for its s, and the
    // last word is still found.
    QTest::newRow("later occurrence counts") << "essays and one essay"
                                             << "essay" << true;
    // Lowering applies to the text alone, so a keyword with a capital cannot match even the
    // identical word. Keywords have to be given in lower case.
    QTest::newRow("upper-case keyword never matches") << "Essay Writing"
                                                      << "Essay" << false;
    QTest::newRow("phrase") << "a lab report, please"
                            << "lab report" << true;
    // Non-ASCII letters and digits are word characters too.
    QTest::newRow("accented letter joins the word") << "café au lait"
                                                    << "caf" << false;
    QTest::newRow("accented keyword") << "un café noir"
                                      << "café" << true;
    QTest::newRow("cyrillic neighbour") << "эссеessay"
                                        << "essay" << false;
    QTest::newRow("arabic-indic digit joins the word") << "٣essay"
                                                       << "essay" << false;
    // This letter takes two UTF-16 units. Looking at just the one unit before the keyword would
    // show half a pair, which is not a letter, and the keyword would wrongly match.
    QTest::newRow("letter outside the BMP joins the word")
        << QString::fromUtf8("\xF0\x9D\x90\x80") + QStringLiteral("essay") << "essay" << false;
    QTest::newRow("guillemets separate") << "«essay»"
                                         << "essay" << true;
    // A keyword that begins or ends with punctuation matches where that end is not glued to a
    // word character.
    QTest::newRow("trailing dot then blank") << "my ph.d. thesis"
                                             << "ph.d." << true;
    // The end of the text counts as a free side. A regular expression's \b would fail here, as it
    // needs a word character on one side and a dot is none.
    QTest::newRow("trailing dot at the end") << "a ph.d."
                                             << "ph.d." << true;
    QTest::newRow("trailing dot then letter") << "the ph.d.s here"
                                              << "ph.d." << false;
    QTest::newRow("trailing dot then comma") << "ph.d., please"
                                             << "ph.d." << true;
    // Both ends are checked: the dot is followed by a blank, but the letter before the "p" spoils
    // the match.
    QTest::newRow("letter before a keyword ending in a dot") << "aph.d. thesis"
                                                             << "ph.d." << false;
    QTest::newRow("trailing plus signs then blank") << "c++ homework"
                                                    << "c++" << true;
    QTest::newRow("trailing plus signs then digits") << "c++11 homework"
                                                     << "c++" << false;
    QTest::newRow("trailing plus signs in parentheses") << "(c++)"
                                                        << "c++" << true;
    QTest::newRow("leading hash after a blank") << "need #help now"
                                                << "#help" << true;
    QTest::newRow("leading hash at the start") << "#help"
                                               << "#help" << true;
    QTest::newRow("leading hash glued to a word") << "tag#help now"
                                                  << "#help" << false;
    QTest::newRow("leading hash, word goes on") << "#helpful tips"
                                                << "#help" << false;
    QTest::newRow("only punctuation") << "a -- b"
                                      << "--" << true;
    // The left side is free and the right side touches a letter; one glued side is enough to
    // refuse.
    QTest::newRow("only punctuation glued on the right") << "a --b"
                                                         << "--" << false;
    // Keywords are literal text, never patterns.
    QTest::newRow("plus signs are literal") << "ccc"
                                            << "c++" << false;
    // As a pattern, the dot would accept the x. Likewise "c++" in the row before would match a run
    // of c's.
    QTest::newRow("dot is literal") << "axb"
                                    << "a.b" << false;
    QTest::newRow("literal dot matches") << "see a.b now"
                                         << "a.b" << true;
}

void TestDetailChecks::keyword_is_found_as_whole_word() {
    QFETCH(QString, text);
    QFETCH(QString, keyword);
    QFETCH(bool, found);
    // A list of one keyword, so a hit can be nothing but that keyword, returned in its own
    // spelling.
    const auto hit = browser::find_ignored_keyword(text, {keyword});
    QCOMPARE(hit.has_value(), found);
    if (found) {
        QCOMPARE(*hit, keyword);
    }
}

void TestDetailChecks::first_keyword_of_the_list_wins() {
    const QString text = QStringLiteral("Essay about a math problem");
    // "essay" comes first in the text but "math" comes first in the list, and the list decides.
    QCOMPARE(browser::find_ignored_keyword(text, {"math", "essay"}),
             std::optional<QString>("math"));
    // Plural keywords do not match the singular words of the text, so nothing is found.
    QCOMPARE(browser::find_ignored_keyword(text, {"essays", "problems"}), std::nullopt);
    QCOMPARE(browser::find_ignored_keyword(text, {}), std::nullopt);
}

// The fragment is whatever follows the marker "/fields/", with deeper levels kept, as in
// "mathematics/algebra".
void TestDetailChecks::subject_fragment_cases_data() {
    QTest::addColumn<QString>("href");
    QTest::addColumn<std::optional<QString>>("fragment");

    QTest::newRow("path") << "/fields/mathematics/algebra"
                          << std::optional<QString>("mathematics/algebra");
    QTest::newRow("absolute") << "https://www.quillory.com/fields/english"
                              << std::optional<QString>("english");
    QTest::newRow("last marker wins") << "/fields/a/fields/b" << std::optional<QString>("b");
    // An empty fragment is still a value and is kept apart from no value, which means that the
    // marker is not in the link.
    QTest::newRow("nothing after the marker") << "/fields/" << std::optional<QString>("");
    QTest::newRow("no marker") << "/subjects/english" << std::optional<QString>();
}

void TestDetailChecks::subject_fragment_cases() {
    QFETCH(QString, href);
    QFETCH(std::optional<QString>, fragment);
    QCOMPARE(browser::subject_fragment(href), fragment);
}

void TestDetailChecks::ignored_fragment_matches_whole_fragments_only_data() {
    QTest::addColumn<QStringList>("page");
    QTest::addColumn<QStringList>("ignored");
    QTest::addColumn<std::optional<QString>>("hit");

    const QStringList page = {"mathematics", "mathematics/algebra"};
    QTest::newRow("exact") << page << QStringList{"mathematics/algebra"}
                           << std::optional<QString>("mathematics/algebra");
    // Ignoring a parent subject does not cover its children. It takes effect when the page lists
    // the parent itself, as `page` above does.
    QTest::newRow("parent is not a prefix match")
        << QStringList{"mathematics/algebra"} << QStringList{"mathematics"}
        << std::optional<QString>();
    QTest::newRow("case-sensitive")
        << page << QStringList{"Mathematics"} << std::optional<QString>();
    // The page names "mathematics" first, but the ignore list is walked in its own order.
    // "english" is not on the page, so the next entry is returned.
    QTest::newRow("ignore-list order")
        << page << QStringList{"english", "mathematics/algebra", "mathematics"}
        << std::optional<QString>("mathematics/algebra");
    QTest::newRow("no subjects on the page")
        << QStringList{} << QStringList{"mathematics"} << std::optional<QString>();
}

void TestDetailChecks::ignored_fragment_matches_whole_fragments_only() {
    QFETCH(QStringList, page);
    QFETCH(QStringList, ignored);
    QFETCH(std::optional<QString>, hit);
    QCOMPARE(browser::find_ignored_fragment(page, ignored), hit);
}

void TestDetailChecks::deadline_verdict_data() {
    QTest::addColumn<Json>("settings");
    QTest::addColumn<std::optional<QString>>("deadline");
    QTest::addColumn<VerdictOutcome>("outcome");
    QTest::addColumn<QString>("text");

    using Text = std::optional<QString>;
    const Json min24 = deadline_settings(24);
    // A passing deadline leaves the text empty: 72 hours against 24.
    QTest::newRow("3 days passes 24 h") << min24 << Text("3 days") << VerdictOutcome::Passed << "";
    // The reason gives the hours with one decimal and the minimum as the settings hold it.
    QTest::newRow("20 hours fails 24 h") << min24 << Text("in 20 hours") << VerdictOutcome::Rejected
                                         << "filter_deadline_page (20.0h < 24h)";
    // The comparison is a strict "less than", so 24.0 against 24 passes.
    QTest::newRow("exactly the minimum passes")
        << min24 << Text("24 hours") << VerdictOutcome::Passed << "";
    // 09:30 is two and a half hours before the fixed noon, and the sign is kept in the reason.
    QTest::newRow("ISO in the past")
        << min24 << Text("2026-01-01T09:30:00Z") << VerdictOutcome::Rejected
        << "filter_deadline_page (-2.5h < 24h)";
    // The settings here lack the filter switch, and the deadline is still rejected: a missing
    // switch counts as filter on.
    QTest::newRow("minimum written as the record holds it")
        << Json{{"min_deadline_hours_for_bot", 12.5}} << Text("2 hours") << VerdictOutcome::Rejected
        << "filter_deadline_page (2.0h < 12.5h)";
    // The listing waves far-off dotted dates through; the detail page tests them.
    QTest::newRow("dotted date ten years ahead is tested")
        << deadline_settings(1000000) << Text("01.01.2036") << VerdictOutcome::Rejected
        << "filter_deadline_page (87652.0h < 1000000h)";
    // From 16:00 on 1 January 2024 to the fixed noon is 731 days less 4 hours: 17544 - 4 = 17540.
    // The row before spans 3652 days and 4 hours, 87652 in all; its huge minimum forces a
    // rejection, so the finite number shows in the reason.
    QTest::newRow("dotted date two years back is tested")
        << min24 << Text("01.01.2024") << VerdictOutcome::Rejected
        << "filter_deadline_page (-17540.0h < 24h)";
    QTest::newRow("unreadable text is an error")
        << min24 << Text("30 minutes") << VerdictOutcome::Error
        << "Unparseable deadline string on detail page: 30 minutes";
    // The star is a mark of this table: the test then asks for some text without fixing its
    // wording.
    QTest::newRow("date that does not exist is an error")
        << min24 << Text("31.02.2026") << VerdictOutcome::Error << "*";
    QTest::newRow("no deadline on the page") << min24 << Text() << VerdictOutcome::Absent << "";
    // An empty text is treated like a missing one and gives Absent, not the Error that other
    // unreadable texts give.
    QTest::newRow("empty deadline text") << min24 << Text("") << VerdictOutcome::Absent << "";
    // One hour would fail the minimum of 24, so the outcome shows that the switch takes precedence
    // over the comparison.
    QTest::newRow("filter off reads nothing")
        << Json{{"ignore_deadline_filter", true}, {"min_deadline_hours_for_bot", 24}}
        << Text("in 1 hour") << VerdictOutcome::Ignored << "";
    // With empty settings the outcome is Passed, not Ignored: the filter is on, but without a
    // stored minimum one hour is enough.
    QTest::newRow("fallback: no minimum")
        << Json::object() << Text("in 1 hour") << VerdictOutcome::Passed << "";
}

void TestDetailChecks::deadline_verdict() {
    QFETCH(Json, settings);
    QFETCH(std::optional<QString>, deadline);
    QFETCH(VerdictOutcome, outcome);
    QFETCH(QString, text);
    const DetailDeadlineVerdict verdict =
        browser::judge_detail_deadline(deadline, settings, noon());
    QCOMPARE(verdict.outcome, outcome);
    if (text == QLatin1String("*")) {
        QVERIFY(!verdict.text.isEmpty());
    } else {
        // Also holds for outcomes without a message: Passed, Absent and Ignored must leave the
        // text empty.
        QCOMPARE(verdict.text, text);
    }
}

// The keyword, subject or name goes between the parentheses exactly as given, with no change of
// case. The two client reasons differ in their prefix, which tells the fallback check from the
// main one.
void TestDetailChecks::rejection_reasons() {
    QCOMPARE(browser::keyword_rejection_reason("essay"), "keyword_on_ignore_list (essay)");
    QCOMPARE(browser::subject_rejection_reason("mathematics/algebra"),
             "subject_on_ignore_list (mathematics/algebra)");
    QCOMPARE(browser::client_rejection_reason("Jane Doe"),
             "client_on_avoid_list_detail_page (Jane Doe)");
    QCOMPARE(browser::client_fallback_rejection_reason("JANE DOE"),
             "client_on_avoid_list_detail_page_fallback (JANE DOE)");
}

QBB_TEST_GUILESS_MAIN(TestDetailChecks)
#include "tst_detail_checks.moc"
