// The soak run: the real engine (run_bot) in this process against the sandbox marketplace in
// real Chromium (off-screen, under a virtual display), for many refresh cycles with the pacing
// shortened, new questions posted while it runs and faults drawn at random from a seeded
// generator: outages, verification pages, browser kills from outside and slow pages. At the end
// it prints its figures and exits non-zero when the run stopped bidding, ended by itself, grew in
// memory, reported bids the marketplace did not record (or the other way round, or one twice),
// or left a JSON file that does not parse.
//
//   soak [--cycles N] [--seed S] [--pace FACTOR] [--fault-chance P] [--post-every K]
//        [--stall-seconds T] [--faults outage,verification,browser_kill,slow_pages] [--keep]
//
// The engine log goes to standard error; the figures and the fault lines to standard output.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <deque>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "async/cancellation.h"
#include "async/pacing.h"
#include "browser/bot_run.h"
#include "browser/browser_profile.h"
#include "browser/question_ids.h"
#include "browser/runner.h"
#include "browser/settings.h"
#include "browser/status.h"
#include "browser/testing/marketplace_override.h"
#include "browser/testing/sandbox_settings.h"
#include "platform/process.h"
#include "sandbox/server.h"

namespace {

using Json = nlohmann::json;

// The one account of the run: main registers it with the sandbox, the engine signs in with it, and
// report() counts only the recorded bids that carry this username.
const QString USERNAME = QStringLiteral("soak-tutor");
const QString PASSWORD = QStringLiteral("Soak-Lantern-4821");

// Set by the signal handler and polled by the 200 ms timer in Soak::run(). The handler does
// nothing but store the flag, because Qt calls, allocation and stream output are not allowed
// inside a signal handler.
std::atomic<bool> g_interrupted{false};

void on_signal(int) {
    g_interrupted = true;
}

void say(const std::string& line) {
    // std::endl flushes after each line, so the progress of a long run can be followed through a
    // pipe and is not lost when the process is killed.
    std::cout << line << std::endl;
}

std::string fixed(double value, int decimals = 1) {
    return QString::number(value, 'f', decimals).toStdString();
}

// Resident set of this process in KiB, from /proc/self/status; 0 when it cannot be read.
long resident_kib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            // Skips the six characters of "VmRSS:", so "VmRSS:   123456 kB" becomes "123456 kB"
            // and then 123456. value(0) yields an empty string instead of failing when nothing
            // follows the label, which converts to 0.
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return 0;
}

// The browser folders the engine's browser writes to, kept inside one temporary folder.
class Isolation {
  public:
    Isolation() {
        // The variables are set in this process and inherited by the browser it starts later, so
        // an Isolation has to exist before the engine runs.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR"}) {
            const QString dir = QDir(root_.path()).filePath(QString::fromLatin1(name).toLower());
            QDir().mkpath(dir);
            qputenv(name, dir.toUtf8());
        }
        profile_ = QDir(root_.path()).filePath(QStringLiteral("profile"));
        QDir().mkpath(profile_);
    }
    // The constructor does not stop when the temporary folder could not be created, so main asks
    // here before it uses any path.
    bool valid() const { return root_.isValid(); }
    void keep() { root_.setAutoRemove(false); }
    QString root() const { return root_.path(); }
    const QString& profile() const { return profile_; }

  private:
    QTemporaryDir root_;
    QString profile_;
};

// Processes whose command line names `dir` as their browser profile: the browser and its helpers.
std::vector<platform::Pid> browser_processes(const QString& dir) {
    const std::string needle = "--user-data-dir=" + dir.toStdString();
    std::vector<platform::Pid> found;
    std::vector<platform::ProcessInfo> table;
    // If the table cannot be read, the result is an empty list, the same as with no browser
    // running; only the message on standard error tells the two apart.
    try {
        table = platform::list_processes();
    } catch (const platform::ProcessError& error) {
        std::cerr << "soak: cannot read the process table: " << error.what() << std::endl;
    }
    for (const auto& process : table) {
        for (const auto& argument : process.arguments) {
            const auto at = argument.find(needle);
            const auto end = at + needle.size();
            // The match must end at the argument's end or at a space: "/tmp/x/profile" must not
            // match "/tmp/x/profile2", while an argument holding a whole command line separated by
            // spaces still counts. When nothing is found, `end` has wrapped around, so the npos
            // test has to come first.
            if (at != std::string::npos && (end == argument.size() || argument[end] == ' ')) {
                // The table is a snapshot, so a process that ended since then is dropped. The
                // break below leaves the argument loop either way, so a process is listed at most
                // once.
                if (platform::is_process_alive(process.pid)) {
                    found.push_back(process.pid);
                }
                break;
            }
        }
    }
    return found;
}

