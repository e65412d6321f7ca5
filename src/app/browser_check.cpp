#include "app/browser_check.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "async/errors.h"
#include "async/pacing.h"
#include "async/retry.h"
#include "async/sleep.h"
#include "async/timeout.h"
#include "browser/browser_profile.h"
#include "devtools/browser.h"
#include "devtools/errors.h"
#include "platform/child_process.h"
#include "platform/process.h"
#include "utils/console.h"

namespace app {

namespace {

struct Candidate {
    const char* channel;
    const char* name;
};
constexpr Candidate CANDIDATES[] = {
    {"chrome", "Google Chrome"},
    {"msedge", "Microsoft Edge"},
};

std::vector<std::string> to_std(const QStringList& list) {
    std::vector<std::string> result;
    result.reserve(static_cast<std::size_t>(list.size()));
    for (const QString& item : list) {
        result.push_back(item.toStdString());
    }
    return result;
}

// "HeadlessChrome/120.0.6099.71" -> "120.0.6099.71": the version without the product name.
QString version_number(const QString& product) {
    const int slash = product.indexOf(QLatin1Char('/'));
    return slash < 0 ? product : product.mid(slash + 1);
}

QString last_output_line(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    return lines.isEmpty() ? QString() : QString::fromLocal8Bit(lines.constLast().trimmed());
}

// The browser's helper processes outlive its main process for a moment and keep writing into
// the profile: end every process that names `user_data` on its command line, and wait (bounded)
// until none is left, so that the throw-away folder can be removed.
async::Task<void> end_processes_on(QString user_data) {
    const std::string needle = user_data.toStdString();
    for (int turn = 0; turn < 100; ++turn) {
        bool any = false;
        try {
            for (const platform::ProcessInfo& info : platform::list_processes()) {
                bool mentions = false;
                for (const std::string& argument : info.arguments) {
                    mentions = mentions || argument.find(needle) != std::string::npos;
                }
                if (mentions && platform::is_process_alive(info.pid)) {
                    any = true;
                    try {
                        platform::kill_process(info.pid);
                    } catch (const platform::ProcessError&) {
                        // Gone meanwhile, or not ours to end: the next turn looks again.
                    }
                }
            }
        } catch (const platform::ProcessError&) {
            co_return;  // no process table: nothing more can be done here
        }
        if (!any) {
            co_return;
        }
        co_await async::sleep_ms(100);
    }
}

// Starts the browser, connects over its DevTools pipe and reads the version. The child process
// and the connection end with this frame, whichever way it is left; the launch limit of the
// caller bounds the wait.
async::Task<QString> launch_and_read_version(QString executable, QString folder) {
    const QString user_data = QDir(folder).filePath(QStringLiteral("profile"));
    const QString output = QDir(folder).filePath(QStringLiteral("browser_output.log"));
    QStringList arguments = browser::browser_launch_arguments(std::nullopt, user_data, true,
                                                              platform::running_as_root());
    arguments << QStringLiteral("--headless") << QStringLiteral("about:blank");
    platform::ChildPipes pipes;
    platform::ChildProcess process = platform::ChildProcess::start(
        executable.toStdString(), to_std(arguments), output.toStdString(), {}, &pipes);

    std::unique_ptr<devtools::Browser> connection;
    QString failure;
    try {
        connection = co_await devtools::connect_over_pipe(std::move(pipes), 0);
    } catch (const devtools::Error& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!connection) {
        // The pipe closes when the browser ends: say how it ended.
        process.wait_for_exit(2000);
        const std::optional<int> code = process.exit_code();
        QString message =
            code ? QStringLiteral("%1 exited at once with status %2").arg(executable).arg(*code)
                 : QStringLiteral("%1 did not answer over its DevTools pipe: %2")
                       .arg(executable, failure);
        const QString last = last_output_line(output);
        if (!last.isEmpty()) {
            message += QStringLiteral(": ") + last;
        }
        throw std::runtime_error(message.toStdString());
    }
    const QString version = version_number(connection->version());
    connection->close();
    process.kill();
    process.wait_for_exit(2000);
    auto helpers_ended = end_processes_on(user_data);
    co_await helpers_ended;
    co_return version;
}

}  // namespace

async::Task<QString> probe_installed_browser(QString channel, int launch_timeout_ms) {
    // A throw-away profile: the check must not touch any profile's own browser folder.
    auto folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid()) {
        throw std::runtime_error("Cannot create a temporary folder for the browser: " +
                                 folder->errorString().toStdString());
    }
    const QString executable = browser::resolve_browser_executable(channel);
    const QString path = folder->path();
    auto launch = [executable, path]() { return launch_and_read_version(executable, path); };
    auto task = async::with_timeout<devtools::TimeoutError>(launch_timeout_ms, launch);
    QString version = co_await task;
    // On a busy machine a helper of the browser can still be writing into the throw-away profile
    // when the folder is removed, and bring part of it back: end what names it and remove it
    // again until it stays gone (bounded).
    for (int turn = 0; turn < 20 && QFileInfo::exists(path); ++turn) {
        if (turn > 0) {
            auto helpers_ended = end_processes_on(QDir(path).filePath(QStringLiteral("profile")));
            co_await helpers_ended;
        }
        folder->remove();
    }
    co_return version;
}

async::Task<std::optional<QString>> check_system_chrome_available(int max_retries, double delay,
                                                                  BrowserProbe probe) {
    if (!probe) {
        probe = probe_installed_browser;
    }
    for (const Candidate& candidate : CANDIDATES) {
        const QString channel = QString::fromLatin1(candidate.channel);
        const QString name = QString::fromLatin1(candidate.name);
        utils::console_line(QStringLiteral("Checking for %1 installation...").arg(name));
        bool launched = false;
        if (max_retries > 0) {
            auto launching = async::retry_with_pauses(
                {.max_attempts = max_retries,
                 .between = [delay](int) -> async::Task<void> {
                     co_await async::pacing().sleep(delay);
                 }},
                [&](int n) -> async::Task<bool> {
                    QString version;
                    QString failure;
                    bool ok = false;
                    try {
                        auto launch = probe(channel, BROWSER_LAUNCH_TIMEOUT_MS);
                        version = co_await launch;
                        ok = true;
                    } catch (const std::exception& error) {
                        failure = QString::fromUtf8(error.what());
                    }
                    if (ok) {
                        utils::console_line(
                            QStringLiteral("Successfully launched %1: %2").arg(name, version));
                    } else {
                        utils::console_line(QStringLiteral("Attempt %1 to launch %2 failed: %3")
                                                .arg(n + 1)
                                                .arg(name, failure));
                    }
                    co_return ok;
                });
            launched = co_await std::move(launching);
        }
        if (launched) {
            co_return channel;
        }
        utils::console_line(QStringLiteral("Could not find or launch %1 after %2 attempts.")
                                .arg(name)
                                .arg(max_retries));
    }
    co_return std::nullopt;
}

}  // namespace app
