#include "engine_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QTimer>
#include <QWebSocket>

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>

#include "browser/browser_profile.h"
#include "browser/runner.h"
#include "browser/testing/sandbox_settings.h"
#include "common/processes.h"
#include "common/wait_for.h"
#include "platform/child_process.h"

namespace e2e {

// ---- IsolatedEnvironment ------------------------------------------------------------------

IsolatedEnvironment::IsolatedEnvironment() {
    // Without a folder nothing is redirected and saved_ stays empty, so the destructor has nothing
    // to restore. Callers have to ask valid().
    if (!root_.isValid()) {
        return;
    }
    // root_ was created before this loop, so it lies under the old TMPDIR while the new one points
    // inside it. Folder names are the lower-case variable names: HOME becomes <root>/home and
    // XDG_CACHE_HOME becomes <root>/xdg_cache_home.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR"}) {
        const QString dir = QDir(root_.path()).filePath(QString::fromLatin1(name).toLower());
        QDir().mkpath(dir);
        std::optional<QByteArray> previous;
        // qgetenv gives an empty array for an unset variable as well as for an empty one. Asking
        // first keeps the two apart, so the destructor can unset the one and restore the other.
        if (qEnvironmentVariableIsSet(name)) {
            previous = qgetenv(name);
        }
        saved_.emplace_back(QByteArray(name), previous);
        qputenv(name, dir.toUtf8());
    }
}

IsolatedEnvironment::~IsolatedEnvironment() {
    for (const auto& [name, value] : saved_) {
        if (value) {
            qputenv(name.constData(), *value);
        } else {
            qunsetenv(name.constData());
        }
    }
}

QString IsolatedEnvironment::new_profile_dir(const QString& name) {
    const QString dir = QDir(root_.path()).filePath(QStringLiteral("profiles/") + name);
    // mkpath also succeeds on a folder that exists, so a profile starts empty only if its name was
    // not used before.
    QDir().mkpath(dir);
    return dir;
}

// ---- OutputTap ----------------------------------------------------------------------------

OutputTap::OutputTap() {
    // Text still in the stdio buffer was printed before the tap existed; flushing sends it to the
    // original output instead of into the pipe.
    std::fflush(stdout);
    int ends[2];
    // On failure saved_ stays -1, which tells the destructor that there is nothing to undo.
    if (::pipe(ends) != 0) {
        return;
    }
    // The original has to be duplicated before dup2 replaces it. Once ends[1] is closed as well,
    // descriptor 1 is the one write end this process holds, and the destructor relies on that to
    // give the reader its end of file.
    saved_ = ::dup(STDOUT_FILENO);
    read_end_ = ends[0];
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);
    // The thread comes last because pump uses both saved_ and read_end_.
    reader_ = std::thread([this] { pump(); });
}

OutputTap::~OutputTap() {
    if (saved_ < 0) {
        return;
    }
    // Descriptor 1 is still the pipe here, so the last buffered text is copied too.
    std::fflush(stdout);
    // Putting the original back closes the pipe's last write end (the browsers write to files of
    // their own): the reader passes on what is left, sees the end and stops.
    ::dup2(saved_, STDOUT_FILENO);
    // pump writes to saved_ and reads from read_end_ until it returns, so both stay open until the
    // join.
    reader_.join();
    ::close(saved_);
    ::close(read_end_);
}

void OutputTap::pump() {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(read_end_, buffer, sizeof buffer);
        // Zero is the end of the pipe and a negative value an error; either ends the thread.
        if (n <= 0) {
            return;
        }
        {
            // The lock covers the append alone, so a slow terminal in the write loop below does
            // not hold up seen().
            std::lock_guard lock(mutex_);
            seen_.append(buffer, static_cast<int>(n));
        }
        // write may take part of the data: if the first call takes 1000 of 4096 bytes, the next
        // one starts at offset 1000 with 3096 left. After a failed write the outer loop goes on
        // reading, so the pipe keeps draining and whoever prints does not block on it.
        for (ssize_t written = 0; written < n;) {
            const ssize_t w = ::write(saved_, buffer + written, static_cast<size_t>(n - written));
            if (w <= 0) {
                break;
            }
            written += w;
        }
    }
}

