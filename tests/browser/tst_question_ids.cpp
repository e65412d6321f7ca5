/*
 * Checks the functions that turn the text and link of a marketplace listing into a question
 * record: its address and id, the price, the client's name and the final JSON. Most checks are
 * tables, where a _data method fills named columns and its partner runs once per row, fetching
 * them by the same names. Optional values stand for "nothing found" and have their own printing
 * for failed comparisons. Expected addresses are built on one fixed base, except in the test that
 * replaces the base for as long as its override object lives.
 */
#include <QtTest>

#include <optional>
#include "common/metatypes.h"
#include "common/test_main.h"

#include "browser/listing_text.h"
#include "browser/marketplace.h"
#include "browser/question_ids.h"
#include "browser/testing/marketplace_override.h"

using browser::testing::MarketplaceOverride;

// A missing value in the tables below.
using OptionalText = std::optional<QString>;
using OptionalNumber = std::optional<double>;

namespace QTest {
// Used by QCOMPARE to print a failed comparison. Qt Test frees the returned text with delete[], so
// the fixed word has to be a qstrdup copy and not a literal. The quotes make leading or trailing
// white space in a name visible.
template <>
char* toString(const OptionalText& value) {
    return value ? QTest::toString(u'"' + *value + u'"') : qstrdup("nullopt");
}
// Prints a missing amount as a word, so that it cannot be mistaken for a price of 0.
template <>
char* toString(const OptionalNumber& value) {
    return value ? QTest::toString(*value) : qstrdup("nullopt");
}
}  // namespace QTest

namespace {

const QString BASE = QStringLiteral("https://www.quillory.com");

}  // namespace

// Qt Test pairs a slot with its table by name alone: foo_data() runs before foo(). Rename both
// together, or the test runs without its rows.
class TestQuestionIds : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void normalize_url_cases_data();
    void normalize_url_cases();
    void extract_question_id_cases_data();
    void extract_question_id_cases();
    void addresses_follow_the_marketplace_base();
    void listing_price_cases_data();
    void listing_price_cases();
    void client_name_from_text_cases_data();
    void client_name_from_text_cases();
    void client_name_from_link_text_cases_data();
    void client_name_from_link_text_cases();
    void listing_client_name_prefers_the_announcement();
    void question_record_has_its_eight_keys_in_order();
};

void TestQuestionIds::normalize_url_cases_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::newRow("relative with slash")
        << "/questions/essay-help-123" << BASE + "/questions/essay-help-123";
    // Both relative forms must give the same address, with exactly one slash after the base.
    QTest::newRow("relative without slash")
        << "questions/essay-help-123" << BASE + "/questions/essay-help-123";
    QTest::newRow("empty") << "" << BASE;
    // Only one slash is taken off: "a-1//" becomes "a-1/", not "a-1".
    QTest::newRow("one trailing slash") << BASE + "/questions/a-1//" << BASE + "/questions/a-1/";
    QTest::newRow("query cut") << BASE + "/questions/a-1?ref=list&x=2" << BASE + "/questions/a-1";
    // The "/" test runs before the query is cut.
    QTest::newRow("slash before query kept")
        << BASE + "/questions/essay-help-123/?ref=list" << BASE + "/questions/essay-help-123/";
    // The final slash belongs to the query here, so it disappears with it whichever step comes
    // first.
    QTest::newRow("slash at end of query")
        << BASE + "/questions/a-1?x=1/" << BASE + "/questions/a-1";
    QTest::newRow("fragment kept") << BASE + "/questions/a-1#bids" << BASE + "/questions/a-1#bids";
    // An address that is already absolute does not get the base put in front, even on another
    // host.
    QTest::newRow("other host unchanged") << "http://example.org/q/7"
                                          << "http://example.org/q/7";
}

void TestQuestionIds::normalize_url_cases() {
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(browser::normalize_url(url), expected);
}

// The id is the run of digits after a hyphen at the very end of the address. Where there is none,
// the whole last piece of the path is taken.
void TestQuestionIds::extract_question_id_cases_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::newRow("listed link") << "/questions/essay-help-123"
                                 << "123";
    QTest::newRow("no leading slash") << "questions/essay-help-123"
                                      << "123";
    QTest::newRow("absolute") << BASE + "/questions/essay-help-123"
                              << "123";
    QTest::newRow("query") << BASE + "/questions/essay-help-123?ref=list"
                           << "123";
    QTest::newRow("trailing slash") << BASE + "/questions/essay-help-123/"
                                    << "123";
    // The slash before the query stays in place, so the digits are no longer at the end and the
    // whole piece "essay-help-123" is the id.
    QTest::newRow("slash then query") << BASE + "/questions/essay-help-123/?ref=list"
                                      << "essay-help-123";
    QTest::newRow("title only") << BASE + "/questions/some-title"
                                << "some-title";
    QTest::newRow("capital Questions") << BASE + "/Questions/some-title"
                                       << "some-title";
    // The digits follow a hyphen but a letter comes after them, so they do not reach the end and
    // the whole piece is used.
    QTest::newRow("digits not after a hyphen") << BASE + "/questions/a-12b"
                                               << "a-12b";
    QTest::newRow("last piece elsewhere") << BASE + "/browse/maths/some-title"
                                          << "some-title";
    QTest::newRow("number only piece") << BASE + "/questions/98765"
                                       << "98765";
    // Digits of other scripts count as digits too and are returned as written, not turned into
    // ASCII.
    QTest::newRow("other digits") << BASE + "/questions/x-\u0661\u0662"
                                  << "\u0661\u0662";
    // The digits end the text, not a line: a final line break is part of the last piece.
    QTest::newRow("final line break") << BASE + "/questions/abc-123\n"
                                      << "abc-123\n";
}

