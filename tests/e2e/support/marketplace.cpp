/*
 * Puts a local marketplace server and a signed-in Chromium tab behind one object, and supplies the
 * settings and readers the scenarios use with it. In start() each step needs the one before: the
 * server gives the address, the override points the engine's URLs at it, and the browser opens
 * such a URL and signs in there. The first problem comes back as text, and stop() takes down
 * whatever was built. The free functions keep no state of their own.
 */
#include "marketplace.h"

#include <QFile>

#include <exception>

#include "browser/marketplace.h"
#include "browser/settings.h"
#include "run.h"
#include "sandbox/scenario.h"

namespace e2e {

namespace {

// Signs in through the marketplace's own session endpoint: login itself is not under test here.
const QString SIGN_IN_SCRIPT = QStringLiteral(
    "async (account) => { const r = await fetch('/api/session', {method: 'POST',"
    " credentials: 'same-origin', headers: {'Content-Type': 'application/json'},"
    " body: JSON.stringify(account)}); return r.status; }");

}  // namespace

SignedInMarketplace::~SignedInMarketplace() {
    // Needed even when start() failed: an early return leaves what it had built in the members.
    stop();
}

QString SignedInMarketplace::start(const std::string& scenario_file) {
    try {
        server_ = std::make_unique<sandbox::Server>(sandbox::Scenario::from_file(scenario_file));
        server_->start();
        // Has to be in place before marketplace_url() is called below, so that the address leads
        // to this server.
        override_ = std::make_unique<browser::testing::MarketplaceOverride>(
            QString::fromStdString(server_->address()));
        if (const QString error = chromium_.start(); !error.isEmpty()) {
            return error;
        }
        browser_ = test_common::run_task(devtools::connect_over_cdp(chromium_.endpoint(), 10000));
        const auto pages = browser_->default_context().pages();
        if (pages.empty()) {
            return QStringLiteral("the browser has no tab");
        }
        page_ = pages.front();
        // The sign-in script fetches a relative address with same-origin credentials, so the tab
        // has to be on the marketplace before it runs.
        test_common::run_task(page_->goto_url(browser::marketplace_url(QStringLiteral("/")),
                                              devtools::WaitUntil::Load, 15000));
        const devtools::Json account = {{"username", "tutor"}, {"password", "secret"}};
        const devtools::Json status =
            test_common::run_task(page_->evaluate(SIGN_IN_SCRIPT, account));
        // The script resolves to the bare HTTP status, so a 401 would come back as "sign-in
        // answered 401".
        if (status != 200) {
            return QStringLiteral("sign-in answered %1").arg(QString::fromStdString(status.dump()));
        }
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

void SignedInMarketplace::stop() {
    // The page and browser handles go before the process they are connected to; the server goes
    // last because the tab has it open.
    page_.reset();
    browser_.reset();
    chromium_.stop();
    override_.reset();
    // Null when the scenario did not load or stop() has already run.
    if (server_) {
        server_->stop();
    }
    server_.reset();
}

browser::QuestionRecord SignedInMarketplace::question_record(const std::string& id) const {
    for (const sandbox::Question& q : server_->questions()) {
        if (q.id != id) {
            continue;
        }
        const QString title = QString::fromStdString(q.title);
        const QString url =
            browser::listing_url(QString::fromStdString("/questions/" + q.slug + "-" + q.id));
        return browser::make_question_record(
            title, url, QString::number(q.bid_count), QString::fromStdString(q.time_text),
            QString::fromStdString(q.subject),
            browser::listing_price(title, QString::fromStdString(q.price_text)),
            QString::fromStdString(q.client));
    }
    // No question has this id; callers can tell by the record's empty().
    return {};
}

nlohmann::ordered_json detail_check_settings() {
    using Json = nlohmann::ordered_json;
    Json s = browser::runner_default_settings();
    s["enable_keyword_filtering"] = true;
    s["ignored_keywords_list"] = Json::array({"plagiarism"});
    s["enable_subject_filtering"] = true;
    s["ignored_subject_url_fragments"] = Json::array({"science/chemistry"});
    s["enable_avoid_clients"] = true;
    s["avoid_clients_list"] = Json::array({"blocked client", "jane fallback"});
    s["ignore_deadline_filter"] = false;
    s["min_deadline_hours_for_bot"] = 24;
    s["min_budget"] = 10.0;
    s["ignore_min_budget_filter"] = false;
    // Shares of the bid price that add up to 1: $40 is typed as 24.00 now and 16.00 later.
    s["downpayment_percentage"] = 0.6;
    s["pay_after_percentage"] = 0.4;
    s["enable_sponsor_bids"] = false;
    s["enable_auto_messaging"] = false;
    return s;
}

nlohmann::ordered_json messaging_settings(const QString& profile_dir, const QString& message) {
    using Json = nlohmann::ordered_json;
    Json s = browser::runner_default_settings();
    s["enable_keyword_filtering"] = false;
    s["enable_subject_filtering"] = false;
    s["enable_avoid_clients"] = false;
    s["ignore_deadline_filter"] = true;
    s["min_budget"] = 0;
    s["downpayment_percentage"] = 0.5;
    s["pay_after_percentage"] = 0.5;
    s["enable_sponsor_bids"] = false;
    s["enable_auto_messaging"] = true;
    s["custom_messages"] = Json::array({message.toStdString()});
    s["user_data_path"] = profile_dir.toStdString();
    return s;
}

nlohmann::ordered_json read_json_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return nullptr;
    }
    // With exceptions off, an empty or cut-off file gives a value whose is_discarded() is true,
    // where parse() would otherwise throw.
    return nlohmann::ordered_json::parse(file.readAll().toStdString(), nullptr, false);
}

std::vector<BidTexts> recorded_bids(const sandbox::Server& server) {
    std::vector<BidTexts> bids;
    for (const auto& bid : server.record().bids) {
        // Bids that were not accepted are copied too, so comparing with an expected list also
        // catches those.
        bids.emplace_back(bid.question_id, bid.pay_now, bid.pay_when_done, bid.accepted);
    }
    return bids;
}

}  // namespace e2e
