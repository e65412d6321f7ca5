// The time that decides who gets a question: the real engine (run_bot) in this process at its
// default pacing and refresh delay, against the sandbox marketplace in headless Chromium. One
// question at a time is posted at a random moment; for each, the time from its posting to its bid's
// arrival at the sandbox, broken down into
//   cycle    waiting for the next cycle: from the posting to the end of the last pause between
//            cycles before the bid (what a cycle that had already read the list still did, too)
//   pauses   the engine's human-like pauses after that (per-key typing included)
//   engine   the engine's own time: its thread's CPU time after that
//   browser  the rest: the browser's own time (navigation, rendering, the page's answers)
// Sponsoring and messages are off (they come after the bid). Prints the table and "RESULT
// posting_* ours VALUE" lines, and writes one CSV row per question to CSV_FILE (for the chart
// of posting_chart.py); asserts nothing.
//
//   bench_posting [QUESTIONS] [CSV_FILE]      (default: 30 questions, no CSV)
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "async/cancellation.h"
#include "async/pacing.h"
#include "browser/bot_run.h"
#include "browser/runner.h"
#include "browser/settings.h"
#include "browser/testing/marketplace_override.h"
#include "browser/testing/sandbox_settings.h"
#include "percentile.h"
#include "sandbox/server.h"

namespace {

const QString USERNAME = QStringLiteral("posting-tutor");
const QString PASSWORD = QStringLiteral("Posting-Harbour-3906");

double now_ms() {
    using namespace std::chrono;
    return static_cast<double>(
               duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count()) /
           1e3;
}

// The real pauses, each kept with its start and end; a pause the runner takes between cycles
// (announced by its message just before) is told apart from the human-like ones.
class TimedPacing : public async::RealPacing {
  public:
    struct Pause {
        double start = 0;
        double end = 0;
        bool between_cycles = false;
    };
    async::Task<void> sleep(double seconds) override {
        Pause pause{now_ms(), 0, next_is_between_cycles};
        next_is_between_cycles = false;
        co_await async::RealPacing::sleep(seconds);
        pause.end = now_ms();
        pauses.push_back(pause);
    }
    bool next_is_between_cycles = false;
    std::vector<Pause> pauses;
};

// Samples the engine thread's CPU time and watches the sandbox for bids, from a thread of its
// own, every 2 ms.
class Watcher {
  public:
    Watcher(sandbox::Server& server, pthread_t engine_thread) : server_(server) {
        pthread_getcpuclockid(engine_thread, &clock_);
        thread_ = std::thread([this] { loop(); });
    }
    ~Watcher() {
        stop_ = true;
        thread_.join();
    }
    // The engine's CPU ms at `at` (ms, steady clock), between the samples around it.
    double cpu_at(double at) const {
        std::lock_guard lock(mutex_);
        auto after = std::lower_bound(samples_.begin(), samples_.end(), at,
                                      [](const auto& s, double t) { return s.first < t; });
        if (after == samples_.end()) {
            return samples_.empty() ? 0 : samples_.back().second;
        }
        if (after == samples_.begin()) {
            return after->second;
        }
        const auto before = after - 1;
        const double span = after->first - before->first;
        const double share = span > 0 ? (at - before->first) / span : 0;
        return before->second + share * (after->second - before->second);
    }
    // When the bid on `id` arrived (ms, steady clock), or a negative number.
    double bid_arrival(const std::string& id) const {
        std::lock_guard lock(mutex_);
        auto found = arrivals_.find(id);
        return found == arrivals_.end() ? -1 : found->second;
    }

