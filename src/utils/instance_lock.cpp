#include "utils/instance_lock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryFile>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/file_lock.h"
#include "platform/local_port.h"
#include "platform/paths.h"
#include "utils/console.h"

namespace utils {

namespace {

// ---- the locks and servers of this process ----------------------------------------------------

struct Server {
    QString identifier;
    std::uint16_t port = 0;
    QByteArray token;  // empty when it could not be written: then no request counts
    std::atomic<bool> stop{false};
    // The listener, once bound; the release interrupts it.
    std::mutex state_mutex;
    std::shared_ptr<platform::LoopbackListener> listener;
    std::promise<bool> bound;  // true once listening and registered, false when binding failed
    std::promise<void> finished;
    std::shared_future<void> done = finished.get_future().share();
};

std::mutex& registry_mutex() {
    static std::mutex mutex;
    return mutex;
}

// _active_servers. Never destroyed: a listening thread may outlive main().
std::map<QString, std::shared_ptr<Server>>& active_servers() {
    static auto* servers = new std::map<QString, std::shared_ptr<Server>>;
    return *servers;
}

// The lock files this process holds, by identifier; a lock is held also when its port could not
// be bound. Never destroyed: the system releases what is left when the process ends.
std::map<QString, std::unique_ptr<platform::FileLock>>& held_locks() {
    static auto* locks = new std::map<QString, std::unique_ptr<platform::FileLock>>;
    return *locks;
}

std::shared_ptr<Server> registered(const QString& identifier) {
    std::lock_guard<std::mutex> guard(registry_mutex());
    const auto found = active_servers().find(identifier);
    return found == active_servers().end() ? nullptr : found->second;
}

bool held_here(const QString& identifier) {
    std::lock_guard<std::mutex> guard(registry_mutex());
    return held_locks().count(identifier) != 0;
}

std::mutex& handler_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void(const QString&)>& show_window_handler() {
    static auto* handler = new std::function<void(const QString&)>;
    return *handler;
}

// The longest request that is read: the request line with its token, and some room.
constexpr std::size_t REQUEST_LIMIT = 160;
constexpr char SHOW_WINDOW[] = "show-window ";

// Compares every byte whatever the first difference, so the time taken tells nothing of the token.
bool same_token(const QByteArray& a, const QByteArray& b) {
    if (a.isEmpty() || a.size() != b.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (int i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

void on_request(const Server& server, const std::string& request) {
    if (request.empty()) {
        return;  // a probe: it only connects
    }
    const QByteArray line = QByteArray::fromStdString(request);
    if (line.startsWith(SHOW_WINDOW) &&
        same_token(line.mid(static_cast<int>(sizeof SHOW_WINDOW) - 1), server.token)) {
        std::lock_guard<std::mutex> guard(handler_mutex());
        if (show_window_handler()) {
            show_window_handler()(server.identifier);
        }
        return;
    }
    console_line(QStringLiteral("Ignored a request on the port of profile '%1': it does not carry "
                                "this instance's token.")
                     .arg(server.identifier));
}

// A fresh token in "locks/{identifier}.token", readable by this user only (the temporary file
// is made that way before a byte is in it, then renamed into place). Empty on failure, which is
// a console line.
QByteArray write_token(const ProfileName& profile_name) {
    QByteArray random(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(random.begin(), random.end());
    const QByteArray token = random.toHex();
    QString path;
    try {
        path = detail::_get_token_file_path(profile_name);
    } catch (const InstanceLockError& error) {
        console_line(QString::fromUtf8(error.what()));
        return {};
    }
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open() || file.write(token) != token.size() || !file.flush() ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        console_line(
            QStringLiteral("Cannot write the token file '%1': %2").arg(path, file.errorString()));
        return {};
    }
    QFile::remove(path);
    if (!file.rename(path)) {
        console_line(
            QStringLiteral("Cannot write the token file '%1': %2").arg(path, file.errorString()));
        return {};
    }
    file.setAutoRemove(false);
    return token;
}

void serve(const std::shared_ptr<Server>& server) {
    auto listener = std::make_shared<platform::LoopbackListener>(server->port);
    {
        std::lock_guard<std::mutex> guard(server->state_mutex);
        server->listener = listener;
    }
    {
        std::lock_guard<std::mutex> guard(registry_mutex());
        active_servers()[server->identifier] = server;
    }
    server->bound.set_value(true);

    while (!server->stop) {
        // One second at most, so a stop request is seen even when the socket stays open.
        listener->accept_requests(1000, REQUEST_LIMIT, [&server](const std::string& request) {
            on_request(*server, request);
        });
    }
}

// The listening thread's whole life.
void run_server(std::shared_ptr<Server> server) {
    bool signalled = false;
    try {
        serve(server);
        signalled = true;
    } catch (const std::system_error& error) {
        if (!server->stop) {
            console_line(QStringLiteral("Instance server for port %1 encountered an OS error: %2")
                             .arg(server->port)
                             .arg(QString::fromStdString(error.code().message())));
        }
    } catch (const std::exception& error) {
        console_line(QStringLiteral("Instance server for port %1 crashed: %2")
                         .arg(server->port)
                         .arg(QString::fromUtf8(error.what())));
    }
    {
        std::lock_guard<std::mutex> guard(registry_mutex());
        const auto found = active_servers().find(server->identifier);
        if (found != active_servers().end() && found->second == server) {
            active_servers().erase(found);
            signalled = true;  // it was entered, so `bound` was set
        }
    }
    if (!signalled) {
        server->bound.set_value(false);
    }
    {
        std::lock_guard<std::mutex> guard(server->state_mutex);
        server->listener.reset();  // closes the port
    }
    console_line(
        QStringLiteral("Instance server for profile '%1' has shut down.").arg(server->identifier));
    server->finished.set_value();
}

// Asks the thread to end and waits for it; its port is closed when this returns.
void shut_down(const std::shared_ptr<Server>& server) {
    std::string failure;
    {
        std::lock_guard<std::mutex> guard(server->state_mutex);
        server->stop = true;
        if (server->listener) {
            failure = server->listener->interrupt();
        }
    }
    if (!failure.empty()) {
        console_line(QStringLiteral("Error closing socket for profile '%1': %2")
                         .arg(server->identifier)
                         .arg(QString::fromStdString(failure)));
    }
    // Bounded: the thread looks at the stop flag at least once a second.
    server->done.wait_for(std::chrono::seconds(3));
}

// How long a start waits on a lock that is held while the file names no live holder: a probe
// that removes a stale file holds the lock for that instant, and a starting owner names itself
// right after taking it. A lock held longer than this without a name is held all the same.
constexpr auto UNNAMED_HOLDER_WAIT = std::chrono::milliseconds(500);

// Takes the lock file's lock for this process, or null when another process holds it.
std::unique_ptr<platform::FileLock> take_lock(const ProfileName& profile_name,
                                              const QString& path) {
    const auto deadline = std::chrono::steady_clock::now() + UNNAMED_HOLDER_WAIT;
    for (;;) {
        std::unique_ptr<platform::FileLock> lock;
        try {
            lock = platform::FileLock::try_take(path);
        } catch (const std::system_error& error) {
            throw InstanceLockError(error.what());
        }
        if (lock != nullptr) {
            return lock;
        }
        const std::optional<platform::Pid> pid = detail::_read_pid_file(profile_name);
        if (pid && detail::_is_pid_alive(*pid)) {
            return nullptr;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool plain_file_name(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(0));
}

}  // namespace

QString profile_identifier(const ProfileName& profile_name) {
    if (!profile_name || profile_name->isEmpty()) {
        return QStringLiteral("single_user_mode");
    }
    return *profile_name;
}

std::uint16_t get_profile_port(const ProfileName& profile_name) {
    const QByteArray digest = QCryptographicHash::hash(profile_identifier(profile_name).toUtf8(),
                                                       QCryptographicHash::Md5);
    unsigned remainder = 0;
    for (const char byte : digest) {
        remainder = (remainder * 256 + static_cast<unsigned char>(byte)) % 16383;
    }
    return static_cast<std::uint16_t>(49152 + remainder);
}

namespace detail {

QString _get_pid_file_path(const ProfileName& profile_name) {
    const QString identifier = profile_identifier(profile_name);
    // The name comes from the command line as well: it must stay a file inside the lock folder.
    if (!plain_file_name(identifier)) {
        throw InstanceLockError(
            QStringLiteral("'%1' cannot name a lock file").arg(identifier).toStdString());
    }
    QString data_directory;
    try {
        data_directory = QString::fromStdString(platform::user_data_directory());
    } catch (const std::exception& error) {
        throw InstanceLockError(error.what());
    }
    const QString locks = data_directory + QStringLiteral("/locks");
    if (!QDir().mkpath(locks)) {
        throw InstanceLockError(
            QStringLiteral("Cannot create the lock folder '%1'").arg(locks).toStdString());
    }
    return locks + QLatin1Char('/') + identifier + QStringLiteral(".pid");
}

void _write_pid_file(const ProfileName& profile_name, platform::FileLock& lock) {
    // In place: the locked file is the lock, so it is never replaced by a new one.
    const QString error =
        lock.write(QByteArray::number(static_cast<qlonglong>(platform::current_process_id())));
    if (!error.isEmpty()) {
        throw InstanceLockError(QStringLiteral("Cannot write the lock file '%1': %2")
                                    .arg(_get_pid_file_path(profile_name), error)
                                    .toStdString());
    }
}

std::optional<platform::Pid> _read_pid_file(const ProfileName& profile_name) {
    QString path;
    try {
        path = _get_pid_file_path(profile_name);
    } catch (const InstanceLockError&) {
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    bool ok = false;
    const qlonglong pid = file.readAll().trimmed().toLongLong(&ok, 10);
    if (!ok) {
        return std::nullopt;
    }
    return static_cast<platform::Pid>(pid);
}

void _clear_pid_file(const ProfileName& profile_name) {
    try {
        // Only a file nobody holds: taking its lock first keeps a live owner's file, and lets no
        // start take a lock on the name in the instant it goes.
        const std::unique_ptr<platform::FileLock> lock =
            platform::FileLock::try_take(_get_pid_file_path(profile_name));
        if (lock != nullptr) {
            QFile::remove(_get_token_file_path(profile_name));  // a crashed owner's
            lock->remove_file();
        }
    } catch (const std::exception&) {
        // Nothing to clear where no lock file can be.
    }
}

QString _get_token_file_path(const ProfileName& profile_name) {
    QString path = _get_pid_file_path(profile_name);
    path.chop(4);  // ".pid"
    return path + QStringLiteral(".token");
}

std::string _show_window_request(const QByteArray& token) {
    return std::string(SHOW_WINDOW) + token.toStdString() + '\n';
}

bool _is_pid_alive(platform::Pid pid) {
    return platform::is_process_alive(pid);
}

}  // namespace detail

bool is_profile_running(const ProfileName& profile_name) {
    const QString identifier = profile_identifier(profile_name);
    // The lock decides: the system releases it when its holder ends, so a held lock is a live
    // server, whoever holds the port.
    if (lock_names_live_process(profile_name)) {
        return true;
    }
    // Nobody holds it: whatever the file says is stale. The port only tells how it came to be.
    if (!platform::loopback_port_answers(get_profile_port(profile_name), 200)) {
        detail::_clear_pid_file(profile_name);
        return false;
    }
    const std::optional<platform::Pid> pid = detail::_read_pid_file(profile_name);
    if (!pid) {
        console_line(
            QStringLiteral("Stale socket detected for profile '%1' (no PID file). Clearing.")
                .arg(identifier));
    } else if (!detail::_is_pid_alive(*pid)) {
        console_line(QStringLiteral("Stale lock for profile '%1': PID %2 is dead. Auto-clearing.")
                         .arg(identifier)
                         .arg(static_cast<qlonglong>(*pid)));
    } else {
        console_line(QStringLiteral("Stale lock for profile '%1': PID %2 does not hold it. "
                                    "Auto-clearing.")
                         .arg(identifier)
                         .arg(static_cast<qlonglong>(*pid)));
    }
    detail::_clear_pid_file(profile_name);
    return false;
}

bool lock_names_live_process(const ProfileName& profile_name) {
    try {
        return platform::file_lock_held(detail::_get_pid_file_path(profile_name));
    } catch (const InstanceLockError&) {
        return false;
    }
}

void set_show_window_handler(std::function<void(const QString& identifier)> handler) {
    std::lock_guard<std::mutex> guard(handler_mutex());
    show_window_handler() = std::move(handler);
}

bool request_show_window(const ProfileName& profile_name) {
    QByteArray token;
    try {
        QFile file(detail::_get_token_file_path(profile_name));
        if (!file.open(QIODevice::ReadOnly)) {
            return false;
        }
        token = file.read(REQUEST_LIMIT).trimmed();
    } catch (const InstanceLockError&) {
        return false;
    }
    return !token.isEmpty() && platform::loopback_send(get_profile_port(profile_name),
                                                       detail::_show_window_request(token), 1000);
}

bool start_instance_server(const ProfileName& profile_name) {
    const QString identifier = profile_identifier(profile_name);
    if (held_here(identifier)) {
        console_line(QStringLiteral("Server for profile '%1' is already running.").arg(identifier));
        return true;
    }
    // The lock file's own lock decides who serves: of processes starting the same profile at
    // the same moment exactly one takes it, and a port taken by anyone else changes nothing.
    std::unique_ptr<platform::FileLock> lock =
        take_lock(profile_name, detail::_get_pid_file_path(profile_name));
    if (lock == nullptr) {
        return false;
    }
    try {
        detail::_write_pid_file(profile_name, *lock);
    } catch (const InstanceLockError&) {
        lock->remove_file();
        throw;
    }
    auto server = std::make_shared<Server>();
    server->identifier = identifier;
    server->port = get_profile_port(profile_name);
    server->token = write_token(profile_name);
    std::future<bool> bound = server->bound.get_future();
    try {
        std::thread(run_server, server).detach();
    } catch (const std::system_error& error) {
        lock->remove_file();
        throw InstanceLockError(std::string("Cannot start the instance server: ") + error.what());
    }
    {
        std::lock_guard<std::mutex> guard(registry_mutex());
        held_locks()[identifier] = std::move(lock);
    }
    // Without the port (another program, data folder or user holds it) the process serves all
    // the same; the failed bind is a console line of the thread, which ends at once.
    if (!bound.get()) {
        server->done.wait_for(std::chrono::seconds(3));
    }
    return true;
}

void stop_instance_server(const ProfileName& profile_name) {
    const QString identifier = profile_identifier(profile_name);
    std::unique_ptr<platform::FileLock> lock;
    {
        std::lock_guard<std::mutex> guard(registry_mutex());
        const auto found = held_locks().find(identifier);
        if (found != held_locks().end()) {
            lock = std::move(found->second);
            held_locks().erase(found);
        }
    }
    // The port closes before the lock goes, so the next owner finds it free to bind.
    const std::shared_ptr<Server> server = registered(identifier);
    if (server == nullptr) {
        console_line(
            QStringLiteral("No active server found for profile '%1' to stop.").arg(identifier));
    } else {
        console_line(QStringLiteral("Attempting to stop instance server for profile '%1'...")
                         .arg(identifier));
        shut_down(server);
    }
    if (lock != nullptr) {
        QFile::remove(detail::_get_token_file_path(profile_name));
        lock->remove_file();
    } else {
        detail::_clear_pid_file(profile_name);
    }
}

}  // namespace utils
