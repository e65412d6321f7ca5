// What bid placement, login, sponsoring and messaging make of the pages they land on, on a
// scripted page: the amounts a bid is typed with, where a submit or a sign-in may lead, and the
// honesty box of the message form.
#include <QTemporaryDir>
#include <QtTest>

#include "common/metatypes.h"
#include "common/test_main.h"

#include <optional>

#include "async/pacing.h"
#include "browser/bid_placement.h"
#include "browser/errors.h"
#include "browser/login.h"
#include "browser/marketplace.h"
#include "browser/messaging.h"
#include "browser/number_text.h"
#include "browser/outcome_wait.h"
#include "browser/selectors.h"
#include "browser/sponsor.h"
#include "browser/testing/log_capture.h"
#include "common/run_task.h"
#include "support/scripted_page.h"

using browser::SELECTORS;
using browser::testing::ScriptedPage;
using Json = nlohmann::ordered_json;

using test_common::run_task;

namespace {

const QString OUTCOME_QUESTION_URL =
    QStringLiteral("https://www.quillory.com/questions/essay-help-7");
const QString BID_PAGE_URL = QStringLiteral("https://www.quillory.com/tutor/bids/7");

// Only the price varies between tests; null means the listing showed none. The timestamp, field
// and deadline stay empty.
Json outcome_question(const Json& listed_price) {
    return Json{{"title", "Essay help"}, {"url", OUTCOME_QUESTION_URL.toStdString()},
                {"bid_count", "0"},      {"timestamp", ""},
                {"field", ""},           {"price", listed_price},
                {"deadline", ""},        {"client_name", nullptr}};
}

// Sponsoring is switched off so that place_bid takes the regular form. The split is 60 to 40: a
// price of $25.50 is typed as 15.30 now and 10.20 later.
Json bid_settings(double min_budget) {
    return Json{{"enable_sponsor_bids", false},
                {"min_budget", min_budget},
                {"downpayment_percentage", 0.6},
                {"pay_after_percentage", 0.4}};
}

// Auto-messaging on with the one message "Hello", the clients file in `profile`.
Json hello_message_settings(const QTemporaryDir& profile) {
    // The settings hold only the path as text. The directory is deleted with its QTemporaryDir, so
    // `profile` has to outlive the call that uses these settings.
    return Json{{"enable_auto_messaging", true},
                {"custom_messages", {"Hello"}},
                {"user_data_path", profile.path().toStdString()}};
}

}  // namespace

// Runs the engine's own actions to their end with run_task against a ScriptedPage, then compares
// the reason they return and what was left in the page's fields. The page's hooks play the
// marketplace: on_click reacts to a click, before_query changes the page just before the engine
// looks at it, and after_wait changes it between a wait and the lookup that follows. Time is the
// recording clock, so a test can let seconds pass without waiting for them.
class TestBidOutcomes : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void cleanup();

    void bid_amounts_data();
    void bid_amounts();
    void submit_landing_cases_data();
    void submit_landing_cases();
    void login_succeeds_only_on_the_marketplace_data();
    void login_succeeds_only_on_the_marketplace();
    void honesty_box_is_ticked_not_toggled_data();
    void honesty_box_is_ticked_not_toggled();
    void messaging_failures_data();
    void messaging_failures();
    void sponsor_button_gone_at_its_lookup();
    void late_answers_are_waited_for_data();
    void late_answers_are_waited_for();
    void confirmation_readings_that_fail_data();
    void confirmation_readings_that_fail();

  private:
    // Both are optionals so that init can build them anew for each data row; a clock moved on by
    // one row would otherwise carry over into the next. The override is built from the clock,
    // hence this order of declaration.
    std::optional<async::FakePacing> pacing_;
    std::optional<async::PacingOverride> installed_;
};

// QtTest calls this before each data row, not just once per test function.
void TestBidOutcomes::init() {
    pacing_.emplace();
    installed_.emplace(*pacing_);
}

void TestBidOutcomes::cleanup() {
    // The override goes first because it was built from the clock; the reverse order would leave
    // it installed over a clock that is already destroyed.
    installed_.reset();
    pacing_.reset();
}

