#pragma once

// What the batch tests share: the signed-in marketplace serving one scenario, the engine's waits
// at half their length, a fresh profile folder, an empty processed-question store, and one batch
// run as the first scan of a session runs it.

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "async/pacing.h"
#include "browser/question_list.h"
#include "browser/testing/recording_status.h"
#include "marketplace.h"

namespace e2e {

class BatchScenario {
  public:
    BatchScenario() = default;
    ~BatchScenario();
    BatchScenario(const BatchScenario&) = delete;
    BatchScenario& operator=(const BatchScenario&) = delete;

    // Empty on success, else what went wrong.
    QString start(const std::string& scenario_file);
    // The engine's own pacing again, then the browser and the server ended. Idempotent.
    void stop();

    SignedInMarketplace& marketplace() { return marketplace_; }
    QString profile_path() const { return profile_.path(); }
    const browser::testing::RecordingStatus& status() const { return status_; }

    // The marketplace's start page, loaded and settled, and the open questions it lists.
    std::vector<browser::QuestionRecord> open_questions();

    // One batch over `questions` labelled as the initial scan, with `settings` (pointed at the
    // profile folder) as the latest settings too; `budget_ms` bounds the whole batch.
    void process_batch(const std::vector<browser::QuestionRecord>& questions,
                       nlohmann::ordered_json settings, int budget_ms);

  private:
    SignedInMarketplace marketplace_;
    QTemporaryDir profile_;
    async::ScaledPacing fast_{0.5};
    std::unique_ptr<async::PacingOverride> pacing_;
    browser::testing::RecordingStatus status_;
};

}  // namespace e2e
