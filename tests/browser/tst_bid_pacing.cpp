// The pauses of bid placement and client messaging are part of their behaviour: these tests run
// both on a scripted page under the recording pacing and compare every pause they make.
#include <QtTest>

#include "common/test_main.h"

#include <vector>

#include "async/pacing.h"
#include "browser/bid_placement.h"
#include "browser/messaging.h"
#include "browser/selectors.h"
#include "common/run_task.h"
#include "support/scripted_page.h"

using browser::SELECTORS;
using browser::testing::ScriptedPage;
using Json = nlohmann::ordered_json;
using Policy = async::FakePacing::Policy;

Q_DECLARE_METATYPE(async::FakePacing::Policy)
Q_DECLARE_METATYPE(std::vector<double>)

using test_common::run_task;

namespace {

const QString PACED_QUESTION_URL =
    QStringLiteral("https://www.quillory.com/questions/essay-help-7");

// Listed at $30; the detail page shows no price, so the listed one serves.
Json paced_question() {
    return Json{{"title", "Essay help"}, {"url", PACED_QUESTION_URL.toStdString()},
                {"bid_count", "0"},      {"timestamp", ""},
                {"field", ""},           {"price", 30.0},
                {"deadline", ""},        {"client_name", nullptr}};
}

}  // namespace

class TestBidPacing : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void place_bid_pauses_data();
    void place_bid_pauses();
    void message_pauses();
};

void TestBidPacing::place_bid_pauses_data() {
    QTest::addColumn<Policy>("policy");
    QTest::addColumn<std::vector<double>>("pauses");

    // After opening: the hand-off's first wait, then 500 ms. Before the place-bid click 500 to
    // 800 ms, the hand-off, 500 ms; before the submit 500 to 800 ms; the hand-off; 1000 ms
    // before the success signs are read.
    QTest::newRow("shortest draws")
        << Policy::Low << std::vector<double>{0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 1.0};
    QTest::newRow("longest draws")
        << Policy::High << std::vector<double>{0.5, 0.5, 0.8, 0.5, 0.5, 0.8, 0.5, 1.0};
}

void TestBidPacing::place_bid_pauses() {
    QFETCH(Policy, policy);
    QFETCH(std::vector<double>, pauses);

    async::FakePacing pacing;
    pacing.set_policy(policy);
    async::PacingOverride installed(pacing);
    ScriptedPage page;
    browser::testing::script_bid_form(page);

    const browser::BidResult result = run_task(
        browser::place_bid(page, paced_question(), 0, 0, Json{{"enable_sponsor_bids", false}}));
    QCOMPARE(result.bid_status_reason, QStringLiteral("bid_successful"));
    QCOMPARE(page.element(SELECTORS["bid_pay_now_input"])->value, QStringLiteral("15.00"));
    QCOMPARE(page.element(SELECTORS["bid_pay_later_input"])->value, QStringLiteral("15.00"));
    QCOMPARE(pacing.sleeps(), pauses);
}

void TestBidPacing::message_pauses() {
    async::FakePacing pacing;
    pacing.script({1});  // the second of the two messages
    async::PacingOverride installed(pacing);
    ScriptedPage page;
    for (const char* key : {"message_goto_bid_button", "message_honesty_checkbox",
                            "message_textarea", "message_send_button"}) {
        page.set_present(SELECTORS[key], true);
    }
    page.element(SELECTORS["message_honesty_checkbox"])->checked = false;
    page.on_click = [&page](const QString& selector) {
        if (selector == SELECTORS["message_send_button"]) {
            page.set_present(SELECTORS["message_success_confirm_2"], true);
        }
    };
    QTemporaryDir profile;
    const Json settings = {{"enable_auto_messaging", true},
                           {"custom_messages", {"first", "second"}},
                           {"user_data_path", profile.path().toStdString()}};
    browser::MessageDetails details;
    details.title = QStringLiteral("Essay help");
    details.url = PACED_QUESTION_URL;

    QCOMPARE(run_task(browser::send_custom_message(page, settings, details)),
             QStringLiteral("message_sent"));
    QCOMPARE(page.element(SELECTORS["message_textarea"])->value, QStringLiteral("second"));
    // The hand-off after opening the bid page, 500 ms after the honesty box, 2000 ms after
    // sending.
    QCOMPARE(pacing.sleeps(), (std::vector<double>{0.5, 0.5, 2.0}));
}

QBB_TEST_GUILESS_MAIN(TestBidPacing)
#include "tst_bid_pacing.moc"