// The amounts come from the first source that has any: the detail page's price, then the listed
// price, then the fallback amounts passed in. The minimum budget is checked against whichever
// price was found.
void TestBidOutcomes::bid_amounts_data() {
    QTest::addColumn<QString>("price_text");  // the detail page's price entry; empty: none
    QTest::addColumn<Json>("listed");         // the listed price
    QTest::addColumn<double>("fallback");     // down and pay_after passed in
    QTest::addColumn<double>("min_budget");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("pay_now");  // typed texts; empty: the form is never filled
    QTest::addColumn<QString>("pay_later");
    QTest::addColumn<Json>("detail_price");

    const Json none = nullptr;
    // The detail page wins over the listed 20.00, which would have given 12.00 and 8.00. The cents
    // must survive the reading: 25.50 * 0.6 = 15.30 and 25.50 * 0.4 = 10.20.
    QTest::newRow("cents on the detail page")
        << "$25.50" << Json(20.0) << 0.0 << 10.0 << "bid_successful"
        << "15.30"
        << "10.20" << Json(25.5);
    // The comma separates thousands and is not a decimal point: $1,200 splits into 720.00 and
    // 480.00. The price is expected as a whole number, without a fraction.
    QTest::newRow("thousands on the detail page")
        << "$1,200" << none << 0.0 << 10.0 << "bid_successful"
        << "720.00"
        << "480.00" << Json(1200);
    QTest::newRow("cents below the minimum")
        << "$9.50" << none << 0.0 << 10.0 << "filter_budget_page ($9.50 < $10.00)"
        << ""
        << "" << Json(9.5);
    // The listed price sets the amounts, 18.00 and 12.00 from 30.00, but is not passed off as read
    // from the page: detail_price stays null.
    QTest::newRow("listed price stands in") << "" << Json(30.0) << 0.0 << 10.0 << "bid_successful"
                                            << "18.00"
                                            << "12.00" << none;
    QTest::newRow("listed price below the minimum")
        << "" << Json(5.0) << 0.0 << 10.0 << "filter_budget_page ($5.00 < $10.00)"
        << ""
        << "" << none;
    QTest::newRow("no price anywhere, no fallback")
        << "" << none << 0.0 << 10.0 << "bid_failed_no_price"
        << ""
        << "" << none;
    // A price entry without digits counts as no price, so this ends like the row with no entry at
    // all.
    QTest::newRow("no digits on the detail page, no fallback")
        << "Open budget" << none << 0.0 << 10.0 << "bid_failed_no_price"
        << ""
        << "" << none;
    // Fallback amounts are typed as they were passed in, 5.00 and 5.00, and are not split 60 to
    // 40.
    QTest::newRow("no price anywhere, fallback amounts")
        << "" << none << 5.0 << 10.0 << "bid_successful"
        << "5.00"
        << "5.00" << none;
    // The minimum is 0 here, so $0 is not below it and the budget filter lets it through. The
    // refusal has to come from the amounts themselves.
    QTest::newRow("a price of nothing is no bid")
        << "$0" << none << 0.0 << 0.0 << "bid_failed_no_price"
        << ""
        << "" << Json(0);
}