  private:
    void loop() {
        for (int n = 0; !stop_; ++n) {
            timespec cpu{};
            clock_gettime(clock_, &cpu);
            const double at = now_ms();
            std::vector<std::string> arrived;
            if (n % 5 == 0) {
                for (const auto& bid : server_.record().bids) {
                    arrived.push_back(bid.question_id);
                }
            }
            {
                std::lock_guard lock(mutex_);
                samples_.emplace_back(at, static_cast<double>(cpu.tv_sec) * 1e3 +
                                              static_cast<double>(cpu.tv_nsec) / 1e6);
                for (const auto& id : arrived) {
                    arrivals_.emplace(id, at);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    sandbox::Server& server_;
    clockid_t clock_{};
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::pair<double, double>> samples_;
    std::map<std::string, double> arrivals_;
    std::thread thread_;
};

struct Breakdown {
    std::string id;
    double total = 0, cycle = 0, pauses = 0, browser = 0, engine = 0;
};

Breakdown break_down(const std::string& id, double posted, double arrived,
                     const std::vector<TimedPacing::Pause>& pauses, const Watcher& watcher) {
    Breakdown b;
    b.id = id;
    b.total = arrived - posted;
    double seen = posted;
    for (const auto& pause : pauses) {
        if (pause.between_cycles && pause.end > posted && pause.end <= arrived) {
            seen = std::max(seen, pause.end);
        }
    }
    b.cycle = seen - posted;
    for (const auto& pause : pauses) {
        if (!pause.between_cycles) {
            b.pauses += std::max(0.0, std::min(pause.end, arrived) - std::max(pause.start, seen));
        }
    }
    b.engine = watcher.cpu_at(arrived) - watcher.cpu_at(seen);
    b.browser = std::max(0.0, b.total - b.cycle - b.pauses - b.engine);
    return b;
}

void report(const std::vector<Breakdown>& rows, int wanted, const QString& csv_path) {
    std::printf("%-8s %10s %10s %10s %10s %10s\n", "question", "total ms", "cycle", "pauses",
                "browser", "engine");
    Breakdown sum;
    std::vector<double> totals;
    for (const auto& r : rows) {
        std::printf("%-8s %10.0f %10.0f %10.0f %10.0f %10.1f\n", r.id.c_str(), r.total, r.cycle,
                    r.pauses, r.browser, r.engine);
        sum.total += r.total;
        sum.cycle += r.cycle;
        sum.pauses += r.pauses;
        sum.browser += r.browser;
        sum.engine += r.engine;
        totals.push_back(r.total);
    }
    if (rows.empty()) {
        std::printf("no bid arrived\n");
        return;
    }
    const auto share = [&](double part) { return part / sum.total * 100; };
    std::printf(
        "shares of the total: cycle %.1f %%, pauses %.1f %%, browser %.1f %%, engine %.2f %%\n",
        share(sum.cycle), share(sum.pauses), share(sum.browser), share(sum.engine));
    std::printf("RESULT posting_bids ours %zu/%d\n", rows.size(), wanted);
    std::printf("RESULT posting_total_p50 ours %.1f\n", percentile(totals, 0.5));
    std::printf("RESULT posting_total_p95 ours %.1f\n", percentile(totals, 0.95));
    std::printf("RESULT posting_total_max ours %.1f\n", percentile(totals, 1.0));
    std::printf("RESULT posting_cycle_share ours %.2f\n", share(sum.cycle));
    std::printf("RESULT posting_pause_share ours %.2f\n", share(sum.pauses));
    std::printf("RESULT posting_browser_share ours %.2f\n", share(sum.browser));
    std::printf("RESULT posting_engine_share ours %.3f\n", share(sum.engine));
    std::fflush(stdout);
    if (!csv_path.isEmpty()) {
        QFile csv(csv_path);
        if (csv.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            csv.write("question,total_ms,cycle_ms,pauses_ms,browser_ms,engine_ms\n");
            for (const auto& r : rows) {
                csv.write(QStringLiteral("%1,%2,%3,%4,%5,%6\n")
                              .arg(QString::fromStdString(r.id))
                              .arg(r.total, 0, 'f', 1)
                              .arg(r.cycle, 0, 'f', 1)
                              .arg(r.pauses, 0, 'f', 1)
                              .arg(r.browser, 0, 'f', 1)
                              .arg(r.engine, 0, 'f', 2)
                              .toUtf8());
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int wanted = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const QString csv_path = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();

    // The browser's folders inside one temporary folder.
    QTemporaryDir root;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR"}) {
        const QString dir = QDir(root.path()).filePath(QString::fromLatin1(name).toLower());
        QDir().mkpath(dir);
        qputenv(name, dir.toUtf8());
    }
    const QString profile = QDir(root.path()).filePath(QStringLiteral("profile"));
    QDir().mkpath(profile);

    sandbox::Scenario scenario;
    scenario.name = "posting";
    scenario.accounts = {{USERNAME.toStdString(), PASSWORD.toStdString()}};
    sandbox::Server server(scenario);
    server.start();
    const browser::testing::MarketplaceOverride marketplace(
        QString::fromStdString(server.address()));
    TimedPacing pacing;
    const async::PacingOverride installed(pacing);

    browser::SettingsRecord settings = browser::testing::bid_on_everything_settings(profile);

    Watcher watcher(server, pthread_self());
    std::mt19937 draw(std::random_device{}());
    std::vector<Breakdown> rows;
    int posted_count = 0;
    std::string current;
    double posted_at = 0;
    bool started = false;
    bool ended = false;
    QTimer next_post;
    next_post.setSingleShot(true);
    // A question that got no bid within this is left out and the next one posted.
    constexpr double kGiveUpMs = 180000;

    const auto post = [&] {
        ++posted_count;
        sandbox::Question q;
        q.title = "Posted question number " + std::to_string(posted_count);
        q.price_text = "$40";
        q.client = "Client " + std::to_string(posted_count);
        q.deadline_in_hours = 72;
        q.description = "Posted while the engine runs.";
        posted_at = now_ms();
        current = server.add_question(q);
    };
    // The next posting at a random moment within a refresh delay and a half.
    const auto schedule = [&] {
        const double delay_s = browser::settings::delay_refresh(settings) * 1.5;
        next_post.start(
            std::uniform_int_distribution<int>(0, static_cast<int>(delay_s * 1000))(draw));
    };
    QObject::connect(&next_post, &QTimer::timeout, post);

    const async::TokenPtr token = async::CancellationToken::create();
    browser::BotRun run;
    QObject::connect(&run, &browser::BotRun::statusMessage, [&](const QString& message) {
        if (message.startsWith(QStringLiteral("Cycle complete. Waiting ")) ||
            message.startsWith(QStringLiteral("POWER NAP"))) {
            pacing.next_is_between_cycles = true;
            if (!started) {  // signed in, the first cycle done: start posting
                started = true;
                schedule();
            }
        }
    });
    QObject::connect(&run, &browser::BotRun::settingsWanted,
                     [&] { run.answer_settings(settings); });
    auto engine = async::spawn(token, [&]() -> async::Task<void> {
        try {
            co_await browser::run_bot(USERNAME, PASSWORD, 0, 0, run.channel(), settings);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "the engine ended: %s\n", error.what());
        }
        ended = true;
    });

    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (!current.empty()) {
            const double arrived = watcher.bid_arrival(current);
            if (arrived >= 0 || now_ms() - posted_at > kGiveUpMs) {
                if (arrived >= 0) {
                    rows.push_back(break_down(current, posted_at, arrived, pacing.pauses, watcher));
                    std::fprintf(stderr, "question %s: bid after %.0f ms\n", current.c_str(),
                                 arrived - posted_at);
                } else {
                    std::fprintf(stderr, "question %s: no bid\n", current.c_str());
                }
                current.clear();
                if (posted_count < wanted) {
                    schedule();
                }
            }
        }
        if (ended || (posted_count >= wanted && current.empty())) {
            QCoreApplication::quit();
        }
    });
    check.start(20);
    app.exec();
    token->cancel();
    // Let the engine close its browser.
    const QDeadlineTimer deadline(30000);
    while (!ended && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    report(rows, wanted, csv_path);
    server.stop();
    return rows.empty() ? 1 : 0;
}
