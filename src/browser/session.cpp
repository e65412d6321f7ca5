#include "browser/session.h"

#include <QDir>
#include <QFile>

#include <exception>
#include <optional>
#include <system_error>

#include "async/pacing.h"
#include "async/retry.h"
#include "async/shield.h"
#include "async/sleep.h"
#include "browser/browser_profile.h"
#include "browser/errors.h"
#include "browser/log.h"
#include "browser/test_hooks.h"
#include "devtools/browser.h"
#include "devtools/errors.h"
#include "platform/child_process.h"
#include "platform/ports.h"
#include "platform/process.h"

namespace browser {

namespace {

constexpr int CONNECTION_ATTEMPTS = 15;
constexpr int CONNECTION_TIMEOUT_MS = 5000;

class ChromeSession : public BrowserSession {
  public:
    ChromeSession(std::unique_ptr<devtools::Browser> connection, platform::ChildProcess process,
                  devtools::PagePtr page)
        : connection_(std::move(connection)),
          process_(std::move(process)),
          page_(std::move(page)) {}

    devtools::Page& page() override { return *page_; }

    async::Task<void> close() override {
        try {
            if (connection_ && connection_->is_connected()) {
                connection_->close();
            }
        } catch (const std::exception& error) {
            log_error(QStringLiteral("Error closing browser: %1").arg(error_text(error)));
        }
        if (process_.valid()) {
            log_info(
                QStringLiteral("Killing independent Chrome process to release profile lock..."));
            try {
                process_.kill();
                for (int waited = 0; waited < 2000 && !process_.has_exited(); waited += 50) {
                    co_await async::sleep_ms(50);
                }
            } catch (const std::exception& error) {
                log_debug(
                    QStringLiteral("Error killing chrome_process: %1").arg(error_text(error)));
            }
        }
        page_.reset();
        connection_.reset();
    }