void TestBidOutcomes::bid_amounts() {
    QFETCH(QString, price_text);
    QFETCH(Json, listed);
    QFETCH(double, fallback);
    QFETCH(double, min_budget);
    QFETCH(QString, reason);
    QFETCH(QString, pay_now);
    QFETCH(QString, pay_later);
    QFETCH(Json, detail_price);

    ScriptedPage page;
    browser::testing::script_bid_form(page, BID_PAGE_URL, price_text);
    int place_bid_clicks = 0;
    // The handler from script_bid_form is kept and called from the new one. Replacing it outright
    // would lose the page change after the submit that makes the bid succeed.
    auto submit_landing = page.on_click;
    page.on_click = [&](const QString& selector) {
        place_bid_clicks += selector == SELECTORS["detail_place_bid_button"];
        submit_landing(selector);
    };
    browser::testing::LogCapture log;
    const browser::BidResult result = run_task(browser::place_bid(
        page, outcome_question(listed), fallback, fallback, bid_settings(min_budget)));
    QCOMPARE(result.bid_status_reason, reason);
    // Of the rows that end without a price, only "$0" has a number here; for the others the detail
    // price is null and this check is skipped.
    if (detail_price.is_number() &&
        result.bid_status_reason == QLatin1String("bid_failed_no_price")) {
        // A price was read: the log says what it was, not that there was none.
        QVERIFY2(log.contains(QStringLiteral("Not bidding on 'Essay help'. Price $%1 read on the "
                                             "detail page: no bid of nothing")
                                  .arg(browser::format_money(detail_price.get<double>()))),
                 qPrintable(log.records().join('\n')));
    }
    // The dumps are compared because the JSON values 1200 and 1200.0 are equal to each other but
    // are written differently. The result is const, so [] cannot add the key: "price" has to be
    // present even when it is null.
    QCOMPARE(result.detail_page_data["price"].dump(), detail_price.dump());
    // An empty expected text also proves that the field was left untouched when the bid was
    // refused.
    QCOMPARE(page.element(SELECTORS["bid_pay_now_input"])->value, pay_now);
    QCOMPARE(page.element(SELECTORS["bid_pay_later_input"])->value, pay_later);
    // Without amounts the form is not even opened.
    QCOMPARE(place_bid_clicks, pay_now.isEmpty() ? 0 : 1);
    // A refusal over the price must not count as an attempted bid.
    QCOMPARE(result.regular_bid_attempted, !pay_now.isEmpty());
}

// Three verdicts are possible. A landing on the marketplace itself over https is a success. A
// sign-in or verification page hides what became of the submit, so the outcome is unknown but the
// bid still counts as attempted. Anything else is a navigation away and counts as no attempt.
void TestBidOutcomes::submit_landing_cases_data() {
    QTest::addColumn<QString>("landing");
    QTest::addColumn<bool>("verification");  // the landing page turns out to be an interstitial
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("attempted");

    QTest::newRow("the tutor's bid page") << BID_PAGE_URL << false << "bid_successful" << true;
    // The check is on the domain, not on one host name, so a subdomain other than www passes.
    QTest::newRow("another host of the domain")
        << "https://help.quillory.com/bids" << false << "bid_successful" << true;
    QTest::newRow("sign-in page")
        << "https://www.quillory.com/student-auth-wizard?authOption=sign-in" << false
        << "bid_outcome_unknown" << true;
    // The query names the question page, but the path is what decides: this is still a sign-in
    // page.
    QTest::newRow("old sign-in page")
        << "https://www.quillory.com/signin?next=/questions/essay-help-7" << false
        << "bid_outcome_unknown" << true;
    QTest::newRow("verification page")
        << "https://www.quillory.com/cdn-cgi/challenge" << true << "bid_outcome_unknown" << true;
    QTest::newRow("browser error page")
        << "chrome-error://chromewebdata/" << false << "bid_failed_navigated_away" << false;
    QTest::newRow("blank page") << "about:blank" << false << "bid_failed_navigated_away" << false;
    // The host begins with the marketplace's name but belongs to example.net. A check that looks
    // for the name anywhere in the address, or at the start of the host, would wrongly pass it.
    QTest::newRow("foreign host naming the domain")
        << "https://quillory.com.example.net/tutor/bids/7" << false << "bid_failed_navigated_away"
        << false;
    // Host and path are those of a real bid page; the scheme alone makes it foreign. The next row
    // does the same with the port.
    QTest::newRow("other scheme") << "http://www.quillory.com/tutor/bids/7" << false
                                  << "bid_failed_navigated_away" << false;
    QTest::newRow("other port") << "https://www.quillory.com:8443/tutor/bids/7" << false
                                << "bid_failed_navigated_away" << false;
}

void TestBidOutcomes::submit_landing_cases() {
    QFETCH(QString, landing);
    QFETCH(bool, verification);
    QFETCH(QString, reason);
    QFETCH(bool, attempted);

    ScriptedPage page;
    browser::testing::script_bid_form(page, landing, QStringLiteral("$40"));
    // The interstitial shows once the hand-off after the submit has looked (it comes up while
    // the page settles), so only the confirmation sees it.
    int landing_title_reads = 0;
    page.title_source = [&]() -> QString {
        // Title reads before the landing are not counted, so the count does not depend on how
        // often the engine reads the title while it fills in the form.
        if (!verification || page.current_url != landing) {
            return QString();
        }
        // The first read on the landing page sees an empty title and the later ones see the
        // interstitial.
        return ++landing_title_reads > 1 ? QStringLiteral("Just a moment...") : QString();
    };
    // The listing has no price, so the amounts come from the $40 on the detail page.
    const browser::BidResult result =
        run_task(browser::place_bid(page, outcome_question(nullptr), 0, 0, bid_settings(10)));
    QCOMPARE(result.bid_status_reason, reason);
    QCOMPARE(result.regular_bid_attempted, attempted);
    QCOMPARE(result.was_already_bid, false);
    // $40 * 0.6 = 24.00. The form was filled in whichever way the row ends, so the verdicts differ
    // only because of the landing.
    QCOMPARE(page.element(SELECTORS["bid_pay_now_input"])->value, QStringLiteral("24.00"));
}

