// Whole-file replacement: the content lands complete or not at all. The full-disk cases run on a
// real tmpfs of a few pages in this binary's own mount namespace; the failures a small disk
// cannot produce (sync, close, rename) come from the fault seam.

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "common/test_main.h"

#include <cerrno>
#include <system_error>

#include "common/private_mounts.h"
#include "platform/atomic_file.h"
#include "platform/testing/atomic_file_fault.h"

using platform::write_file_atomically;
using platform::testing::AtomicWriteFaultScope;
using platform::testing::AtomicWriteStep;

// Lets a QVariant hold the enum, which the data column and QFETCH below depend on. It has to stand
// at global scope, before the first use of the type in a column.
Q_DECLARE_METATYPE(AtomicWriteStep)

namespace {

// Gives a marker text when the file cannot be opened, so that a missing file does not compare
// equal to the empty one the "empty content" row expects.
QByteArray read_all(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return "<unreadable>";
    }
    return file.readAll();
}

// Writes in place, without the code under test. The flush brings out an error that QFile's buffer
// would otherwise hold back until the file closes.
bool write_plain(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// Everything in the folder, hidden files included (the temporary files start with a dot).
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// The exact error text expected of a failed write: the writer has to hand on the system's message
// for the cause with nothing added to it.
QString system_text(int error) {
    return QString::fromStdString(std::generic_category().message(error));
}

}  // namespace

// Qt Test runs a slot once for each row that its _data partner adds. Each case works in a
// temporary folder of its own, so the cases do not depend on each other's files.
class TestAtomicFile : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void writes_whole_content_data();
    void writes_whole_content();
    void full_disk_keeps_old_file_data();
    void full_disk_keeps_old_file();
    void failed_step_keeps_old_file_data();
    void failed_step_keeps_old_file();
    void keeps_permissions();
    void follows_symbolic_link();
    void missing_folder_is_an_error();
};

void TestAtomicFile::writes_whole_content_data() {
    QTest::addColumn<bool>("old_file");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("new file") << false << QByteArray("{\"a\": 1}");
    // The old file has 1000 bytes and the new content 2, so any tail left over from the old file
    // would show in the comparison.
    QTest::newRow("replaces a longer file") << true << QByteArray("[]");
    QTest::newRow("empty content") << true << QByteArray();
    // Beyond the 16 KiB a buffered writer keeps back.
    QTest::newRow("large content") << true << QByteArray(200 * 1024, 'x');
}

void TestAtomicFile::writes_whole_content() {
    QFETCH(bool, old_file);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("data.json");
    if (old_file) {
        QVERIFY(write_plain(path, QByteArray(1000, 'o')));
    }
    QCOMPARE(write_file_atomically(path, bytes), QString());
    QCOMPARE(read_all(path), bytes);
    // A temporary file left beside the target would be a second entry here.
    QCOMPARE(entries(dir.path()), QStringList{"data.json"});
}

void TestAtomicFile::full_disk_keeps_old_file_data() {
    QTest::addColumn<int>("new_size");
    QTest::addColumn<bool>("fill_first");
    // Small enough for a buffered writer to hold back until the flush that fails.
    QTest::newRow("small write on a full disk") << 100 << true;
    QTest::newRow("write larger than the free space") << 256 * 1024 << false;
}