  private:
    std::unique_ptr<devtools::Browser> connection_;
    platform::ChildProcess process_;
    devtools::PagePtr page_;
};

QString read_whole(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

std::vector<std::string> to_std(const QStringList& list) {
    std::vector<std::string> result;
    for (const QString& item : list) {
        result.push_back(item.toStdString());
    }
    return result;
}

// How long a browser started with the pipe has to answer its first request. A browser that
// does not serve the pipe (an old or unusual build) stays silent; a slow start on a loaded
// machine takes a few seconds.
constexpr int PIPE_HANDSHAKE_TIMEOUT_MS = 20000;

// The browser's output goes to chrome_debug.log in the profile directory.
struct Launch {
    QString channel;
    QString executable;
    QString profile_dir;
    QString user_data;
    QString debug_log;
    bool headless = false;

    platform::ChildProcess start(std::optional<quint16> port, platform::ChildPipes* pipes) const {
        QDir().mkpath(profile_dir);
        // Not fatal: a browser that offers to save the password still bids.
        (void)prepare_browser_preferences(user_data);
        try {
            return platform::ChildProcess::start(
                executable.toStdString(),
                to_std(browser_launch_arguments(port, user_data, headless,
                                                platform::running_as_root())),
                debug_log.toStdString(), {}, pipes);
        } catch (const std::system_error& error) {
            // A browser the system cannot start now will not start on the next pass either: the
            // run ends and the window says what is missing, instead of retrying every few
            // seconds.
            const bool not_found = error.code() == std::errc::no_such_file_or_directory;
            throw BrowserLaunchError(
                browser_start_failure_text(channel, error_text(error), not_found));
        }
    }

    // The first allowance after the start: a browser that has ended by then crashed.
    async::Task<void> check_started(platform::ChildProcess& process) const {
        co_await async::pacing().allow(1.0);
        if (process.has_exited()) {
            log_error(QStringLiteral("Chrome crashed immediately on startup. Log content: %1")
                          .arg(read_whole(debug_log)));
            throw BrowserLaunchError("Chrome failed to start. See chrome_debug.log for details.");
        }
    }
};

async::Task<SessionPtr> session_on(std::unique_ptr<devtools::Browser> connection,
                                   platform::ChildProcess process) {
    auto& context = connection->default_context();
    const auto pages = context.pages();
    devtools::PagePtr page;
    if (pages.empty()) {
        page = co_await context.new_page();
    } else {
        page = pages.front();
    }
    co_return std::make_unique<ChromeSession>(std::move(connection), std::move(process),
                                              std::move(page));
}

// Steps from the free port to the page. Errors of the DevTools client become BrowserLaunchError
// in the caller; the child process dies with `process` when anything fails.
async::Task<SessionPtr> launch_over_port(const Launch& launch) {
    auto& pace = async::pacing();
    const quint16 port = platform::find_free_loopback_port();
    log_info(QStringLiteral("Starting independent Chrome instance on CDP port %1...").arg(port));
    platform::ChildProcess process = launch.start(port, nullptr);

    // The waits for the browser itself are allowances: shortened, a slow start looks like a
    // crash or a refused connection.
    co_await launch.check_started(process);
    co_await pace.allow(1.5);
    log_info(QStringLiteral("Connecting to the browser over the DevTools protocol on port %1...")
                 .arg(port));

    const QString endpoint = QStringLiteral("http://127.0.0.1:%1").arg(port);
    std::unique_ptr<devtools::Browser> connection;
    QString last_error;
    static constexpr int CONNECTION_PAUSES_MS[] = {2000};
    auto connecting = async::retry_with_pauses(
        {.pauses_ms = CONNECTION_PAUSES_MS, .max_attempts = CONNECTION_ATTEMPTS},
        [&](int n) -> async::Task<bool> {
            try {
                connection = co_await devtools::connect_over_cdp(endpoint, CONNECTION_TIMEOUT_MS);
            } catch (const devtools::Error& error) {
                last_error = error_text(error);
            }
            if (connection) {
                co_return true;
            }
            if (n + 1 < CONNECTION_ATTEMPTS) {
                log_debug(QStringLiteral("CDP connection attempt %1 failed (%2), retrying in 2 "
                                         "seconds...")
                              .arg(n + 1)
                              .arg(last_error));
            }
            co_return false;
        });
    co_await std::move(connecting);
    if (!connection) {
        log_error(QStringLiteral("Failed to connect to Chrome over CDP after %1 attempts: %2")
                      .arg(CONNECTION_ATTEMPTS)
                      .arg(last_error));
        process.kill();
        throw BrowserLaunchError(
            QStringLiteral("Failed to connect to browser on port %1").arg(port));
    }
    co_return co_await session_on(std::move(connection), std::move(process));
}

// The default: the browser serves DevTools over two pipes only this process holds, and opens no
// TCP port that another local user could reach. Empty when the browser never answered over the
// pipe (then the caller falls back to the port).
async::Task<SessionPtr> launch_over_pipe(const Launch& launch) {
    log_info(
        QStringLiteral("Starting independent Chrome instance over a private DevTools pipe..."));
    platform::ChildPipes pipes;
    platform::ChildProcess process = launch.start(std::nullopt, &pipes);
    co_await launch.check_started(process);
    log_info(QStringLiteral("Connecting to the browser over its DevTools pipe..."));

    std::unique_ptr<devtools::Browser> connection;
    try {
        connection =
            co_await devtools::connect_over_pipe(std::move(pipes), PIPE_HANDSHAKE_TIMEOUT_MS);
    } catch (const devtools::TimeoutError&) {
        log_warning(QStringLiteral("The browser gave no answer over its DevTools pipe within %1 s "
                                   "(it may not support --remote-debugging-pipe); connecting over "
                                   "a debugging port on 127.0.0.1 instead")
                        .arg(PIPE_HANDSHAKE_TIMEOUT_MS / 1000));
        process.kill();
        process.wait_for_exit(2000);
        co_return SessionPtr();
    } catch (const devtools::Error& error) {
        log_error(QStringLiteral("Failed to connect to Chrome over its DevTools pipe: %1")
                      .arg(error_text(error)));
        process.kill();
        throw BrowserLaunchError("Failed to connect to the browser over its DevTools pipe");
    }
    co_return co_await session_on(std::move(connection), std::move(process));
}

async::Task<SessionPtr> launch_and_connect(const QString& channel, const QString& executable,
                                           const QString& profile_dir, bool headless,
                                           bool over_port) {
    Launch launch{channel,
                  executable,
                  profile_dir,
                  browser_profile_dir(profile_dir),
                  QDir(profile_dir).filePath(QString::fromLatin1(CHROME_DEBUG_LOG_NAME)),
                  headless};
    if (!over_port) {
        SessionPtr session = co_await launch_over_pipe(launch);
        if (session) {
            co_return session;
        }
    }
    co_return co_await launch_over_port(launch);
}

async::Task<SessionPtr> open_chrome_session(SettingsRecord settings, QString profile_dir,
                                            StatusCallback status) {
    if (status) {
        status.report(QStringLiteral("Launching new browser session..."));
    }
    const bool headless = settings::headless_mode(settings);
    const auto channel = settings::chrome_channel_or_path(settings);
    if (!channel) {
        throw BrowserLaunchError(BROWSER_CHANNEL_MISSING_MESSAGE);
    }
    const QString executable = resolve_browser_executable(*channel);
    // What the DevTools client drops (messages of the wrong shape) goes to the engine log.
    devtools::set_debug_log([](const QString& line) { log_debug(line); });
    log_info(QStringLiteral("Launching browser in %1 mode using: %2")
                 .arg(headless ? QStringLiteral("headless") : QStringLiteral("headful"), *channel));

    cleanup_orphaned_chrome_processes(browser_profile_dir(profile_dir));
    // Time for a killed browser to let go of the profile, else the new one exits at once.
    co_await async::pacing().allow(2.0);

    QString client_error;
    try {
        co_return co_await launch_and_connect(*channel, executable, profile_dir, headless,
                                              settings::open_debugging_port(settings));
    } catch (const devtools::Error& error) {
        client_error = error_text(error);
    }
    log_error(
        QStringLiteral("Failed to launch browser using '%1': %2").arg(*channel, client_error));
    throw BrowserLaunchError(QStringLiteral("Failed to launch browser using '%1'. It might be "
                                            "corrupted or have permission issues.")
                                 .arg(*channel));
}

}  // namespace

QString browser_start_failure_text(const QString& channel, const QString& reason, bool not_found) {
    const bool is_path = channel.contains(QLatin1Char('/')) || channel.contains(QLatin1Char('\\'));
    if (not_found && !is_path) {
        return QStringLiteral("%1: %2").arg(QLatin1String(NO_BROWSER_FOUND_MESSAGE), reason);
    }
    if (not_found) {
        return QStringLiteral("%1%2': %3")
            .arg(QLatin1String(NO_BROWSER_AT_PATH_PREFIX), channel, reason);
    }
    return QStringLiteral("%1%2': %3")
        .arg(QLatin1String(BROWSER_NOT_STARTABLE_PREFIX), channel, reason);
}

SessionOpener& detail::session_opener_slot() {
    static SessionOpener opener = open_chrome_session;
    return opener;
}

const SessionOpener& session_opener() {
    return detail::session_opener_slot();
}

async::Task<void> close_browser_session(SessionPtr& session, StatusCallback status) {
    // Closing must finish even when a Stop ended the session.
    co_await async::shielded([&]() -> async::Task<void> {
        if (status) {
            status.report(QStringLiteral("SESSION: Closing the current browser instance..."));
        }
        if (session) {
            co_await session->close();
            session.reset();
        }
        log_info(QStringLiteral("Browser session closed."));
    });
}

}  // namespace browser