// A login succeeds only when the browser ends up on the marketplace and off its sign-in page;
// having left the sign-in address is not enough, as the error and blank pages show.
void TestBidOutcomes::login_succeeds_only_on_the_marketplace_data() {
    QTest::addColumn<QString>("landing");
    QTest::addColumn<bool>("success");

    QTest::newRow("dashboard") << "https://www.quillory.com/dashboard" << true;
    QTest::newRow("home page") << "https://www.quillory.com/" << true;
    QTest::newRow("browser error page") << "chrome-error://chromewebdata/" << false;
    QTest::newRow("blank page") << "about:blank" << false;
    // The path looks like a successful login but the host is another one, so the path alone must
    // not decide.
    QTest::newRow("foreign dashboard") << "https://accounts.example.com/dashboard" << false;
    QTest::newRow("still the sign-in page")
        << "https://www.quillory.com/student-auth-wizard?authOption=sign-in" << false;
}

void TestBidOutcomes::login_succeeds_only_on_the_marketplace() {
    QFETCH(QString, landing);
    QFETCH(bool, success);

    ScriptedPage page;
    for (const char* key : {"login_username", "login_password", "login_button"}) {
        page.set_present(SELECTORS[key], true);
    }
    // Only the login button leads anywhere. If the engine never clicked it, current_url would not
    // reach the landing address and the rows expecting success would fail.
    page.on_click = [&](const QString& selector) {
        if (selector == SELECTORS["login_button"]) {
            page.current_url = landing;
        }
    };
    QCOMPARE(run_task(browser::login(page, QStringLiteral("tutor"), QStringLiteral("secret"))),
             success);
    QCOMPARE(page.element(SELECTORS["login_username"])->value, QStringLiteral("tutor"));
}

void TestBidOutcomes::honesty_box_is_ticked_not_toggled_data() {
    QTest::addColumn<bool>("ticked_before");
    QTest::addColumn<bool>("takes_the_tick");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("box_clicks");

    QTest::newRow("unticked box is ticked") << false << true << "message_sent" << 1;
    // A second click would untick it, and the marketplace refuses an unticked message.
    QTest::newRow("ticked box is left alone") << true << true << "message_sent" << 0;
    // One click is tried and the box read again. The engine then gives up without sending and does
    // not go on clicking.
    QTest::newRow("box that stays unticked")
        << false << false << "messaging_failed_honesty_box_unchecked" << 1;
}

