#include "utils/instance_lock.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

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
#include "platform/paths.h"
#include "utils/console.h"

namespace utils {

namespace {

// ---- sockets, the same few calls on both systems -------------------------------------------

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket NO_SOCKET = INVALID_SOCKET;
int last_socket_error() {
    return WSAGetLastError();
}
std::string socket_error_text(int error) {
    return std::system_category().message(error);
}
void close_socket(Socket s) {
    ::closesocket(s);
}
int poll_socket(pollfd* fd, int timeout_ms) {
    return ::WSAPoll(fd, 1, timeout_ms);
}
bool interrupted(int) {
    return false;
}
bool would_block(int error) {
    return error == WSAEWOULDBLOCK;
}
bool set_non_blocking(Socket s) {
    u_long on = 1;
    return ::ioctlsocket(s, FIONBIO, &on) == 0;
}
void start_sockets() {
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}
#else
using Socket = int;
constexpr Socket NO_SOCKET = -1;
int last_socket_error() {
    return errno;
}
std::string socket_error_text(int error) {
    return std::generic_category().message(error);
}
void close_socket(Socket s) {
    ::close(s);
}
int poll_socket(pollfd* fd, int timeout_ms) {
    return ::poll(fd, 1, timeout_ms);
}
bool interrupted(int error) {
    return error == EINTR;
}
bool would_block(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}
bool set_non_blocking(Socket s) {
    const int flags = ::fcntl(s, F_GETFL);
    return flags >= 0 && ::fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}
void start_sockets() {}
#endif

Socket open_tcp_socket() {
    start_sockets();
#ifdef _WIN32
    return ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
#else
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
#endif
}

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Whether something accepts a TCP connection on 127.0.0.1:port within the time-out. The
// connection is closed again at once; nothing is sent.
bool connects(std::uint16_t port, int timeout_ms) {
    const Socket s = open_tcp_socket();
    if (s == NO_SOCKET) {
        return false;
    }
    bool connected = false;
    if (set_non_blocking(s)) {
        const sockaddr_in address = loopback(port);
        if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            connected = true;
        } else {
            const int error = last_socket_error();
#ifdef _WIN32
            const bool pending = would_block(error);
#else
            const bool pending = error == EINPROGRESS;
#endif
            if (pending) {
                pollfd wait{};
                wait.fd = s;
                wait.events = POLLOUT;
                int ready = 0;
                do {
                    ready = poll_socket(&wait, timeout_ms);
                } while (ready < 0 && interrupted(last_socket_error()));
                if (ready > 0) {
                    int result = 0;
                    socklen_t length = sizeof result;
                    connected = ::getsockopt(s, SOL_SOCKET, SO_ERROR,
                                             reinterpret_cast<char*>(&result), &length) == 0 &&
                                result == 0;
                }
            }
        }
    }
    close_socket(s);
    return connected;
}

// ---- the servers of this process --------------------------------------------------------------

struct SocketError {
    std::string text;
};

struct Server {
    QString identifier;
    std::uint16_t port = 0;
    std::atomic<bool> stop{false};
    // The listening socket; whoever ends it (the thread's close, the release's shutdown) holds
    // `socket_mutex`, so the release never touches a descriptor that was closed and reused.
    std::mutex socket_mutex;
    Socket socket = NO_SOCKET;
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

[[noreturn]] void throw_socket_error() {
    throw SocketError{socket_error_text(last_socket_error())};
}

void serve(const std::shared_ptr<Server>& server) {
    Socket listener = open_tcp_socket();
    if (listener == NO_SOCKET) {
        throw_socket_error();
    }
    {
        std::lock_guard<std::mutex> guard(server->socket_mutex);
        server->socket = listener;
    }
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    const sockaddr_in address = loopback(server->port);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, SOMAXCONN) != 0 || !set_non_blocking(listener)) {
        throw_socket_error();
    }
    {
        std::lock_guard<std::mutex> guard(registry_mutex());
        active_servers()[server->identifier] = server;
    }
    server->bound.set_value(true);