QByteArray OutputTap::seen() const {
    // This hands buffered text to the pipe. The reader thread appends it in its own time, so text
    // printed a moment ago may not be in the result yet.
    std::fflush(stdout);
    std::lock_guard lock(mutex_);
    return seen_;
}

// ---- EngineRun ----------------------------------------------------------------------------

EngineRun::EngineRun(QString username, QString password, browser::SettingsRecord settings)
    : username_(std::move(username)),
      password_(std::move(password)),
      settings_(std::move(settings)),
      status_([this] { return settings_; }) {}

EngineRun::~EngineRun() {
    // The task holds a pointer to this object and writes into outcome_, so the members must
    // outlast it. A run that was not started, or has ended, needs neither the cancel nor the wait.
    if (task_ && !outcome_.done) {
        token_->cancel();
        test_common::wait_for([this] { return outcome_.done; }, 30000);
    }
}

void EngineRun::stop_after_message(const QString& prefix, int delay_ms) {
    stop_prefix_ = prefix;
    stop_delay_ms_ = delay_ms;
}

void EngineRun::start() {
    // The recorder's own run object carries the reports; this stops the run after a message.
    QObject::connect(
        &status_.run(), &browser::BotRun::statusMessage, [this](const QString& message) {
            if (!stop_prefix_.isEmpty() && message.startsWith(stop_prefix_)) {
                stop_prefix_.clear();
                QTimer::singleShot(stop_delay_ms_, [token = token_] { token->cancel(); });
            }
        });
    const browser::StatusCallback channel = status_.callback();
    task_.emplace(async::spawn(token_, [this, channel] {
        return devtools_test::record(outcome_, [this, channel] {
            return browser::run_bot(username_, password_, 0, 0, channel, settings_);
        });
    }));
}

int EngineRun::count(const QString& message) const {
    return status_.messages().count(message);
}

int EngineRun::count_starting(const QString& prefix) const {
    int n = 0;
    for (const QString& message : status_.messages()) {
        n += message.startsWith(prefix) ? 1 : 0;
    }
    return n;
}

int EngineRun::find_starting(const QString& prefix, int from) const {
    // A negative `from` counts as 0, and one past the end gives -1. To find the next match, pass
    // the previous index plus one.
    const QStringList all = status_.messages();
    for (int i = std::max(0, from); i < all.size(); ++i) {
        if (all.at(i).startsWith(prefix)) {
            return i;
        }
    }
    return -1;
}

bool EngineRun::has_event_for(const QString& id) const {
    for (const auto& event : status_.events()) {
        // value() gives an empty string for a missing key, so an event without a type or address
        // simply does not match. The address is compared by its ending: 5101 matches one ending in
        // -5101, but so would 101, so ids in a scenario should not be endings of each other.
        if (event.value("type", "") == "question_event" &&
            QString::fromStdString(event.value("url", "")).endsWith(id)) {
            return true;
        }
    }
    return false;
}

// ---- settings and processes ---------------------------------------------------------------

browser::SettingsRecord run_settings(const QString& profile_dir) {
    namespace s = browser::settings;
    browser::SettingsRecord settings = browser::testing::bid_on_everything_settings(profile_dir);
    settings[s::KEY_DEBUG_MODE] = true;
    settings[s::KEY_DELAY_REFRESH] = 1;
    return settings;
}

int alive_mentioning(const QString& needle) {
    int alive = 0;
    for (const auto& process : test_common::processes_mentioning(needle)) {
        // A process can end between the listing and this check, so each one is asked again.
        alive += platform::is_process_alive(process.pid) ? 1 : 0;
    }
    return alive;
}

