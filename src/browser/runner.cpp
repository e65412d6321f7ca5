#include "browser/runner.h"

#include <QDir>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "async/cancellation.h"
#include "async/pacing.h"
#include "async/retry.h"
#include "async/sleep.h"
#include "browser/active_hours.h"
#include "browser/batch.h"
#include "browser/bid_stats.h"
#include "browser/browser_profile.h"
#include "browser/errors.h"
#include "browser/filters.h"
#include "browser/history_files.h"
#include "browser/log.h"
#include "browser/login.h"
#include "browser/marketplace.h"
#include "browser/page_health.h"
#include "browser/question_ids.h"
#include "browser/question_list.h"
#include "browser/review_queue.h"
#include "browser/selectors.h"
#include "browser/session.h"
#include "browser/verification.h"
#include "devtools/errors.h"

namespace browser {

namespace {

using devtools::WaitUntil;

// Texts that mark an automation error as a network outage (a time-out counts as one).
const QStringList NETWORK_ERROR_MARKERS = {
    QStringLiteral("net::ERR_INTERNET_DISCONNECTED"),
    QStringLiteral("net::ERR_NETWORK_CHANGED"),
    QStringLiteral("net::ERR_CONNECTION_CLOSED"),
    QStringLiteral("net::ERR_CONNECTION_RESET"),
    QStringLiteral("net::ERR_CONNECTION_REFUSED"),
    QStringLiteral("net::ERR_CONNECTION_TIMED_OUT"),
    QStringLiteral("net::ERR_NAME_NOT_RESOLVED"),
    QStringLiteral("net::ERR_ADDRESS_UNREACHABLE"),
    QStringLiteral("net::ERR_NETWORK_IO_SUSPENDED"),
    QStringLiteral("Timeout"),
};

constexpr char NETWORK_ERROR_REPORT[] =
    "NETWORK_ERROR: Internet connection issue detected. Waiting for restoration...";

QString list_text(const QStringList& items) {
    QStringList quoted;
    for (const QString& item : items) {
        quoted << QLatin1Char('\'') + item + QLatin1Char('\'');
    }
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString home_url() {
    return marketplace_url(QString::fromLatin1(HOME_PATH));
}

// What the session loop of one run keeps between passes.
struct Run {
    QString username;
    QString password;
    double down = 0;
    double pay_after = 0;
    StatusCallback status;
    SettingsRecord current;
    int failures = 0;
    // The last session ended because the active hours did.
    bool outside_hours = false;
    QString profile_dir;
    QString processed_file;

    void report(const QString& message) const {
        if (status) {
            status.report(message);
        }
    }

    SettingsRecord get_latest_settings() const {
        if (status.answers_settings()) {
            if (auto fresh = status.request_settings()) {
                return *fresh;
            }
        }
        return current;
    }

    LatestSettings latest_settings_function() const {
        return [this] { return get_latest_settings(); };
    }
};

void log_start_of_run(const SettingsRecord& record) {
    log_info(QStringLiteral("Bot settings: %1").arg(QString::fromStdString(record.dump())));
    if (settings::enable_avoid_clients(record)) {
        log_info(QStringLiteral("Avoiding clients: %1")
                     .arg(list_text(settings::avoid_clients_list(record))));
    }
    if (settings::enable_subject_filtering(record)) {
        log_info(QStringLiteral("Ignoring subjects with URL fragments: %1")
                     .arg(list_text(settings::ignored_subject_url_fragments(record))));
    }
    if (settings::enable_keyword_filtering(record)) {
        log_info(QStringLiteral("Ignoring questions with keywords: %1")
                     .arg(list_text(settings::ignored_keywords_list(record))));
    }
    if (settings::enable_sponsor_bids(record)) {
        log_info(QStringLiteral("Sponsor bids enabled. Mode: %1, Percentage: %2%, Fixed: $%3")
                     .arg(settings::sponsor_bid_mode(record))
                     .arg(settings::sponsor_bid_percentage(record))
                     .arg(settings::fixed_sponsor_amount(record), 0, 'f', 2));
    }
}

async::Task<void> wait_for_network(Run& run, devtools::Page& page);

// Logs in unless the browser profile still holds a session. Ends the pass with an error when all
// attempts failed. A marketplace that cannot be reached at all is an outage, waited out as in the
// monitoring loop: signing in offline could only fail, and the failure would restart the browser.
async::Task<void> ensure_logged_in(Run& run, devtools::Page& page) {
    for (;;) {
        const LoginCheck check = co_await check_login_session(page, run.status);
        if (check.logged_in) {
            log_info(QStringLiteral("Skipping login process as user is already logged in."));
            co_return;
        }
        if (check.network_error.isEmpty()) {
            break;
        }
        run.report(QString::fromLatin1(NETWORK_ERROR_REPORT));
        co_await wait_for_network(run, page);
    }
    std::exception_ptr last_error;
    auto signing_in = async::retry_with_pauses(
        {.max_attempts = MAX_LOGIN_ATTEMPTS,
         .between = [](int) -> async::Task<void> {
             co_await async::pacing().sleep(async::pacing().uniform(3.0, 5.0));
         }},
        [&](int n) -> async::Task<bool> {
            run.report(
                QStringLiteral("Logging in (attempt %1/%2)...").arg(n + 1).arg(MAX_LOGIN_ATTEMPTS));
            try {
                const bool success = co_await login(page, run.username, run.password, run.status);
                if (success) {
                    run.report(QStringLiteral("Login successful!"));
                    co_return true;
                }
            } catch (const SecurityVerificationRequiredError&) {
                throw;
            } catch (const std::exception&) {
                last_error = std::current_exception();
            }
            co_return false;
        });
    const bool signed_in = co_await std::move(signing_in);
    if (signed_in) {
        co_return;
    }
    log_error(QStringLiteral("All %1 login attempts failed.").arg(MAX_LOGIN_ATTEMPTS));
    run.report(QStringLiteral("Login failed after %1 attempts.").arg(MAX_LOGIN_ATTEMPTS));
    if (last_error) {
        std::rethrow_exception(last_error);
    }
    throw std::runtime_error("Unknown login failure.");
}

void prepare_store(Run& run) {
    auto& store = processed_question_store();
    if (settings::clear_processed_on_start(run.current)) {
        clear_processed_questions(run.processed_file);
        store = ProcessedQuestionStore{};
    } else {
        store = load_processed_question_data(run.processed_file, run.status);
    }
    reset_network_failures();
    review_queue() = ReviewQueue::load(
        QDir(run.profile_dir).filePath(QString::fromLatin1(REVIEW_QUEUE_FILE)), run.status);
    run.report(
        QStringLiteral("Loaded %1 previously processed question IDs.").arg(store.seen_ids.size()));
}

// Two tries for the list to show: network idle, then "section ul" visible.
async::Task<void> wait_for_question_list(Run& run, devtools::Page& page) {
    QString failure;
    auto loading = async::retry_with_pauses(
        {.max_attempts = 2,
         .between = [&](int) -> async::Task<void> {
             log_warning(
                 QStringLiteral("Question list hidden or timed out. Retrying with page "
                                "reload..."));
             run.report(QStringLiteral("Page content hidden. Retrying load..."));
             co_await page.reload(WaitUntil::DomContentLoaded);
             co_await handle_security_verification(page, run.status);
         }},
        [&](int) -> async::Task<bool> {
            try {
                co_await page.wait_for_load_state(WaitUntil::NetworkIdle, 10000);
                co_await page.wait_for_selector(QString::fromLatin1(QUESTION_LIST_CONTAINER),
                                                20000);
                co_return true;
            } catch (const std::exception& error) {
                failure = error_text(error);
            }
            co_return false;
        });
    const bool shown = co_await std::move(loading);
    if (shown) {
        co_return;
    }
    log_error(QStringLiteral("Failed to load visible questions after retries: %1").arg(failure));
    throw SecurityVerificationRequiredError(
        "Site content remains hidden. Forcing manual warmup...");
}

std::vector<QuestionRecord> unseen(const std::vector<QuestionRecord>& questions) {
    std::vector<QuestionRecord> result;
    const auto& store = processed_question_store();
    for (const auto& question : questions) {
        const QString id = extract_question_id(QString::fromStdString(question.value("url", "")));
        if (!store.contains(id) && !review_queue().contains(id)) {
            result.push_back(question);
        }
    }
    return result;
}

// The new questions of one reading of the list in the results (nothing when there were none).
void record_list_stats(const Run& run, const BidCounts& delta) {
    if (delta.seen == 0) {
        return;
    }
    run.status.record_stats(QDir(run.profile_dir).filePath(QString::fromLatin1(BID_STATS_FILE)),
                            delta, async::pacing().now());
}

// Settles listing-filter rejections at once; returns the questions that pass.
std::vector<QuestionRecord> apply_listing_filter(const Run& run,
                                                 const std::vector<QuestionRecord>& questions,
                                                 const QSet<QString>& approved) {
    std::vector<QuestionRecord> batch;
    BidCounts delta;
    auto& store = processed_question_store();
    for (const auto& question : questions) {
        const QString url = QString::fromStdString(question.value("url", ""));
        const QString id = extract_question_id(url);
        // A parked question waits for the tutor; an approved one is bid ahead of the batch.
        if (store.contains(id) || review_queue().contains(id) || approved.contains(id)) {
            continue;
        }
        ++delta.seen;
        const FilterVerdict verdict = meets_filter_criteria(question, run.current);
        if (verdict.passes) {
            ++delta.passed_filters;
            batch.push_back(question);
            continue;
        }
        ++delta.reasons[reason_name(verdict.reason)];
        const auto title = question.contains("title") && question["title"].is_string()
                               ? QString::fromStdString(question["title"].get<std::string>())
                               : QString();
        store.record(id,
                     make_listing_rejection_entry(title, url, verdict.reason, iso_timestamp_now()));
        save_processed_question_data(store, run.processed_file);
    }
    record_list_stats(run, delta);
    return batch;
}

enum class CycleError { None, Automation, Security, Other };

// The offline wait: unlimited tries until the home page loads again.
async::Task<void> wait_for_network(Run& run, devtools::Page& page) {
    // Each try waits first: the outage was seen just now.
    auto trying = async::retry_with_pauses({}, [&](int n) -> async::Task<bool> {
        const int attempt = n + 1;
        run.report(QStringLiteral("OFFLINE: Attempt %1. Waiting for internet...").arg(attempt));
        co_await async::pacing().sleep(OFFLINE_RETRY_SECONDS);
        bool restored = false;
        try {
            co_await page.goto_url(home_url(), WaitUntil::DomContentLoaded, 15000);
            co_await handle_security_verification(page, run.status);
            restored = true;
        } catch (const std::exception& error) {
            log_debug(
                QStringLiteral("Offline try %1 failed: %2").arg(attempt).arg(error_text(error)));
        }
        if (restored) {
            log_info(QStringLiteral("Network restored after %1 attempts.").arg(attempt));
            run.report(QStringLiteral("ONLINE: Connection restored. Resuming bidding..."));
            run.failures = 0;
        }
        co_return restored;
    });
    co_await std::move(trying);
}

// The tutor's active hours are in the computer's local time.
ActiveState active_now(const Run& run) {
    return active_state(settings::active_hours(run.current), async::pacing().now(),
                        QTimeZone::systemTimeZone());
}

// Outside the active hours: no cycle, no bid and no browser, until the schedule's next start. The
// wait wakes every few seconds to read the settings again, so that a changed schedule counts at
// once (a Stop lands in any of its pauses).
async::Task<void> wait_for_active_hours(Run& run) {
    constexpr double RECHECK_SECONDS = 5.0;
    auto& pace = async::pacing();
    QString shown;
    for (;;) {
        run.current = run.get_latest_settings();
        const ActiveState state = active_now(run);
        if (state.active) {
            if (!shown.isEmpty()) {
                log_info(QStringLiteral("Active hours began: starting a session."));
                run.report(QStringLiteral("ACTIVE HOURS: Starting a browser session..."));
            }
            co_return;
        }
        const QString text =
            outside_active_hours_status(state.next_change, QTimeZone::systemTimeZone());
        if (text != shown) {
            log_info(text);
            run.report(text);
            shown = text;
        }
        double seconds = RECHECK_SECONDS;
        if (state.next_change.isValid()) {
            // Just past the start, so that the next look finds the range begun.
            const double until =
                static_cast<double>(pace.now().msecsTo(state.next_change)) / 1000.0;
            seconds = std::clamp(until + 0.5, 0.5, RECHECK_SECONDS);
        }
        co_await pace.sleep(seconds);
    }
}

// One refresh cycle after the failure-limit test: the latest settings, the home page, the
// filtered batch, the pause and the occasional longer break.
async::Task<void> refresh_cycle(Run& run, devtools::Page& page, int& cycle) {
    auto& pace = async::pacing();
    run.current = run.get_latest_settings();
    if (!active_now(run).active) {
        log_info(QStringLiteral("Active hours ended: closing the browser session."));
        run.outside_hours = true;
        co_return;
    }
    run.report(QStringLiteral("Navigating to homepage for latest questions..."));
    co_await page.goto_url(home_url(), WaitUntil::DomContentLoaded);
    co_await handle_security_verification(page, run.status);
    co_await pace.sleep(1.0);

    const auto questions = co_await get_open_questions(page);
    run.report(QStringLiteral("Refresh: Found %1 questions.").arg(questions.size()));
    // Questions the tutor approved since the last cycle go first, then the new ones.
    std::vector<QuestionRecord> batch = settle_review_decisions(questions, run.current, run.status);
    QSet<QString> approved;
    for (const auto& question : batch) {
        approved.insert(extract_question_id(QString::fromStdString(question.value("url", ""))));
    }
    for (auto& question : apply_listing_filter(run, questions, approved)) {
        batch.push_back(std::move(question));
    }
    co_await _process_question_batch(page, std::move(batch), run.down, run.pay_after, run.current,
                                     run.status, QStringLiteral("refresh cycle"),
                                     run.latest_settings_function());
    run.failures = 0;

    const double pause =
        std::max(5.0, settings::delay_refresh(run.current) * pace.uniform(0.7, 1.4));
    run.report(QStringLiteral("Cycle complete. Waiting %1s (jitter applied)...")
                   .arg(static_cast<long long>(std::floor(pause))));
    co_await pace.sleep(pause);

    ++cycle;
    const int divisor = pace.randint(15, 30);
    if (cycle % divisor == 0) {
        const int nap = pace.randint(15, 45);
        log_info(QStringLiteral("Taking a longer pause of %1 seconds.").arg(nap));
        run.report(QStringLiteral("POWER NAP: Quick character break for %1s...").arg(nap));
        co_await pace.sleep(nap);
        cycle = 0;
    }
}

// Runs cycles until a smart restart or a verification block ends the session, or the active
// hours end (`run.outside_hours`).
async::Task<void> monitoring_loop(Run& run, devtools::Page& page) {
    auto& pace = async::pacing();
    int cycle = 0;
    for (;;) {
        co_await async::yield_now();
        if (run.failures >= MAX_CONSECUTIVE_FAILURES) {
            run.report(QStringLiteral("SESSION: Detected %1 consecutive failures. Performing a "
                                      "smart browser refresh to recover...")
                           .arg(run.failures));
            log_info(QStringLiteral("Smart Restart triggered due to %1 consecutive failures.")
                         .arg(run.failures));
            run.failures = 0;
            co_return;
        }

        CycleError kind = CycleError::None;
        QString text;
        try {
            co_await refresh_cycle(run, page, cycle);
        } catch (const async::Cancelled&) {
            log_info(QStringLiteral("Bot operation cancelled during main refresh delay."));
            throw;
        } catch (const devtools::Error& error) {
            kind = CycleError::Automation;
            text = error_text(error);
        } catch (const SecurityVerificationRequiredError& error) {
            kind = CycleError::Security;
            text = error_text(error);
        } catch (const SessionRefreshRequired& error) {
            kind = CycleError::Security;
            text = error_text(error);
        } catch (const std::exception& error) {
            kind = CycleError::Other;
            text = error_text(error);
        }

        switch (kind) {
            case CycleError::None:
                if (run.outside_hours) {
                    co_return;
                }
                break;
            case CycleError::Automation:
                ++run.failures;
                run.report(QStringLiteral("Check failed (%1/%2): %3")
                               .arg(run.failures)
                               .arg(MAX_CONSECUTIVE_FAILURES)
                               .arg(text.section(QLatin1Char('\n'), 0, 0)));
                log_warning(QStringLiteral("Monitoring check failed (%1/%2): %3")
                                .arg(run.failures)
                                .arg(MAX_CONSECUTIVE_FAILURES)
                                .arg(text));
                if (is_network_error(text)) {
                    run.report(QString::fromLatin1(NETWORK_ERROR_REPORT));
                    run.failures = 0;
                    co_await wait_for_network(run, page);
                } else {
                    log_error(QStringLiteral("Browser error in the monitoring cycle; the session "
                                             "may be unstable: %1")
                                  .arg(text));
                    run.report(QStringLiteral("A browser error occurred: %1... Retrying cycle.")
                                   .arg(text.left(100)));
                    co_await pace.sleep(5.0);
                }
                break;
            case CycleError::Security:
                log_warning(QStringLiteral("Security verification in the monitoring cycle (%1). "
                                           "Restarting the browser session.")
                                .arg(text));
                run.report(QStringLiteral("🔄 SECURITY BLOCK: Restarting browser session..."));
                co_return;
            case CycleError::Other:
                log_error(QStringLiteral("Unexpected error in monitoring cycle: %1").arg(text));
                run.report(QStringLiteral("Monitoring error: %1... Retrying.").arg(text.left(50)));
                co_await pace.sleep(5.0);
                break;
        }
    }
}

// A pass from opening the session through login, the store, the question list and the initial
// scan to the monitoring loop; the session it opens is handed out before anything can fail after
// it.
async::Task<void> session_pass(Run& run, SessionPtr& session) {
    session = co_await session_opener()(run.current, run.profile_dir, run.status);
    devtools::Page& page = session->page();
    co_await ensure_logged_in(run, page);
    prepare_store(run);

    co_await page.goto_url(home_url(), WaitUntil::DomContentLoaded, 30000);
    co_await handle_security_verification(page, run.status);
    co_await wait_for_question_list(run, page);

    auto initial = unseen(co_await get_open_questions(page));
    // The initial scan applies no listing filter: every new question passes it.
    BidCounts delta;
    delta.seen = delta.passed_filters = static_cast<qint64>(initial.size());
    record_list_stats(run, delta);
    co_await _process_question_batch(page, std::move(initial), run.down, run.pay_after, run.current,
                                     run.status, QStringLiteral("initial scan"),
                                     run.latest_settings_function());
    run.report(QStringLiteral("Initial scan complete. Monitoring..."));
    co_await monitoring_loop(run, page);
}

enum class PassEnd { Next, Cancelled, EndRun };

}  // namespace

bool is_network_error(const QString& error_text) {
    for (const QString& marker : NETWORK_ERROR_MARKERS) {
        if (error_text.contains(marker, Qt::CaseSensitive)) {
            return true;
        }
    }
    return false;
}

async::Task<void> run_bot(QString username, QString password, double down, double pay_after,
                          StatusCallback status, std::optional<SettingsRecord> bot_settings) {
    Run run;
    run.username = std::move(username);
    run.password = std::move(password);
    run.down = down;
    run.pay_after = pay_after;
    run.status = std::move(status);
    run.current = bot_settings ? std::move(*bot_settings) : runner_default_settings();

    start_page_health_watch(run.status);
    struct WatchEnd {
        ~WatchEnd() { stop_page_health_watch(); }
    } watch_end;
    set_logging_level(settings::debug_mode(run.current));
    log_start_of_run(run.current);
    run.failures = 0;
    run.profile_dir = settings::user_data_path(run.current);
    run.processed_file =
        QDir(run.profile_dir).filePath(QString::fromLatin1(PROCESSED_QUESTIONS_FILE));

    for (;;) {
        co_await wait_for_active_hours(run);
        run.outside_hours = false;
        migrate_browser_profile(run.profile_dir);
        SessionPtr session;
        std::exception_ptr ended_by;
        PassEnd end = PassEnd::Next;
        try {
            co_await session_pass(run, session);
        } catch (const async::Cancelled&) {
            ended_by = std::current_exception();
            end = PassEnd::Cancelled;
            run.report(QStringLiteral("Bot operation cancelled."));
        } catch (const SecurityVerificationRequiredError& error) {
            log_warning(QStringLiteral("Security verification blocked the session (%1); the "
                                       "browser restarts on the next pass.")
                            .arg(error_text(error)));
            run.report(QStringLiteral("🔄 RESTARTING: Reconnecting session..."));
        } catch (const SessionRefreshRequired& error) {
            log_warning(QStringLiteral("Session refresh required (%1); the browser restarts on "
                                       "the next pass.")
                            .arg(error_text(error)));
            run.report(QStringLiteral("🔄 RESTARTING: Reconnecting session..."));
        } catch (const std::exception& error) {
            ended_by = std::current_exception();
            log_error(QStringLiteral("Bot error: %1: %2")
                          .arg(QLatin1String(async::error_kind(error)), error_text(error)));
            run.report(QStringLiteral("Error: %1").arg(error_text(error)));
            const bool ends_run = dynamic_cast<const InvalidCredentialsError*>(&error) ||
                                  dynamic_cast<const BrowserLaunchError*>(&error);
            end = ends_run ? PassEnd::EndRun : PassEnd::Next;
        }

        co_await close_browser_session(session, run.status);
        if (end != PassEnd::Next) {
            std::rethrow_exception(ended_by);
        }
        if (run.outside_hours) {
            continue;
        }
        run.report(QStringLiteral("SESSION: Starting a new, optimized browser instance..."));
        log_info(QStringLiteral("Waiting a few seconds before starting the new session..."));
        co_await async::pacing().sleep(5.0);
    }
}

}  // namespace browser
