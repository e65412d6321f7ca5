// The verification test on a scripted page: a phrase in the title always counts; a phrase in the
// body counts only on a page that carries none of the marketplace's own elements, so a question
// or client whose words contain a phrase does not turn an ordinary page into an interstitial.
#include <QtTest>

#include "common/test_main.h"

#include "async/pacing.h"
#include "browser/selectors.h"
#include "browser/verification.h"
#include "common/run_task.h"
#include "support/scripted_page.h"

using browser::SELECTORS;
using browser::testing::ScriptedPage;

using test_common::run_task;

namespace {

// The title inside this markup is a neutral "x"; the title under test is set separately on the
// page object.
QString body(const QString& inner) {
    return QStringLiteral("<html><head><title>x</title></head><body>%1</body></html>").arg(inner);
}

// A page whose element queries fail, as while it navigates.
class UnqueryablePage : public ScriptedPage {
  public:
    async::Task<devtools::ElementPtr> query_selector(QString) override {
        throw devtools::Error(std::string("Execution context was destroyed"));
        co_return devtools::ElementPtr{};
    }
};

}  // namespace

class TestVerification : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void phrases_in_page_content_data();
    void phrases_in_page_content();
    void hand_off_returns_at_once_on_a_page_listing_such_a_question();
    void phrase_counts_when_the_page_cannot_be_queried_data();
    void phrase_counts_when_the_page_cannot_be_queried();
};

void TestVerification::phrases_in_page_content_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("content");
    // Marketplace elements present on the page (selector table keys).
    QTest::addColumn<QStringList>("elements");
    // The rendered text of the question's title element, when the page has one.
    QTest::addColumn<QString>("question_title");
    QTest::addColumn<bool>("verification");

    // Used in two rows: under a harmless title it must not count, and under a title with a phrase
    // it must not hide that phrase.
    const QString listed_title =
        body(QStringLiteral("<li class=\"css-1akjli9\">Access denied when uploading my file</li>"));
    // The two elements that mark a question's own page, shared by the rows set on such a page.
    const QStringList question_page = {"detail_question_title", "detail_question_details"};
    QTest::newRow("question title on the home page")
        << "Open questions | Quillory" << listed_title << QStringList{"question_list_item"} << ""
        << false;
    // Here the phrase in the page title belongs to the question. The element's text breaks the
    // line after "uploading" where the page title has a space, so the two have to match despite
    // the different white space.
    QTest::newRow("question title on its own page")
        << "Access denied when uploading my file | Quillory"
        << body(QStringLiteral("<h1>Access denied when uploading my file</h1>")) << question_page
        << "Access denied when uploading\nmy file" << false;
    // The title is harmless and the phrase is in the body, next to the elements of a question
    // page, so it does not count.
    QTest::newRow("question text on its own page")
        << "Upload trouble | Quillory"
        << body(QStringLiteral("<div>The portal says Error 403 every time.</div>")) << question_page
        << "Upload trouble" << false;
    // Once the question's own title "Upload trouble" is set aside, "Access denied" remains in the
    // page title, and that counts.
    QTest::newRow("phrase in a question page's title beside the question title")
        << "Access denied | Upload trouble" << body(QString()) << question_page << "Upload trouble"
        << true;
    // A single element of the signed-in page is enough to make a phrase in the body harmless.
    QTest::newRow("client name on a signed-in page")
        << "Dashboard | Quillory" << body(QStringLiteral("<b>Just A Moment Studios</b>"))
        << QStringList{"dashboard_username_display"} << "" << false;
    // The counterpart of the rows above: no marketplace element is present, so the same kind of
    // body text does count.
    QTest::newRow("interstitial with the phrase in its body")
        << "Quillory" << body(QStringLiteral("<h2>Verify you are human</h2>")) << QStringList{}
        << "" << true;
    // The spaces around the title check that padding does not hide the phrase.
    QTest::newRow("interstitial with the phrase in its title")
        << "  Just a moment...  " << body(QString()) << QStringList{} << "" << true;
    // The list element excuses the phrase in the body, but not the one in the title.
    QTest::newRow("phrase in the title of a list page")
        << "Access Denied" << listed_title << QStringList{"question_list_item"} << "" << true;
    QTest::newRow("no phrase anywhere")
        << "Quillory" << body(QStringLiteral("<p>Open questions</p>")) << QStringList{} << ""
        << false;
}

void TestVerification::phrases_in_page_content() {
    QFETCH(QString, title);
    QFETCH(QString, content);
    QFETCH(QStringList, elements);
    QFETCH(QString, question_title);
    QFETCH(bool, verification);
    ScriptedPage page;
    page.page_title = title;
    page.page_content = content;
    for (const QString& key : elements) {
        page.set_present(SELECTORS[key.toStdString()], true);
    }
    page.element(SELECTORS["detail_question_title"])->text = question_title;
    QCOMPARE(run_task(browser::is_security_verification_page(page)), verification);
}

// The hand-off asks the page once and, finding no interstitial, neither waits nor reports.
void TestVerification::hand_off_returns_at_once_on_a_page_listing_such_a_question() {
    async::FakePacing pacing;
    async::PacingOverride installed(pacing);
    ScriptedPage page;
    page.page_title = QStringLiteral("Quillory");
    page.page_content =
        body(QStringLiteral("<li class=\"css-1akjli9\">Access denied when uploading my file</li>"));
    page.set_present(SELECTORS["question_list_item"], true);
    QCOMPARE(run_task(browser::handle_security_verification(page)), false);
    QCOMPARE(pacing.sleeps(), (std::vector<double>{0.5}));
}

// There is no column for the expected result, because both rows expect true.
void TestVerification::phrase_counts_when_the_page_cannot_be_queried_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("content");
    QTest::newRow("title") << "Just a moment..." << body(QString());
    QTest::newRow("body") << "Quillory" << body(QStringLiteral("<h2>Verify you are human</h2>"));
}

void TestVerification::phrase_counts_when_the_page_cannot_be_queried() {
    QFETCH(QString, title);
    QFETCH(QString, content);
    UnqueryablePage page;
    page.page_title = title;
    page.page_content = content;
    QCOMPARE(run_task(browser::is_security_verification_page(page)), true);
}

QBB_TEST_GUILESS_MAIN(TestVerification)
#include "tst_verification.moc"
