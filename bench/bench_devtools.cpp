// Our side of the DevTools client benchmark, and the local page server both sides use.
//
//   bench_devtools serve                          prints "port N", then serves the bench pages
//   bench_devtools run ENDPOINT BASE CASE COUNT   prints "ours CASE median_ms=X n=COUNT"
//   bench_devtools transports CHROMIUM BASE ROUNDS
//       starts one headless Chromium serving both the DevTools pipe and a debugging port, and
//       runs evaluate and action over each in turn, alternating which goes first; prints
//       "pipe|websocket CASE median_ms=X n=COUNT" per round
//
// CASE: evaluate (evaluate("1+1") round trips), action (wait for selector + click + fill),
// navigate (goto with domcontentloaded), idle (COUNT seconds of one pause with a page open).
// run_devtools_bench.sh drives both sides.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "async/pacing.h"
#include "devtools/browser.h"
#include "platform/child_process.h"

namespace {

const char* const kFormPage =
    "<!DOCTYPE html><title>form</title><input id='name' style='margin:20px'>"
    "<script>let clicks = 0; document.getElementById('name')"
    ".addEventListener('click', () => clicks++);</script>";
// The browser's own time for the navigation that loaded the page, in ms.
const char* const kBrowserNavigationTime =
    "(() => { const e = performance.getEntriesByType('navigation')[0];"
    " return e.domContentLoadedEventEnd - e.startTime; })()";
const char* const kNavPage = "<!DOCTYPE html><title>nav</title><p>page</p>";

// Answers complete requests in `buffer` (keep-alive, pipelining allowed) and drops them.
void answer(QTcpSocket* socket, QByteArray& buffer) {
    int end;
    while ((end = buffer.indexOf("\r\n\r\n")) >= 0) {
        const QByteArray head = buffer.left(end);
        buffer.remove(0, end + 4);
        const QList<QByteArray> request_line = head.left(head.indexOf("\r\n")).split(' ');
        const QByteArray path = request_line.size() > 1 ? request_line.at(1) : QByteArray();
        const char* page = path.startsWith("/form")  ? kFormPage
                           : path.startsWith("/nav") ? kNavPage
                                                     : nullptr;
        const QByteArray body = page ? QByteArray(page) : QByteArray("not found");
        QByteArray reply = page ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n";
        reply += "Content-Type: text/html\r\nCache-Control: no-store\r\nContent-Length: ";
        reply += QByteArray::number(body.size()) + "\r\n\r\n" + body;
        socket->write(reply);
    }
}

// A minimal HTTP/1.1 server on the event loop: keep-alive, no compression, no thread hand-off,
// so the page server adds as little as possible to what both clients are measured on.
int serve(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "cannot listen: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    std::map<QTcpSocket*, QByteArray> buffers;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            QObject::connect(socket, &QTcpSocket::readyRead, [&buffers, socket] {
                QByteArray& buffer = buffers[socket];
                buffer += socket->readAll();
                answer(socket, buffer);
            });
            QObject::connect(socket, &QTcpSocket::disconnected, [&buffers, socket] {
                buffers.erase(socket);
                socket->deleteLater();
            });
        }
    });
    std::printf("port %d\n", server.serverPort());
    std::fflush(stdout);
    return app.exec();
}

// CPU time of this process so far, in ms.
double cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One timed case on `page`: the per-operation times (evaluate, action).
async::Task<std::vector<double>> time_case(devtools::Page& page, QString base, QString name,
                                           int count) {
    std::vector<double> samples;
    QElapsedTimer clock;
    if (name == QLatin1String("evaluate")) {
        const QString script = QStringLiteral("1+1");
        for (int i = 0; i < 100; ++i) {
            co_await page.evaluate(script);
        }
        for (int i = 0; i < count; ++i) {
            clock.start();
            co_await page.evaluate(script);
            samples.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        }
    } else {
        co_await page.goto_url(base + QStringLiteral("/form"),
                               devtools::WaitUntil::DomContentLoaded);
        const QString selector = QStringLiteral("#name");
        for (int i = -10; i < count; ++i) {
            clock.start();
            devtools::ElementPtr field = co_await page.wait_for_selector(selector);
            co_await field->click();
            co_await field->fill(QStringLiteral("value %1").arg(i));
            if (i >= 0) {
                samples.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            }
        }
    }
    co_return samples;
}

async::Task<devtools::PagePtr> first_page(devtools::Browser& browser) {
    auto pages = browser.default_context().pages();
    if (!pages.empty()) {
        co_return pages.front();
    }
    co_return co_await browser.default_context().new_page();
}

