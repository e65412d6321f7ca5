// Every selector the engine uses finds its element on the sandbox marketplace, in real Chromium
// through our own DevTools client: the sandbox is only worth its name while this holds.

#include <QtTest>

#include "common/test_main.h"

#include <memory>

#include "async/sleep.h"
#include "browser/selectors.h"
#include "chromium.h"
#include "devtools/browser.h"
#include "run.h"
#include "sandbox/scenario.h"
#include "sandbox/server.h"
#include "selector_pages.h"

using sandbox::testing::SELECTOR_ACCOUNT;
using sandbox::testing::SELECTOR_PAGES;
using sandbox::testing::StepKind;

namespace {

// Checks the engine's selector table against the sandbox's pages, one test row per selector, in a
// Chromium started for this test. The data function makes the rows; the test function compares the
// row's entry in both tables, signs in if the row needs it, and walks the page until the selector
// matches or time runs out. Server, browser and page are shared by all rows, so a sign-in carries
// over to later ones. The page work is written as coroutines, which the slots run to their end
// with run_task.
QString text(const char* value) {
    return QString::fromUtf8(value);
}

// The address is taken by value so that the coroutine keeps its own copy while suspended; the page
// is a reference and must outlive the task.
async::Task<void> sign_in(devtools::Page& page, QString sign_in_url) {
    co_await page.goto_url(sign_in_url, devtools::WaitUntil::Load, 15000);
    auto user = co_await page.wait_for_selector(browser::SELECTORS["login_username"], 5000);
    co_await user->type(text(SELECTOR_ACCOUNT.username));
    auto password = co_await page.wait_for_selector(browser::SELECTORS["login_password"], 5000);
    co_await password->type(text(SELECTOR_ACCOUNT.password));
    auto button = co_await page.wait_for_selector(browser::SELECTORS["login_button"], 5000);
    co_await button->click();
    // Waiting for the dashboard makes sure the sign-in has gone through before a row opens its own
    // page; navigating right after the click could cut it off.
    co_await page.wait_for_url([](const QString& url) { return url.contains("/dashboard"); },
                               devtools::WaitUntil::Load, 10000);
}

// Opens the row's page, performs its steps with real clicks and keys, and reports whether the
// row's selector then matches an element (it may be styled invisible, e.g. a custom checkbox).
async::Task<bool> walk(devtools::Page& page, QString url, std::size_t row) {
    const auto& entry = SELECTOR_PAGES[row];
    co_await page.goto_url(url, devtools::WaitUntil::Load, 15000);
    for (std::size_t i = 0; i < entry.step_count; ++i) {
        const auto& step = entry.steps[i];
        // Waits because the element may appear only as a result of the step before it.
        auto target = co_await page.wait_for_selector(browser::SELECTORS[step.key], 5000);
        co_await target->click();
        // The click above comes first for typing steps too, as it gives the field the focus.
        if (step.kind == StepKind::Type) {
            co_await target->type(text(step.text));
        }
    }
    const QString selector = browser::SELECTORS[entry.key];
    // Looks at 0, 100, ... 5000 ms, which makes 51 queries, as the last step may take a moment to
    // show its result. A miss returns false so that the caller can report the row's key, selector
    // and path.
    for (int waited = 0; waited <= 5000; waited += 100) {
        auto found = co_await page.query_selector(selector);
        if (found) {
            co_return true;
        }
        co_await async::sleep_ms(100);
    }
    co_return false;
}

}  // namespace

class TestSelectorTable : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void every_selector_finds_its_element_data();
    void every_selector_finds_its_element();

  private:
    std::unique_ptr<sandbox::Server> server_;
    devtools_test::Chromium chromium_;
    std::unique_ptr<devtools::Browser> browser_;
    devtools::PagePtr page_;
    // Set once the shared page has signed in, so that later rows don't repeat it.
    bool signed_in_ = false;
};

void TestSelectorTable::initTestCase() {
    // Appended rather than added: g++ 12 warns falsely (-Warray-bounds) on string + literal.
    std::string scenario = SANDBOX_SCENARIO_DIR "/";
    scenario += sandbox::testing::SELECTOR_SCENARIO;
    server_ = std::make_unique<sandbox::Server>(sandbox::Scenario::from_file(scenario));
    server_->start();
    const QString error = chromium_.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    browser_ = test_common::run_task(devtools::connect_over_cdp(chromium_.endpoint(), 10000));
    const auto pages = browser_->default_context().pages();
    // Guards the front() below, which is undefined on an empty list. The test takes over the page
    // the browser already has open.
    QVERIFY(!pages.empty());
    page_ = pages.front();
}

// Takes things down in reverse order of their making: the page, its connection, the browser
// process, then the server. The server may not exist if initTestCase ended early.
void TestSelectorTable::cleanupTestCase() {
    page_.reset();
    browser_.reset();
    chromium_.stop();
    if (server_) {
        server_->stop();
    }
}

void TestSelectorTable::every_selector_finds_its_element_data() {
    QTest::addColumn<int>("row");
    // Equal sizes are needed for the row-by-row comparison: an engine selector without a sandbox
    // row would otherwise go untested, and a surplus row would index past the engine's table.
    QCOMPARE(SELECTOR_PAGES.size(), browser::SELECTORS.size());
    for (std::size_t row = 0; row < SELECTOR_PAGES.size(); ++row) {
        QTest::newRow(SELECTOR_PAGES[row].key) << int(row);
    }
}

void TestSelectorTable::every_selector_finds_its_element() {
    QFETCH(int, row);
    const auto& entry = SELECTOR_PAGES[row];
    // The sandbox's table follows the engine's, key for key and text for text.
    const auto& engine_entry = *(browser::SELECTORS.begin() + row);
    QCOMPARE(QString::fromUtf8(engine_entry.key.data(), int(engine_entry.key.size())),
             text(entry.key));
    // Looks the selector up by key, the way the walk does, in addition to the comparison by
    // position above.
    QCOMPARE(browser::SELECTORS[entry.key], text(entry.selector));

    // Signing in waits for the first row that needs it, so rows before that see the site as a
    // visitor. This function never signs out, which makes the table's order matter.
    if (entry.signed_in && !signed_in_) {
        test_common::run_task(
            sign_in(*page_, QString::fromStdString(server_->url(sandbox::testing::SIGN_IN))));
        signed_in_ = true;
    }
    const bool found = test_common::run_task(
        walk(*page_, QString::fromStdString(server_->url(entry.path)), std::size_t(row)));
    QVERIFY2(found, qPrintable(QStringLiteral("%1 (%2) matched nothing on %3")
                                   .arg(text(entry.key), text(entry.selector), text(entry.path))));
}

QBB_TEST_GUILESS_MAIN(TestSelectorTable)
#include "tst_e2e_selector_table.moc"