void TestBidOutcomes::honesty_box_is_ticked_not_toggled() {
    QFETCH(bool, ticked_before);
    QFETCH(bool, takes_the_tick);
    QFETCH(QString, status);
    QFETCH(int, box_clicks);

    ScriptedPage page;
    page.current_url = OUTCOME_QUESTION_URL;
    for (const char* key : {"message_goto_bid_button", "message_honesty_checkbox",
                            "message_textarea", "message_send_button"}) {
        page.set_present(SELECTORS[key], true);
    }
    // This is the page's own element, not a copy: the hook below changes it and the engine sees
    // the change.
    auto box = page.element(SELECTORS["message_honesty_checkbox"]);
    box->checked = ticked_before;
    int clicks = 0;
    int sends = 0;
    page.on_click = [&](const QString& selector) {
        if (selector == SELECTORS["message_honesty_checkbox"]) {
            ++clicks;
            if (!takes_the_tick) {
                // The click reaches the box before this hook; a box that refuses it stays empty.
                box->checked = false;
            }
        }
        if (selector == SELECTORS["message_send_button"]) {
            ++sends;
            // The success notice shows only if the box is ticked at the moment of sending, so a
            // message sent with an empty box could not come back as "message_sent".
            page.set_present(SELECTORS["message_success_confirm_1"], box->checked.value_or(false));
        }
    };
    QTemporaryDir profile;
    const Json settings = hello_message_settings(profile);
    browser::MessageDetails details;
    details.title = QStringLiteral("Essay help");
    details.url = OUTCOME_QUESTION_URL;

    QCOMPARE(run_task(browser::send_custom_message(page, settings, details)), status);
    QCOMPARE(clicks, box_clicks);
    const bool sent = status == QLatin1String("message_sent");
    // For the box ticked beforehand this shows that the engine did not untick it; for the one that
    // refuses the tick, that it is still empty.
    QCOMPARE(box->checked.value_or(false), takes_the_tick);
    // With the box unticked the send button must not be pressed at all, even though the page has
    // one.
    QCOMPARE(sends, sent ? 1 : 0);
    // Nothing is typed into a form whose box would not tick.
    QCOMPARE(page.element(SELECTORS["message_textarea"])->value,
             sent ? QStringLiteral("Hello") : QString());
}

// Each row stops the message at a different step: the click on the bid link, the way back after no
// form was found, or the second visit. The status tells these apart, and for an error thrown by
// the page it names the error's type.
void TestBidOutcomes::messaging_failures_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("status");

    QTest::newRow("going back fails") << "back"
                                      << "messaging_failed_nav_back_error";
    QTest::newRow("no form on either visit") << "no_form"
                                             << "messaging_failed_honesty_box_not_found";
    QTest::newRow("the click on the bid link fails") << "click"
                                                     << "messaging_error_(Error)";
}

void TestBidOutcomes::messaging_failures() {
    QFETCH(QString, failure);
    QFETCH(QString, status);

    ScriptedPage page;
    page.current_url = OUTCOME_QUESTION_URL;
    // Only the bid link exists. The honesty box is absent in all rows, so an engine that gets past
    // the click finds no form and has to go back.
    page.set_present(SELECTORS["message_goto_bid_button"], true);
    int backs = 0;
    page.on_go_back = [&] {
        // Counted before the throw, so a return that fails is still one attempt to go back.
        ++backs;
        if (failure == QLatin1String("back")) {
            throw devtools::Error("net::ERR_CONNECTION_REFUSED at " +
                                  OUTCOME_QUESTION_URL.toStdString());
        }
    };
    page.on_click = [&](const QString& selector) {
        if (failure == QLatin1String("click") && selector == SELECTORS["message_goto_bid_button"]) {
            throw devtools::Error("Element is not attached to the DOM");
        }
    };
    QTemporaryDir profile;
    const Json settings = hello_message_settings(profile);
    browser::MessageDetails details;
    details.title = QStringLiteral("Essay help");
    QCOMPARE(run_task(browser::send_custom_message(page, settings, details)), status);
    // A failed click ends the attempt before any going back; otherwise the engine goes back
    // exactly once and does not keep looking for the form.
    QCOMPARE(backs, failure == QLatin1String("click") ? 0 : 1);
    // No clients file may appear: a client who got no message must not be written down as
    // messaged.
    QVERIFY(!QFileInfo::exists(
        QDir(profile.path()).filePath(QString::fromLatin1(browser::MESSAGED_CLIENTS_FILE))));
}

void TestBidOutcomes::sponsor_button_gone_at_its_lookup() {
    ScriptedPage page;
    page.current_url = OUTCOME_QUESTION_URL;
    page.set_present(SELECTORS["sponsor_button"], true);
    // The button is seen by the wait and gone by the time it is looked up to be clicked (the
    // question was assigned in between).
    page.after_wait = [&](const QString& selector) {
        // The button disappears right after the wait for it has succeeded, which is the gap
        // between the two steps of the engine. The wait's success cannot be taken as proof that
        // the lookup finds something.
        if (selector == SELECTORS["sponsor_button"]) {
            page.set_present(selector, false);
        }
    };
    const browser::SponsorResult result = run_task(
        browser::_attempt_sponsor_bid(page, QStringLiteral("Essay help"), 100, Json::object()));
    QCOMPARE(result.success, false);
    // The reason names the lookup, which keeps this case apart from a wait that timed out.
    QCOMPARE(result.reason, QStringLiteral("sponsor_button_not_found_query"));
    // The attempt reloads the page exactly once; losing the button does not start further reloads.
    QCOMPARE(page.reload_count, 1);
}