std::optional<platform::Pid> browser_main_process(const QString& browser_profile_dir) {
    const QString user_data = QStringLiteral("--user-data-dir=") + browser_profile_dir;
    for (const auto& process : test_common::processes_mentioning(user_data)) {
        bool debugged = false;  // over the pipe or a port
        bool is_child = false;
        for (const auto& argument : process.arguments) {
            const QString text = QString::fromStdString(argument);
            debugged |= text == QLatin1String("--remote-debugging-pipe") ||
                        text.startsWith(QLatin1String("--remote-debugging-port="));
            // Renderers, zygotes and helpers name their kind; the browser itself does not.
            is_child |= text.contains(QLatin1String("--type="));
        }
        if (debugged && !is_child && platform::is_process_alive(process.pid)) {
            return process.pid;
        }
    }
    return std::nullopt;
}

QStringList files_containing(const QString& dir, const QString& needle) {
    const QByteArray utf8 = needle.toUtf8();
    // size() counts 16-bit units, hence twice as many bytes. The units are in the machine's byte
    // order: on a little-endian machine "ab" is searched as 61 00 62 00.
    const QByteArray utf16(reinterpret_cast<const char*>(needle.utf16()), needle.size() * 2);
    QStringList hits;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // A file that has vanished or cannot be read is skipped, so an empty result speaks for the
        // files that could be opened.
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray bytes = file.readAll();
        if (bytes.contains(utf8) || bytes.contains(utf16)) {
            hits << path;
        }
    }
    return hits;
}

}  // namespace e2e

// ---- a signed-in browser profile ------------------------------------------------------------