// Kills each process on its own, so one that has already ended does not spare the rest. Returns
// how many kills succeeded, which start_fault() prints in the fault line; 0 means no browser was
// found.
int kill_browser(const QString& dir) {
    int killed = 0;
    for (const platform::Pid pid : browser_processes(dir)) {
        try {
            platform::kill_process(pid);
            ++killed;
        } catch (const platform::ProcessError&) {
            // Gone meanwhile (a helper ends with its browser).
        }
    }
    return killed;
}

sandbox::Question soak_question(int number) {
    sandbox::Question q;
    q.title = "Soak question number " + std::to_string(number);
    // Prices cycle through $20 to $59 for the questions posted during the run: number 45 gives 20
    // + 5 = $25. The remainder keeps the sign in C++, so main's numbers -1 to -3 give $19, $18 and
    // $17.
    q.price_text = "$" + std::to_string(20 + number % 40);
    q.client = "Client " + std::to_string(number);
    q.deadline_in_hours = 72;
    q.description = "Posted while the soak runs.";
    return q;
}

// Starts from the settings that bid on everything and changes only what the run needs. The refresh
// delay is the unscaled one: at the default pace factor of 0.05 a wait of 10 s comes to about half
// a second. With messaging on, the messaging path is exercised as well.
browser::SettingsRecord soak_settings(const QString& profile_dir) {
    namespace s = browser::settings;
    browser::SettingsRecord record = browser::testing::bid_on_everything_settings(profile_dir);
    record[s::KEY_DEBUG_MODE] = false;
    record[s::KEY_DELAY_REFRESH] = 10;
    record[s::KEY_ENABLE_AUTO_MESSAGING] = true;
    record[s::KEY_CUSTOM_MESSAGES] =
        nlohmann::ordered_json::array({"Hello, I can help with this question today."});
    return record;
}

// A new kind needs a name in fault_name(), a case in start_fault() and a place in main's list of
// kinds, or it cannot be chosen with --faults.
enum class FaultKind { Outage, Verification, BrowserKill, SlowPages };

// The names serve three purposes: main compares the --faults list with them, the fault lines print
// them, and they are the keys of the fault counts.
const char* fault_name(FaultKind kind) {
    switch (kind) {
        case FaultKind::Outage:
            return "outage";
        case FaultKind::Verification:
            return "verification";
        case FaultKind::BrowserKill:
            return "browser_kill";
        case FaultKind::SlowPages:
            return "slow_pages";
    }
    return "?";
}

// main overwrites the numeric values with the parser's own default strings, so a changed default
// has to be changed there as well. The seed is drawn at random when none is given.
struct Options {
    int cycles = 300;
    unsigned long long seed = 0;
    double pace = 0.05;
    double fault_chance = 0.08;
    int post_every = 5;
    int stall_seconds = 600;
    bool keep = false;
    std::vector<FaultKind> kinds;  // the faults to draw from
};

// Drives one run and judges it. The engine coroutine reports through signals, on_message() turns
// its status text into cycles and counts, and on_cycle() decides from the cycle number when to
// post, start a fault or finish. The members have no lock, so whatever is added must run on the
// event loop's thread too. An object serves one run, since nothing resets the counts.
class Soak {
  public:
    Soak(const Options& options, sandbox::Server& server, const QString& profile_dir)
        : options_(options),
          server_(server),
          profile_dir_(profile_dir),
          browser_dir_(browser::browser_profile_dir(profile_dir)),
          rng_(options.seed),
          settings_(soak_settings(profile_dir)) {}