void TestBidOutcomes::late_answers_are_waited_for_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<double>("answer_after");  // seconds after the engine's click; < 0: never
    QTest::addColumn<QString>("outcome");

    // Each delay is tried with all three actions, giving nine rows. The longest, 9.5 s, has to
    // stay within the engine's budget, so shortening OUTCOME_BUDGET_MS below it would break these
    // rows.
    for (const double after : {0.0, 3.0, 9.5}) {
        const QByteArray when = QByteArray::number(after) + " s";
        // The row name is a temporary; newRow keeps its own copy of it.
        QTest::newRow("bid, " + when) << "bid" << after << "bid_successful";
        QTest::newRow("sponsorship, " + when) << "sponsor" << after << "sponsored_successfully";
        QTest::newRow("message, " + when) << "message" << after << "message_sent";
    }
    QTest::newRow("bid, never") << "bid" << -1.0 << "bid_outcome_unknown";
    // The answer to the Pay click never comes, so the "Yes" never appears. The reason therefore
    // speaks of the confirmation button, and there is no click on "Yes" at all.
    QTest::newRow("sponsorship, never")
        << "sponsor" << -1.0 << "sponsor_confirmation_yes_button_issue_(TimeoutError)";
    QTest::newRow("message, never") << "message" << -1.0 << "outcome_unknown";
}

// The marketplace shows the outcome of the engine's click some time later, on the recording
// clock: the bid form goes away, the sponsorship's "Yes" comes and goes, the message's notice
// shows. Anything within the budget is seen; without an answer the engine gives up only once the
// budget has passed.
void TestBidOutcomes::late_answers_are_waited_for() {
    QFETCH(QString, action);
    QFETCH(double, answer_after);
    QFETCH(QString, outcome);

    ScriptedPage page;
    page.current_url = OUTCOME_QUESTION_URL;
    std::optional<QDateTime> clicked;
    // False until the engine has clicked, and for good when answer_after is negative. Otherwise it
    // turns true once the recording clock reaches the click plus the delay: 9.5 gives 9500 ms. The
    // clock moves on through the engine's own pauses, so an engine that does not wait does not see
    // the answer.
    auto answered = [&] {
        return clicked && answer_after >= 0 &&
               pacing_->now() >= clicked->addMSecs(qint64(answer_after * 1000));
    };
    QString result;
    if (action == QLatin1String("bid")) {
        browser::testing::script_bid_form(page, OUTCOME_QUESTION_URL, QStringLiteral("$40"));
        // This replaces the handler from script_bid_form, so the submit changes no address. The
        // form's disappearance is the only sign of success.
        page.on_click = [&](const QString& selector) {
            if (selector == SELECTORS["bid_submit_button"]) {
                clicked = pacing_->now();
            }
        };
        // The form's visibility is worked out anew before each look at the page. It is visible
        // before the submit, as the engine needs it for typing, and hidden once the answer is due.
        page.before_query = [&](const QString&) {
            page.element(SELECTORS["bid_form"])->visible = !answered();
        };
        result =
            run_task(browser::place_bid(page, outcome_question(nullptr), 0, 0, bid_settings(10)))
                .bid_status_reason;
    } else if (action == QLatin1String("sponsor")) {
        for (const char* key : {"sponsor_button", "sponsor_price_input", "sponsor_pay_button"}) {
            page.set_present(SELECTORS[key], true);
        }
        const QString yes = SELECTORS["sponsor_confirm_yes_button"];
        // The pop-over asks for the confirmation once the Pay is answered, and closes once the
        // "Yes" is.
        bool yes_clicked = false;
        page.on_click = [&](const QString& selector) {
            if (selector == SELECTORS["sponsor_pay_button"] || selector == yes) {
                // The time is taken again at the "Yes", so the delay applies twice. With 3 s the
                // "Yes" appears 3 s after the Pay and goes away 3 s after its own click.
                clicked = pacing_->now();
                yes_clicked = selector == yes;
            }
        };
        page.before_query = [&](const QString&) {
            // Before the "Yes" is clicked, an answer makes the button appear; afterwards, an
            // answer makes it go. Without yes_clicked the two stages could not be told apart.
            page.set_present(yes, yes_clicked ? !answered() : answered());
        };
        result =
            run_task(browser::_attempt_sponsor_bid(page, QStringLiteral("Essay help"), 100, Json()))
                .reason;
    } else {
        for (const char* key : {"message_goto_bid_button", "message_honesty_checkbox",
                                "message_textarea", "message_send_button"}) {
            page.set_present(SELECTORS[key], true);
        }
        // Starts unticked, so the engine has to tick the box on its way to the send button. The
        // time is taken from the send, not from that earlier click.
        page.element(SELECTORS["message_honesty_checkbox"])->checked = false;
        page.on_click = [&](const QString& selector) {
            if (selector == SELECTORS["message_send_button"]) {
                clicked = pacing_->now();
            }
        };
        page.before_query = [&](const QString&) {
            page.set_present(SELECTORS["message_success_confirm_1"], answered());
        };
        QTemporaryDir profile;
        const Json settings = hello_message_settings(profile);
        browser::MessageDetails details;
        details.title = QStringLiteral("Essay help");
        result = run_task(browser::send_custom_message(page, settings, details));
    }
    QCOMPARE(result, outcome);
    // Shows that the outcome followed a real click, and guards the use of `clicked` in the check
    // below.
    QVERIFY(clicked);
    // A row without an answer must not end early: the clock has to stand at least a full budget
    // after the last click recorded. For the sponsorship that is the click on Pay.
    if (answer_after < 0) {
        QVERIFY2(pacing_->now() >= clicked->addMSecs(browser::OUTCOME_BUDGET_MS),
                 qPrintable(pacing_->now().toString(Qt::ISODateWithMs)));
    }
}

