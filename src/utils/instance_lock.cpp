#include "utils/instance_lock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/atomic_file.h"
#include "platform/local_port.h"
#include "platform/paths.h"
#include "utils/console.h"

namespace utils {

namespace {

// ---- the servers of this process --------------------------------------------------------------

// How long a process that finds the port taken waits for the taker to name itself in the lock
// file. The taker writes it right after binding and rewrites it within a second whenever it is
// missing; anything that holds the port longer without naming itself is another program.
constexpr auto OWNER_GRACE = std::chrono::milliseconds(3000);

struct Server {
    QString identifier;
    ProfileName profile_name;
    std::uint16_t port = 0;
    std::atomic<bool> stop{false};
    bool released = false;  // the lock file is no longer this server's to repair
    // The listener, once bound; the release interrupts it. `state_mutex` also orders the
    // thread's lock-file repair against the release, so a released lock is never written back.
    std::mutex state_mutex;
    std::shared_ptr<platform::LoopbackListener> listener;
    std::promise<bool> bound;  // true once listening and registered, false when binding failed
    std::promise<void> finished;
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

std::shared_ptr<Server> registered(const QString& identifier) {
    std::lock_guard<std::mutex> guard(registry_mutex());
    const auto found = active_servers().find(identifier);
    return found == active_servers().end() ? nullptr : found->second;
}

// A live process other than this one that the lock file names.
std::optional<platform::Pid> live_other_owner(const ProfileName& profile_name) {
    const std::optional<platform::Pid> pid = detail::_read_pid_file(profile_name);
    if (pid && *pid != platform::current_process_id() && detail::_is_pid_alive(*pid)) {
        return pid;
    }
    return std::nullopt;
}

// The port holder names itself again when a probe of another process has just removed its
// file (the probe saw the port closed a moment before this process bound it).
void repair_pid_file(Server& server) {
    std::lock_guard<std::mutex> guard(server.state_mutex);
    if (server.released || server.stop) {
        return;
    }
    const std::optional<platform::Pid> pid = detail::_read_pid_file(server.profile_name);
    if (pid && (*pid == platform::current_process_id() || detail::_is_pid_alive(*pid))) {
        return;
    }
    try {
        detail::_write_pid_file(server.profile_name);
    } catch (const InstanceLockError&) {
        // Tried again at the next wake-up.
    }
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
        listener->accept_and_close(1000);
        if (!server->stop) {
            repair_pid_file(*server);
        }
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
    server->finished.get_future().wait_for(std::chrono::seconds(3));
}

// The port is taken by someone else: the winner of a simultaneous start names itself in the
// lock file within the grace time. Asking on the port wakes its listening thread at once.
bool another_instance_owns(const ProfileName& profile_name, std::uint16_t port) {
    const auto deadline = std::chrono::steady_clock::now() + OWNER_GRACE;
    for (;;) {
        if (live_other_owner(profile_name)) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        if (!platform::loopback_port_answers(port, 200)) {
            // The taker let go of the port; nobody is left to name itself.
            return live_other_owner(profile_name).has_value();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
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

void _write_pid_file(const ProfileName& profile_name) {
    const QString path = _get_pid_file_path(profile_name);
    // Whole or not at all: a lock file cut short by a full disk would name some other process.
    const QString error = platform::write_file_atomically(
        path, QByteArray::number(static_cast<qlonglong>(platform::current_process_id())));
    if (!error.isEmpty()) {
        throw InstanceLockError(
            QStringLiteral("Cannot write the lock file '%1': %2").arg(path, error).toStdString());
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
        QFile::remove(_get_pid_file_path(profile_name));
    } catch (const InstanceLockError&) {
        // Nothing to clear where no lock file can be.
    }
}

bool _is_pid_alive(platform::Pid pid) {
    return platform::is_process_alive(pid);
}

}  // namespace detail

bool is_profile_running(const ProfileName& profile_name) {
    const QString identifier = profile_identifier(profile_name);
    if (!platform::loopback_port_answers(get_profile_port(profile_name), 200)) {
        detail::_clear_pid_file(profile_name);
        return false;
    }
    const std::optional<platform::Pid> pid = detail::_read_pid_file(profile_name);
    if (!pid) {
        console_line(
            QStringLiteral("Stale socket detected for profile '%1' (no PID file). Clearing.")
                .arg(identifier));
        detail::_clear_pid_file(profile_name);
        return false;
    }
    if (detail::_is_pid_alive(*pid)) {
        return true;
    }
    console_line(QStringLiteral("Stale lock for profile '%1': PID %2 is dead. Auto-clearing.")
                     .arg(identifier)
                     .arg(static_cast<qlonglong>(*pid)));
    detail::_clear_pid_file(profile_name);
    return false;
}

bool lock_names_live_process(const ProfileName& profile_name) {
    const std::optional<platform::Pid> pid = detail::_read_pid_file(profile_name);
    return pid && detail::_is_pid_alive(*pid);
}

bool start_instance_server(const ProfileName& profile_name) {
    const QString identifier = profile_identifier(profile_name);
    if (registered(identifier) != nullptr) {
        console_line(QStringLiteral("Server for profile '%1' is already running.").arg(identifier));
        return true;
    }
    // Checked before anything listens, so a name unfit for a lock file leaves nothing behind.
    (void)detail::_get_pid_file_path(profile_name);

    auto server = std::make_shared<Server>();
    server->identifier = identifier;
    server->profile_name = profile_name;
    server->port = get_profile_port(profile_name);
    std::future<bool> bound = server->bound.get_future();
    try {
        std::thread(run_server, server).detach();
    } catch (const std::system_error& error) {
        throw InstanceLockError(std::string("Cannot start the instance server: ") + error.what());
    }
    // The port decides a simultaneous start: only one process can bind it, and the file is
    // written only after binding, so no probe in between can take the winner for stale.
    const bool listening = bound.get();
    if (!listening && another_instance_owns(profile_name, server->port)) {
        return false;
    }
    // Never over the file of a live owner (one that runs on without its port, as below).
    if (live_other_owner(profile_name)) {
        if (listening) {
            shut_down(server);
        }
        return false;
    }
    // Without the port (an unrelated program holds it) the process still names itself.
    try {
        detail::_write_pid_file(profile_name);
    } catch (const InstanceLockError&) {
        if (listening) {
            shut_down(server);
        }
        throw;
    }
    return true;
}

void stop_instance_server(const ProfileName& profile_name) {
    const QString identifier = profile_identifier(profile_name);
    const std::shared_ptr<Server> server = registered(identifier);
    if (server != nullptr) {
        // The listening thread repairs the file under this mutex and only while not released.
        std::lock_guard<std::mutex> guard(server->state_mutex);
        server->released = true;
    }
    detail::_clear_pid_file(profile_name);
    if (server == nullptr) {
        console_line(
            QStringLiteral("No active server found for profile '%1' to stop.").arg(identifier));
        return;
    }
    console_line(
        QStringLiteral("Attempting to stop instance server for profile '%1'...").arg(identifier));
    shut_down(server);
}

}  // namespace utils
