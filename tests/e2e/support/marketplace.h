#pragma once

// An end-to-end test's marketplace: the local sandbox marketplace serving a scenario, one
// headless Chromium signed in to it as the tutor, and the engine's addresses pointed at it.

#include <QString>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "browser/listing_text.h"
#include "browser/testing/marketplace_override.h"
#include "chromium.h"
#include "devtools/browser.h"
#include "sandbox/server.h"

namespace e2e {

class SignedInMarketplace {
  public:
    SignedInMarketplace() = default;
    ~SignedInMarketplace();
    SignedInMarketplace(const SignedInMarketplace&) = delete;
    SignedInMarketplace& operator=(const SignedInMarketplace&) = delete;

    // Loads the scenario file, starts the server and the browser and signs in. Empty on success,
    // else what went wrong.
    QString start(const std::string& scenario_file);
    // Ends the browser (and its processes and folders), then the server. Idempotent.
    void stop();

    devtools::Page& page() { return *page_; }
    sandbox::Server& server() { return *server_; }

    // The question record the open-question list gives for the question `id`.
    browser::QuestionRecord question_record(const std::string& id) const;

  private:
    std::unique_ptr<sandbox::Server> server_;
    std::unique_ptr<browser::testing::MarketplaceOverride> override_;
    devtools_test::Chromium chromium_;
    std::unique_ptr<devtools::Browser> browser_;
    devtools::PagePtr page_;
};

// The tutor's preferences the question-stage scenarios share: every detail check on (keyword
// "plagiarism", subject "science/chemistry", clients "blocked client" and "jane fallback"), at
// least 24 hours and $10, a 60/40 split, no sponsoring and no messages.
nlohmann::ordered_json detail_check_settings();

// Every check off, no minimum budget, a 50/50 split, no sponsoring, and auto-messaging on with
// the one `message`, the clients file in `profile_dir`.
nlohmann::ordered_json messaging_settings(const QString& profile_dir, const QString& message);

// A JSON file's content: null when it cannot be read, a discarded value when it does not parse.
nlohmann::ordered_json read_json_file(const QString& path);

// The bids the marketplace recorded, in order: question id, pay-now and pay-when-done texts,
// whether the bid was accepted.
using BidTexts = std::tuple<std::string, std::string, std::string, bool>;
std::vector<BidTexts> recorded_bids(const sandbox::Server& server);

}  // namespace e2e