    while (!server->stop) {
        pollfd wait{};
        wait.fd = listener;
        wait.events = POLLIN;
        // One second at most, so a stop request is seen even when the socket stays open.
        const int ready = poll_socket(&wait, 1000);
        if (ready < 0) {
            if (interrupted(last_socket_error())) {
                continue;
            }
            throw_socket_error();
        }
        if (ready == 0 || server->stop) {
            continue;
        }
        const Socket client = ::accept(listener, nullptr, nullptr);
        if (client != NO_SOCKET) {
            close_socket(client);
            continue;
        }
        const int error = last_socket_error();
        if (interrupted(error) || would_block(error)) {
            continue;
        }
#ifndef _WIN32
        // A connection that was reset before it was taken.
        if (error == ECONNABORTED) {
            continue;
        }
#endif
        throw_socket_error();
    }
}

// The listening thread's whole life.
void run_server(std::shared_ptr<Server> server) {
    bool signalled = false;
    try {
        serve(server);
        signalled = true;
    } catch (const SocketError& error) {
        if (!server->stop) {
            console_line(QStringLiteral("Instance server for port %1 encountered an OS error: %2")
                             .arg(server->port)
                             .arg(QString::fromStdString(error.text)));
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
        std::lock_guard<std::mutex> guard(server->socket_mutex);
        if (server->socket != NO_SOCKET) {
            close_socket(server->socket);
            server->socket = NO_SOCKET;
        }
    }
    console_line(
        QStringLiteral("Instance server for profile '%1' has shut down.").arg(server->identifier));
    server->finished.set_value();
}

// Asks the thread to end and waits for it; its port is closed when this returns.
void shut_down(const std::shared_ptr<Server>& server) {
    server->stop = true;
    int failure = 0;
    {
        std::lock_guard<std::mutex> guard(server->socket_mutex);
#ifdef _WIN32
        // Closing the socket wakes the thread's wait; the thread then finds nothing to close.
        if (server->socket != NO_SOCKET) {
            if (::closesocket(server->socket) != 0) {
                failure = last_socket_error();
            }
            server->socket = NO_SOCKET;
        }
#else
        // Shutting a listening socket down ends its listening at once and wakes the thread's
        // wait; the thread closes the descriptor itself.
        if (server->socket != NO_SOCKET && ::shutdown(server->socket, SHUT_RDWR) != 0) {
            failure = last_socket_error();
        }
#endif
    }
    if (failure != 0) {
        console_line(QStringLiteral("Error closing socket for profile '%1': %2")
                         .arg(server->identifier)
                         .arg(QString::fromStdString(socket_error_text(failure))));
    }
    // Bounded: the thread looks at the stop flag at least once a second.
    server->finished.get_future().wait_for(std::chrono::seconds(3));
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
    if (!connects(get_profile_port(profile_name), 200)) {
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

void start_instance_server(const ProfileName& profile_name) {
    const QString identifier = profile_identifier(profile_name);
    if (registered(identifier) != nullptr) {
        console_line(QStringLiteral("Server for profile '%1' is already running.").arg(identifier));
        return;
    }
    // Checked before anything listens, so a name unfit for a lock file leaves nothing behind.
    (void)detail::_get_pid_file_path(profile_name);

    auto server = std::make_shared<Server>();
    server->identifier = identifier;
    server->port = get_profile_port(profile_name);
    std::future<bool> bound = server->bound.get_future();
    try {
        std::thread(run_server, server).detach();
    } catch (const std::system_error& error) {
        throw InstanceLockError(std::string("Cannot start the instance server: ") + error.what());
    }
    // The file is written once the port is bound, so no probe in between can take it for stale.
    const bool listening = bound.get();
    try {
        detail::_write_pid_file(profile_name);
    } catch (const InstanceLockError&) {
        if (listening) {
            shut_down(server);
        }
        throw;
    }
}

void stop_instance_server(const ProfileName& profile_name) {
    const QString identifier = profile_identifier(profile_name);
    detail::_clear_pid_file(profile_name);
    const std::shared_ptr<Server> server = registered(identifier);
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
