#pragma once

#include "async/task.h"

#include <vector>

#include "browser/listing_text.h"
#include "devtools/page.h"

namespace browser {

// The open-question list of the page that is open now, as question records in page order.
// Reading errors are logged and give a shorter list; only a Stop passes through.
async::Task<std::vector<QuestionRecord>> get_open_questions(devtools::Page& page);

}  // namespace browser
