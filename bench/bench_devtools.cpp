// Our side of the DevTools client benchmark, and the local page server both sides use.
//
//   bench_devtools serve                          prints "port N", then serves the bench pages
//   bench_devtools run ENDPOINT BASE CASE COUNT   prints "ours CASE median_ms=X n=COUNT"
//
// CASE: evaluate (evaluate("1+1") round trips), action (wait for selector + click + fill),
// navigate (goto with domcontentloaded). run_devtools_bench.sh drives both sides.
#include <httplib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "devtools/browser.h"

namespace {

const char* const kFormPage =
    "<!DOCTYPE html><title>form</title><input id='name' style='margin:20px'>"
    "<script>let clicks = 0; document.getElementById('name')"
    ".addEventListener('click', () => clicks++);</script>";
const char* const kNavPage = "<!DOCTYPE html><title>nav</title><p>page</p>";

int serve() {
    httplib::Server server;
    // Headers and body go out in separate writes: without this, Nagle's algorithm and delayed
    // acknowledgements add ~40 ms to every page, for both clients alike.
    server.set_tcp_nodelay(true);
    server.Get("/form", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(kFormPage, "text/html");
    });
    server.Get("/nav", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(kNavPage, "text/html");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::printf("port %d\n", port);
    std::fflush(stdout);
    server.listen_after_bind();
    return 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

QCoro::Task<void> run(QString endpoint, QString base, QString name, int count, int& status) {
    try {
        auto browser = co_await devtools::connect_over_cdp(endpoint, 10000);
        auto pages = browser->default_context().pages();
        devtools::PagePtr page =
            pages.empty() ? co_await browser->default_context().new_page() : pages.front();
        std::vector<double> samples;
        QElapsedTimer clock;
        if (name == QLatin1String("evaluate")) {
            const QString script = QStringLiteral("1+1");
            for (int i = 0; i < 100; ++i) {
                co_await page->evaluate(script);
            }
            for (int i = 0; i < count; ++i) {
                clock.start();
                co_await page->evaluate(script);
                samples.push_back(clock.nsecsElapsed() / 1e6);
            }
        } else if (name == QLatin1String("action")) {
            co_await page->goto_url(base + QStringLiteral("/form"),
                                    devtools::WaitUntil::DomContentLoaded);
            const QString selector = QStringLiteral("#name");
            for (int i = -10; i < count; ++i) {
                clock.start();
                devtools::ElementPtr field = co_await page->wait_for_selector(selector);
                co_await field->click();
                co_await field->fill(QStringLiteral("value %1").arg(i));
                if (i >= 0) {
                    samples.push_back(clock.nsecsElapsed() / 1e6);
                }
            }
        } else if (name == QLatin1String("navigate")) {
            for (int i = -5; i < count; ++i) {
                const QString url = base + QStringLiteral("/nav?i=%1").arg(i);
                clock.start();
                co_await page->goto_url(url, devtools::WaitUntil::DomContentLoaded);
                if (i >= 0) {
                    samples.push_back(clock.nsecsElapsed() / 1e6);
                }
            }
        } else {
            std::fprintf(stderr, "unknown case %s\n", qPrintable(name));
            status = 2;
            co_return;
        }
        std::printf("ours %s median_ms=%.4f n=%d\n", qPrintable(name), median(samples), count);
        std::fflush(stdout);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench failed: %s\n", error.what());
        status = 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "serve") {
        return serve();
    }
    if (argc != 6 || std::string(argv[1]) != "run") {
        std::fprintf(stderr, "usage: %s serve | run ENDPOINT BASE CASE COUNT\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    int status = 0;
    bool finished = false;
    auto task = [&]() -> QCoro::Task<void> {
        co_await run(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                     QString::fromLocal8Bit(argv[4]), std::atoi(argv[5]), status);
        finished = true;
        QMetaObject::invokeMethod(
            &app, [&] { app.exit(status); }, Qt::QueuedConnection);
    }();
    return finished && status != 0 ? status : app.exec();
}
