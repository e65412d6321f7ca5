// Start-up to the first paint of the main window: the program's own start-up sequence, cold, on
// a fresh temporary data folder each time (single-user mode, the first start). The driver starts
// this binary as the program once per start and reads when the child saw the main window's first
// paint and its memory then. Prints "RESULT name side value" lines, one per start; asserts
// nothing.
//
//   bench_startup [STARTS]      (default 10; needs a display: run under xvfb-run)
//   bench_startup idle SECONDS  one start, then the window's CPU share over SECONDS left alone
//
// The driver and its children run in a network namespace of their own where it may make one
// (root): on a shared machine another process's instance on the single-user lock port would
// otherwise make each start wait for that port's owner to name itself.
//
// "ours" is the program as shipped; "ref" the same start with the GL integration Qt loads by
// default (QT_XCB_GL_INTEGRATION set empty, which the program leaves alone): the start before the
// program skipped it. The child finds no browser on its PATH, so the background browser check
// starts nothing, and its network requests go to a closed loopback port.
#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QNetworkProxy>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/startup.h"
#include "common/private_network.h"

namespace {

double monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

constexpr int SETTLE_MS = 5000;

// CPU time of this process so far, in ms.
double cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// A field of /proc/self/status in kB ("VmRSS:").
long status_kb(const char* field) {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(static_cast<int>(qstrlen(field))).trimmed().split(' ').front().toLong();
        }
    }
    return 0;
}

bool child_mode() {
    return qEnvironmentVariableIsSet("QBB_BENCH_STARTUP_CHILD");
}

// Watches for the first paint of the main window, then reports and ends the event loop.
class FirstPaint : public QObject {
  public:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Paint) {
            auto* widget = qobject_cast<QWidget*>(target);
            if (widget != nullptr && qobject_cast<QMainWindow*>(widget->window()) != nullptr) {
                seen_ = true;
                // Once this paint is done.
                QTimer::singleShot(0, [] {
                    std::printf("painted %.3f rss_kb %ld\n", monotonic_ms(), status_kb("VmRSS:"));
                    std::fflush(stdout);
                    const int idle = qEnvironmentVariableIntValue("QBB_BENCH_IDLE_SECONDS");
                    if (idle <= 0) {
                        QCoreApplication::exit(0);
                        return;
                    }
                    // The window left alone: a few seconds to settle, then the measured span.
                    QTimer::singleShot(SETTLE_MS, [idle] {
                        const double cpu = cpu_ms();
                        const double wall = monotonic_ms();
                        QTimer::singleShot(idle * 1000, [cpu, wall] {
                            std::printf("idle %.4f\n",
                                        (cpu_ms() - cpu) / (monotonic_ms() - wall) * 100);
                            std::fflush(stdout);
                            QCoreApplication::exit(0);
                        });
                    });
                });
            }
        }
        return false;
    }

  private:
    bool seen_ = false;
};

void watch_first_paint() {
    if (!child_mode()) {
        return;
    }
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"),
                      static_cast<quint16>(qEnvironmentVariableIntValue("QBB_BENCH_CLOSED_PORT"))));
    qApp->installEventFilter(new FirstPaint);
}
Q_COREAPP_STARTUP_FUNCTION(watch_first_paint)

// One cold start; false when the child did not report a paint.
bool start_once(const QString& self, bool gl, quint16 closed_port, int idle_seconds, double* ms,
                double* mb, double* idle_share) {
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QBB_BENCH_STARTUP_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("QBB_BENCH_CLOSED_PORT"), QString::number(closed_port));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("PATH"), home.filePath(QStringLiteral("bin")));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("QBB_BENCH_IDLE_SECONDS"), QString::number(idle_seconds));
    if (gl) {
        env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QString());
    } else {
        env.remove(QStringLiteral("QT_XCB_GL_INTEGRATION"));
    }
    QProcess child;
    child.setProcessEnvironment(env);
    child.setStandardErrorFile(home.filePath(QStringLiteral("stderr.txt")));
    const double started = monotonic_ms();
    child.start(self, QStringList());
    if (!child.waitForFinished(60000 + idle_seconds * 1000)) {
        child.kill();
        child.waitForFinished();
        return false;
    }
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() == 4 && words[0] == "painted") {
            *ms = words[1].toDouble() - started;
            *mb = words[3].toDouble() / 1024.0;
        }
        if (words.size() == 2 && words[0] == "idle") {
            *idle_share = words[1].toDouble();
        }
    }
    return *ms > 0 && (idle_seconds <= 0 || *idle_share >= 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (child_mode()) {
        return app::run_main(argc, argv);
    }
    if (!app_test::enter_private_network()) {
        std::fprintf(stderr, "no network namespace of its own: starts share the machine's ports\n");
    }
    QCoreApplication app(argc, argv);
    // "idle S": one start of the program as shipped, then S seconds of its window left alone.
    const bool idle_mode = argc > 2 && qstrcmp(argv[1], "idle") == 0;
    const int idle_seconds = idle_mode ? std::max(1, std::atoi(argv[2])) : 0;
    const int starts = idle_mode ? 1 : argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    // A port nobody listens on: bound for a moment, then closed.
    quint16 closed_port = 0;
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        closed_port = server.serverPort();
    }
    const QString self = QCoreApplication::applicationFilePath();
    // Alternating: the program as shipped, then with the GL stack.
    for (int i = 0; i < starts; ++i) {
        for (const bool gl : {false, true}) {
            const char* side = gl ? "ref" : "ours";
            if (idle_mode && gl) {
                continue;
            }
            double ms = 0;
            double mb = 0;
            double idle = -1;
            if (!start_once(self, gl, closed_port, idle_seconds, &ms, &mb, &idle)) {
                std::fprintf(stderr, "start %d (%s) reported no paint\n", i, side);
            } else if (idle_mode) {
                std::printf("RESULT idle_window_cpu ours %.4f\n", idle);
            } else {
                std::printf("RESULT startup_paint %s %.2f\nRESULT startup_rss %s %.2f\n", side, ms,
                            side, mb);
            }
            std::fflush(stdout);
        }
    }
    return 0;
}