    // Runs the engine until the cycles are done and the last posted question got its bid, or it
    // stalls, ends by itself or is interrupted. Returns the exit status.
    int run() {
        // Both clocks start before the engine, so sign-in and the first cycle count against the
        // stall limit as well.
        clock_.start();
        last_progress_.start();
        async::TokenPtr token = async::CancellationToken::create();
        auto task = async::spawn(token, [this] { return engine(); });

        QTimer watch;
        // This timer is where a stop reason takes effect: on_cycle() only sets stop_reason_, and
        // the next tick, at most about 200 ms later, cancels the engine. The first reason is kept,
        // because it is set only while the text is empty. An engine that ended by itself also ends
        // the loop here.
        QObject::connect(&watch, &QTimer::timeout, [this, &token] {
            if (g_interrupted && stop_reason_.empty()) {
                stop_reason_ = "interrupted";
            }
            if (stop_reason_.empty() && last_progress_.elapsed() > options_.stall_seconds * 1000) {
                stop_reason_ = "stalled: no refresh cycle for " +
                               std::to_string(options_.stall_seconds) + " s";
            }
            if (!stop_reason_.empty() || ended_) {
                token->cancel();
                QCoreApplication::quit();
            }
        });
        watch.start(200);
        QCoreApplication::exec();
        watch.stop();

        // Stop as the window does it, and let the engine close its session.
        token->cancel();
        // The event loop has returned by now, but the engine's coroutine still needs events to
        // unwind and close its browser, so they are processed by hand. If 60 s are not enough,
        // ended_ stays false and report() turns that into a failure.
        QDeadlineTimer deadline(60000);
        while (!ended_ && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        // A run that stopped in the middle of a slow-pages fault may still have the rule set on
        // the server.
        server_.clear_slow();
        // Browser helpers may end a little after the engine does. Without this wait of up to 10 s,
        // report() would count one that is just closing as left behind.
        QDeadlineTimer gone(10000);
        while (!browser_processes(browser_dir_).empty() && !gone.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return report();
    }

  private:
    // Cancellation is the expected end and leaves end_text_ empty. A plain return or another
    // exception fills it, which fails the run even if every bid was right. ended_ is set after all
    // three, and both the timer and the closing loop in run() wait for it.
    async::Task<void> engine() {
        browser::BotRun run;
        QObject::connect(&run, &browser::BotRun::statusMessage,
                         [this](const QString& message) { on_message(message); });
        const auto to_event = [this](const nlohmann::ordered_json& event) { on_event(event); };
        QObject::connect(&run, &browser::BotRun::questionEvent, to_event);
        QObject::connect(&run, &browser::BotRun::clientMessaged, to_event);
        // The engine gets the same record each time it asks, so its settings do not change during
        // the run.
        QObject::connect(&run, &browser::BotRun::settingsWanted,
                         [this, &run] { run.answer_settings(settings_); });
        try {
            co_await browser::run_bot(USERNAME, PASSWORD, 0, 0, run.channel(), settings_);
            end_text_ = "run_bot returned";
        } catch (const async::Cancelled&) {
            cancelled_ = true;
        } catch (const std::exception& error) {
            end_text_ = std::string("run_bot ended: ") + error.what();
        }
        ended_ = true;
    }

    void remember(const QString& message) {
        recent_.push_back(message.toStdString());
        // Keeps the last 40 messages, which report() prints only when the run failed.
        if (recent_.size() > 40) {
            recent_.pop_front();
        }
    }

    void on_message(const QString& message) {
        remember(message);
        // The counts depend on the exact start of the engine's messages: if a wording changes, its
        // count silently stays away from the report. No prefix here begins another one, so a
        // message raises at most one count.
        static const std::vector<std::pair<QString, std::string>> kinds = {
            {QStringLiteral("Check failed ("), "failed_cycles"},
            {QStringLiteral("NETWORK_ERROR:"), "offline_waits"},
            {QStringLiteral("ONLINE:"), "network_restored"},
            {QStringLiteral("SESSION: Detected"), "smart_restarts"},
            {QStringLiteral("🔄 SECURITY BLOCK"), "security_restarts"},
            {QStringLiteral("SESSION: Starting a new"), "new_sessions"},
            {QStringLiteral("Login successful!"), "logins"},
            {QStringLiteral("A browser error occurred"), "browser_errors"},
            {QStringLiteral("Monitoring error"), "monitoring_errors"},
            {QStringLiteral("Error: "), "pass_errors"},
            {QStringLiteral("POWER NAP"), "long_pauses"},
        };
        for (const auto& [prefix, name] : kinds) {
            if (message.startsWith(prefix)) {
                ++counts_[name];
            }
        }
        // Only a verification that never clears is lifted at a new session; one with a time limit
        // is left to run out by itself.
        if (message.startsWith(QStringLiteral("SESSION: Starting a new")) &&
            lasting_verification_) {
            // A verification that never clears ends the session; the next one may pass.
            server_.clear_verifications();
            lasting_verification_ = false;
        }
        // This message is the only thing that counts as a cycle. If its wording changed, cycles_
        // would stay at 0 and the run would end as stalled.
        if (message.startsWith(QStringLiteral("Cycle complete. Waiting "))) {
            on_cycle();
        }
    }

    // Receives both the question events and the client messages, told apart by the type field. An
    // event without a type counts as a message.
    void on_event(const nlohmann::ordered_json& event) {
        if (event.value("type", "") != browser::QUESTION_EVENT_TYPE) {
            ++counts_["messaged_client_events"];
            return;
        }
        ++counts_["question_events"];
        // The id is taken from the URL so that the keys of reported_bids_ can be compared with the
        // question ids the sandbox records.
        const std::string id =
            browser::extract_question_id(QString::fromStdString(event.value("url", "")))
                .toStdString();
        // A fresh bid is the one event without a reason (see the batch processor's events).
        const bool bid = event.value("reason", "x").empty();
        // An event that lacks the reason field reads as "x" and is therefore not a bid; the field
        // has to be present and empty. Repeated bids on one question add up here, which is how
        // report() finds those reported twice.
        if (bid) {
            ++reported_bids_[id];
        } else {
            ++counts_["events_without_bid"];
            say("  [cycle " + std::to_string(cycles_) + "] question " + id + ": " +
                event.value("reason", std::string()));
        }
        // Ends the run when the last question's bid comes after the cycles are done. With 300
        // cycles, a bid at cycle 302 ends it here, while a bid at cycle 297 leaves it running
        // until on_cycle() reaches 300.
        if (id == final_id_ && bid && cycles_ >= options_.cycles) {
            QCoreApplication::quit();
        }
    }

    void on_cycle() {
        ++cycles_;
        last_progress_.start();
        // The baseline for memory growth is taken after 50 cycles, so that what start-up and the
        // first sessions allocate is not taken for a leak. main's minimum of 60 cycles makes sure
        // that a completed run has it.
        if (cycles_ == 50) {
            rss_at_50_ = resident_kib();
        }
        if (cycles_ % 50 == 0) {
            rss_samples_.emplace_back(cycles_, resident_kib());
            say("[cycle " + std::to_string(cycles_) + "] " +
                fixed(static_cast<double>(clock_.elapsed()) / 1000.0) + " s, RSS " +
                std::to_string(rss_samples_.back().second) + " KiB, bids reported " +
                std::to_string(reported_bids_.size()));
        }
        // Has to come before the steps below: a fault that closes here lets this same cycle post
        // the last question or start the next fault, both of which require that none is running.
        finish_fault();
        // Regular posting stops ten cycles before the end. With 300 cycles and one question every
        // 5, they go out at cycles 5, 10 and so on to 285, which makes 57, and the last question
        // is the 58th.
        if (cycles_ % options_.post_every == 0 && cycles_ < options_.cycles - 10) {
            post_question();
        }
        if (cycles_ >= options_.cycles - 5 && final_id_.empty() && !fault_) {
            // The question that shows the run still bids at the end, posted once every fault
            // has ended.
            final_id_ = post_question();
            final_posted_at_ = cycles_;
        }
        // One fault at a time, none in the first four cycles or the last ten. With 300 cycles that
        // leaves cycles 5 to 289, so at most 285 draws and about 23 faults at a chance of 0.08.
        // The seed fixes the sequence of draws, but the cycle each one falls on also depends on
        // how long the faults last by the clock.
        if (!fault_ && cycles_ >= 5 && cycles_ < options_.cycles - 10 &&
            std::uniform_real_distribution<double>(0, 1)(rng_) < options_.fault_chance) {
            start_fault();
        }
        // The bid may have come before the cycles were done, in which case no later event would
        // end the run.
        if (cycles_ >= options_.cycles && !final_id_.empty() && reported_bids_.count(final_id_)) {
            QCoreApplication::quit();
        }
        // Keeps the run from waiting forever for a bid: a last question posted at cycle 295 gives
        // up at cycle 325.
        if (!final_id_.empty() && cycles_ >= final_posted_at_ + 30 && stop_reason_.empty()) {
            stop_reason_ = "the last posted question was not bid within 30 cycles";
        }
        // The last question is held back while a fault runs, so a fault that never closes would
        // keep it from being posted at all. With 300 cycles the run gives up at cycle 360.
        if (final_id_.empty() && cycles_ >= options_.cycles + 60 && stop_reason_.empty()) {
            stop_reason_ = "a fault still lasted 60 cycles after the last one asked for";
        }
    }

    std::string post_question() {
        ++posted_;
        return server_.add_question(soak_question(posted_));
    }

    // Both ends are included. Every random choice of the run goes through rng_, so an added draw
    // shifts all later ones for the same seed.
    int draw(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

    void start_fault() {
        // main refuses an empty list, without which the upper bound here would be -1. A kind named
        // twice in --faults is in the list twice and is drawn twice as often.
        const FaultKind kind =
            options_.kinds[static_cast<std::size_t>(draw(0, int(options_.kinds.size()) - 1))];
        std::string detail;
        // Stays 0 for a verification and a browser kill, so their recovery is measured from the
        // moment they start, whereas an outage or slow pages are measured from their end.
        qint64 lasts_ms = 0;
        switch (kind) {
            case FaultKind::Outage: {
                const int seconds = draw(5, 20);
                detail = std::to_string(seconds) + " s";
                lasts_ms = seconds * 1000LL;
                server_.outage(std::chrono::seconds(seconds));
                break;
            }
            case FaultKind::Verification: {
                sandbox::Verification v;
                v.path = "/";
                v.from_visit = 1;
                v.style = draw(0, 1) == 0 ? "title" : "body";
                // One in three never clears: the engine must restart its session.
                v.seconds = draw(0, 2) == 0 ? -1 : draw(2, 8);
                // A negative time stands for a verification that never clears. The flag tells
                // on_message() to lift it at the next new session, and a verification with a time
                // limit resets it.
                lasting_verification_ = v.seconds < 0;
                detail = v.style + ", " +
                         (v.seconds < 0 ? std::string("never clears")
                                        : "clears after " + fixed(v.seconds, 0) + " s");
                // Removes what an earlier fault left, so that only the verification just drawn is
                // in force.
                server_.clear_verifications();
                server_.add_verification(v);
                break;
            }
            case FaultKind::BrowserKill: {
                detail = std::to_string(kill_browser(browser_dir_)) + " processes";
                break;
            }
            case FaultKind::SlowPages: {
                const bool everything = draw(0, 1) == 0;
                const int delay_ms = draw(1000, 5000);
                const int seconds = draw(10, 30);
                detail = std::string(everything ? "every request" : "data requests") + " " +
                         std::to_string(delay_ms) + " ms late for " + std::to_string(seconds) +
                         " s";
                lasts_ms = seconds * 1000LL;
                server_.add_slow({everything ? "/" : "/api/", delay_ms});
                // Unlike an outage, which is given its length, a slow rule holds until it is
                // cleared.
                QTimer::singleShot(seconds * 1000, [this] { server_.clear_slow(); });
                break;
            }
        }
        ++faults_[fault_name(kind)];
        fault_ = Fault{kind, cycles_, clock_.elapsed(), clock_.elapsed() + lasts_ms};
        say("[cycle " + std::to_string(cycles_) + "] fault " + fault_name(kind) + ": " + detail);
    }

    // The first good cycle after a fault's end: the engine is back.
    void finish_fault() {
        // A cycle completed while the fault still lasts is not a recovery. For a fault that ends
        // at 115.0 s, a cycle at 109 s is passed over and one at 118.5 s gives a recovery of 3.5
        // s.
        if (!fault_ || clock_.elapsed() < fault_->ends_ms) {
            return;
        }
        const double recovered = static_cast<double>(clock_.elapsed() - fault_->ends_ms) / 1000.0;
        worst_recovery_s_ = std::max(worst_recovery_s_, recovered);
        say("[cycle " + std::to_string(cycles_) + "] back to cycling " + fixed(recovered) +
            " s after the " + fault_name(fault_->kind) + " ended");
        fault_.reset();
    }

    std::vector<std::string> unreadable_json_files() {
        std::vector<std::string> bad;
        QDirIterator it(profile_dir_, {QStringLiteral("*.json")}, QDir::Files,
                        QDirIterator::Subdirectories);
        int checked = 0;
        while (it.hasNext()) {
            // The comparison below includes the slash, so only files inside the browser's folder
            // are skipped and not those of a folder whose name merely begins the same way.
            const QString path = it.next();
            // The browser's own profile is the browser's business, not the engine's.
            if (path.startsWith(browser_dir_ + QLatin1Char('/'))) {
                continue;
            }
            ++checked;
            QFile file(path);
            // An empty file is not valid JSON either, so a file cut down to nothing counts as
            // unreadable.
            if (!file.open(QIODevice::ReadOnly) || !Json::accept(file.readAll().toStdString())) {
                bad.push_back(path.toStdString());
            }
        }
        // report() needs this count as well: a run in which no file was checked fails, since it
        // has shown nothing about them.
        json_checked_ = checked;
        return bad;
    }

    // Judges the run once the engine has had its time to close. It matches the bids the engine
    // reported with those the sandbox accepted, in both directions, prints all figures and then
    // every failure found, not just the first. Returns 0 for a pass and 1 otherwise; an
    // interrupted run counts as failed.
    int report() {
        const double wall = static_cast<double>(clock_.elapsed()) / 1000.0;
        // Covers this process alone, which means the engine, the sandbox and the soak's own
        // records, but not the browser's processes.
        const long rss_end = resident_kib();
        const sandbox::Record record = server_.record();
        std::map<std::string, int> recorded;
        for (const auto& bid : record.bids) {
            if (bid.username == USERNAME.toStdString() && bid.accepted) {
                ++recorded[bid.question_id];
            }
        }
        std::vector<std::string> not_reported, not_recorded, recorded_twice, reported_twice;
        for (const auto& [id, n] : recorded) {
            if (!reported_bids_.count(id)) {
                not_reported.push_back(id);
            }
            if (n > 1) {
                recorded_twice.push_back(id);
            }
        }
        for (const auto& [id, n] : reported_bids_) {
            if (!recorded.count(id)) {
                not_recorded.push_back(id);
            }
            if (n > 1) {
                reported_twice.push_back(id);
            }
        }
        const auto bad_json = unreadable_json_files();
        const int browsers_left = static_cast<int>(browser_processes(browser_dir_).size());
        // Growth in percent of the cycle 50 figure: from 120000 to 126000 KiB is +5 % and passes,
        // to 133200 KiB is +11 % and fails. Without a baseline it is set to 0 to avoid dividing by
        // zero, and the check further down fails the run for the missing baseline instead.
        const double growth =
            rss_at_50_ > 0 ? 100.0 * double(rss_end - rss_at_50_) / double(rss_at_50_) : 0;
        const bool still_bidding = !final_id_.empty() && reported_bids_.count(final_id_) > 0;

        auto list = [](const std::vector<std::string>& ids) {
            std::string text;
            for (const auto& id : ids) {
                text += (text.empty() ? "" : ",") + id;
            }
            return text.empty() ? std::string("none") : text;
        };
        say("");
        say("== soak figures ==");
        say("seed                      " + std::to_string(options_.seed) + " (--seed to replay)");
        say("pace factor               " + fixed(options_.pace, 3));
        say("wall time                 " + fixed(wall) + " s");
        say("refresh cycles            " + std::to_string(cycles_) + " of " +
            std::to_string(options_.cycles));
        std::string faults;
        for (const auto& [name, n] : faults_) {
            faults += name + "=" + std::to_string(n) + " ";
        }
        say("faults                    " + (faults.empty() ? std::string("none") : faults));
        say("slowest recovery          " + fixed(worst_recovery_s_) + " s after a fault ended");
        std::string engine;
        for (const auto& [name, n] : counts_) {
            engine += name + "=" + std::to_string(n) + " ";
        }
        say("engine reports            " + engine);
        say("questions posted          " + std::to_string(posted_));
        for (const auto& [cycle, kib] : rss_samples_) {
            // Pads by the number of digits so the values line up with the other figures: cycle 50
            // gets 11 spaces, cycle 300 gets 10.
            say("RSS at cycle " + std::to_string(cycle) +
                std::string(13 - std::to_string(cycle).size(), ' ') + std::to_string(kib) + " KiB");
        }
        say("RSS at the end            " + std::to_string(rss_end) + " KiB (" +
            (growth >= 0 ? "+" : "") + fixed(growth) + " % against cycle 50)");
        say("bids reported (events)    " + std::to_string(reported_bids_.size()));
        say("bids recorded (sandbox)   " + std::to_string(recorded.size()));
        say("recorded, not reported    " + list(not_reported));
        say("reported, not recorded    " + list(not_recorded));
        say("recorded twice            " + list(recorded_twice));
        say("reported twice            " + list(reported_twice));
        say("JSON files checked        " + std::to_string(json_checked_) +
            ", unreadable: " + list(bad_json));
        say("last question bid         " + (final_id_.empty()
                                                ? std::string("(never posted)")
                                                : final_id_ + (still_bidding ? " yes" : " no")));
        say("browser processes left    " + std::to_string(browsers_left));

        std::vector<std::string> failures;
        if (!stop_reason_.empty()) {
            failures.push_back(stop_reason_);
        }
        if (!end_text_.empty()) {
            failures.push_back(end_text_);
        }
        if (!ended_) {
            failures.push_back("the run did not end within 60 s of Stop");
        }
        if (cycles_ < options_.cycles) {
            failures.push_back("fewer refresh cycles than asked for");
        }
        if (!still_bidding) {
            failures.push_back("not bidding at the end");
        }
        // A drop of more than 10 % fails as well as a rise.
        if (rss_at_50_ <= 0 || growth > 10.0 || growth < -10.0) {
            failures.push_back("RSS at the end not within 10 % of cycle 50");
        }
        if (!not_reported.empty() || !not_recorded.empty() || !recorded_twice.empty() ||
            !reported_twice.empty()) {
            failures.push_back("the sandbox's bids and the reported bids differ");
        }
        if (!bad_json.empty() || json_checked_ == 0) {
            failures.push_back("a JSON file of the profile does not parse (or none was found)");
        }
        if (browsers_left > 0) {
            failures.push_back("browser processes still running after Stop");
        }
        if (failures.empty()) {
            say("result                    PASS");
            return 0;
        }
        for (const auto& failure : failures) {
            say("FAIL: " + failure);
        }
        say("last engine reports:");
        for (const auto& line : recent_) {
            say("  " + line);
        }
        return 1;
    }

    struct Fault {
        FaultKind kind;
        int cycle;
        qint64 started_ms;
        // A point in time on clock_, not a duration.
        qint64 ends_ms;
    };

    Options options_;
    // Not owned; the server has to outlive this object, which main ensures with an inner block.
    sandbox::Server& server_;
    QString profile_dir_;
    QString browser_dir_;
    std::mt19937_64 rng_;
    browser::SettingsRecord settings_;

    QElapsedTimer clock_;
    // Restarted at each completed cycle; its elapsed time is what the stall limit is compared
    // with.
    QElapsedTimer last_progress_;
    int cycles_ = 0;
    int posted_ = 0;
    // Empty until the last question is posted, and tested for that in several places.
    std::string final_id_;
    int final_posted_at_ = 0;
    long rss_at_50_ = 0;
    std::vector<std::pair<int, long>> rss_samples_;
    std::map<std::string, int> reported_bids_;
    std::map<std::string, int> counts_;
    std::map<std::string, int> faults_;
    std::optional<Fault> fault_;
    bool lasting_verification_ = false;
    double worst_recovery_s_ = 0;
    std::deque<std::string> recent_;
    int json_checked_ = 0;
    // Non-empty means the run was given up, and report() lists the text as a failure. A normal
    // finish leaves it empty.
    std::string stop_reason_;
    std::string end_text_;
    bool ended_ = false;
    bool cancelled_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Soak run of the engine against the sandbox marketplace with random faults.");
    parser.addHelpOption();
    const QCommandLineOption cycles_option("cycles", "Refresh cycles to run (300).", "N", "300");
    const QCommandLineOption seed_option("seed", "Seed of the fault draws (random).", "S");
    const QCommandLineOption pace_option("pace", "Factor on the engine's waits (0.05).", "F",
                                         "0.05");
    const QCommandLineOption chance_option("fault-chance", "Chance of a fault per cycle (0.08).",
                                           "P", "0.08");
    const QCommandLineOption post_option("post-every", "A new question every K cycles (5).", "K",
                                         "5");
    const QCommandLineOption stall_option(
        "stall-seconds", "Give up after this long without a cycle (600).", "T", "600");
    const QCommandLineOption faults_option(
        "faults",
        "Faults to draw from, comma-separated (outage,verification,browser_kill,slow_pages).",
        "LIST", "outage,verification,browser_kill,slow_pages");
    const QCommandLineOption keep_option("keep", "Keep the temporary folder (profile, browser).");
    parser.addOptions({cycles_option, seed_option, pace_option, chance_option, post_option,
                       stall_option, faults_option, keep_option});
    // Handles --help and unknown options by itself and exits the process in those cases.
    parser.process(app);

    Options options;
    bool ok = true;
    // A failed conversion still writes its result into the option but clears ok for good, so all
    // options are read first and one message covers whatever was wrong.
    auto number = [&](const QCommandLineOption& option, auto& into, auto convert) {
        bool good = false;
        into = convert(parser.value(option), &good);
        ok = ok && good;
    };
    number(cycles_option, options.cycles, [](const QString& t, bool* g) { return t.toInt(g); });
    number(pace_option, options.pace, [](const QString& t, bool* g) { return t.toDouble(g); });
    number(chance_option, options.fault_chance,
           [](const QString& t, bool* g) { return t.toDouble(g); });
    number(post_option, options.post_every, [](const QString& t, bool* g) { return t.toInt(g); });
    number(stall_option, options.stall_seconds,
           [](const QString& t, bool* g) { return t.toInt(g); });
    if (parser.isSet(seed_option)) {
        number(seed_option, options.seed,
               [](const QString& t, bool* g) { return t.toULongLong(g); });
    } else {
        options.seed = std::random_device{}();
    }
    options.keep = parser.isSet(keep_option);
    // Empty parts and surrounding spaces are tolerated, as in "outage, slow_pages,", but an
    // unknown name makes the whole command line invalid.
    for (const QString& name : parser.value(faults_option).split(',', Qt::SkipEmptyParts)) {
        bool known = false;
        for (const FaultKind kind : {FaultKind::Outage, FaultKind::Verification,
                                     FaultKind::BrowserKill, FaultKind::SlowPages}) {
            if (name.trimmed() == QLatin1String(fault_name(kind))) {
                options.kinds.push_back(kind);
                known = true;
            }
        }
        ok = ok && known;
    }
    ok = ok && !options.kinds.empty();
    if (!ok || options.cycles < 60 || options.pace <= 0 || options.post_every < 1 ||
        options.fault_chance < 0 || options.fault_chance > 1 || options.stall_seconds < 60) {
        std::cerr << "soak: bad option (cycles >= 60, pace > 0, post-every >= 1, fault-chance in "
                     "[0, 1], stall-seconds >= 60, faults among outage, verification, "
                     "browser_kill, slow_pages)"
                  << std::endl;
        return 2;
    }

    // Without these handlers the default action would end the process at once, leaving the browser
    // and the temporary folder behind.
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);

    // Declared before the server and the overrides and therefore destroyed after them, so the
    // folder is removed last.
    Isolation isolation;
    if (!isolation.valid()) {
        std::cerr << "soak: no temporary folder" << std::endl;
        return 2;
    }
    if (options.keep) {
        isolation.keep();
    }

    sandbox::Scenario scenario;
    scenario.name = "soak";
    scenario.accounts = {{USERNAME.toStdString(), PASSWORD.toStdString()}};
    for (int i = 1; i <= 3; ++i) {
        // Negative numbers keep these three apart from the questions posted later, which count up
        // from 1; only the price and the common fields remain from soak_question().
        sandbox::Question q = soak_question(-i);
        q.title = "Listed before the start " + std::to_string(i);
        q.client = "Early client " + std::to_string(i);
        scenario.questions.push_back(q);
    }
    sandbox::Server server(scenario);
    server.start();
    browser::testing::MarketplaceOverride marketplace(QString::fromStdString(server.address()));
    // Pure pauses shortened; the browser's start-up allowances keep their real length.
    async::ScaledPacing pace(options.pace);
    // Holds on to the pacing declared just above, which must therefore outlive it. Both this and
    // the marketplace override are in place before the engine starts and remain until main
    // returns.
    async::PacingOverride pacing(pace);

    say("soak: " + std::to_string(options.cycles) + " cycles, seed " +
        std::to_string(options.seed) + ", pace " + fixed(options.pace, 3) + ", sandbox " +
        server.address() + ", folder " + isolation.root().toStdString());
    int status = 0;
    {
        // The inner block ends the Soak, which refers to the server, before the server is stopped.
        Soak soak(options, server, isolation.profile());
        status = soak.run();
    }
    server.stop();
    return status;
}