async::Task<void> run(QString endpoint, QString base, QString name, int count, int& status) {
    try {
        auto browser = co_await devtools::connect_over_cdp(endpoint, 10000);
        devtools::PagePtr page = co_await first_page(*browser);
        std::vector<double> samples;
        QElapsedTimer clock;
        if (name == QLatin1String("evaluate") || name == QLatin1String("action")) {
            samples = co_await time_case(*page, base, name, count);
        } else if (name == QLatin1String("navigate")) {
            // The browser's own part of each navigation, from its navigation timing (start of
            // the navigation to the end of DOMContentLoaded), read after the clock stops; the
            // rest is the client's.
            const QString browser_time = QString::fromLatin1(kBrowserNavigationTime);
            std::vector<double> overheads;
            for (int i = -5; i < count; ++i) {
                const QString url = base + QStringLiteral("/nav?i=%1").arg(i);
                clock.start();
                co_await page->goto_url(url, devtools::WaitUntil::DomContentLoaded);
                const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e6;
                const auto own = co_await page->evaluate(browser_time);
                if (i >= 0) {
                    samples.push_back(elapsed);
                    overheads.push_back(elapsed - own.get<double>());
                }
            }
            std::printf("ours navoverhead median_ms=%.4f n=%d\n", median(overheads), count);
        } else if (name == QLatin1String("idle")) {
            // The engine between its steps: connected, a page open, waiting through one of its
            // pauses (COUNT seconds). Reported as the share of one core.
            co_await page->goto_url(base + QStringLiteral("/nav?idle"),
                                    devtools::WaitUntil::DomContentLoaded);
            const double before = cpu_ms();
            clock.start();
            co_await async::pacing().sleep(count);
            const double share =
                (cpu_ms() - before) / (static_cast<double>(clock.nsecsElapsed()) / 1e6) * 100;
            std::printf("ours idle cpu_pct=%.4f n=%d\n", share, count);
            std::fflush(stdout);
            co_return;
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

// The pipe beside the WebSocket on one browser: both connections reach the same tab.
async::Task<void> compare_transports(QString chromium, QString base, int rounds, int& status) {
    try {
        QTemporaryDir work;
        const QString profile = work.filePath(QStringLiteral("profile"));
        std::vector<std::string> arguments{"--headless=new",
                                           "--no-first-run",
                                           "--no-default-browser-check",
                                           "--disable-background-networking",
                                           "--disable-component-update",
                                           "--disable-sync",
                                           "--remote-debugging-pipe",
                                           "--remote-debugging-port=0",
                                           "--user-data-dir=" + profile.toStdString()};
        if (::geteuid() == 0) {
            arguments.push_back("--no-sandbox");
        }
        arguments.push_back("about:blank");
        platform::ChildPipes pipes;
        platform::ChildProcess browser_process = platform::ChildProcess::start(
            chromium.toStdString(), arguments,
            work.filePath(QStringLiteral("chromium.log")).toStdString(), {}, &pipes);
        auto over_pipe = co_await devtools::connect_over_pipe(std::move(pipes), 20000);
        // With port 0 the browser writes the port it chose into DevToolsActivePort.
        QFile active(QDir(profile).filePath(QStringLiteral("DevToolsActivePort")));
        for (int i = 0; i < 200 && !active.exists(); ++i) {
            QThread::msleep(50);
        }
        if (!active.open(QIODevice::ReadOnly)) {
            throw std::runtime_error("the browser opened no debugging port");
        }
        const QString port = QString::fromLatin1(active.readLine().trimmed());
        auto over_socket =
            co_await devtools::connect_over_cdp(QStringLiteral("http://127.0.0.1:") + port, 20000);
        devtools::PagePtr pipe_page = co_await first_page(*over_pipe);
        devtools::PagePtr socket_page = co_await first_page(*over_socket);
        const std::pair<const char*, int> cases[] = {{"evaluate", 1000}, {"action", 200}};
        for (int round = 0; round < rounds; ++round) {
            for (const auto& [name, count] : cases) {
                for (int turn = 0; turn < 2; ++turn) {
                    const bool pipe = (turn + round) % 2 == 0;
                    devtools::Page& page = pipe ? *pipe_page : *socket_page;
                    auto samples = co_await time_case(page, base, QString::fromLatin1(name), count);
                    std::printf("%s %s median_ms=%.4f n=%d\n", pipe ? "pipe" : "websocket", name,
                                median(samples), count);
                    std::fflush(stdout);
                }
            }
        }
        over_socket->close();
        over_pipe->close();
        browser_process.kill();
        browser_process.wait_for_exit(5000);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench failed: %s\n", error.what());
        status = 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "serve") {
        return serve(argc, argv);
    }
    const bool transports = argc == 5 && std::string(argv[1]) == "transports";
    if (!transports && (argc != 6 || std::string(argv[1]) != "run")) {
        std::fprintf(stderr,
                     "usage: %s serve | run ENDPOINT BASE CASE COUNT | transports CHROMIUM BASE "
                     "ROUNDS\n",
                     argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    int status = 0;
    bool finished = false;
    auto body = [&]() -> async::Task<void> {
        if (transports) {
            co_await compare_transports(QString::fromLocal8Bit(argv[2]),
                                        QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]),
                                        status);
        } else {
            co_await run(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                         QString::fromLocal8Bit(argv[4]), std::atoi(argv[5]), status);
        }
        finished = true;
        QMetaObject::invokeMethod(
            &app, [&] { app.exit(status); }, Qt::QueuedConnection);
    };
    auto task = async::spawn(nullptr, body);
    return finished && status != 0 ? status : app.exec();
}
