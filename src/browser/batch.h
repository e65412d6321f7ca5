#pragma once

#include <qcoro/qcorotask.h>
#include <QString>

#include <functional>
#include <vector>

#include "browser/listing_text.h"
#include "browser/settings.h"
#include "browser/status.h"
#include "devtools/page.h"

namespace browser {

using LatestSettings = std::function<SettingsRecord()>;

// Handles new questions one by one: bid, optional client message, record in the processed-question
// store, one question_event each. Question failures become outcome reasons; only a Stop (and what
// the stages let through) leaves early.
QCoro::Task<void> _process_question_batch(devtools::Page& page,
                                          std::vector<QuestionRecord> questions_to_process,
                                          double down, double pay_after,
                                          SettingsRecord bot_settings, StatusCallback status,
                                          QString batch_type, LatestSettings get_latest_settings);

}  // namespace browser
