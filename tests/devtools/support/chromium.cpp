/*
 * Runs a headless Chromium inside a throwaway folder tree and takes it down together with its
 * child processes. start() prepares the folders and environment, launches the browser and polls
 * its profile for the debugging port, which endpoint() then puts into a URL. stop(), which the
 * destructor also calls, walks /proc to find the descendants, kills them with the browser and
 * deletes the folders last. closed_port() stands apart: it hands out a port it has just released.
 */
#include "chromium.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QThread>

#include <sys/types.h>
#include <unistd.h>
#include <csignal>
#include <map>
#include <set>

namespace devtools_test {

namespace {

// Every process below `root` in the process table (the browser's zygotes, renderers, ...).
std::set<qint64> descendants(qint64 root) {
    std::multimap<qint64, qint64> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric) {
            continue;
        }
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process may exit between the listing and this open; it is then left out.
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray line = stat.readAll();
        // "pid (comm) state ppid ..." where comm may contain spaces and parentheses.
        const int close = line.lastIndexOf(')');
        // Skips ") " so that the state is field 0 and the parent pid field 1: "42 (a) b) S 7 ..."
        // gives "S" and "7", and process 42 is filed under parent 7.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 1) {
            children.emplace(fields.at(1).toLongLong(), pid);
        }
    }
    std::set<qint64> found;
    std::vector<qint64> pending{root};
    while (!pending.empty()) {
        const qint64 parent = pending.back();
        pending.pop_back();
        auto range = children.equal_range(parent);
        for (auto it = range.first; it != range.second; ++it) {
            // Only a first insertion queues a pid, so no process found here is expanded twice.
            if (found.insert(it->second).second) {
                pending.push_back(it->second);
            }
        }
    }
    return found;
}

// Running or sleeping, not a zombie waiting for its adopter to reap it.
bool alive(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    // The state letter follows ") "; the size check guards the access when the read came back
    // empty or short.
    return close > 0 && line.size() > close + 2 && line.at(close + 2) != 'Z';
}

}  // namespace

Chromium::~Chromium() {
    stop();
}

QString Chromium::start() {
    if (!root_.isValid()) {
        return QStringLiteral("cannot create a temporary folder");
    }
    const QString base = root_.path();
    for (const char* sub : {"home", "config", "cache", "tmp", "profile"}) {
        QDir(base).mkpath(QString::fromLatin1(sub));
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), base + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), base + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), base + QStringLiteral("/cache"));
    // The browser's own temporary folders (org.chromium.Chromium.*) land in here.
    env.insert(QStringLiteral("TMPDIR"), base + QStringLiteral("/tmp"));
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // Output goes to a file, so no pipe can fill up and stall the browser while nobody reads it.
    process_.setStandardOutputFile(base + QStringLiteral("/chromium.log"));

    QStringList args{
        QStringLiteral("--headless=new"),
        QStringLiteral("--no-first-run"),
        QStringLiteral("--no-default-browser-check"),
        QStringLiteral("--disable-background-networking"),
        QStringLiteral("--disable-component-update"),
        QStringLiteral("--disable-sync"),
        QStringLiteral("--remote-debugging-port=0"),
        QStringLiteral("--user-data-dir=") + base + QStringLiteral("/profile"),
    };
    // Chromium refuses to run as root with its sandbox on.
    if (geteuid() == 0) {
        args << QStringLiteral("--no-sandbox");
    }
    args << QStringLiteral("about:blank");
    process_.start(QStringLiteral("/usr/bin/chromium"), args);
    if (!process_.waitForStarted(10000)) {
        return QStringLiteral("chromium did not start: ") + process_.errorString();
    }
    // With port 0 the browser writes the port it chose into DevToolsActivePort.
    QFile active(base + QStringLiteral("/profile/DevToolsActivePort"));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000) {
        if (process_.state() != QProcess::Running) {
            return QStringLiteral("chromium exited at once");
        }
        if (active.open(QIODevice::ReadOnly)) {
            const QByteArray first = active.readLine().trimmed();
            active.close();
            bool ok = false;
            port_ = first.toInt(&ok);
            // An absent, empty or not yet numeric file just means another round, until the 20
            // seconds are up.
            if (ok && port_ > 0) {
                return {};
            }
        }
        QThread::msleep(20);
    }
    return QStringLiteral("chromium opened no debugging port");
}

void Chromium::stop() {
    if (process_.state() != QProcess::NotRunning) {
        const qint64 pid = process_.processId();
        // Collected before the kill: once the browser is dead its children get a new parent, and
        // the walk from pid would no longer find them.
        const std::set<qint64> children = descendants(pid);
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        for (qint64 child : children) {
            ::kill(static_cast<pid_t>(child), SIGKILL);
        }
        process_.waitForFinished(5000);
        // Give the children a moment to die before their folders go.
        QElapsedTimer clock;
        // One clock covers the whole set, so the wait is about 2 seconds in total and not per
        // child.
        clock.start();
        for (qint64 child : children) {
            while (alive(child) && clock.elapsed() < 2000) {
                QThread::msleep(10);
            }
        }
    }
    if (root_.isValid()) {
        root_.remove();
    }
}

QString Chromium::endpoint() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

int closed_port() {
    QTcpServer probe;
    // Port 0 lets the system choose a free port; it has to be read before close(), after which
    // serverPort() returns 0.
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

}  // namespace devtools_test