void TestQuestionIds::extract_question_id_cases() {
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(browser::extract_question_id(url), expected);
}

void TestQuestionIds::addresses_follow_the_marketplace_base() {
    // Lives to the end of the test. The calls below must pick up the replaced base, so it has to
    // be looked up when they run and not fixed earlier.
    MarketplaceOverride local(QStringLiteral("http://127.0.0.1:8123"));
    QCOMPARE(browser::normalize_url(QStringLiteral("questions/a-5")),
             QStringLiteral("http://127.0.0.1:8123/questions/a-5"));
    QCOMPARE(browser::listing_url(QStringLiteral("/questions/a-5")),
             QStringLiteral("http://127.0.0.1:8123/questions/a-5"));
    // Only a leading "/" is prefixed; anything else is kept as listed.
    QCOMPARE(browser::listing_url(QStringLiteral("questions/a-5")),
             QStringLiteral("questions/a-5"));
    // The query and the final slash both stay, whereas normalize_url() would drop them.
    QCOMPARE(browser::listing_url(QStringLiteral("https://cdn.example/q-5?x=1/")),
             QStringLiteral("https://cdn.example/q-5?x=1/"));
}

void TestQuestionIds::listing_price_cases_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<OptionalNumber>("expected");
    QTest::newRow("title amount") << "Statistics homework $35.50 urgent"
                                  << "Statistics homework $35.50 urgent $99"
                                  << OptionalNumber(35.5);
    // The title is searched first, so 12 wins although $40 stands earlier in the text.
    QTest::newRow("title wins over text") << "Essay $12"
                                          << "Budget $40\nEssay $12" << OptionalNumber(12);
    // The 3 has no dollar sign and is passed over. Of the range "$20 to $30" the first amount is
    // taken, not the higher one or a mean.
    QTest::newRow("first amount of the text")
        << "Essay help"
        << "Essay help\n3 bids\nBudget: $20 to $30" << OptionalNumber(20);
    QTest::newRow("thousands separator") << "Thesis $1,200"
                                         << "" << OptionalNumber(1200);
    QTest::newRow("thousands and cents") << "Thesis $1,200.75 due"
                                         << "" << OptionalNumber(1200.75);
    QTest::newRow("separator in the text") << "Thesis"
                                           << "Thesis\nBudget $1,200" << OptionalNumber(1200);
    // A comma is part of the amount only when a group of exactly three digits follows. Here a
    // space follows, so the amount ends at 40.
    QTest::newRow("comma ends the amount") << "Essay $40, due Friday"
                                           << "" << OptionalNumber(40);
    // "2345" has four digits and is not a thousands group, so the amount stops before the comma
    // and gives 1, not 12345 or 1234.
    QTest::newRow("group of four is no group") << "Essay $1,2345"
                                               << "" << OptionalNumber(1);
    QTest::newRow("dot without decimals") << "Lab report $35."
                                          << "" << OptionalNumber(35);
    QTest::newRow("cents only") << "Quick $0.75 check"
                                << "" << OptionalNumber(0.75);
    // The digits must follow the dollar sign directly; with a space between them there is no price
    // in either the title or the text.
    QTest::newRow("space after dollar") << "Essay $ 35"
                                        << "Essay $ 35" << OptionalNumber();
    QTest::newRow("none") << "Essay help"
                          << "Essay help\n2 bids" << OptionalNumber();
}

void TestQuestionIds::listing_price_cases() {
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(OptionalNumber, expected);
    // Optionals are compared with ==, without the tolerance QCOMPARE has for plain doubles.
    // Amounts such as 35.5 and 1200.75 are exact in binary; a new row with 0.10 would depend on
    // how the text is converted.
    QCOMPARE(browser::listing_price(title, text), expected);
}

