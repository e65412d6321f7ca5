#pragma once

#include <QDateTime>
#include <QString>
#include "async/task.h"

#include <functional>
#include <optional>
#include <vector>

#include "browser/listing_text.h"
#include "browser/settings.h"
#include "browser/status.h"
#include "devtools/page.h"

namespace browser {

using LatestSettings = std::function<SettingsRecord()>;

// A question whose bid attempt ends in a network failure or a time-out is not stored as processed,
// so that later cycles try it again, until its failures span at least NETWORK_RETRY_SPAN_SECONDS
// of wall-clock time and NETWORK_RETRY_CYCLES cycles (or its deadline has passed); then it is
// stored with its last reason. Time, not attempts, decides: a short outage of one page is
// outlived however fast the cycles come. A cycle whose home page fails never reaches the batch,
// so it adds no failure. The records last one browser session.
inline constexpr int NETWORK_RETRY_SPAN_SECONDS = 120;
inline constexpr int NETWORK_RETRY_CYCLES = 3;

struct NetworkRetryRecord {
    QDateTime first_failure;
    QDateTime last_failure;
    int cycles = 0;  // cycles in which the question met a network failure
};

// Adds a failure at `when` to `record`; whether the question is to be tried again.
bool note_network_failure(NetworkRetryRecord& record, const QDateTime& when, bool deadline_passed);

// The record of `id` in this browser session, if it met a network failure.
std::optional<NetworkRetryRecord> network_retry_of(const QString& id);
// Forgets every record; the runner calls it at every session start, with the store.
void reset_network_failures();

// The review lane's decisions since the last look (browser/review_queue.h): skipped and
// timed-out questions are stored as processed with their reason, approved ones no longer in
// `listed` as "review_question_gone"; the approved ones still listed come back as their question
// records, carrying the approved amounts, to be bid like new ones.
std::vector<QuestionRecord> settle_review_decisions(const std::vector<QuestionRecord>& listed,
                                                    const SettingsRecord& settings,
                                                    const StatusCallback& status);

// Handles new questions one by one: bid, optional client message, record in the processed-question
// store, one question_event each (a question left for a retry gets a status message instead).
// Question failures become outcome reasons; only a Stop (and what the stages let through) leaves
// early.
async::Task<void> _process_question_batch(devtools::Page& page,
                                          std::vector<QuestionRecord> questions_to_process,
                                          double down, double pay_after,
                                          SettingsRecord bot_settings, StatusCallback status,
                                          QString batch_type, LatestSettings get_latest_settings);

}  // namespace browser
