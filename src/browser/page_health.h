#pragma once

// The page-health watch: a marketplace that renamed a class or moved a form shows as one
// selector of the table that stops matching on pages that otherwise loaded. The watch counts, per
// selector, the pages in a row on which the engine expected it and did not find it; once a count
// reaches the threshold the tutor is told once, in words, and told again when it matches again.

#include <QHash>
#include <QString>
#include <QStringList>
#include "async/task.h"

#include <optional>
#include <string_view>

#include "browser/status.h"
#include "devtools/page.h"

namespace browser {

// Structured status event of a change: {"type", "selector" (key), "what", "state" ("missing" or
// "found"), "message"}.
inline constexpr char PAGE_HEALTH_EVENT_TYPE[] = "page_health_event";

// Missed pages in a row before a selector is reported: questions for the question and bid-form
// selectors, cycles for the question list.
inline constexpr int PAGE_HEALTH_THRESHOLD = 3;

struct PageHealthChange {
    enum class State { Missing, Found };
    State state = State::Missing;
    QString key;
    QString what;
    int pages = 0;
    QString page_word;  // "questions" or "cycles"

    // "The marketplace page seems to have changed: {what} was not found on the last {n} {pages}"
    // or, once found again, "The marketplace page shows {what} again."
    QString message() const;
    nlohmann::ordered_json event() const;
};

class PageHealthWatch {
  public:
    // One loaded page on which `key` was expected: a change to report, or nothing. A key outside
    // the selector table throws std::out_of_range.
    std::optional<PageHealthChange> observe(std::string_view key, bool found);
    int misses(std::string_view key) const;
    // The keys reported missing and not found since, in the order they were reported.
    QStringList missing() const { return reported_; }

  private:
    QHash<QString, int> misses_;
    QStringList reported_;
};

// The watch of the running engine. run_bot starts it with its status channel and stops it when it
// ends; outside a run note_selector does nothing. The counts stay from one run to the next (per
// marketplace address) until forget_page_health().
void start_page_health_watch(StatusCallback status);
void stop_page_health_watch();
void forget_page_health();

// Records one loaded page on which `key` was expected; a change goes to the engine log (with the
// selector) and to the status channel (message and event).
void note_selector(std::string_view key, bool found);

// wait_for_selector on the table's selector of `key`, noted as found, or on a time-out as not
// found (the time-out is rethrown). The caller has seen the page load.
async::Task<devtools::ElementPtr> wait_for_watched(devtools::Page& page, std::string_view key,
                                                   int timeout_ms);

}  // namespace browser