void TestAtomicFile::full_disk_keeps_old_file() {
    QFETCH(int, new_size);
    QFETCH(bool, fill_first);
    if (!app_test::private_mounts_entered()) {
        QSKIP("Cannot create a private mount namespace here (needs root): no small tmpfs");
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString mount_point = dir.filePath("disk");
    // Declared after dir and so destroyed before it: the folder that holds the mount point still
    // exists when the disk object goes.
    app_test::SmallDisk disk(mount_point);
    QVERIFY2(disk.mounted(), qPrintable(disk.error()));

    const QString path = mount_point + "/settings.json";
    const QByteArray old_bytes = "{\"min_budget\": 10, \"custom_messages\": [\"keep me\"]}";
    QCOMPARE(write_file_atomically(path, old_bytes), QString());
    // The old file must be in place before this, because a full disk would refuse it as well.
    if (fill_first) {
        QVERIFY(disk.fill());
    }
    // Taken after the filling, so whatever that left on the disk is in both listings and only a
    // leftover of the failed write can make them differ.
    const QStringList before = entries(mount_point);

    QCOMPARE(write_file_atomically(path, QByteArray(new_size, 'n')), system_text(ENOSPC));
    QCOMPARE(read_all(path), old_bytes);
    QCOMPARE(entries(mount_point), before);
}

void TestAtomicFile::failed_step_keeps_old_file_data() {
    QTest::addColumn<AtomicWriteStep>("step");
    QTest::newRow("create") << AtomicWriteStep::Create;
    QTest::newRow("write") << AtomicWriteStep::Write;
    QTest::newRow("sync") << AtomicWriteStep::Sync;
    QTest::newRow("close") << AtomicWriteStep::Close;
    QTest::newRow("rename") << AtomicWriteStep::Rename;
}

void TestAtomicFile::failed_step_keeps_old_file() {
    QFETCH(AtomicWriteStep, step);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("data.json");
    QVERIFY(write_plain(path, "old"));
    // Records the steps the writer asked about; without it, a row whose step was never reached
    // could not be told from one that was.
    QList<AtomicWriteStep> asked;
    {
        // Fails the row's step alone with EIO. The empty error code lets every other step go
        // ahead, so the write gets as far as the chosen one.
        const AtomicWriteFaultScope fault([&](AtomicWriteStep current) {
            asked.append(current);
            return current == step ? std::error_code(EIO, std::generic_category())
                                   : std::error_code();
        });
        QCOMPARE(write_file_atomically(path, "new content"), system_text(EIO));
    }
    QVERIFY(asked.contains(step));
    QCOMPARE(read_all(path), QByteArray("old"));
    // This holds for the rename row too, where the new content has been written but has not taken
    // the target's place.
    QCOMPARE(entries(dir.path()), QStringList{"data.json"});
    // The scope is gone: writing works again.
    QCOMPARE(write_file_atomically(path, "new content"), QString());
    QCOMPARE(read_all(path), QByteArray("new content"));
}

void TestAtomicFile::keeps_permissions() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("private.json");
    QVERIFY(write_plain(path, "old"));
    // 0640 differs both from the 0600 typical of temporary files and from the 0644 a new file gets
    // under umask 022, so neither can pass for the kept mode.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    QCOMPARE(write_file_atomically(path, "new"), QString());
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    // st_mode also carries the file type; the mask leaves only the permission bits and the set-id
    // and sticky bits.
    QCOMPARE(info.st_mode & 07777, mode_t{0640});

    // A new file gets what any new file gets under the current umask.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    const QString fresh = dir.filePath("fresh.json");
    QCOMPARE(write_file_atomically(fresh, "x"), QString());
    QCOMPARE(::stat(QFile::encodeName(fresh).constData(), &info), 0);
    // The umask can only be read by setting it, hence the two calls above, the second of which
    // puts it back. With a mask of 022 this expects 0666 & ~022 = 0644.
    QCOMPARE(info.st_mode & 07777, mode_t{0666} & ~mask);
}

void TestAtomicFile::follows_symbolic_link() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath("real.json");
    const QString link = dir.filePath("link.json");
    QVERIFY(write_plain(target, "old"));
    QVERIFY(QFile::link(target, link));
    QCOMPARE(write_file_atomically(link, "new"), QString());
    // Renaming a new file onto the link itself would turn it into a regular file and leave
    // real.json with the old text.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(read_all(target), QByteArray("new"));
}

void TestAtomicFile::missing_folder_is_an_error() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("absent/data.json");
    QCOMPARE(write_file_atomically(path, "x"), system_text(ENOENT));
    QVERIFY(!QFileInfo::exists(dir.filePath("absent")));
    // For an empty path only the presence of an error is required, not its wording.
    QCOMPARE(write_file_atomically(QString(), "x").isEmpty(), false);
}

QBB_TEST_GUILESS_MAIN(TestAtomicFile)
#include "tst_atomic_file.moc"
