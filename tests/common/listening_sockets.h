#pragma once

// The TCP ports that given processes listen on, read from /proc: each process's socket
// descriptors (/proc/PID/fd -> "socket:[inode]") matched against the listening sockets of
// /proc/net/tcp and /proc/net/tcp6 (state 0A).

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

#include "platform/process.h"

namespace test_common {

inline QSet<QString> socket_inodes_of(platform::Pid pid) {
    QSet<QString> inodes;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo& entry : fds.entryInfoList(QDir::Files | QDir::System)) {
        const QString target = entry.symLinkTarget().isEmpty()
                                   ? QFile::symLinkTarget(entry.absoluteFilePath())
                                   : entry.symLinkTarget();
        const QString name = QFileInfo(target).fileName();
        if (name.startsWith(QLatin1String("socket:["))) {
            inodes.insert(name.mid(8, name.size() - 9));
        }
    }
    return inodes;
}

// Every listening TCP socket of this network (IPv4 and IPv6): inode -> port.
inline QHash<QString, int> listening_tcp_sockets() {
    QHash<QString, int> sockets;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (int i = 1; i < lines.size(); ++i) {
            const QStringList fields =
                QString::fromLatin1(lines.at(i)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
            if (fields.size() < 10 || fields.at(3) != QLatin1String("0A")) {
                continue;
            }
            bool ok = false;
            const int port = fields.at(1).section(QLatin1Char(':'), -1).toInt(&ok, 16);
            if (ok) {
                sockets.insert(fields.at(9), port);
            }
        }
    }
    return sockets;
}

// Listening TCP ports whose socket one of `pids` holds.
inline QSet<int> listening_tcp_ports(const std::vector<platform::Pid>& pids) {
    QSet<QString> inodes;
    for (const platform::Pid pid : pids) {
        inodes.unite(socket_inodes_of(pid));
    }
    QSet<int> ports;
    const QHash<QString, int> sockets = listening_tcp_sockets();
    for (auto it = sockets.begin(); it != sockets.end(); ++it) {
        if (inodes.contains(it.key())) {
            ports.insert(it.value());
        }
    }
    return ports;
}

}  // namespace test_common