namespace e2e {

namespace {

using Json = nlohmann::json;

// The marketplace's session cookie after a sign-in over HTTP.
std::optional<QNetworkCookie> sign_in_over_http(const QString& base_url, const QString& username,
                                                const QString& password, QString& error) {
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(base_url + QStringLiteral("/api/session")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const Json body = {{"username", username.toStdString()}, {"password", password.toStdString()}};
    QNetworkReply* reply = network.post(request, QByteArray::fromStdString(body.dump()));
    // On a timeout the reply is freed with its parent, the network manager, when this function
    // returns.
    if (!test_common::wait_for([&] { return reply->isFinished(); }, 10000)) {
        error = QStringLiteral("the sign-in request did not finish");
        return std::nullopt;
    }
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const auto cookies = QNetworkCookie::parseCookies(reply->rawHeader("Set-Cookie"));
    // If no HTTP answer came, as with a refused connection, the attribute is empty and status is
    // 0, so the text reads "answered 0".
    if (status != 200 || cookies.isEmpty()) {
        error = QStringLiteral("the sign-in answered %1 without a cookie").arg(status);
        return std::nullopt;
    }
    return cookies.front();
}

// One command over the browser's own DevTools endpoint.
class BrowserEndpoint {
  public:
    bool open(const QString& url) {
        QObject::connect(&socket_, &QWebSocket::textMessageReceived, [this](const QString& text) {
            // Only answers: the endpoint sends no events unless asked.
            Json message = Json::parse(text.toStdString(), nullptr, false);
            // Parsing runs without exceptions: malformed text gives a discarded value, which is
            // not an object and is dropped here.
            if (message.is_object() && message.contains("id")) {
                last_ = std::move(message);
            }
        });
        socket_.open(QUrl(url));
        // open() returns before the connection stands, and a command may be sent only once it
        // does.
        return test_common::wait_for(
            [&] { return socket_.state() == QAbstractSocket::ConnectedState; }, 10000);
    }

    std::optional<Json> call(const std::string& method, const Json& params) {
        // Each call has its own number, and last_ is emptied first. A late answer to an earlier
        // call carries a smaller id and does not end the wait. The result is empty after 10
        // seconds without an answer; a refusal by the browser does come back, with an "error"
        // member.
        const int id = ++next_id_;
        last_ = Json();
        socket_.sendTextMessage(QString::fromStdString(
            Json{{"id", id}, {"method", method}, {"params", params}}.dump()));
        const bool answered = test_common::wait_for(
            [&] { return last_.is_object() && last_.value("id", 0) == id; }, 10000);
        return answered ? std::optional<Json>(last_) : std::nullopt;
    }

  private:
    QWebSocket socket_;
    Json last_;
    int next_id_ = 0;
};

}  // namespace

QString prepare_signed_in_profile(const QString& profile_dir, const QString& base_url,
                                  const QString& username, const QString& password) {
    QString error;
    // The sign-in comes first, so no browser is started when it fails.
    const auto cookie = sign_in_over_http(base_url, username, password, error);
    if (!cookie) {
        return error;
    }
    const QString user_data = browser::browser_profile_dir(profile_dir);
    QDir().mkpath(user_data);
    std::vector<std::string> arguments = {
        "--headless=new",
        "--no-first-run",
        "--password-store=basic",
        "--remote-debugging-port=0",
        "--user-data-dir=" + user_data.toStdString(),
    };
    // Chromium does not start as root with its sandbox on.
    if (platform::running_as_root()) {
        arguments.push_back("--no-sandbox");
    }
    auto chromium = platform::ChildProcess::start(
        "/usr/bin/chromium", arguments,
        QDir(profile_dir).filePath(QStringLiteral("prepare.log")).toStdString());
    // With port 0 the browser names its port and its own endpoint's path in this file.
    QFile active(QDir(user_data).filePath(QStringLiteral("DevToolsActivePort")));
    QStringList lines;
    // The file appears some time after the launch, so each try opens it anew. An exited browser
    // ends the wait early instead of using up the 20 seconds.
    test_common::wait_for(
        [&] {
            if (active.open(QIODevice::ReadOnly)) {
                lines = QString::fromUtf8(active.readAll()).split(QLatin1Char('\n'));
                active.close();
            }
            return lines.size() >= 2 || chromium.has_exited();
        },
        20000);
    if (lines.size() < 2) {
        return QStringLiteral("the preparing browser opened no debugging endpoint");
    }
    BrowserEndpoint endpoint;
    // The first line is the port and the second a path with its leading slash: 37001 and
    // /devtools/browser/x join to port 37001 followed by that path.
    if (!endpoint.open(QStringLiteral("ws://127.0.0.1:%1%2").arg(lines.at(0), lines.at(1)))) {
        return QStringLiteral("cannot reach the preparing browser");
    }
    // The expiry makes the cookie persistent: 24 * 3600 is 86400 seconds, one day from now.
    // Without it the cookie would last for the browser session and not survive the close below.
    // The url tells the browser which host the cookie belongs to.
    const Json stored = {
        {"name", cookie->name().toStdString()},
        {"value", cookie->value().toStdString()},
        {"url", (base_url + QStringLiteral("/")).toStdString()},
        {"httpOnly", true},
        {"expires", static_cast<double>(QDateTime::currentSecsSinceEpoch() + 24 * 3600)},
    };
    const auto set = endpoint.call("Storage.setCookies", {{"cookies", Json::array({stored})}});
    if (!set || set->contains("error")) {
        return QStringLiteral("the browser refused the cookie: %1")
            .arg(set ? QString::fromStdString(set->dump()) : QStringLiteral("no answer"));
    }
    // A clean close writes the cookie store to disk.
    endpoint.call("Browser.close", Json::object());
    // The profile can be handed to another browser only after this one has exited, so the exit
    // counts here and not the answer to the close command.
    if (!chromium.wait_for_exit(15000)) {
        return QStringLiteral("the preparing browser did not close");
    }
    // The log goes away on success; the earlier returns leave it in the profile folder, where it
    // can be read.
    QFile::remove(QDir(profile_dir).filePath(QStringLiteral("prepare.log")));
    return {};
}

}  // namespace e2e