// A reading that throws says nothing about the bid, so one failure is to be followed by another
// reading. If none succeeds, the reason reports the failed confirmation, but the bid stays marked
// as attempted because the submit was clicked.
void TestBidOutcomes::confirmation_readings_that_fail_data() {
    QTest::addColumn<int>("failures");  // readings of the bid form that fail; -1: every one
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("attempted");

    // The document is replaced under the first reading; the next one sees the form gone.
    QTest::newRow("one failed reading") << 1 << "bid_successful" << true;
    QTest::newRow("every reading fails") << -1 << "bid_confirmation_error_on_site" << true;
}

void TestBidOutcomes::confirmation_readings_that_fail() {
    QFETCH(int, failures);
    QFETCH(QString, reason);
    QFETCH(bool, attempted);

    ScriptedPage page;
    browser::testing::script_bid_form(page, OUTCOME_QUESTION_URL, QStringLiteral("$40"));
    bool submitted = false;
    page.on_click = [&](const QString& selector) {
        // Once set it stays set, whatever is clicked afterwards. The helper's handler is replaced
        // here too, so the page stays on the question and the engine has to judge by the form.
        submitted = submitted || selector == SELECTORS["bid_submit_button"];
    };
    int failed = 0;
    page.before_query = [&](const QString& selector) {
        // Looks at the form before the submit must succeed, or the engine could not fill it in;
        // queries for other elements are left alone throughout.
        if (!submitted || selector != SELECTORS["bid_form"]) {
            return;
        }
        // With 1, the first reading throws and the second finds the count used up. With -1 the
        // first condition holds on each reading, so none gets through.
        if (failures < 0 || failed < failures) {
            ++failed;
            throw devtools::Error("Execution context was destroyed");
        }
        // Hidden just before this query is answered, so the first reading that does not throw
        // already finds the form gone.
        page.element(selector)->visible = false;
    };
    const browser::BidResult result =
        run_task(browser::place_bid(page, outcome_question(nullptr), 0, 0, bid_settings(10)));
    QCOMPARE(result.bid_status_reason, reason);
    QCOMPARE(result.regular_bid_attempted, attempted);
    // Makes sure that the form was read after the submit. Without it, a success decided without
    // any reading would pass the first row.
    QVERIFY(failed >= 1);
}

QBB_TEST_GUILESS_MAIN(TestBidOutcomes)
#include "tst_bid_outcomes.moc"
