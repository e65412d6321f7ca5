// Our side of the per-question engine cost: the batch processor over COUNT fresh questions of the
// sandbox marketplace, its pauses at zero (every pure pause, per-key typing included, is one
// event-loop turn; the allowances the page needs, such as the client's polls for an element, keep
// their real length, as in the reference library), in a browser the shell started and signed in.
// Detail checks, sponsoring and messages off, as in batch_bench.mjs. Prints per question the wall
// time and this process's CPU time (ms), the process's peak RSS (MB) and how many bids the engine
// confirmed by their success sign; asserts nothing.
//
//   bench_batch signin ENDPOINT BASE               signs the browser in as the sandbox tutor
//   bench_batch run ENDPOINT BASE FIRST_ID COUNT   "RESULT batch_* ours VALUE" lines
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "async/pacing.h"
#include "browser/batch.h"
#include "browser/bid_placement.h"
#include "browser/history_files.h"
#include "browser/listing_text.h"
#include "browser/runner.h"
#include "browser/settings.h"
#include "browser/testing/marketplace_override.h"
#include "devtools/browser.h"

namespace {

const QString SIGN_IN_SCRIPT = QStringLiteral(
    "async (account) => { const r = await fetch('/api/session', {method: 'POST',"
    " credentials: 'same-origin', headers: {'Content-Type': 'application/json'},"
    " body: JSON.stringify(account)}); return r.status; }");

double cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

async::Task<void> run(QStringList args, int& status) {
    try {
        const QString mode = args[0];
        const QString endpoint = args[1];
        const QString base = args[2];
        auto browser = co_await devtools::connect_over_cdp(endpoint, 10000);
        auto pages = browser->default_context().pages();
        devtools::PagePtr page = pages.empty() ? nullptr : pages.front();
        if (!page) {
            page = co_await browser->default_context().new_page();
        }
        if (mode == QLatin1String("signin")) {
            co_await page->goto_url(base + QStringLiteral("/"), devtools::WaitUntil::Load, 15000);
            const devtools::Json account = {{"username", "tutor"}, {"password", "secret"}};
            const devtools::Json answer = co_await page->evaluate(SIGN_IN_SCRIPT, account);
            if (answer != 200) {
                std::fprintf(stderr, "sign-in answered %s\n", answer.dump().c_str());
                status = 1;
            }
            co_return;
        }
        const int first = args[3].toInt();
        const int count = args[4].toInt();
        const browser::testing::MarketplaceOverride marketplace(base);
        std::vector<browser::QuestionRecord> questions;
        for (int id = first; id < first + count; ++id) {
            const QString title = QStringLiteral("Bench question %1").arg(id);
            questions.push_back(browser::make_question_record(
                title, base + QStringLiteral("/questions/bench-question-%1").arg(id),
                QStringLiteral("0"), QString(), QStringLiteral("Mathematics"),
                browser::listing_price(title, QStringLiteral("$40")), std::nullopt));
        }
        QTemporaryDir profile;
        browser::SettingsRecord settings = browser::runner_default_settings();
        settings["user_data_path"] = profile.path().toStdString();
        settings["min_budget"] = 10.0;
        settings["downpayment_percentage"] = 0.6;
        settings["pay_after_percentage"] = 0.4;
        settings["enable_sponsor_bids"] = false;
        settings["enable_auto_messaging"] = false;
        browser::processed_question_store() = {};

        // Not the fake pacing: its allowances are single event-loop turns too, which turns every
        // wait for an element into a busy poll of the browser.
        async::ScaledPacing zero(0.0);
        const async::PacingOverride pacing(zero);
        const double cpu_before = cpu_ms();
        QElapsedTimer clock;
        clock.start();
        co_await browser::_process_question_batch(*page, questions, 0, 0, settings, {},
                                                  QStringLiteral("bench"),
                                                  [&settings] { return settings; });
        const double wall = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        const double cpu = cpu_ms() - cpu_before;
        // A bid counts when the engine saw its success sign (its status says so).
        int confirmed = 0;
        for (const auto& [id, entry] : browser::processed_question_store().entries.items()) {
            const auto reason = entry.value("status_reason", std::string());
            if (reason.rfind(browser::BID_REASON_SUCCESSFUL, 0) == 0) {
                ++confirmed;
            }
        }
        std::printf(
            "RESULT batch_wall ours %.3f\nRESULT batch_cpu ours %.3f\n"
            "RESULT batch_rss ours %.2f\nRESULT batch_confirmed ours %d/%d\n",
            wall / count, cpu / count, peak_rss_mb(), confirmed, count);
        std::fflush(stdout);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench failed: %s\n", error.what());
        status = 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!((mode == "signin" && argc == 4) || (mode == "run" && argc == 6))) {
        std::fprintf(stderr, "usage: %s signin ENDPOINT BASE | run ENDPOINT BASE FIRST_ID COUNT\n",
                     argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    int status = 0;
    auto body = [&]() -> async::Task<void> {
        co_await run(args, status);
        QMetaObject::invokeMethod(
            &app, [&] { app.exit(status); }, Qt::QueuedConnection);
    };
    auto task = async::spawn(nullptr, body);
    return app.exec();
}
