/*
 * Turns single sightings of selectors into two kinds of news: missing after several misses in a
 * row, and found again. Sightings come in through note_selector, directly or from
 * wait_for_watched, and go to the PageHealthWatch of the current marketplace address inside one
 * static RunWatch. A change that observe returns is logged and sent to the status channel.
 * Sightings count only between start_page_health_watch and stop_page_health_watch.
 */
#include "browser/page_health.h"

#include "browser/log.h"
#include "browser/marketplace.h"
#include "browser/selectors.h"
#include "devtools/errors.h"

namespace browser {

namespace {

// The question list is read once per cycle; every other watched selector once per question.
QString page_word_of(std::string_view key) {
    // Only the start of the key decides: "question_list_item" gives cycles,
    // "detail_question_title" gives questions.
    return key.substr(0, 9) == "question_" ? QStringLiteral("cycles") : QStringLiteral("questions");
}

// The counts outlive a run, so that a selector reported in one run is cleared by the first page
// of a later run that shows it; they are kept per marketplace address, so that a rehearsal on
// the practice marketplace neither counts nor clears the real one's.
struct RunWatch {
    bool active = false;
    StatusCallback status;
    QHash<QString, PageHealthWatch> by_marketplace;
};

RunWatch& run_watch() {
    // Built on first use and kept until the process ends, which is what carries the counts from
    // run to run. Nothing here locks it, so calls must not overlap between threads.
    static RunWatch watch;
    return watch;
}

}  // namespace

QString PageHealthChange::message() const {
    if (state == State::Found) {
        return QStringLiteral("The marketplace page shows %1 again.").arg(what);
    }
    return QStringLiteral(
               "The marketplace page seems to have changed: %1 was not found on the "
               "last %2 %3")
        .arg(what)
        .arg(pages)
        .arg(page_word);
}

nlohmann::ordered_json PageHealthChange::event() const {
    nlohmann::ordered_json event = nlohmann::ordered_json::object();
    event["type"] = PAGE_HEALTH_EVENT_TYPE;
    event["selector"] = key.toStdString();
    event["what"] = what.toStdString();
    event["state"] = state == State::Found ? "found" : "missing";
    event["message"] = message().toStdString();
    return event;
}

// With a threshold of 3, misses one and two return nothing, the third returns Missing with `pages`
// 3, and further misses stay silent because the key is in reported_. The next hit returns Found
// and the count starts over.
std::optional<PageHealthChange> PageHealthWatch::observe(std::string_view key, bool found) {
    // Looked up before anything is changed, so an unknown key throws with the counts untouched.
    const QString what = SELECTORS.name(key);
    const QString name = QString::fromUtf8(key.data(), int(key.size()));
    PageHealthChange change;
    change.key = name;
    change.what = what;
    change.page_word = page_word_of(key);
    if (found) {
        misses_.remove(name);
        // removeOne is false for a key that was never reported, so two misses followed by a hit
        // pass without a message.
        if (!reported_.removeOne(name)) {
            return std::nullopt;
        }
        change.state = PageHealthChange::State::Found;
        return change;
    }
    const int misses = ++misses_[name];
    if (misses < PAGE_HEALTH_THRESHOLD || reported_.contains(name)) {
        return std::nullopt;
    }
    reported_ << name;
    change.pages = misses;
    return change;
}

int PageHealthWatch::misses(std::string_view key) const {
    return misses_.value(QString::fromUtf8(key.data(), int(key.size())), 0);
}

// Counts are not reset: a selector that ended the last run with two misses is reported on its
// first miss in this one.
void start_page_health_watch(StatusCallback status) {
    RunWatch& watch = run_watch();
    watch.active = true;
    watch.status = std::move(status);
}

void stop_page_health_watch() {
    RunWatch& watch = run_watch();
    watch.active = false;
    // Drops the callback so that nothing it holds is kept alive after the run.
    watch.status = StatusCallback{};
}

void forget_page_health() {
    // Also forgets which keys were reported, so a later hit on one of them brings no "again"
    // message.
    run_watch().by_marketplace.clear();
}

void note_selector(std::string_view key, bool found) {
    RunWatch& watch = run_watch();
    if (!watch.active) {
        return;
    }
    // The address is read on every call, and operator[] creates an empty watch for one not seen
    // before.
    const std::optional<PageHealthChange> change =
        watch.by_marketplace[marketplace_base_url()].observe(key, found);
    if (!change) {
        return;
    }
    const QString selector = SELECTORS[key];
    if (change->state == PageHealthChange::State::Missing) {
        log_warning(QStringLiteral("Page health: selector %1 = '%2' matched nothing on the last %3 "
                                   "%4 that loaded.")
                        .arg(change->key, selector)
                        .arg(change->pages)
                        .arg(change->page_word));
    } else {
        log_info(QStringLiteral("Page health: selector %1 = '%2' matches again.")
                     .arg(change->key, selector));
    }
    if (watch.status) {
        watch.status.report(change->message());
        watch.status.send_event(change->event());
    }
}

async::Task<devtools::ElementPtr> wait_for_watched(devtools::Page& page, std::string_view key,
                                                   int timeout_ms) {
    devtools::ElementPtr element;
    try {
        element = co_await page.wait_for_selector(SELECTORS[key], timeout_ms);
    } catch (const devtools::TimeoutError&) {
        // Only a time-out counts as a miss; other errors pass through unrecorded, as they say
        // nothing about the selector.
        note_selector(key, false);
        throw;
    }
    note_selector(key, true);
    co_return element;
}

}  // namespace browser
