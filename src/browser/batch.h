#pragma once

#include <QString>
#include "async/task.h"

#include <functional>
#include <vector>

#include "browser/listing_text.h"
#include "browser/settings.h"
#include "browser/status.h"
#include "devtools/page.h"

namespace browser {

using LatestSettings = std::function<SettingsRecord()>;

// A question whose bid attempt ends in a network failure or a time-out is not stored as processed,
// so that later cycles try it again; after this many such attempts in one browser session it is
// stored with its last reason.
inline constexpr int MAX_NETWORK_ATTEMPTS_PER_SESSION = 3;

// How many of those attempts `id` has had in this browser session.
int network_failures_of(const QString& id);
// Forgets every count; the runner calls it at every session start, with the store.
void reset_network_failures();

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