void TestQuestionIds::client_name_from_text_cases_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ignoreCase");
    QTest::addColumn<OptionalText>("expected");
    // The parenthesis cannot be part of a name and ends it; the space before it is trimmed.
    QTest::newRow("parenthesised note")
        << "Essay\nPosted by Jane Doe (new)\n$20" << false << OptionalText("Jane Doe");
    // An apostrophe ends the name as well, which leaves "Mark O". The two spaces before the name
    // are accepted.
    QTest::newRow("question by") << "Question by  Mark O'Neil" << false << OptionalText("Mark O");
    QTest::newRow("client colon, hyphen and dot")
        << "Client: Mary-Ann St. Clair\t" << false << OptionalText("Mary-Ann St. Clair");
    // Line breaks count as white space, both after "by" and between the words of a name, and those
    // inside the name are returned unchanged. The digit 5 ends the name and the breaks before it
    // are trimmed.
    QTest::newRow("across line breaks")
        << "Posted by\nJohn\r\nSmith\n\n5 bids" << false << OptionalText("John\r\nSmith");
    QTest::newRow("no-break space")
        << "Posted by\u00a0Jane\u00a0Doe\u2028" << false << OptionalText("Jane\u00a0Doe");
    // The accented letter ends the name, so only "Jos" is left. In the next row such a letter
    // comes first and there is no name at all.
    QTest::newRow("letters stay ASCII")
        << "Posted by Jos\u00e9 D\u00edaz" << false << OptionalText("Jos");
    QTest::newRow("non-ASCII capital") << "Posted by \u00c9mile" << false << OptionalText();
    // With case respected, both the phrase and the first letter of the name need their capital;
    // this row and the next each lack one of them.
    QTest::newRow("lower-case posted") << "posted by Jane Doe" << false << OptionalText();
    QTest::newRow("lower-case name") << "Posted by jane doe" << false << OptionalText();
    QTest::newRow("no white space") << "Posted byJane" << false << OptionalText();
    // Ignoring case loosens the phrase and the name together, which suits page markup. The "<" of
    // the closing tag ends the name.
    QTest::newRow("ignoring case, capitals")
        << "<span>posted by JANE DOE</span>" << true << OptionalText("JANE DOE");
    QTest::newRow("ignoring case, lower")
        << "POSTED BY jane doe<" << true << OptionalText("jane doe");
}

void TestQuestionIds::client_name_from_text_cases() {
    QFETCH(QString, text);
    QFETCH(bool, ignoreCase);
    QFETCH(OptionalText, expected);
    QCOMPARE(
        browser::client_name_from_text(text, ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive),
        expected);
}

void TestQuestionIds::client_name_from_link_text_cases_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<OptionalText>("expected");
    QTest::newRow("name") << "Jane_D" << OptionalText("Jane_D");
    QTest::newRow("trimmed") << "\n  Jane D \n" << OptionalText("Jane D");
    QTest::newRow("digits only") << "12345" << OptionalText();
    QTest::newRow("digits of another script") << "\u0661\u0662\u0663" << OptionalText();
    QTest::newRow("digits and letters") << "user123" << OptionalText("user123");
    QTest::newRow("two characters") << "Al" << OptionalText();
    // The length is tested before trimming: " Al" has three characters and passes, though the
    // result "Al" would be refused if given alone.
    QTest::newRow("three before trimming") << " Al" << OptionalText("Al");
    QTest::newRow("empty") << "" << OptionalText();
}

void TestQuestionIds::client_name_from_link_text_cases() {
    QFETCH(QString, text);
    QFETCH(OptionalText, expected);
    QCOMPARE(browser::client_name_from_link_text(text), expected);
}

void TestQuestionIds::listing_client_name_prefers_the_announcement() {
    const QString announced = QStringLiteral("Essay\nPosted by Jane Doe\n$20");
    QCOMPARE(browser::listing_client_name(announced, QStringLiteral("jdoe77")),
             OptionalText("Jane Doe"));
    // The announcement is matched with case respected, so "posted by" does not count and the link
    // text is used instead.
    const QString lower = QStringLiteral("Essay\nposted by Jane Doe\n$20");
    QCOMPARE(browser::listing_client_name(lower, QStringLiteral("jdoe77")), OptionalText("jdoe77"));
    // The link text goes through its own rules here too: "77" is only digits and shorter than
    // three characters, so no name is left.
    QCOMPARE(browser::listing_client_name(lower, QStringLiteral("77")), OptionalText());
    QCOMPARE(browser::listing_client_name(lower, std::nullopt), OptionalText());
}

// The dumped text is compared, not the parsed values, because only the text shows the order of the
// keys. Seven arguments fill eight keys: "2 days" is given once and appears as both timestamp and
// deadline. A missing client name is written as null instead of being left out, the price stays a
// number, and the accented letter is not escaped.
void TestQuestionIds::question_record_has_its_eight_keys_in_order() {
    const auto record = browser::make_question_record(
        QStringLiteral("Caf\u00e9 essay $20"), QStringLiteral("https://x/questions/a-1"),
        QStringLiteral("3"), QStringLiteral("2 days"), QStringLiteral("Maths"), 20.0, std::nullopt);
    QCOMPARE(
        QString::fromStdString(record.dump()),
        QStringLiteral("{\"title\":\"Caf\u00e9 essay $20\",\"url\":\"https://x/questions/a-1\","
                       "\"bid_count\":\"3\",\"timestamp\":\"2 days\",\"field\":\"Maths\","
                       "\"price\":20.0,\"deadline\":\"2 days\",\"client_name\":null}"));
}

QBB_TEST_GUILESS_MAIN(TestQuestionIds)
#include "tst_question_ids.moc"
