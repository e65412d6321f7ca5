// Our side of the element-wait benchmark: how long after an element's insertion a wait for it
// ends. The page inserts the element at a random time 50-1000 ms after the wait starts.
//
//   bench_element_wait ENDPOINT COUNT SEED
//       prints "ours element_wait p50_ms=X p95_ms=Y max_ms=Z n=COUNT"
//
// run_element_wait_bench.sh drives both sides with the same SEED (the same delays).
#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "devtools/browser.h"
#include "percentile.h"

namespace {

// The page's clock and ours are the same wall clock: performance.timeOrigin + now() in the page.
double epoch_ms() {
    using namespace std::chrono;
    return static_cast<double>(
               duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) /
           1e3;
}

// The delays, drawn the same way on both sides (32-bit linear congruential, upper bits).
int next_delay_ms(std::uint32_t& state) {
    state = state * 1664525U + 1013904223U;
    return 50 + static_cast<int>((state >> 8) % 951U);
}

async::Task<void> run(QString endpoint, int count, std::uint32_t seed, int& status) {
    try {
        auto browser = co_await devtools::connect_over_cdp(endpoint, 10000);
        auto pages = browser->default_context().pages();
        devtools::PagePtr page = pages.empty() ? nullptr : pages.front();
        if (!page) {
            page = co_await browser->default_context().new_page();
        }
        co_await page->goto_url(QStringLiteral("about:blank"),
                                devtools::WaitUntil::DomContentLoaded);
        std::vector<double> latencies;
        std::uint32_t state = seed;
        for (int i = 0; i < count; ++i) {
            const int delay = next_delay_ms(state);
            co_await page->evaluate(
                QStringLiteral("setTimeout(() => { const d = document.createElement('div');"
                               " d.id = 't%1'; d.textContent = 'x'; document.body.append(d);"
                               " window.__inserted = performance.timeOrigin + performance.now();"
                               " }, %2)")
                    .arg(i)
                    .arg(delay));
            co_await page->wait_for_selector(QStringLiteral("#t%1").arg(i), 5000);
            const double resolved = epoch_ms();
            const auto inserted = co_await page->evaluate(
                QStringLiteral("document.getElementById('t%1').remove(), window.__inserted")
                    .arg(i));
            latencies.push_back(resolved - inserted.get<double>());
        }
        std::printf("ours element_wait p50_ms=%.3f p95_ms=%.3f max_ms=%.3f n=%d\n",
                    percentile(latencies, 0.5), percentile(latencies, 0.95),
                    percentile(latencies, 1.0), count);
        std::fflush(stdout);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench failed: %s\n", error.what());
        status = 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s ENDPOINT COUNT SEED\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    int status = 0;
    bool finished = false;
    auto body = [&]() -> async::Task<void> {
        co_await run(QString::fromLocal8Bit(argv[1]), std::atoi(argv[2]),
                     static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)), status);
        finished = true;
        QMetaObject::invokeMethod(
            &app, [&] { app.exit(status); }, Qt::QueuedConnection);
    };
    auto task = async::spawn(nullptr, body);
    return finished && status != 0 ? status : app.exec();
}
