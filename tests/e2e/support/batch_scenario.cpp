#include "batch_scenario.h"

#include "browser/batch.h"
#include "browser/history_files.h"
#include "browser/marketplace.h"
#include "run.h"

namespace e2e {

BatchScenario::~BatchScenario() {
    stop();
}

QString BatchScenario::start(const std::string& scenario_file) {
    if (!profile_.isValid()) {
        return QStringLiteral("no profile folder: ") + profile_.errorString();
    }
    if (const QString error = marketplace_.start(scenario_file); !error.isEmpty()) {
        return error;
    }
    // Pacing changes after the marketplace is up, so a failed start leaves the engine's waits as
    // they were.
    pacing_ = std::make_unique<async::PacingOverride>(fast_);
    // The store outlives this object, so entries from an earlier scenario in the same process
    // would otherwise remain.
    browser::processed_question_store() = {};
    return {};
}

void BatchScenario::stop() {
    pacing_.reset();
    marketplace_.stop();
}

std::vector<browser::QuestionRecord> BatchScenario::open_questions() {
    using test_common::run_task;
    auto& page = marketplace_.page();
    run_task(page.goto_url(browser::marketplace_url(QStringLiteral("/")), devtools::WaitUntil::Load,
                           15000));
    run_task(page.wait_for_load_state(devtools::WaitUntil::NetworkIdle, 10000));
    return run_task(browser::get_open_questions(page));
}

void BatchScenario::process_batch(const std::vector<browser::QuestionRecord>& questions,
                                  nlohmann::ordered_json settings, int budget_ms) {
    settings["user_data_path"] = profile_.path().toStdString();
    test_common::run_task(browser::_process_question_batch(
                              marketplace_.page(), questions, 0, 0, settings, status_.callback(),
                              QStringLiteral("initial scan"), [&settings] { return settings; }),
                          budget_ms);
}

}  // namespace e2e
