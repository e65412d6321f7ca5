#pragma once

// Whole-file reads and writes for tests that prepare or inspect files byte for byte.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtTest>

namespace app_test {

// The file's bytes, empty when it cannot be read.
inline QByteArray read_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Fails the running test when the file cannot be written whole.
inline void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

}  // namespace app_test
