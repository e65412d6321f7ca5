#pragma once

// What the tests of the system credential store share: the check that a run is inside the
// private keyring of with_secret_service.sh, a session bus that takes connections and never
// answers, and the choice of the test object a run of the binary executes (QBB_CREDENTIAL_BUS).

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace test_common {

// The keyring cases write and remove entries: they must never meet the user's own keyring. The
// wrapper points the XDG folders at a temporary folder of its own.
inline bool in_private_keyring() {
    return qEnvironmentVariable("XDG_DATA_HOME").contains(QLatin1String("qbb-keyring."));
}
inline constexpr const char* PRIVATE_KEYRING_HINT =
    "run through tests/common/with_secret_service.sh";

// A session bus that takes every connection and then says nothing, so that each call of the
// store can end only by its bounded wait. The socket closes with the object.
class SilentBus {
  public:
    SilentBus() = default;
    ~SilentBus() {
        if (listener_ >= 0) {
            ::close(listener_);
        }
    }
    SilentBus(const SilentBus&) = delete;
    SilentBus& operator=(const SilentBus&) = delete;

    // Listens and points DBUS_SESSION_BUS_ADDRESS at the socket, which the bus libraries read at
    // their first connection, i.e. after this. Empty on success, else the step that failed.
    QString listen() {
        if (!folder_.isValid()) {
            return QStringLiteral("no temporary folder: ") + folder_.errorString();
        }
        const QByteArray path = QFile::encodeName(folder_.filePath(QStringLiteral("bus")));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (static_cast<std::size_t>(path.size()) >= sizeof(address.sun_path)) {
            return QStringLiteral("socket path too long: ") + QFile::decodeName(path);
        }
        std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
        listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (listener_ < 0) {
            return QStringLiteral("socket: ") + QString::fromLocal8Bit(std::strerror(errno));
        }
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            return QStringLiteral("bind: ") + QString::fromLocal8Bit(std::strerror(errno));
        }
        if (::listen(listener_, 16) != 0) {
            return QStringLiteral("listen: ") + QString::fromLocal8Bit(std::strerror(errno));
        }
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path);
        return {};
    }

  private:
    QTemporaryDir folder_;
    int listener_ = -1;
};

// One binary serves the runs of several stores (see its CMakeLists.txt): QBB_CREDENTIAL_BUS
// names the test object to execute; "" stands for unset.
template <class Test>
int exec_test(int argc, char** argv) {
    Test test;
    return QTest::qExec(&test, argc, argv);
}

struct BusRun {
    const char* bus;
    int (*exec)(int argc, char** argv);
};

inline int exec_for_credential_bus(int argc, char** argv, std::initializer_list<BusRun> runs) {
    const QString bus = qEnvironmentVariable("QBB_CREDENTIAL_BUS");
    for (const BusRun& run : runs) {
        if (bus == QLatin1String(run.bus)) {
            return run.exec(argc, argv);
        }
    }
    qCritical("QBB_CREDENTIAL_BUS: no run for the value '%s'", qPrintable(bus));
    return 2;
}

}  // namespace test_common
